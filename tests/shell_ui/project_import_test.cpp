// Creation of a project by import: through the real parser library on a generated kDAQ folder
// (its dialog driven by a script) to an open and then saved project, and through import dialogs
// (scripted ones in place of the import subsystem's): record numbers, the new project's name, the
// changed project replaced, Ctrl+N, and the imports that change nothing.
// Test labels: threads

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/file_io.h"
#include "base/ini_file.h"
#include "base/support/scoped_env.h"
#include "parser/support/survey_folder.h"
#include "platform/support/qt_test_support.h"
#include "forms/settings.h"
#include "shell/ui/file_commands.h"
#include "import/ndl_layout.h"
#include "import/ui/import_windows.h"
#include "import/ui/ndl_import_dialog.h"
#include "shell_ui/support/shell_window_support.h"
#include "tests/import/support/ndl_stream_generator.h"
#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

using test::StartedProgram;

// An import dialog that ends with the given result and hands over the given project.
class ScriptedImportDialog : public StandIn<IImportDialog> {
public:
    ScriptedImportDialog(const std::string& name, int result, std::unique_ptr<TGSF> project)
        : StandIn(name, name), result_(result), project_(std::move(project)) {}
    int showModal() override { return result_; }
    std::unique_ptr<TGSF> getGSF() override { return std::move(project_); }

private:
    int result_;
    std::unique_ptr<TGSF> project_;
};

// A project as a dialog import builds it: no record numbers, no file name.
std::unique_ptr<TGSF> importedProject(int rows) {
    auto gsf = test::makeFullProject(CoreProfile::Main, rows);
    gsf->getHeaders()[0] = "Record";
    gsf->setFileName("");
    return gsf;
}

struct ProjectImport : ::testing::Test {
    test::TempFolder folder;
    test::ScopedEnv env;
    std::unique_ptr<StartedProgram> started;
    std::shared_ptr<ProjectCommands> commands;
    std::vector<std::string> dialogsMade;
    int nextResult = TBaseForm::mrOk;
    std::unique_ptr<TGSF> nextProject;

    void SetUp() override {
        std::filesystem::create_directories(folder.path("documents"));
        env.set("XDG_DOCUMENTS_DIR", folder.path("documents")).set("PROGRAMDATA", folder.path("programdata"));
        started = std::make_unique<StartedProgram>();
        commands = installFileCommands(main(), started->registry(), started->settings());
        commands->setImportDialogFactory([this](std::string_view className,
                                                QWidget*) -> std::unique_ptr<IImportDialog> {
            dialogsMade.emplace_back(className);
            return std::make_unique<ScriptedImportDialog>(std::string(className), nextResult, std::move(nextProject));
        });
    }
    void TearDown() override { started.reset(); }

    TForm_Main& main() { return started->main(); }
    ScriptedUiServices& ui() { return started->ui(); }
    TGSF* gsf() { return main().document().gsf(); }
    void trigger(const char* action) { main().action(action)->trigger(); }
    // The panel of the file commands' jobs, once one has run (found by its name).
    JobPanel* panel() {
        return static_cast<JobPanel*>(main().findChild<QDialog*>("JobPanel", Qt::FindDirectChildrenOnly));
    }
    // Whether the file commands' job (a save or a read) runs.
    bool saving() { return panel() && panel()->job().isRunning(); }
    // The action, then the end of the save it started.
    void run(const char* action) {
        trigger(action);
        ASSERT_TRUE(test::waitUntil([&] { return !saving(); }));
    }
    std::string endLine() { return main().endLinePanel()->text().toStdString(); }
    std::string shortcutOf(const char* action) { return main().action(action)->shortcut().toString().toStdString(); }
};

