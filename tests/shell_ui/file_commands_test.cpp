// The main window's project file commands, driven through their actions with scripted answers:
// Save with its backup, Save as, Close project, Open, the spectrum exports, the background and
// calibration imports.

// Test labels: threads

#include "shell/ui/file_commands.h"

#include <QAbstractButton>
#include <QLabel>
#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/file_io.h"
#include "base/ini_file.h"
#include "base/string_list.h"
#include "shell/project_files.h"
#include "platform/support/qt_test_support.h"
#include "shell_ui/support/shell_window_support.h"
#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

using test::StartedProgram;

int rowsInFile(const std::string& file) {
    TGSF read;
    read.LoadFromFile(file);
    return read.rows();
}

bool logHolds(const TGSF& gsf, const std::string& text) { return gsf.projectLog().locateEventText(text) >= 0; }

// The panel of the file commands' jobs, a child of the main window once one has run (JobPanel
// has no meta-object of its own: it is found by its name).
JobPanel* commandsPanel(TForm_Main& main) {
    return static_cast<JobPanel*>(main.findChild<QDialog*>("JobPanel", Qt::FindDirectChildrenOnly));
}

struct FileCommands : ::testing::Test {
    StartedProgram started;
    test::TempFolder folder;

    TForm_Main& main() { return started.main(); }
    ScriptedUiServices& ui() { return started.ui(); }
    TGSF& gsf() { return *main().document().gsf(); }
    void trigger(const char* action) { main().action(action)->trigger(); }
    // The panel of the file commands' jobs, once one has run.
    JobPanel* panel() { return commandsPanel(main()); }
    bool exporting() { return panel() && panel()->job().isRunning(); }
    // The action, then the end of the job it started.
    void run(const char* action) {
        trigger(action);
        ASSERT_TRUE(test::waitUntil([&] { return !exporting(); }));
    }
    std::string endLine() { return main().endLinePanel()->text().toStdString(); }

    // A project saved as name, open and marked changed.
    void openSaved(const std::string& name, int rows = 6) {
        auto project = test::makeFullProject(CoreProfile::Main, rows);
        project->SaveAs(folder.path(name));
        started.open(std::move(project));
        main().document().markChanged(ProjectChange::Values);
    }
};

TEST_F(FileCommands, SaveKeepsTheBackupShowsAndLogsAndClearsTheMark) {
    openSaved("survey.gsf");
    const std::string before = test::fileBytes(folder.path("survey.gsf"));
    gsf().setValue(2, 0, 42);
    run("Action1_Save");
    EXPECT_EQ(ui().texts("info"), (std::vector<std::string>{"Done saving " + folder.path("survey.gsf")}));
    EXPECT_EQ(test::fileBytes(folder.path("survey.bak")), before);
    TGSF saved;
    saved.LoadFromFile(folder.path("survey.gsf"));
    EXPECT_EQ(saved.value(2, 0), 42);
    EXPECT_FALSE(main().document().isChanged());
    EXPECT_TRUE(logHolds(gsf(), "Done saving " + folder.path("survey.gsf")));
}

TEST_F(FileCommands, SaveRefusesAnEmptyDatasetAndAFailedSaveKeepsTheMark) {
    auto empty = std::make_unique<TGSF>();
    empty->setFileName(folder.path("empty.gsf"));
    started.open(std::move(empty));
    main().document().markChanged(ProjectChange::Values);
    run("Action1_Save");
    EXPECT_EQ(ui().texts("info"), (std::vector<std::string>{"Cannot save an empty dataset"}));
    EXPECT_FALSE(fileExists(folder.path("empty.gsf")));

    openSaved("survey.gsf");
    gsf().setFileName(folder.path("missing/survey.gsf"));
    run("Action1_Save");
    EXPECT_EQ(ui().texts("error").size(), 1u);
    EXPECT_TRUE(main().document().isChanged());
    // The close query's save fails the same way: the window stays.
    ui().choices.push_back(YesNoCancel::Yes);
    EXPECT_FALSE(main().close());
    ASSERT_TRUE(test::waitUntil([&] { return !exporting(); }));
    EXPECT_EQ(ui().texts("error").size(), 2u);
    EXPECT_TRUE(main().document().isChanged());
}

