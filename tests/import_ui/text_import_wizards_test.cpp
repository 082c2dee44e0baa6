// The generic spectra and aux data wizards offscreen: a file opened, the layout and columns
// chosen in the controls, the job run on the worker, and what the wizard hands over or writes.
// Test labels: threads

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/ui_services.h"
#include "core/project/gsf_project.h"
#include "import/import_formats.h"
#include "import/support/project_bytes.h"
#include "import/ui/import_aux_data_form.h"
#include "import/ui/import_generic_spectra.h"
#include "import/ui/import_windows.h"
#include "platform/path_edit.h"
#include "platform/support/qt_test_support.h"
#include "forms/settings.h"
#include "tests/base/support/temp_folder.h"
#include "tests/core/support/recorded_project_edits.h"
#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

// Gives each test a folder of its own, a scripted user interface and fresh settings. Tests queue
// file names and answers in ui_ before the click that asks for them, and read the messages shown
// back through texts().
class TextImportWizards : public ::testing::Test {
protected:
    // The application object comes first, because no Qt widget can be built without one. The ncf
    // folder gets a single calibration, so a test that browses to it can rely on exactly one list
    // entry at row 0.
    void SetUp() override {
        test::qtApp();
        ::setenv("HOMEPATH", folder.path().c_str(), 1);
        ::setenv("LOCALAPPDATA", folder.path().c_str(), 1);
        std::filesystem::create_directories(folder.file("ncf"));
        test::makeSurveyCalibration()->SaveAs(folder.file("ncf/survey.ncf"));
    }
    // Runs before the members are destroyed, so the variables are gone before the folder they
    // point to. They are unset, not put back to values they had before the test.
    void TearDown() override {
        ::unsetenv("HOMEPATH");
        ::unsetenv("LOCALAPPDATA");
    }

    // A header, then "<height>;<lt>;<time>;<c0>;..;<c255>" with decimal commas.
    std::string spectraFile(int lines) {
        std::string text = "Height;LT;Time";
        for (int c = 0; c < 256; ++c) text += ";Ch" + std::to_string(c);
        text += "\r\n";
        for (int r = 0; r < lines; ++r) {
            // The row number goes straight behind the decimal comma, so row 2 reads 52.5 for the
            // height and 45000.2 for the time. Row 12 would read 45000.12, which is less than row
            // 2: the times rise only within the first ten rows.
            text += std::to_string(50 + r) + ",5;1,25;45000," + std::to_string(r);
            for (int c = 0; c < 256; ++c) text += ";" + std::to_string(c % 7);
            text += "\r\n";
        }
        return folder.write("spectra.csv", text);
    }

    // The name has to be queued before the click, since the click itself asks for the file.
    void openThroughButton(TTextImportWizard& w, const std::string& file) {
        ui_->files.push_back(file);
        w.btn_OpenFile().click();
    }
    // Goes with the layout that spectraFile writes. The separator has to change as well as the
    // decimal sign, because the wizard starts with the comma as separator and would split "50,5"
    // in two.
    static void chooseSemicolonAndDecimalComma(TTextImportWizard& w) {
        w.RG_Separator().button(1)->click();
        w.RB_DecimalComma().click();
    }
    // The list has one item for each file column in file order, so the item's row is the column's
    // position counted from 0.
    static void check(TTextImportWizard& w, int column) {
        w.Checklist_ColsToImport().item(column)->setCheckState(Qt::Checked);
    }
    // Tests assert this before they look at messages, the modal result or the project, since none
    // of these is settled while the job runs.
    static bool finished(TTextImportWizard& w) {
        return test::waitUntil([&] { return !w.isRunning(); });
    }

    // Declared first and so destroyed last, after the scripted interface and the settings.
    test::TempFolder folder;
    ScopedScriptedUi ui_;
    TSettings settings_;
};

