// The parser dialog on screen (offscreen): its design state, a parse driven through its
// controls with scripted answers, a parse that cannot be closed while it runs, what it keeps in
// "kdaq_parser.ini", and the template pages.
// Test labels: threads

#include <filesystem>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>

#include "base/file_io.h"
#include "base/ini_file.h"
#include "base/support/temp_folder.h"
#include "base/ui_services.h"
#include "parser/support/survey_folder.h"
#include "parser/template_store.h"
#include "parser/ui/form_main.h"
#include "platform/support/qt_test_support.h"

namespace velkor {
namespace {

using test::TempFolder;

// Gives each test its own folders for the survey and for the program data, so that settings and
// templates of one test are not seen by the next. The scripted user interface takes the place of
// the user: a test queues file names and answers before the click that asks for them, and reads
// the messages shown afterwards by kind.
struct FormMainTest : ::testing::Test {
    TempFolder data, programData;
    ScopedScriptedUi scripted;

    void SetUp() override {
        // Qt needs its application object before the first widget is made, so this comes before a
        // test can create its form.
        test::qtApp();
        ::setenv("PROGRAMDATA", programData.path().c_str(), 1);
        // The function captures this fixture, which is destroyed after the test. TearDown
        // therefore has to take it out again, or a later call would use a dead object.
        TImportTemplate::setProgramDataFolderFunction([this] { return programData.path(); });
    }
    void TearDown() override {
        TImportTemplate::setProgramDataFolderFunction({});
        ::unsetenv("PROGRAMDATA");
    }
    std::string ini() const { return programData.path() + "/Velkor/kdaq_parser.ini"; }
    // Also printed with failed checks, since the progress log tells how far the parse came.
    std::string memo(const Tform_main& form) const { return form.memo_progress->toPlainText().toStdString(); }
};

TEST_F(FormMainTest, DesignStateAndAParseThroughTheControls) {
    test::writeSurveyFolder(data.path(), 2, 10);
    Tform_main form;
    form.show();
    // The name matters outside this test: the dialog driver starts its script on a window called
    // "form_main", and the settings file uses it as the section name.
    EXPECT_EQ(form.objectName(), "form_main");
    EXPECT_EQ(form.windowTitle(), "kDAQ data parser (v1.0.0)");
    EXPECT_EQ(form.pc_main->currentWidget(), form.ts_input);
    EXPECT_EQ(form.label_selectedFolder->text(), "No files have been selected.");
    EXPECT_TRUE(form.cb_outputCSV->isChecked());
    EXPECT_FALSE(form.cb_outputGSF->isChecked());
    EXPECT_TRUE(form.rb_templateAuto->isChecked());
    EXPECT_FALSE(form.cb_template->isEnabled());
    EXPECT_FALSE(form.btn_parse->isEnabled());
    EXPECT_TRUE(form.btn_back->isHidden());
    EXPECT_TRUE(form.btn_close->isHidden());
    EXPECT_EQ(form.label_preferences->text().toStdString(),
              "Skip paused records: Yes\nIgnore records that cannot be processed: No\nCSV delimiter: Comma (,)\n"
              "CSV spectrum length: Original\nAlways rounding spectrum channels in CSV export: Yes");

    // Has to be queued before the click, because the folder is asked for while the click is being
    // handled.
    scripted->files.push_back(data.path());
    form.btn_add->click();
    EXPECT_EQ(form.label_selectedFolder->text().toStdString(), data.path() + "/");
    EXPECT_TRUE(form.btn_parse->isEnabled());

    form.cb_outputGSF->setChecked(true);
    // Index 2 is the tab, which the check of the CSV header below relies on. The default shown in
    // the preferences above is the comma.
    form.cb_delimiter->setCurrentIndex(2);
    // One name serves both exports: the CSV file is written beside it as run.csv.
    scripted->files.push_back(data.file("run.gsf"));
    form.btn_parse->click();
    EXPECT_EQ(form.pc_main->currentWidget(), form.ts_progress);
    // The click returns while the parse is still under way, so the checks on its results have to
    // wait for canClose().
    EXPECT_FALSE(form.btn_close->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return form.session().canClose(); })) << memo(form);
    EXPECT_TRUE(form.btn_close->isEnabled());
    EXPECT_EQ(form.pb_parser->value(), 100);
    const std::string log = memo(form);
    for (const char* line : {"62 measurements imported from file survey_1.json.", "Exporting to run.gsf done.",
                             "Exporting to run.csv done."})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(form.lastGsfExport(), data.file("run.gsf"));
    const std::string csv = readTextFile(data.file("run.csv"));
    // Looks at the first line alone, so that the tab has to be in the header itself.
    EXPECT_NE(csv.substr(0, csv.find('\n')).find("Timestamp\t"), std::string::npos);
    form.btn_close->click();
    EXPECT_FALSE(form.isVisible());
}