TEST_F(FileCommands, SaveAsTakesTheNewNameAndCaption) {
    openSaved("a.gsf");
    ui().files.push_back(folder.path("missing/b.gsf"));
    run("Action1_SaveAs");
    EXPECT_EQ(gsf().fileName(), folder.path("a.gsf"));
    EXPECT_TRUE(main().document().isChanged());
    ui().files.push_back(folder.path("b.gsf"));
    run("Action1_SaveAs");
    EXPECT_EQ(gsf().fileName(), folder.path("b.gsf"));
    EXPECT_EQ(rowsInFile(folder.path("b.gsf")), 6);
    EXPECT_FALSE(fileExists(folder.path("b.bak")));
    EXPECT_TRUE(fileExists(folder.path("a.gsf")));
    EXPECT_EQ(main().windowTitle().toStdString(), "VELKOR - [b.gsf] - Detector ID [RG10345]");
    EXPECT_EQ(ui().texts("info").back(), "Done saving \r\n" + folder.path("b.gsf"));
    EXPECT_TRUE(logHolds(gsf(), "Saved data as " + folder.path("b.gsf")));
    EXPECT_FALSE(main().document().isChanged());
}

TEST_F(FileCommands, CloseAsksWhenChanged) {
    const struct {
        YesNoCancel answer;
        bool stillOpen;
        bool written;
    } cases[] = {{YesNoCancel::Cancel, true, false}, {YesNoCancel::No, false, false}, {YesNoCancel::Yes, false, true}};
    for (const auto& c : cases) {
        openSaved("survey.gsf", 3);
        gsf().setValue(2, 0, 42);
        ui().choices.push_back(c.answer);
        run("Action1_CloseProject");
        EXPECT_EQ(main().document().hasProject(), c.stillOpen);
        TGSF saved;
        saved.LoadFromFile(folder.path("survey.gsf"));
        EXPECT_EQ(saved.value(2, 0) == 42, c.written);
        EXPECT_FALSE(fileExists(folder.path("survey.bak")));
        main().closeProject();
    }
    EXPECT_EQ(ui().texts("yesnocancel"), (std::vector<std::string>(3, "Save changes?")));
}

TEST_F(FileCommands, OpenStoresTheChangedProjectSilentlyAndShowsTheNewOne) {
    test::makeFullProject(CoreProfile::Main, 9)->SaveAs(folder.path("next.gsf"));
    openSaved("survey.gsf", 3);
    gsf().setValue(2, 0, 42);
    ui().files.push_back(folder.path("next.gsf"));
    run("Action1_Openfile");
    EXPECT_EQ(gsf().fileName(), folder.path("next.gsf"));
    EXPECT_EQ(gsf().rows(), 9);
    EXPECT_FALSE(main().document().isChanged());
    EXPECT_TRUE(logHolds(gsf(), "File opened for processing"));
    EXPECT_EQ(started.settings().getGSF(), &gsf());
    TGSF old;
    old.LoadFromFile(folder.path("survey.gsf"));
    EXPECT_EQ(old.value(2, 0), 42);
    // Stored as the File menu's save stores it: the version before the changes is the backup.
    TGSF backup;
    backup.LoadFromFile(folder.path("survey.bak"));
    EXPECT_NE(backup.value(2, 0), 42);
    EXPECT_TRUE(ui().texts("info").empty());
    EXPECT_EQ(main().PC_Grids()->count(), 4);

    // The open project's own file: its changes are stored first and shown again.
    gsf().setValue(2, 1, 43);
    main().document().markChanged(ProjectChange::Values);
    ui().files.push_back(folder.path("next.gsf"));
    run("Action1_Openfile");
    EXPECT_EQ(gsf().value(2, 1), 43);

    // A file that cannot be read leaves the open project.
    std::ofstream(folder.path("broken.gsf")) << "not a project";
    ui().files.push_back(folder.path("broken.gsf"));
    run("Action1_Openfile");
    EXPECT_EQ(ui().texts("error").size(), 1u);
    EXPECT_EQ(gsf().fileName(), folder.path("next.gsf"));
}