TEST_F(TextImportWizards, GenericSpectraFileBecomesAProject) {
    auto dialog = createImportDialog("TForm_ImportGenericSpectra", settings_, nullptr);
    ASSERT_NE(dialog, nullptr);
    // The cast to a reference throws std::bad_cast if the factory returns another wizard, which
    // ends the test here instead of going on with a wrong object.
    auto& w = dynamic_cast<TForm_ImportGenericSpectra&>(*dialog);
    EXPECT_EQ(w.windowTitle(), "Import generic (text-based) spectra");
    ASSERT_EQ(w.AdvOfficePager1().count(), 5);
    EXPECT_EQ(w.AdvOfficePager1().tabText(3), "Select NCF");

    const std::string file = spectraFile(6);
    openThroughButton(w, file);
    EXPECT_EQ(w.Label_Example().text().toStdString(), "Example: " + file);
    EXPECT_EQ(w.grid_Memo().item(1, 0)->text(), "1");
    EXPECT_TRUE(w.grid_Memo().item(1, 1)->text().startsWith("50,5;1,25;45000,0;0;1"));
    // The header line holds no comma at all, so it gives one single name until the separator is
    // changed.
    EXPECT_EQ(w.Checklist_ColsToImport().count(), 1) << "comma is the default separator and ends every field";

    chooseSemicolonAndDecimalComma(w);
    // Height, LT and Time plus 256 channels make 259 columns.
    ASSERT_EQ(w.Checklist_ColsToImport().count(), 259);
    EXPECT_EQ(w.CB_Livetime().count(), 259);
    EXPECT_EQ(w.Grid_Import().rowCount(), 6);
    EXPECT_EQ(w.Grid_Import().horizontalHeaderItem(2)->text(), "Time");
    w.Grid_Import().cellDoubleClicked(0, 0);  // a double click checks the column
    EXPECT_EQ(w.checkedNames(), TStringList{"Height"});
    EXPECT_EQ(w.Grid_Import().item(0, 0)->background().color(), QColor(214, 236, 214));
    // The combo boxes list the columns by position from 0: LT is 1, Time is 2 and the first
    // channel, Ch0, is 3.
    w.CB_Livetime().setCurrentIndex(1);
    w.CB_RealTime().setCurrentIndex(2);
    w.CB_SpectrumStart().setCurrentIndex(3);
    w.Edit_RowsToSkip().setValue(1);
    // Skipping one row after each row taken leaves file rows 0, 2 and 4 of the six.
    EXPECT_EQ(w.Grid_Import().rowCount(), 3);

    // The folder dialog takes its answer from the same queue as the file dialog.
    ui_->files.push_back(folder.file("ncf"));
    w.Diredit_NCF().browse();
    ASSERT_EQ(w.LB_NCF().count(), 1);
    w.LB_NCF().setCurrentRow(0);
    EXPECT_TRUE(w.Memo1().toPlainText().contains("RG10345"));

    w.Btn_Process().click();
    ASSERT_TRUE(finished(w));
    EXPECT_EQ(w.modalResult(), TBaseForm::mrOk);
    EXPECT_TRUE(w.Memo_Progress().toPlainText().contains("#records: 7")) << "7 lines less 1 div 2";
    EXPECT_TRUE(w.Memo_Progress().toPlainText().endsWith("Done"));
    // Taking the project empties the wizard, so the pointer is kept for the comparison with the
    // headless build below; a second call gives null.
    const auto gsf = dialog->getGSF();
    ASSERT_NE(gsf, nullptr);
    // The record number comes ahead of the chosen columns, which puts Height in column 1.
    EXPECT_EQ(gsf->getHeaders(), (TStringList{"Spectrum No", "Height"}));
    ASSERT_EQ(gsf->rows(), 3);
    // Project row 2 comes from file row 4, since every second row was skipped: 50 + 4 + 0.5 =
    // 54.5.
    EXPECT_EQ(gsf->value(1, 2), 54.5);
    // Project row 1 comes from file row 2, whose time was written as 45000,2.
    EXPECT_EQ(gsf->spectrum(1).TimeStamp, 45000.2);
    EXPECT_EQ(gsf->fileName(), folder.file("spectra.gsf"));
    EXPECT_TRUE(ui_->texts("error").empty());
    EXPECT_EQ(dialog->getGSF(), nullptr) << "handed over once";

    // The wizard ran its row's build: its choices as options (the columns by position) build the
    // same project without it.
    ImportRequest request;
    request.inputFiles = {file};
    request.calibrationFile = folder.file("ncf/survey.ncf");
    // These repeat the choices made in the controls above, with the same positions from 0. If a
    // choice above changes, its option has to change too, or the byte comparison fails.
    request.options = {"Separator=;",        "DecimalComma=1",         "HeaderRow=0",       "StartRow=1",
                       "RowsToSkip=1",       "SpectrumChannels=256",   "ColumnPositions=0", "LivetimePosition=1",
                       "RealTimePosition=2", "SpectrumStartPosition=3"};
    ImportWarnings warnings;
    const auto headless = importFormat("generic_text").build(request, warnings, silentProgress(), CancelToken::none());
    EXPECT_EQ(test::projectBytes(*headless), test::projectBytes(*gsf));
    EXPECT_EQ(headless->fileName(), gsf->fileName());
}