// While a step runs, Escape, the window's close and a modal dialog's reject all leave the window
// open and the parse going (the window's close says why); it ends with its GSF file, and the
// window closes once it is idle.
TEST_F(FormMainTest, ARunningParseCannotBeClosed) {
    test::writeSurveyFolder(data.path(), 2, 10);
    Tform_main form;
    // Leaves GSF as the one export, so the single file name queued below is enough.
    form.cb_outputGSF->setChecked(true);
    form.cb_outputCSV->setChecked(false);
    // Set before show(), since Qt does not apply a change of modality to a window that is already
    // visible.
    form.setModal(true);
    form.show();
    scripted->files.push_back(data.path());
    form.btn_add->click();
    scripted->files.push_back(data.file("run.gsf"));
    form.btn_parse->click();
    // Everything up to the wait makes sense only during a parse. Had it ended already, the
    // attempts to close would succeed and prove nothing, so the test stops here.
    ASSERT_FALSE(form.session().idle());
    // Escape is ignored silently, whereas close() gives a reason. Checking the messages between
    // the two shows which of them spoke.
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_TRUE(scripted->texts("info").empty());
    EXPECT_FALSE(form.close());  // as the title bar's close and Alt+F4 ask it: the user learns why not
    EXPECT_EQ(scripted->texts("info"),
              std::vector<std::string>{
                  "The parse is still running and cannot be stopped: close the window once it has ended."});
    // reject() is virtual, so the call through QDialog still ends in the form's own handling, as
    // it does for code that knows the form just as a dialog.
    static_cast<QDialog&>(form).reject();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.session().idle());
    ASSERT_TRUE(test::waitUntil([&] { return form.session().canClose(); })) << memo(form);
    const std::string log = memo(form);
    // The attempts to close must not have been taken as a wish to cancel, not even one that takes
    // effect later.
    EXPECT_EQ(log.find("Parsing cancelled."), std::string::npos) << log;
    EXPECT_NE(log.find("Exporting to run.gsf done."), std::string::npos) << log;
    EXPECT_EQ(form.lastGsfExport(), data.file("run.gsf"));
    // The same key that was ignored during the parse now closes the window, so the refusal depends
    // on the session's state and does not outlast it.
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(FormMainTest, SettingsAreKeptBetweenDialogs) {
    {
        // This form is neither shown nor closed: its settings have to be in the file once the end
        // of the block has destroyed it, before the file is opened below.
        Tform_main form;
        form.cb_delimiter->setCurrentIndex(1);
        form.cb_outputNGP->setChecked(true);
        form.cb_skipPaused->setChecked(false);
        form.fd_input->setProperty("directory", "/survey/folder");
    }
    TIniFile file(ini());
    // Compares the keys together with their order, so a control that is added to or moved within
    // the saved settings changes this list.
    EXPECT_EQ(file.ReadSection("form_main"),
              (TStringList{"fd_input.directory", "cb_outputGSF.checked", "cb_outputCSV.checked", "cb_outputNGP.checked",
                           "cb_skipPaused.checked", "cb_csvSpectrumLength.itemIndex", "cb_delimiter.itemIndex",
                           "cb_roundCSVSpectrumChannels.checked", "rb_templateCache.checked", "rb_templateAuto.checked",
                           "cb_template.itemIndex", "cb_ignoreErrors.checked"}));
    EXPECT_EQ(file.ReadString("form_main", "cb_skipPaused.checked", ""), "False");
    // A second form reads the same file when it is constructed, and three controls and the folder
    // have to come back with values that differ from the defaults.
    Tform_main again;
    EXPECT_EQ(again.cb_delimiter->currentIndex(), 1);
    EXPECT_TRUE(again.cb_outputNGP->isChecked());
    EXPECT_FALSE(again.cb_skipPaused->isChecked());
    EXPECT_EQ(again.fd_input->property("directory").toString(), "/survey/folder");
}