TEST_F(ProjectImport, ADialogImportIsNumberedNamedShownAndChanged) {
    nextProject = importedProject(5);
    trigger("Action1_ImportTerratec");
    EXPECT_EQ(dialogsMade, (std::vector<std::string>{"TForm_ImportTerratec"}));
    ASSERT_NE(gsf(), nullptr);
    EXPECT_EQ(gsf()->getHeaders()[0], "Spectrum No");
    EXPECT_EQ(gsf()->getHeaders()[1], "Record");
    for (int r = 0; r < 5; ++r) EXPECT_EQ(gsf()->value(0, r), r);
    EXPECT_EQ(gsf()->getOutput().rows(), 0);
    EXPECT_EQ(gsf()->getOutput().getHeaders().front(), "Spectrum No");
    EXPECT_EQ(gsf()->fileName(), folder.path("documents") + "/default.gsf");
    EXPECT_FALSE(fileExists(gsf()->fileName()));
    EXPECT_TRUE(main().document().isChanged());
    EXPECT_EQ(started->settings().getGSF(), gsf());
    EXPECT_EQ(main().Grid_GSF()->table(), gsf());
    EXPECT_EQ(shortcutOf("Action1_ImportTerratec"), "Ctrl+N");
    EXPECT_TRUE(ui().messages.empty());

    // A project that has the column already is renumbered in it; Ctrl+N moves on.
    nextProject = importedProject(4);
    nextProject->getHeaders()[0] = "spectrum no";
    nextProject->setFileName(folder.path("sdf.gsf"));
    run("Action1_ImportSDF");  // the first, changed, is saved first
    EXPECT_EQ(gsf()->cols(), 4);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(gsf()->value(0, r), r);
    EXPECT_EQ(gsf()->fileName(), folder.path("sdf.gsf"));
    EXPECT_EQ(shortcutOf("Action1_ImportSDF"), "Ctrl+N");
    EXPECT_EQ(shortcutOf("Action1_ImportTerratec"), "");
}

TEST_F(ProjectImport, AChangedProjectIsStoredInPlaceWithABackupAndItsWindowSettingsBeforeItIsReplaced) {
    auto old = test::makeFullProject(CoreProfile::Main, 3);
    old->SaveAs(folder.path("old.gsf"));
    const double before = old->value(2, 0);
    ASSERT_NE(before, 42);
    started->open(std::move(old));
    gsf()->setValue(2, 0, 42);
    main().document().markChanged(ProjectChange::Values);
    ASSERT_EQ(main().PC_Grids()->count(), 4);
    nextProject = importedProject(7);
    run("Action1_ImportNDL");
    EXPECT_EQ(gsf()->rows(), 7);
    EXPECT_EQ(endLine(), "Saved " + folder.path("old.gsf"));
    EXPECT_EQ(main().PC_Grids()->count(), 4);  // the new project's own two result tables
    TGSF stored;
    stored.LoadFromFile(folder.path("old.gsf"));
    EXPECT_EQ(stored.value(2, 0), 42);
    // The version before the changes is kept, as the File menu's save keeps it.
    TGSF backup;
    backup.LoadFromFile(folder.path("old.bak"));
    EXPECT_EQ(backup.value(2, 0), before);
    TIniFile settings(folder.path("old.settings"));
    EXPECT_TRUE(settings.SectionExists("Form_ExportTemplate"));
    EXPECT_TRUE(ui().messages.empty());
}

TEST_F(ProjectImport, AnOldProjectThatCannotBeStoredStaysOpenAndChanged) {
    started->open(test::makeFullProject(CoreProfile::Main, 3));
    gsf()->setFileName(folder.path("missing/old.gsf"));
    main().document().markChanged(ProjectChange::Values);
    TGSF* old = gsf();
    nextProject = importedProject(7);
    run("Action1_ImportGRE");
    EXPECT_EQ(gsf(), old);
    EXPECT_TRUE(main().document().isChanged());
    EXPECT_EQ(ui().texts("error").size(), 1u);
    EXPECT_EQ(shortcutOf("Action1_ImportGRE"), "");
    EXPECT_EQ(endLine(), "Not saved: " + folder.path("missing/old.gsf") +
                             " and its backup are as they were; the imported project was not opened");
}