TEST_F(TextImportWizards, GenericSpectraErrorsAndCancelKeepTheWizardOpen) {
    TForm_ImportGenericSpectra w(settings_);
    w.Btn_Process().click();
    EXPECT_EQ(ui_->texts("error"), std::vector<std::string>{"No file chosen"});

    // The many lines keep the job busy long enough for the stop further down to reach it while it
    // still runs.
    w.openFile(spectraFile(20000));
    chooseSemicolonAndDecimalComma(w);
    w.CB_Livetime().setCurrentIndex(1);
    w.CB_RealTime().setCurrentIndex(2);
    w.CB_SpectrumStart().setCurrentIndex(3);
    w.Btn_Process().click();
    ASSERT_TRUE(finished(w));
    // Looks at the last message only, because the one from the first attempt is still in the list.
    EXPECT_EQ(ui_->texts("error").back(), "No calibration file chosen");

    w.Diredit_NCF().setText(QString::fromStdString(folder.file("ncf")));
    // QLineEdit sends textEdited for typing but not for setText, so the test emits the signal
    // itself to have the folder read before a row is selected.
    w.Diredit_NCF().lineEdit()->textEdited(w.Diredit_NCF().text());
    w.LB_NCF().setCurrentRow(0);
    w.Btn_Process().click();
    EXPECT_TRUE(w.isRunning());
    EXPECT_FALSE(w.Btn_Process().isEnabled());
    // The same call would close an idle dialog. Here the wizard has to stay open with its button
    // enabled again, so that the user can start over.
    w.reject();  // Esc stops the job instead of closing
    ASSERT_TRUE(finished(w));
    EXPECT_TRUE(w.Memo_Progress().toPlainText().endsWith("Cancelled by the user."))
        << w.Memo_Progress().toPlainText().toStdString();
    EXPECT_NE(w.modalResult(), TBaseForm::mrOk);
    EXPECT_EQ(w.getGSF(), nullptr);
    EXPECT_TRUE(w.Btn_Process().isEnabled());
}