TEST_F(FormMainTest, FolderWithoutFilesWarns) {
    // Has the extension .json but is not taken as a survey file, so the folder counts as empty.
    writeFileAtomic(data.file("suggestedSampleLocations.json"), std::string("[]"));
    Tform_main form;
    scripted->files.push_back(data.path());
    form.btn_add->click();
    // A folder that does not exist is an error, one without usable files a warning. Both clicks
    // are made first and told apart by the kind of message.
    scripted->files.push_back(data.file("absent"));
    form.btn_add->click();
    EXPECT_EQ(scripted->texts("warning"), std::vector<std::string>{"No JSON files found in the selected folder!"});
    EXPECT_TRUE(scripted->texts("info").empty());
    EXPECT_EQ(scripted->texts("error"), std::vector<std::string>{"The selected folder cannot be opened!"});
    EXPECT_FALSE(form.btn_parse->isEnabled());

    // Entries named like kDAQ files that are none are told of, the files beside them taken.
    std::filesystem::create_directories(data.file("sub.json"));
    writeFileAtomic(data.file("survey.json"), std::string("[]"));
    // Drops the messages of the first part, as the next check expects its warning to be the only
    // one.
    scripted->messages.clear();
    scripted->files.push_back(data.path());
    form.btn_add->click();
    EXPECT_EQ(scripted->texts("warning"),
              std::vector<std::string>{
                  "This entry of the folder is no file that can be read and was passed over:\nsub.json: a folder"});
    EXPECT_EQ(form.session().engine().files(), TStringList{data.file("survey.json")});
}

TEST_F(FormMainTest, TemplatePagesListShowAndDelete) {
    {
        TImportTemplate t;
        // The eID is a pattern, not a name. The tree shows an example that fits it, NaI_0000 for
        // "NaI_" and four digits. Of the two units given, the tree shows measureUnitEx, "counts",
        // and not "cnts".
        ASSERT_TRUE(t.sensorFromString(
            R"(S={"classID":"Spectrometer","eID":"^NaI_[0-9]{4}$","objectVersion":"1","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Spectrum","measureType":"array","measureUnit":"cnts","measureUnitEx":"counts","descriptor":"Raw spectrum","displayData":true}]})"));
        t.synchronizer = "^NaI_[0-9]{4}$";
        t.description = "Airborne NaI";
        // Stored before the form is created, which then finds it and lists it. The path lies in
        // the fixture's program data folder.
        t.writeToFile(storedTemplatePath("airborne"), false);
    }
    Tform_main form;
    form.show();
    ASSERT_EQ(form.cb_template->count(), 1);
    form.btn_manageTemplatesClick();
    EXPECT_EQ(form.pc_main->currentWidget(), form.ts_templates);
    EXPECT_EQ(form.lb_templates->currentRow(), 0);
    // Asked relative to the form, so the answer does not depend on whether the form itself is on
    // screen.
    EXPECT_TRUE(form.panel_templateDetails->isVisibleTo(&form));
    EXPECT_EQ(form.label_templateDesc->text(), "Airborne NaI");
    ASSERT_EQ(form.tv_templateDetails->topLevelItemCount(), 1);
    QTreeWidgetItem* sensor = form.tv_templateDetails->topLevelItem(0);
    EXPECT_EQ(sensor->text(0), "Spectrometer (NaI_0000)");
    ASSERT_EQ(sensor->childCount(), 1);
    EXPECT_EQ(sensor->child(0)->text(0), "Spectrum");
    EXPECT_EQ(sensor->child(0)->child(1)->text(0), "Unit: counts");

    // Leaving the page takes the selected template over: it becomes the current one in the box,
    // and the choice changes from automatic to the stored template.
    form.btn_back->click();
    EXPECT_EQ(form.cb_template->currentText(), "airborne");
    EXPECT_TRUE(form.rb_templateCache->isChecked());
    EXPECT_TRUE(form.cb_template->isEnabled());

    form.btn_manageTemplatesClick();
    // Screenshots for a look at the pages: VELKOR_PARSER_SCREENSHOTS names the folder.
    if (const char* shots = std::getenv("VELKOR_PARSER_SCREENSHOTS")) {
        // The templates page comes last, so the loop leaves the form on the page that the deletion
        // below works on.
        for (QWidget* page : {form.ts_input, form.ts_options, form.ts_progress, form.ts_templates}) {
            form.pc_main->setCurrentWidget(page);
            form.updateControls();
            QApplication::processEvents();
            form.grab().save(QString(shots) + "/" + page->objectName() + ".png");
        }
    }
    // The Yes to the question that the click raises, queued beforehand like the file names.
    scripted->answers.push_back(true);
    form.btn_deleteTemplate->click();
    EXPECT_EQ(scripted->texts("yesno"),
              std::vector<std::string>{"Delete template airborne? This action cannot be undone."});
    // With the last template gone there is no row to select, so the details are hidden and the
    // button is disabled. The check below makes sure that the file was deleted too and not just
    // the list entry.
    EXPECT_EQ(form.lb_templates->count(), 0);
    EXPECT_FALSE(form.panel_templateDetails->isVisibleTo(&form));
    EXPECT_FALSE(form.btn_deleteTemplate->isEnabled());
    EXPECT_FALSE(fileExists(storedTemplatePath("airborne")));
}

}  // namespace
}  // namespace velkor