// The changed project's save runs as a job: the action returns while it writes, the panel keeps
// the other commands away, and Stop leaves the file, its backup and the open project as they
// were, the import unused.
TEST_F(ProjectImport, AStoppedSaveOfTheChangedProjectKeepsItOpenAndTheImportUnused) {
    auto old = test::makeFullProject(CoreProfile::Main, 20000);
    old->SaveAs(folder.path("old.gsf"));
    started->open(std::move(old));
    gsf()->setValue(2, 0, 42);
    main().document().markChanged(ProjectChange::Values);
    std::ofstream(folder.path("old.bak")) << "previous backup";
    const std::string before = test::fileBytes(folder.path("old.gsf"));
    TGSF* open = gsf();
    nextProject = importedProject(7);
    trigger("Action1_ImportNDL");
    ASSERT_TRUE(saving());
    EXPECT_EQ(panel()->windowTitle().toStdString(), "Saving project");
    EXPECT_EQ(panel()->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(gsf(), open);
    // No other import while it runs: no dialog is made.
    trigger("Action1_ImportTerratec");
    EXPECT_EQ(dialogsMade, (std::vector<std::string>{"TForm_ImportNDL2"}));
    panel()->stopButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !saving(); }));
    EXPECT_EQ(gsf(), open);
    EXPECT_EQ(gsf()->rows(), 20000);
    EXPECT_EQ(gsf()->value(2, 0), 42);
    EXPECT_TRUE(main().document().isChanged());
    EXPECT_EQ(main().Grid_GSF()->table(), open);
    EXPECT_EQ(test::fileBytes(folder.path("old.gsf")), before);
    EXPECT_EQ(test::fileBytes(folder.path("old.bak")), "previous backup");
    EXPECT_FALSE(fileExists(folder.path("old.settings")));
    EXPECT_EQ(shortcutOf("Action1_ImportNDL"), "");
    EXPECT_TRUE(ui().messages.empty());
    EXPECT_EQ(endLine(), "Stopped: " + folder.path("old.gsf") +
                             " and its backup are as they were; the imported project was not opened");

    nextProject = importedProject(7);
    run("Action1_ImportNDL");
    EXPECT_EQ(gsf()->rows(), 7);
    EXPECT_EQ(test::fileBytes(folder.path("old.bak")), before);
    EXPECT_EQ(shortcutOf("Action1_ImportNDL"), "Ctrl+N");
}

TEST_F(ProjectImport, ImportsThatGiveNoProjectChangeNothing) {
    started->open(test::makeFullProject(CoreProfile::Main, 3));
    TGSF* open = gsf();
    nextResult = TBaseForm::mrCancel;
    nextProject = importedProject(2);
    trigger("Action1_importGeneric");
    nextResult = TBaseForm::mrOk;
    trigger("Action1_ImportLAS");  // no project from the dialog
    trigger("Action1_ImportSG2");
    EXPECT_EQ(dialogsMade, (std::vector<std::string>{"TForm_ImportGenericSpectra", "TForm_ImportLAS"}));
    EXPECT_EQ(gsf(), open);
    EXPECT_FALSE(main().document().isChanged());
    EXPECT_EQ(ui().texts("info"), (std::vector<std::string>{"Not implemented yet"}));
    for (const char* a : {"Action1_importGeneric", "Action1_ImportLAS", "Action1_ImportSG2"})
        EXPECT_EQ(shortcutOf(a), "");
}