TEST_F(TextImportWizards, AuxDataMergeIntoTheBoundProject) {
    TGSF gsf;
    gsf.initializeForImport(*test::makeSurveyCalibration(), {"Spectrum No", "Time"}, 5);
    // Fills the Time column with 0 to 4, the values the aux file is matched against.
    for (int r = 0; r < 5; ++r) gsf.setValue(1, r, r);
    const std::string file =
        folder.write("aux.txt", "T;Alt;Temp\r\n0;100,5;1\r\n0;999;9\r\n2;102,5;2\r\n4;104,5;3\r\n");
    auto wizard = createImportAuxData(settings_, nullptr);
    auto& w = dynamic_cast<TForm_ImportAuxData&>(*wizard);
    test::RecordedProjectEdits edits(gsf);
    wizard->setProjectEdits(&edits);
    wizard->setGSF(&gsf);
    EXPECT_EQ(w.windowTitle(), "Import auxillary data");
    EXPECT_EQ(w.AdvOfficePager1().tabText(2), "Model constants");
    EXPECT_EQ(w.CB_GSFmergeColumn().count(), 2);
    EXPECT_DOUBLE_EQ(w.Edit_SearchDistance().value(), 0.00001);
    EXPECT_EQ(w.RG_Missingvalues().checkedId(), 2);

    openThroughButton(w, file);
    chooseSemicolonAndDecimalComma(w);
    ASSERT_EQ(w.Checklist_ColsToImport().count(), 3);
    EXPECT_EQ(w.Grid_Import().rowCount(), 4);
    EXPECT_EQ(w.Grid_Import().item(0, 1)->text(), "100,5");
    // Only Alt is checked. Temp stays unchecked to show, at the end, that it does not reach the
    // project.
    check(w, 1);
    w.CB_AuxMergeColumn().setCurrentIndex(0);
    w.CB_GSFmergeColumn().setCurrentIndex(1);
    w.Edit_SearchDistance().setValue(0.1);
    // Chooses interpolation for project rows without a match, in place of the default button 2.
    w.RG_Missingvalues().button(0)->click();
    w.Btn_Process().click();
    ASSERT_TRUE(finished(w));
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(ui_->texts("error").empty()) << ui_->texts("error").front();
    EXPECT_EQ(w.modalResult(), TBaseForm::mrOk);
    const auto alt = gsf.getColumn(gsf.IndexOfHeader("Alt"));
    // Times 0, 2 and 4 match directly. The file has time 0 twice, and the first line wins: 100.5,
    // not 999. Times 1 and 3 have no line and are interpolated, for example (100.5 + 102.5) / 2 =
    // 101.5.
    EXPECT_EQ(std::vector<double>(alt.begin(), alt.end()), (std::vector<double>{100.5, 101.5, 102.5, 103.5, 104.5}));
    EXPECT_EQ(gsf.projectLog().getLog().back()._event, "Imported aux data from " + file);
    EXPECT_EQ(gsf.IndexOfHeader("Temp"), -1);
    // Written under a step on the project, whose end marks it and tells of the new columns.
    EXPECT_EQ(edits.calls, (std::vector<std::string>{"beginStep", "endStep"}));
    EXPECT_EQ(edits.stepChanges, (std::vector<StepChange>{{ProjectChange::Columns, &gsf}}));
}

// A file column whose name the project has already is asked about on the execute page, before
// the job: Cancel leaves the project, Yes replaces the matched rows and the log names them.
TEST_F(TextImportWizards, AuxDataIntoAnExistingColumnAsksFirst) {
    TGSF gsf;
    gsf.initializeForImport(*test::makeSurveyCalibration(), {"Spectrum No", "Time", "Alt"}, 5);
    // The 7 in every row of Alt makes rows that the merge leaves alone easy to tell from rows it
    // writes.
    for (int r = 0; r < 5; ++r) gsf.setValue(1, r, r), gsf.setValue(2, r, 7);
    const std::string file = folder.write("aux.txt", "T;Alt\r\n1;100\r\n2;200\r\n");
    TForm_ImportAuxData w(settings_);
    test::RecordedProjectEdits edits(gsf);
    w.setProjectEdits(&edits);
    w.setGSF(&gsf);
    w.openFile(file);
    w.RG_Separator().button(1)->click();
    check(w, 1);
    w.CB_AuxMergeColumn().setCurrentIndex(0);
    w.CB_GSFmergeColumn().setCurrentIndex(1);
    w.Edit_SearchDistance().setValue(0.1);
    const std::size_t logLines = gsf.projectLog().getLog().size();
    // Answers are used in order: Cancel goes to the first click on process, Yes to the second.
    ui_->choices = {YesNoCancel::Cancel, YesNoCancel::Yes};
    w.Btn_Process().click();
    // The question comes up within the click, so after Cancel no job was ever started and there is
    // nothing to wait for.
    EXPECT_FALSE(w.isRunning());
    EXPECT_EQ(gsf.cols(), 3);
    EXPECT_EQ(gsf.projectLog().getLog().size(), logLines);
    EXPECT_NE(w.modalResult(), TBaseForm::mrOk);
    const std::vector<std::string> asked = ui_->texts("yesnocancel");
    ASSERT_EQ(asked.size(), 1u);
    // The question has to name both the column already present and the new name, Alt_2, that would
    // avoid the clash.
    EXPECT_NE(asked[0].find("\"Alt\" already"), std::string::npos) << asked[0];
    EXPECT_NE(asked[0].find("\"Alt_2\""), std::string::npos) << asked[0];

    w.Btn_Process().click();
    ASSERT_TRUE(finished(w));
    EXPECT_TRUE(ui_->texts("error").empty()) << ui_->texts("error").front();
    EXPECT_EQ(w.modalResult(), TBaseForm::mrOk);
    EXPECT_EQ(gsf.cols(), 3);
    const auto alt = gsf.getColumn(2);
    // Only times 1 and 2 occur in the file, so rows 1 and 2 take 100 and 200. Rows 0, 3 and 4 keep
    // their 7, as the choice for missing values was left at its default.
    EXPECT_EQ(std::vector<double>(alt.begin(), alt.end()), (std::vector<double>{7, 100, 200, 7, 7}));
    const auto& log = gsf.projectLog().getLog();
    // The line about the columns stands one before the last entry of the log.
    EXPECT_EQ(log[log.size() - 2]._event,
              "Aux data columns: \"Alt\" (existing column, rows replaced, 2 of 5 rows written)");
    EXPECT_TRUE(w.Memo_Progress().toPlainText().contains("Rows replaced in Alt"));
}