// The names in the folder: a stopped save leaves no temporary file behind.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

constexpr int kLargeRows = 20000;

// Open, Save, Save as and Close with a save run as jobs: the action returns while the file is
// read or written, the panel keeps the program's other commands away, and Stop leaves the open
// project, its file and its backup as they were.
TEST_F(FileCommands, AStoppedOpenLeavesTheOpenProjectAsItWas) {
    test::makeFullProject(CoreProfile::Main, kLargeRows)->SaveAs(folder.path("large.gsf"));
    openSaved("survey.gsf", 3);
    TGSF* open = &gsf();
    gsf().setValue(2, 0, 42);
    const std::string before = test::fileBytes(folder.path("survey.gsf"));
    ui().files.push_back(folder.path("large.gsf"));
    trigger("Action1_Openfile");
    ASSERT_TRUE(exporting());
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_EQ(panel()->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(panel()->windowTitle().toStdString(), "Opening project");
    // Another file command is refused while the job runs: no question is asked.
    ui().files.push_back(folder.path("survey.gsf"));
    trigger("Action1_Openfile");
    trigger("Action1_SaveAs");
    EXPECT_EQ(ui().files.size(), 1u);
    ui().files.clear();
    panel()->stopButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !exporting(); }));
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_EQ(&gsf(), open);
    EXPECT_EQ(gsf().fileName(), folder.path("survey.gsf"));
    EXPECT_EQ(gsf().value(2, 0), 42);
    EXPECT_TRUE(main().document().isChanged());
    EXPECT_EQ(test::fileBytes(folder.path("survey.gsf")), before);
    EXPECT_FALSE(fileExists(folder.path("survey.bak")));
    EXPECT_TRUE(ui().texts("error").empty());
    EXPECT_EQ(endLine(), "Stopped: " + folder.path("large.gsf") + " was not opened");

    run("Action1_Openfile");  // no file chosen: nothing happens
    ui().files.push_back(folder.path("large.gsf"));
    run("Action1_Openfile");
    EXPECT_EQ(gsf().rows(), kLargeRows);
    EXPECT_EQ(endLine(), "Opened " + folder.path("large.gsf"));
}

TEST_F(FileCommands, AStoppedSaveLeavesTheFileAndItsBackupAsTheyWere) {
    openSaved("survey.gsf", kLargeRows);
    std::ofstream(folder.path("survey.bak")) << "previous backup";
    const std::string before = test::fileBytes(folder.path("survey.gsf"));
    const auto names = namesIn(folder.path(""));
    const std::size_t logLength = gsf().projectLog().getLog().size();
    gsf().setValue(2, 0, 42);
    trigger("Action1_Save");
    ASSERT_TRUE(exporting());
    EXPECT_EQ(panel()->windowTitle().toStdString(), "Saving project");
    panel()->stopButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !exporting(); }));
    EXPECT_EQ(test::fileBytes(folder.path("survey.gsf")), before);
    EXPECT_EQ(test::fileBytes(folder.path("survey.bak")), "previous backup");
    EXPECT_EQ(namesIn(folder.path("")), names);
    EXPECT_TRUE(main().document().isChanged());
    EXPECT_EQ(gsf().projectLog().getLog().size(), logLength);
    EXPECT_TRUE(ui().texts("info").empty());
    EXPECT_TRUE(ui().texts("error").empty());
    EXPECT_EQ(endLine(), "Stopped: " + folder.path("survey.gsf") + " and its backup are as they were");

    // Save as, stopped: the project keeps its name and the new file is not made.
    ui().files.push_back(folder.path("copy.gsf"));
    trigger("Action1_SaveAs");
    ASSERT_TRUE(exporting());
    panel()->stopButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !exporting(); }));
    EXPECT_EQ(gsf().fileName(), folder.path("survey.gsf"));
    EXPECT_EQ(namesIn(folder.path("")), names);
    EXPECT_TRUE(main().document().isChanged());

    // Close with its save, stopped: the project stays open and its file as it was.
    ui().choices.push_back(YesNoCancel::Yes);
    trigger("Action1_CloseProject");
    ASSERT_TRUE(exporting());
    panel()->stopButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !exporting(); }));
    EXPECT_TRUE(main().document().hasProject());
    EXPECT_EQ(test::fileBytes(folder.path("survey.gsf")), before);

    run("Action1_Save");
    EXPECT_EQ(endLine(), "Saved " + folder.path("survey.gsf"));
    EXPECT_EQ(test::fileBytes(folder.path("survey.bak")), before);
    EXPECT_FALSE(main().document().isChanged());
}