// The NDL import dialog of the import subsystem, driven as a user would: an NDL file and the
// calibration chosen, the layout taken as offered, "&Ok".
TEST_F(ProjectImport, AnNdlFileBecomesAnOpenProject) {
    std::filesystem::create_directories(folder.path("ncf"));
    test::makeSurveyCalibration()->SaveAs(folder.path("ncf/detector.ncf"));
    TSettingsValues values = started->settings().values();
    values.NCFfolder = folder.path("ncf");
    started->settings().setValues(values);
    const auto bytes = test::generateNdlSurvey({.spectra = 25});
    const std::string ndl = folder.path("flight7.ndl");
    std::ofstream(ndl, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    commands->setImportDialogFactory([this](std::string_view className, QWidget* owner) {
        return createImportDialog(className, started->settings(), owner);
    });
    test::ModalAnswerer answer([&](QWidget& w) {
        auto& dialog = dynamic_cast<TForm_ImportNDL2&>(w);
        dialog.addFiles({ndl});
        dialog.FileListBox1().setCurrentRow(0);
        dialog.setLayoutChooser([&](const NdlKindList& kinds) -> std::optional<TStringList> {
            NdlLayoutModel layout(folder.path("NDL templates.ini"));
            layout.setObjectData(kinds);
            return layout.getGSFheaders();
        });
        dialog.Btn_OkClick();
    });
    trigger("Action1_ImportNDL");
    EXPECT_TRUE(answer.answered());
    ASSERT_NE(gsf(), nullptr);
    EXPECT_EQ(gsf()->rows(), 25);
    EXPECT_EQ(gsf()->getHeaders()[0], "Spectrum No");
    EXPECT_EQ(gsf()->fileName(), folder.path("flight7.gsf"));
    EXPECT_TRUE(main().document().isChanged());
    EXPECT_EQ(main().Grid_GSF()->table(), gsf());
}

// The parser library's dialog, scripted: the survey folder chosen, a GSF export, closed.
struct ParserImport : ProjectImport {
    void script(const std::string& steps) { env.set("VELKOR_PARSER_TEST_SCRIPT", steps); }
};

TEST_F(ParserImport, AKdaqFolderBecomesAnOpenProjectThatCanBeSaved) {
    const std::string survey = folder.path("survey");
    std::filesystem::create_directories(survey);
    test::writeSurveyFolder(survey, 2, 20);
    const std::string gsfFile = folder.path("survey.gsf");
    script("btn_add=" + survey + ";btn_parse=" + gsfFile + ";btn_close");
    trigger("Action1_ImportJSON");
    // The library's file is read as a job: the action returns before it is shown.
    ASSERT_TRUE(saving());
    EXPECT_EQ(gsf(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !saving(); }));
    ASSERT_NE(gsf(), nullptr) << testing::PrintToString(ui().messages.size());
    EXPECT_EQ(endLine(), "Opened " + gsfFile);
    EXPECT_EQ(gsf()->rows(), 40);
    EXPECT_EQ(gsf()->fileName(), gsfFile);
    EXPECT_EQ(gsf()->getHeaders()[0], "Spectrum No");
    EXPECT_EQ(gsf()->value(0, 39), 39);
    EXPECT_TRUE(main().document().isChanged());
    EXPECT_EQ(shortcutOf("Action1_ImportJSON"), "Ctrl+N");

    trigger("Action1_Save");  // a job: its end clears the mark
    EXPECT_TRUE(test::waitUntil([&] { return !main().document().isChanged(); }));
    TGSF saved;
    saved.LoadFromFile(gsfFile);
    EXPECT_EQ(saved.rows(), 40);
    EXPECT_EQ(saved.getHeaders()[0], "Spectrum No");
    // The library's own file (its build's form of the file) is the backup.
    TGSF backup;
    backup.LoadFromFile(folder.path("survey.bak"));
    EXPECT_EQ(backup.rows(), 40);
    EXPECT_NE(readWholeFile(folder.path("survey.bak")), readWholeFile(gsfFile));
}

TEST_F(ParserImport, ADialogClosedWithoutExportChangesNothing) {
    started->open(test::makeFullProject(CoreProfile::Main, 3));
    TGSF* open = gsf();
    script("btn_close");
    trigger("Action1_ImportJSON");
    EXPECT_EQ(gsf(), open);
    EXPECT_FALSE(main().document().isChanged());
    EXPECT_TRUE(ui().messages.empty());
}

}  // namespace
}  // namespace velkor