TEST_F(TextImportWizards, AuxDataFailureShowsTheErrorAndLeavesTheProject) {
    TGSF gsf;
    gsf.initializeForImport(*test::makeSurveyCalibration(), {"Spectrum No", "Time"}, 2);
    TForm_ImportAuxData w(settings_);
    test::RecordedProjectEdits edits(gsf);
    w.setProjectEdits(&edits);
    w.setGSF(&gsf);
    // Comma is the default separator, so this file needs no layout choices.
    w.openFile(folder.write("aux.txt", "T,V\n0,1\n"));
    check(w, 1);
    w.CB_GSFmergeColumn().setCurrentIndex(1);
    w.Btn_Process().click();  // no aux merge column chosen
    ASSERT_TRUE(finished(w));
    EXPECT_EQ(ui_->texts("error"), std::vector<std::string>{"No aux data column to merge on chosen"});
    // The checked column V was not added: the failure came before anything was written.
    EXPECT_EQ(gsf.cols(), 2);
    EXPECT_NE(w.modalResult(), TBaseForm::mrOk);
}

// Long column names and a long file name: every page of the wizard still fits a screen 1024
// pixels wide.
TEST_F(TextImportWizards, AuxDataWizardFitsASmallScreenWithLongColumnNames) {
    TGSF gsf;
    const std::string longName(90, 'g');
    gsf.initializeForImport(*test::makeSurveyCalibration(), {"Spectrum No", "Time " + longName}, 2);
    TForm_ImportAuxData w(settings_);
    test::RecordedProjectEdits edits(gsf);
    w.setProjectEdits(&edits);
    w.setGSF(&gsf);
    std::string header = "T", line = "0";
    // Builds 13 columns, T and twelve names of about 90 characters, with one value for each.
    for (int c = 0; c < 12; ++c) header += ",Column " + std::to_string(c) + " " + std::string(80, 'a'), line += ",1";
    // The folder has to exist before the file is written into it; its long name is what makes the
    // path long.
    std::filesystem::create_directories(folder.file(std::string(120, 'd')));
    w.openFile(folder.write(std::string(120, 'd') + "/aux.txt", header + "\r\n" + line + "\r\n"));
    check(w, 3);
    w.show();
    // Finds pagers at any depth in the wizard, so pages nested within a page are measured too.
    for (QTabWidget* pager : w.findChildren<QTabWidget*>())
        for (int page = 0; page < pager->count(); ++page) {
            pager->setCurrentIndex(page);
            SCOPED_TRACE(page);
            EXPECT_LE(w.minimumSizeHint().width(), 1000);
            EXPECT_LE(w.sizeHint().width(), 1000);
        }
    w.hide();
}

// A wizard whose job waits for its stop, to show where the job runs and how it ends.
class WaitingWizard : public TTextImportWizard {
public:
    explicit WaitingWizard(TSettings& settings)
        : TTextImportWizard(settings, "Form_Waiting", "Waiting", {"Method", "Input", "Columns", "Execute"}, "Welcome",
                            "A job that waits", nullptr) {}