// "Save data before exiting?" answered Yes: the window closes once the save completed, and
// stays with its changes when the save was stopped.
TEST_F(FileCommands, ExitWithSaveClosesOnlyOnceTheSaveCompleted) {
    openSaved("survey.gsf", kLargeRows);
    main().show();
    const std::string before = test::fileBytes(folder.path("survey.gsf"));
    gsf().setValue(2, 0, 42);
    ui().choices.push_back(YesNoCancel::Yes);
    EXPECT_FALSE(main().close());
    ASSERT_TRUE(exporting());
    panel()->stopButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !exporting(); }));
    EXPECT_TRUE(main().isVisible());
    EXPECT_TRUE(main().document().isChanged());
    EXPECT_EQ(test::fileBytes(folder.path("survey.gsf")), before);

    ui().choices.push_back(YesNoCancel::Yes);
    EXPECT_FALSE(main().close());
    ASSERT_TRUE(test::waitUntil([&] { return !main().isVisible(); }));
    EXPECT_FALSE(main().document().isChanged());
    TGSF saved;
    saved.LoadFromFile(folder.path("survey.gsf"));
    EXPECT_EQ(saved.value(2, 0), 42);
    EXPECT_EQ(ui().texts("yesnocancel").size(), 2u);
}

// The project named on the command line is read as a job too; stopped, no project is open.
TEST(FileCommandsCommandLine, TheCommandLinesProjectIsOpenedAsAJob) {
    test::TempFolder folder;
    test::makeFullProject(CoreProfile::Main, kLargeRows)->SaveAs(folder.path("large.gsf"));
    for (const bool stop : {true, false}) {
        StartedProgram started({folder.path("large.gsf")});
        TForm_Main& main = started.main();
        main.handleCommandLineFile();
        JobPanel* panel = commandsPanel(main);
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(panel->job().isRunning());
        if (stop) panel->stopButton()->click();
        ASSERT_TRUE(test::waitUntil([&] { return !panel->job().isRunning(); }));
        EXPECT_EQ(main.document().hasProject(), !stop);
        if (stop) continue;
        EXPECT_EQ(main.document().gsf()->rows(), kLargeRows);
        EXPECT_EQ(started.settings().getGSF(), main.document().gsf());
        EXPECT_FALSE(main.document().isChanged());
    }
}