    // Atomic because the worker sets it while the window thread reads it.
    std::atomic<bool> jobStarted{false};
    // Not atomic, but written before jobStarted is set. A thread may read it once it has seen
    // jobStarted true.
    std::thread::id jobThread;
    // Set only by the second callback given to runJob, so it stays false when the job is stopped.
    bool succeeded = false;

    TStringList readColumnNames(const std::string&, const TextLayout&) override { return {}; }
    std::vector<TStringList> readPreview(const std::string&, const TextLayout&) override { return {}; }
    void columnNamesChanged() override {}
    void Btn_ProcessClick() override {
        runJob(
            [this](ProgressSink& progress, const CancelToken& cancel) {
                jobThread = std::this_thread::get_id();
                progress.start("Waiting for the stop");
                jobStarted = true;
                while (!cancel.isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // Ends the job by an exception, which marks it as stopped. A plain return would
                // look like finished work.
                cancel.throwIfCancelled();
            },
            [this] { succeeded = true; });
    }
};

TEST_F(TextImportWizards, TheJobRunsOffTheWindowThreadAndCancelStopsIt) {
    WaitingWizard w(settings_);
    w.Btn_Process().click();
    ASSERT_TRUE(w.isRunning());
    EXPECT_FALSE(w.Btn_Process().isEnabled());
    EXPECT_TRUE(w.Btn_Cancel().isEnabled());
    // The window thread keeps serving events while the job runs: the stage's line arrives.
    ASSERT_TRUE(test::waitUntil([&] { return w.Memo_Progress().toPlainText().contains("Waiting for the stop"); }));
    EXPECT_TRUE(w.jobStarted);
    EXPECT_NE(w.jobThread, std::this_thread::get_id());
    w.Btn_Cancel().click();
    ASSERT_TRUE(finished(w));
    EXPECT_FALSE(w.succeeded);
    EXPECT_TRUE(w.Memo_Progress().toPlainText().endsWith("Cancelled by the user."))
        << w.Memo_Progress().toPlainText().toStdString();
    // A stop asked for by the user is noted in the progress text and not shown as an error.
    EXPECT_TRUE(ui_->texts("error").empty());
    EXPECT_TRUE(w.Btn_Process().isEnabled());
    EXPECT_FALSE(w.Btn_Cancel().isEnabled());
}

TEST_F(TextImportWizards, AuxDataStopLeavesTheBoundProjectAsItWas) {
    TGSF gsf;
    gsf.initializeForImport(*test::makeSurveyCalibration(), {"Spectrum No", "Time"}, 5);
    for (int r = 0; r < 5; ++r) gsf.setValue(1, r, r);
    std::string text = "T;Alt\r\n";
    // The times repeat 0 to 4 over 200000 lines, so every line matches a project row and the job
    // is still at work when Cancel is clicked.
    for (int r = 0; r < 200000; ++r) text += std::to_string(r % 5) + ";" + std::to_string(100 + r) + "\r\n";
    TForm_ImportAuxData w(settings_);
    test::RecordedProjectEdits edits(gsf);
    w.setProjectEdits(&edits);
    w.setGSF(&gsf);
    w.openFile(folder.write("aux.txt", text));
    w.RG_Separator().button(1)->click();
    check(w, 1);
    w.CB_AuxMergeColumn().setCurrentIndex(0);
    w.CB_GSFmergeColumn().setCurrentIndex(1);
    const std::size_t logLines = gsf.projectLog().getLog().size();
    w.Btn_Process().click();
    ASSERT_TRUE(w.isRunning());
    w.Btn_Cancel().click();
    ASSERT_TRUE(finished(w));
    EXPECT_TRUE(w.Memo_Progress().toPlainText().endsWith("Cancelled by the user."))
        << w.Memo_Progress().toPlainText().toStdString();
    EXPECT_NE(w.modalResult(), TBaseForm::mrOk);
    EXPECT_TRUE(ui_->texts("error").empty());
    EXPECT_EQ(gsf.cols(), 2);
    EXPECT_EQ(gsf.IndexOfHeader("Alt"), -1);
    EXPECT_EQ(gsf.projectLog().getLog().size(), logLines);
    // Not even beginStep was called, so the stop came before any write to the project began.
    EXPECT_TRUE(edits.calls.empty());
}

}  // namespace
}  // namespace velkor