TEST_F(FileCommands, SpectrumExportsWriteTheirFilesAndLog) {
    openSaved("survey.gsf", 20);
    ui().files.push_back(folder.path("energy.csv"));
    trigger("Action1_ExportSpectrumStab");
    const TStringList energy = textToList(test::fileBytes(folder.path("energy.csv")));
    ASSERT_EQ(energy.size(), 300u);
    EXPECT_EQ(energy[299], "2990,0.00000");  // the stand-in viewer has no active spectrum
    EXPECT_TRUE(logHolds(gsf(), "Exported energy stabilized spectrum to \r\n" + folder.path("energy.csv")));

    ui().files.push_back(folder.path("all.csv"));
    trigger("Action1_ExportSpectraStab");
    EXPECT_TRUE(test::waitUntil([&] { return !exporting(); }));
    EXPECT_EQ(textToList(test::fileBytes(folder.path("all.csv"))).size(), 20u);
    EXPECT_EQ(ui().texts("info").back(), "Done exporting energy-stabilized spectra \r\n" + folder.path("all.csv"));
    EXPECT_EQ(main().progressBar()->isVisible(), false);

    // Cancelled dialogs write nothing.
    const auto infos = ui().texts("info").size();
    for (const char* action : {"Action1_ExportSpectrumRaw", "Action1_ExportSpectrumStab", "Action1_ExportSpectraStab"})
        trigger(action);
    EXPECT_EQ(ui().texts("info").size(), infos);
}

TEST_F(FileCommands, TheExportOfAllSpectraRunsOffTheWindowThreadAndStopKeepsThePreviousFile) {
    openSaved("survey.gsf", 20000);
    std::ofstream(folder.path("all.csv")) << "previous";
    const std::size_t logLength = gsf().projectLog().getLog().size();
    main().document().clearChanged();
    ui().files.push_back(folder.path("all.csv"));
    trigger("Action1_ExportSpectraStab");
    // The action has returned while the export goes on, in a panel that keeps the user's input
    // away from the main window.
    ASSERT_TRUE(exporting());
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_EQ(panel()->windowModality(), Qt::ApplicationModal);
    // Closing the program meanwhile (the main window's close button, Alt+F4) is refused, and the
    // panel says that the export must be stopped first.
    EXPECT_FALSE(main().close());
    EXPECT_TRUE(main().isVisible());
    EXPECT_TRUE(exporting());
    EXPECT_TRUE(panel()->notice()->isVisible());
    EXPECT_EQ(panel()->notice()->text(), "The program cannot close while this job runs: stop it first.");
    panel()->stopButton()->click();
    EXPECT_TRUE(test::waitUntil([&] { return !exporting(); }));
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_EQ(test::fileBytes(folder.path("all.csv")), "previous");
    EXPECT_EQ(gsf().projectLog().getLog().size(), logLength);
    EXPECT_FALSE(main().document().isChanged());
    EXPECT_TRUE(ui().texts("info").empty());
    EXPECT_TRUE(ui().texts("error").empty());
}

TEST_F(FileCommands, BackgroundImportSetsTheSpectrumAndMarksTheProject) {
    openSaved("survey.gsf");
    main().document().clearChanged();
    std::string text;
    for (int i = 0; i < 300; ++i) text += std::to_string(10 * i) + "," + std::to_string(i) + ".25\r\n";
    std::ofstream(folder.path("bg.txt")) << text;
    std::ofstream(folder.path("short.txt")) << text.substr(0, text.rfind("2990"));
    const TEnergySpectrum before = gsf().getBGSpectrum();
    ui().files.push_back(folder.path("short.txt"));
    trigger("Action1_ImportBG");
    EXPECT_EQ(ui().texts("error").size(), 1u);
    EXPECT_EQ(gsf().getBGSpectrum(), before);
    EXPECT_FALSE(main().document().isChanged());

    ui().files.push_back(folder.path("bg.txt"));
    trigger("Action1_ImportBG");
    EXPECT_FLOAT_EQ(gsf().getBGSpectrum()[299], 299.25f);
    EXPECT_TRUE(main().document().isChanged());
    EXPECT_TRUE(logHolds(gsf(), "Imported background spectrum from " + folder.path("bg.txt")));
}

TEST_F(FileCommands, CalibrationImportCopiesIntoTheCalibrationFolder) {
    std::filesystem::create_directories(folder.path("ncf"));
    TSettingsValues values = started.settings().values();
    values.NCFfolder = folder.path("ncf");
    started.settings().setValues(values);
    std::ofstream(folder.path("det.ncf")) << "calibration";
    ui().files.push_back(folder.path("det.ncf"));
    trigger("Action1_ImportNCF");
    EXPECT_EQ(ui().texts("info"), (std::vector<std::string>{"Calibration file succesfully uploaded"}));
    EXPECT_EQ(test::fileBytes(folder.path("ncf/det.ncf")), "calibration");
    EXPECT_TRUE(fileExists(folder.path("det.ncf")));
}

// The sections of a settings file's text, each with its lines, in the file's order.
std::vector<std::pair<std::string, std::string>> sections(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        const std::string line = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 2;
        if (!line.empty() && line.front() == '[') out.emplace_back(line.substr(1, line.size() - 2), "");
        if (!out.empty()) out.back().second += line + "\r\n";
    }
    return out;
}

// Releasing a changed project writes each window's section into the project's settings file,
// each as the window writes it alone, in the order the windows were made; the program's own
// windows' sections hold their keys as pinned here. The calibration-file creator, never bound
// here, writes no section.
TEST(FileCommandsSettings, ReleasingAChangedProjectWritesEveryWindowsSection) {
    StartedProgram started({}, test::kRealGraphs);
    test::TempFolder folder;
    test::makeFullProject(CoreProfile::Main, 9)->SaveAs(folder.path("next.gsf"));
    auto project = test::makeFullProject(CoreProfile::Main, 3);
    project->SaveAs(folder.path("survey.gsf"));
    started.open(std::move(project));
    started.main().document().markChanged(ProjectChange::Values);
    // What each window writes alone, before the project is released.
    std::vector<std::string> alone;
    for (TBaseForm* form : TBaseForm::instances()) {
        std::filesystem::remove(folder.path("alone.ini"));
        {
            TIniFile ini(folder.path("alone.ini"));
            form->saveIni(ini);
        }
        if (const std::string text = test::fileBytes(folder.path("alone.ini")); !text.empty()) alone.push_back(text);
    }
    started.ui().files.push_back(folder.path("next.gsf"));
    started.main().action("Action1_Openfile")->trigger();
    JobPanel* panel = commandsPanel(started.main());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !panel->job().isRunning(); }));

    const auto written = sections(test::fileBytes(folder.path("survey.settings")));
    std::vector<std::string> names;
    for (const auto& [name, text] : written) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Form_Dataviewer", "Form_SpectrumProcessor", "Form_ARF",
                                               "Form_ExportTemplate", "Form_Coordinate", "Form_Stabsettings",
                                               "Form_ElevationCorr", "Form_AirborneCorr", "Form_Export",
                                               "Form_CosmicBG", "Form_EnCorr", "Form_CosmicBGmodel"}));
    ASSERT_EQ(alone.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(written[i].first);
        // Each section but the last ends with the blank line that parts it from the next.
        EXPECT_EQ(written[i].second, alone[i] + (i + 1 < written.size() ? "\r\n" : ""));
    }
    EXPECT_EQ(written[3].second,
              "[Form_ExportTemplate]\r\nLabel_TemplateName.Caption=<none>\r\nRG_ExportSpectra.ItemIndex=4\r\n\r\n");
    EXPECT_EQ(written[0].second,
              "[Form_Dataviewer]\r\nEdit_zMin.floatValue=45292.5\r\nEdit_zMax.floatValue=45292.5000231481\r\n"
              "YCombo.ItemIndex=1\r\nZCombo.ItemIndex=1\r\nCB_normal.Checked=1\r\nCB_tagged.Checked=1\r\n"
              "XCombo.ItemIndex=1\r\nCB_Highlight.Checked=1\r\nRG_Color.ItemIndex=0\r\n\r\n");
}

}  // namespace
}  // namespace velkor
