// The table-correction dialogs offscreen: the elevation corrector, the dose rate, the time lag,
// the coordinate converter and the borehole wizard; what they list, what their controls do, what
// they write into the table and into the settings files.

// Test labels: threads

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <algorithm>
#include <cmath>
#include <span>

#include "base/ini_file.h"
#include "base/ui_services.h"
#include "platform/support/qt_test_support.h"
#include "platform/window_job.h"
#include "processing_ui/support/window_test.h"
#include "processing/ui/borehole_corr.h"
#include "processing/ui/coordinate_dialog.h"
#include "processing/ui/dose_rate.h"
#include "processing/ui/elevation_corr.h"
#include "processing/ui/timelag_dialog.h"
#include "forms/settings.h"
#include "shell/project_document.h"
#include "tests/core/support/recorded_project_edits.h"
#include "tests/processing/support/fitter_project.h"

namespace velkor {
namespace {

using test::control;

// Drives the correction windows through their named controls on a project the fixture binds, then
// checks the outcome in the table, the recorded or announced project edits, the shown messages and
// the settings files. The windows receive their table by pointer and write through a separate
// project-edits object, so most tests set both before starting a run. Runs are jobs: a click
// starts one, and the test waits until busy() turns false before it reads results. Modal windows
// block in showModal, so their clicks come from an answerer created beforehand. Tests that move
// the project into a ProjectDocument finish by unsubscribing their listener and unbinding
// settings_.
class CorrectionDialogTest : public test::ProjectWindowTest {
protected:
    // Each test starts with this small project already bound. Tests that have to catch a run in
    // progress bind a longer one or refill the output table with many rows.
    CorrectionDialogTest() { bindProject(test::makeMixtureProject(6)); }
    // Shows the window modally and clicks the button once it is up; the modal result.
    int clickModal(TBaseForm& window, const char* button) {
        // The answerer has to exist before showModal, which does not return until the window
        // closes. The click therefore happens inside the modal loop, and the window reference
        // stays valid for as long as the lambda can run.
        test::ModalAnswerer answer([&](QWidget&) { control<QPushButton>(window, button).click(); });
        return window.showModal();
    }
};

// Three rows that differ only in height: 80, 130 and 180. With a baseline of 130 the middle row
// needs no height correction, so its expected results can be worked out by hand.
TNPA windowTable() {
    TNPA t;
    t.Initialize({"Height", "K", "U", "Th", "TC", "Radon", "Pres", "Temp"}, 3);
    for (int r = 0; r < 3; ++r) {
        const double row[] = {80.0 + 50 * r, 100, 50, 20, 400, 5, 1000, 20};
        for (int c = 0; c < 8; ++c) t.setValue(c, r, row[c]);
    }
    return t;
}

// Follows one window through a refused run, a completed run and a reopening, so the later steps
// depend on the choices made in the earlier ones.
TEST_F(CorrectionDialogTest, ElevationCorrectorRunsKeepsItsSettingsAndRefusesMissingChoices) {
    gsf_->getOutput() = windowTable();
    // The window gets a const view of the table. What it writes has to go through the project
    // edits set below, which is what lets the test record the steps.
    const TNPA& table = gsf_->getOutput();
    test::RecordedProjectEdits edits(*gsf_);
    TForm_ElevationCorr dialog(settings_);
    dialog.setNPA(&table);
    dialog.setProjectEdits(&edits);
    QComboBox& height = control<QComboBox>(dialog, "CB_Height");
    EXPECT_EQ(height.count(), 8);
    // Nothing is kept in the settings yet, so the picker lists the eight columns but chooses none.
    EXPECT_EQ(height.currentIndex(), -1);
    // The window is not shown yet, so isVisible would be false for every control. isHidden reports
    // whether the control itself was hidden, which also works before the first show.
    EXPECT_TRUE(control<QComboBox>(dialog, "CB_Radon").isHidden());
    control<QCheckBox>(dialog, "Checkbox_Radon").click();
    EXPECT_FALSE(control<QComboBox>(dialog, "CB_Radon").isHidden());
    EXPECT_TRUE(control<QComboBox>(dialog, "CB_Press").isHidden());

    // Radon included but not chosen: refused with a message, the window stays open.
    height.setCurrentIndex(0);
    // The pickers stand in column order from K to TC, and Height is column 0, so picker k takes
    // column k + 1: CB_K gets 1 and CB_TC gets 4.
    const char* pickers[] = {"CB_K", "CB_U", "CB_TH", "CB_TC"};
    for (int k = 0; k < 4; ++k) control<QComboBox>(dialog, pickers[k]).setCurrentIndex(k + 1);
    dialog.runAndClose();
    // The missing choice is reported by the run itself, after its step has begun, so the message
    // can be read only once the window is no longer busy.
    ASSERT_TRUE(test::waitUntil([&] { return !dialog.busy(); }));
    EXPECT_EQ(ui_->texts("error"), std::vector<std::string>{"No column chosen for Radon"});
    EXPECT_TRUE(ui_->texts("info").empty());
    EXPECT_EQ(table.cols(), 8);
    // The refusal changed nothing: the project is not marked.
    EXPECT_EQ(edits.calls, (std::vector<std::string>{"beginStep", "endStep unchanged"}));

    // Column 5 is Radon, and 130 is the height of row 1, which makes that row the one to check
    // after the run.
    control<QComboBox>(dialog, "CB_Radon").setCurrentIndex(5);
    control<QDoubleSpinBox>(dialog, "Edit_Baseline").setValue(130);
    EXPECT_EQ(clickModal(dialog, "Btn_RunAndClose"), TBaseForm::mrOk);
    // Four corrected columns follow the eight originals, at indexes 8 to 11. In row 1, K stays 100
    // because the height equals the baseline, and U is 50 less 5 of radon, so 45.
    ASSERT_EQ(table.cols(), 12);
    EXPECT_EQ(table.value(8, 1), 100.0);  // at the baseline
    EXPECT_EQ(table.value(9, 1), 45.0);   // U less radon
    EXPECT_EQ(control<QTabWidget>(dialog, "").currentIndex(), 0);
    TIniFile ini = projectIni();
    // The default of -2 is neither a column nor the -1 of an empty picker, so a key that was never
    // written cannot pass for a kept choice.
    EXPECT_EQ(ini.ReadInteger("Form_ElevationCorr", "CB_Radon.ItemIndex", -2), 5);
    EXPECT_EQ(ini.ReadFloat("Form_ElevationCorr", "Edit_Baseline.FloatValue", 0), 130.0);
    // The radon tick is not kept, although the column chosen for radon is.
    EXPECT_FALSE(ini.ValueExists("Form_ElevationCorr", "Checkbox_Radon.Checked"));
    // A second window on the same settings shows that the choices come back when a table is bound.
    // The table has twelve columns by now, but the kept index 4 still points at TC.
    TForm_ElevationCorr again(settings_);
    again.setNPA(&table);
    EXPECT_EQ(control<QComboBox>(again, "CB_TC").currentIndex(), 4);
    EXPECT_EQ(control<QDoubleSpinBox>(again, "Edit_Baseline").value(), 130.0);
}

// The end lines the windows' jobs leave, kept while the object lives.
class EndLines {
public:
    // The sink is set through a static function and so is shared by all windows. Only one EndLines
    // should live at a time, since a second one would take over the lines of the first.
    EndLines() {
        WindowJob::setEndLineSink([this](const std::string& line) { lines.push_back(line); });
    }
    // The sink holds a pointer to this object. Leaving it installed would let a later job write
    // into a destroyed vector.
    ~EndLines() { WindowJob::setEndLineSink({}); }
    std::vector<std::string> lines;
};

// A table of the elevation corrector's columns with many rows, so that its run takes a while.
TNPA largeWindowTable() {
    // The row count has to keep the job running long enough for the test to see it busy and press
    // Stop. With too few rows the run could finish first.
    constexpr int kRows = 2'000'000;
    TNPA t;
    t.Initialize({"Height", "K", "U", "Th", "TC", "Radon", "Pres", "Temp"}, kRows);
    for (int c = 0; c < 8; ++c) {
        // Writes straight into the column's storage. The values repeat every 50 rows: column 1
        // runs from 81 in row 0 to 130 in row 49, and then starts again.
        std::span<double> column = t.getColumn(c);
        for (int r = 0; r < kRows; ++r) column[static_cast<std::size_t>(r)] = 80.0 + c + r % 50;
    }
    return t;
}

// The correction runs as the window's job: "Run and Close" returns while it runs, the bar and
// Stop show meanwhile and the other controls are locked, Stop leaves the table as it was, the
// project unmarked and the window open, and each end leaves its line. Against the program's
// document, a completed run marks the project and tells its views of the new columns once.
TEST_F(CorrectionDialogTest, ElevationCorrectorRunsAsAJobThatStopLeavesWithoutChange) {
    // Declared first so that it is destroyed last, after the dialog whose job may still report to
    // it.
    EndLines ends;
    gsf_->getOutput() = largeWindowTable();
    ProjectDocument document;
    // The document owns the project from here on and gsf_ is empty, so the table is reached
    // through document.gsf().
    document.adopt(std::move(gsf_));
    const TNPA& table = document.gsf()->getOutput();
    std::vector<ProjectNotice> told;
    // Notices are copied into told as they arrive. The returned handle is needed to unsubscribe at
    // the end.
    const int listener = document.subscribe([&](const ProjectNotice& n) { told.push_back(n); });
    // A copy of the K values, held apart from the table, to compare with after the stopped run.
    const std::vector<double> before(table.getColumn(1).begin(), table.getColumn(1).end());
    TForm_ElevationCorr dialog(settings_);
    dialog.setNPA(&table);
    dialog.setProjectEdits(&document);
    const char* pickers[] = {"CB_Height", "CB_K", "CB_U", "CB_TH", "CB_TC"};
    for (int k = 0; k < 5; ++k) control<QComboBox>(dialog, pickers[k]).setCurrentIndex(k);
    auto& bar = control<QProgressBar>(dialog, "ProgressBar1");
    auto& stop = control<QPushButton>(dialog, "Btn_Stop");
    auto& run = control<QPushButton>(dialog, "Btn_RunAndClose");
    EXPECT_TRUE(bar.isHidden());
    EXPECT_TRUE(stop.isHidden());

    // Bound to a table that is not the open project's: refused with its error, nothing marked.
    const TNPA copy = table;
    // The copy has equal contents but another address. The refusal therefore depends on which
    // table it is, not on what it holds.
    dialog.setNPA(&copy);
    // The pickers are set again after each setNPA, because binding a table fills their lists anew.
    for (int k = 0; k < 5; ++k) control<QComboBox>(dialog, pickers[k]).setCurrentIndex(k);
    dialog.runAndClose();
    // This refusal comes before any job starts, so no wait is needed. It also leaves no end line,
    // as the check after the stopped run shows.
    EXPECT_FALSE(dialog.busy());
    EXPECT_EQ(ui_->texts("error"), std::vector<std::string>{"The table is not one of the open project's"});
    EXPECT_FALSE(document.isChanged());
    EXPECT_TRUE(told.empty());
    dialog.setNPA(&table);
    for (int k = 0; k < 5; ++k) control<QComboBox>(dialog, pickers[k]).setCurrentIndex(k);

    dialog.runAndClose();
    // Being busy right after the call proves that runAndClose returned while the work was still
    // going on. The checks of the bar, Stop and the locked button below mean something only in
    // this state.
    ASSERT_TRUE(dialog.busy());
    EXPECT_FALSE(bar.isHidden());
    EXPECT_FALSE(stop.isHidden());
    EXPECT_FALSE(run.isEnabled());
    // Stop only asks the job to end. The controls and the end line are settled once the wait has
    // let the job finish.
    stop.click();
    ASSERT_TRUE(test::waitUntil([&] { return !dialog.busy(); }));
    EXPECT_EQ(table.cols(), 8);
    // The column count shows that nothing was added, and this comparison shows that the source
    // column was not altered either.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), table.getColumn(1).begin()));
    EXPECT_TRUE(bar.isHidden());
    EXPECT_TRUE(run.isEnabled());
    // A result of 0 means the window was not closed with an answer, so it can be run again.
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(ends.lines, std::vector<std::string>{"Stopped: nothing changed"});
    EXPECT_FALSE(document.isChanged());
    EXPECT_TRUE(told.empty());

    // The pickers still hold their choices after the stop, so the same window can run again at
    // once. This time it closes itself when the job completes.
    EXPECT_EQ(clickModal(dialog, "Btn_RunAndClose"), TBaseForm::mrOk);
    EXPECT_EQ(table.cols(), 12);
    EXPECT_EQ(ends.lines.back(),
              "Elevation correction written to Corrected K, Corrected U, Corrected Th, Corrected TC");
    EXPECT_TRUE(ui_->texts("info").empty());
    EXPECT_TRUE(document.isChanged());
    // Four columns were added but a single notice was sent: the views are told per step, not per
    // column.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].change, ProjectChange::Columns);
    EXPECT_EQ(told[0].table, &table);
    // The listener writes into told, which is destroyed before the document, so it is removed
    // first. settings_ belongs to the fixture and outlives the document that now owns the project,
    // so it must let go of it too.
    document.unsubscribe(listener);
    settings_.setGSF(nullptr);
}

// The dose rate and the borehole corrections run as their windows' jobs in the same way.
TEST_F(CorrectionDialogTest, DoseRateAndBoreholeCorrectionsRunAsJobsThatStopLeavesWithoutChange) {
    EndLines ends;
    // Replaces the six-row-scale project of the fixture with a far larger one, so that the dose
    // run is still going when Stop is pressed. It comes before the edits recorder, which is built
    // on *gsf_.
    bindProject(test::makeMixtureProject(60000));
    tmp_.write("DetectorInfo.ini", "[DoseRateModel]\nNaI 4L=0.05\n");
    TForm_Doserate dose(settings_, nullptr, tmp_.file("DetectorInfo.ini"));
    test::RecordedProjectEdits edits(*gsf_);
    dose.setGSF(gsf_.get());
    dose.setProjectEdits(&edits);
    const int columns = gsf_->cols();
    // The whole exchange happens inside the modal loop: start, check the locked state, stop, wait,
    // then Cancel. Cancel closing the window afterwards shows that the controls were released
    // again.
    test::ModalAnswerer calculate([&](QWidget&) {
        control<QPushButton>(dose, "Btn_CalculateDose").click();
        ASSERT_TRUE(dose.busy());
        EXPECT_FALSE(control<QPushButton>(dose, "Btn_CalculateDose").isEnabled());
        EXPECT_TRUE(control<QProgressBar>(dose, "ProgressBar1").isVisible());
        control<QPushButton>(dose, "Btn_Stop").click();
        ASSERT_TRUE(test::waitUntil([&] { return !dose.busy(); }));
        EXPECT_TRUE(dose.isVisible());
        control<QPushButton>(dose, "Btn_Cancel").click();
    });
    EXPECT_EQ(dose.showModal(), TBaseForm::mrCancel);
    EXPECT_EQ(gsf_->cols(), columns);
    EXPECT_EQ(ends.lines, std::vector<std::string>{"Stopped: nothing changed"});
    // The stopped run said so: the project is not marked.
    EXPECT_EQ(edits.calls, (std::vector<std::string>{"beginStep", "endStep unchanged"}));

    TNPA& output = gsf_->getOutput();
    constexpr int kRows = 1'000'000;
    // The borehole part needs other columns, so the output table is laid out anew with a million
    // identical rows.
    output.Initialize({"Caliper", "Casing", "Rho", "Fluid", "g_238U", "g_40K", "g_232Th"}, kRows);
    const double row[] = {70, 0, 2.15, 1.0, 123, 316, 41};
    for (int c = 0; c < 7; ++c) std::fill_n(output.getColumn(c).begin(), kRows, row[c]);
    const TNPA& table = output;
    // The recorder still holds the calls of the dose run. Without clearing them the comparisons
    // below would count both windows' steps.
    edits.calls.clear();
    TForm_EnCorr wizard(settings_);
    wizard.setNPA(&table);
    wizard.setProjectEdits(&edits);
    // The designed reference has a matrix density of 0, which is refused as outside 1.0 to 3.0.
    // Both densities are set to those of the table so that the run can start working.
    control<QDoubleSpinBox>(wizard, "Edit_refMatrixD").setValue(2.15);
    control<QDoubleSpinBox>(wizard, "edit_RefFluidD").setValue(1.0);
    // The wizard is not shown modally here. The handler is called directly and the test itself
    // waits for the job.
    wizard.Btn_ProcessClick();
    ASSERT_TRUE(wizard.busy());
    EXPECT_FALSE(control<QPushButton>(wizard, "Btn_Process").isEnabled());
    EXPECT_FALSE(control<QPushButton>(wizard, "Btn_Close").isEnabled());
    control<QPushButton>(wizard, "Btn_Stop").click();
    ASSERT_TRUE(test::waitUntil([&] { return !wizard.busy(); }));
    EXPECT_EQ(table.cols(), 7);
    EXPECT_TRUE(ui_->texts("info").empty());
    EXPECT_TRUE(ui_->texts("error").empty());
    EXPECT_EQ(ends.lines.back(), "Stopped: nothing changed");
    EXPECT_EQ(edits.calls, (std::vector<std::string>{"beginStep", "endStep unchanged"}));
    wizard.Btn_ProcessClick();
    ASSERT_TRUE(test::waitUntil([&] { return !wizard.busy(); }));
    // Four result columns are added to the seven. The step now ends as a plain endStep, without
    // the unchanged mark that the stopped run left.
    EXPECT_EQ(table.cols(), 11);
    EXPECT_EQ(edits.calls.back(), "endStep");
    EXPECT_EQ(ends.lines.back(),
              "Borehole corrections of 1000000 rows written to K_BC (%), U_BC (ppm), Th_BC (ppm), GR API");
}

// Against the program's document: a completed run marks the open project and tells its views of
// the new column once; a stopped one leaves both as they were.
TEST_F(CorrectionDialogTest, ADoseRunMarksTheOpenProjectAndTellsItsViewsAndAStoppedOneDoesNot) {
    bindProject(test::makeMixtureProject(60000));
    tmp_.write("DetectorInfo.ini", "[DoseRateModel]\nNaI 4L=0.05\n");
    ProjectDocument document;
    document.adopt(std::move(gsf_));
    const TGSF* gsf = document.gsf();
    std::vector<ProjectNotice> told;
    const int listener = document.subscribe([&](const ProjectNotice& n) { told.push_back(n); });
    TForm_Doserate dose(settings_, nullptr, tmp_.file("DetectorInfo.ini"));
    dose.setGSF(gsf);
    dose.setProjectEdits(&document);
    {
        // The inner block ends this answerer before the next one is made, so each showModal is
        // answered by its own lambda.
        test::ModalAnswerer stop([&](QWidget&) {
            control<QPushButton>(dose, "Btn_CalculateDose").click();
            control<QPushButton>(dose, "Btn_Stop").click();
            ASSERT_TRUE(test::waitUntil([&] { return !dose.busy(); }));
            control<QPushButton>(dose, "Btn_Cancel").click();
        });
        EXPECT_EQ(dose.showModal(), TBaseForm::mrCancel);
    }
    EXPECT_FALSE(document.isChanged());
    EXPECT_TRUE(told.empty());
    {
        // Only the calculation is clicked. The window closes itself with mrOk when the run
        // completes, so nothing here waits or presses another button.
        test::ModalAnswerer calculate([&](QWidget&) { control<QPushButton>(dose, "Btn_CalculateDose").click(); });
        EXPECT_EQ(dose.showModal(), TBaseForm::mrOk);
    }
    // IndexOfHeader gives a negative number for a header that is absent, so 0 or more means the
    // column is there.
    EXPECT_GE(gsf->IndexOfHeader("H*(10) in pSv/s"), 0);
    EXPECT_TRUE(document.isChanged());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].change, ProjectChange::Columns);
    // The dose column goes into the project's own table, so the notice names gsf and not its
    // output table, as the other corrections do.
    EXPECT_EQ(told[0].table, gsf);
    document.unsubscribe(listener);
    settings_.setGSF(nullptr);
}

// Covers the way from the detector file to the written column: the keys of the section become the
// list, the chosen key's value becomes the coefficient, and the choice is kept for the next time.
TEST_F(CorrectionDialogTest, DoseRateListsTypesReadsTheCoefficientAndCalculates) {
    tmp_.write("DetectorInfo.ini", "[DoseRateModel]\nNaI 4L=0.05\nCsI 2L=0.08\n");
    TForm_Doserate dialog(settings_, nullptr, tmp_.file("DetectorInfo.ini"));
    test::RecordedProjectEdits edits(*gsf_);
    dialog.setGSF(gsf_.get());
    dialog.setProjectEdits(&edits);
    QComboBox& types = control<QComboBox>(dialog, "CB_DetectorTypes");
    ASSERT_EQ(types.count(), 2);
    EXPECT_EQ(types.itemText(1), "CsI 2L");
    // The model is read before and after the choice changes: entry 0 gives 0.05, and entry 1,
    // picked here, gives the 0.08 that is checked once the window has closed.
    test::ModalAnswerer pick([&](QWidget&) {
        EXPECT_EQ(types.currentIndex(), 0);  // none kept: the first
        EXPECT_FLOAT_EQ(dialog.model(), 0.05f);
        types.setCurrentIndex(1);
        control<QPushButton>(dialog, "Btn_CalculateDose").click();
    });
    EXPECT_EQ(dialog.showModal(), TBaseForm::mrOk);
    EXPECT_FLOAT_EQ(dialog.model(), 0.08f);
    const int col = gsf_->IndexOfHeader("H*(10) in pSv/s");
    ASSERT_GE(col, 0);
    EXPECT_GT(gsf_->value(col, 0), 0.0);
    // The column was written under a step that tells of it (the project marked, its views told).
    EXPECT_EQ(edits.calls, (std::vector<std::string>{"beginStep", "endStep"}));
    // The step names both the kind of change and the table it concerns, which is what the document
    // needs to tell its views.
    EXPECT_EQ(edits.stepChanges, (std::vector<StepChange>{{ProjectChange::Columns, gsf_.get()}}));
    EXPECT_EQ(projectIni().ReadInteger("Form_Doserate", "CB_DetectorTypes.ItemIndex", -1), 1);

    // Without the file there are no types to list. The window still opens and can be cancelled,
    // and the coefficient stays 0.
    TForm_Doserate none(settings_, nullptr, tmp_.file("missing.ini"));
    none.setGSF(gsf_.get());
    EXPECT_EQ(clickModal(none, "Btn_Cancel"), TBaseForm::mrCancel);
    EXPECT_EQ(none.model(), 0.0f);
}

// A detector type without a coefficient (or no type at all) writes no column of zeros: the
// dialog says where the coefficient goes, that the program reads it at its start, and stays open.
TEST_F(CorrectionDialogTest, DoseRateWithoutACoefficientWritesNothingAndSaysWhereItGoes) {
    // Both types are listed but neither value is a number. The first one is the current choice, so
    // it is the one the message must name.
    tmp_.write("DetectorInfo.ini", "[DoseRateModel]\nNaI 4L=\nCsI 2L=none\n");
    struct Case {
        std::string file;
        std::string says;
    };
    // Each text is only the beginning of the expected message. The parts that both cases share are
    // searched for separately below.
    const Case cases[] = {
        {tmp_.file("DetectorInfo.ini"), "No dose-rate coefficient is set for detector type \"NaI 4L\""},
        {tmp_.file("missing.ini"), "No detector type has a dose-rate coefficient in " + tmp_.file("missing.ini")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // ui_ serves both cases, so the messages of the first are dropped before the second counts
        // its own.
        ui_->messages.clear();
        TForm_Doserate dialog(settings_, nullptr, c.file);
        test::RecordedProjectEdits edits(*gsf_);
        dialog.setGSF(gsf_.get());
        dialog.setProjectEdits(&edits);
        const int columns = gsf_->cols();
        bool stayedOpen = false;
        test::ModalAnswerer pick([&](QWidget&) {
            control<QPushButton>(dialog, "Btn_CalculateDose").click();
            // Noted before Cancel is clicked, since the window is gone once showModal has
            // returned.
            stayedOpen = dialog.isVisible();
            control<QPushButton>(dialog, "Btn_Cancel").click();
        });
        EXPECT_EQ(dialog.showModal(), TBaseForm::mrCancel);
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(gsf_->cols(), columns);
        EXPECT_LT(gsf_->IndexOfHeader("H*(10) in pSv/s"), 0);
        const auto infos = ui_->texts("info");
        ASSERT_EQ(infos.size(), 1u);
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means the message begins with the expected text.
        EXPECT_EQ(infos[0].rfind(c.says, 0), 0u) << infos[0];
        EXPECT_NE(infos[0].find("[DoseRateModel]"), std::string::npos) << infos[0];
        EXPECT_NE(infos[0].find(c.file), std::string::npos) << infos[0];
        EXPECT_NE(infos[0].find("start the program again"), std::string::npos) << "the file is read at the start";
    }
}

// Takes the window through its refusals first, then one good run, then letting go of the table.
// The message and redraw lists are not cleared in between, so the later counts include what came
// before.
TEST_F(CorrectionDialogTest, TimeLagAppliesRedrawsAndLetsGoOfItsTable) {
    TNPA& table = gsf_->getOutput();
    table.Initialize({"No", "Time", "Mag", "Alt"}, 4);
    for (int r = 0; r < 4; ++r) {
        // Times are in days, so r / 86400 puts the rows one second apart. Mag rises by 10 per row:
        // 0, 10, 20, 30.
        table.setValue(1, r, 45000.0 + r / 86400.0);
        table.setValue(2, r, 10.0 * r);
    }
    test::RecordedProjectEdits edits(*gsf_);
    TForm_Timelag dialog(settings_);
    dialog.setProjectEdits(&edits);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    std::vector<bool> redraws;
    dialog.setRedawEvent([&](bool replot) { redraws.push_back(replot); });
    dialog.setNPA(&table);
    EXPECT_EQ(dialog.getNPA(), &table);
    // One check box per column, in column order, so boxes[2] stands for Mag.
    auto boxes = control<QGroupBox>(dialog, "CG_ColumnsToApply").findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 4);
    control<QPushButton>(dialog, "Btn_Apply").click();
    EXPECT_EQ(ui_->texts("info"), std::vector<std::string>{"No columns selected to apply lag to"});
    // A failure of the run itself is an error.
    control<QComboBox>(dialog, "CB_Time").setCurrentIndex(-1);
    // With Mag ticked the run gets past the check for selected columns and fails on the missing
    // time column instead.
    boxes[2]->setChecked(true);
    control<QPushButton>(dialog, "Btn_Apply").click();
    ASSERT_TRUE(test::waitUntil([&] { return !dialog.busy(); }));
    EXPECT_EQ(ui_->texts("error"), std::vector<std::string>{"No column chosen for Lag column"});
    EXPECT_EQ(ui_->texts("info").size(), 1u);
    EXPECT_TRUE(redraws.empty());
    // Only one step was recorded for two clicks. The click without a selected column was turned
    // away before a step began, and the failed run ended its step unchanged.
    EXPECT_EQ(edits.calls, (std::vector<std::string>{"beginStep", "endStep unchanged"}));
    control<QComboBox>(dialog, "CB_Time").setCurrentIndex(1);
    control<QDoubleSpinBox>(dialog, "Edit_Timelag").setValue(1.0);
    control<QPushButton>(dialog, "Btn_Apply").click();
    ASSERT_TRUE(test::waitUntil([&] { return !dialog.busy(); }));
    ASSERT_EQ(table.cols(), 5);
    // The lag of one second makes row 0 take the value found one second later. That is row 1,
    // whose Mag is 10. The result is a new column at index 4, and Mag itself stays.
    EXPECT_NEAR(table.value(4, 0), 10.0, 1e-6);
    EXPECT_EQ(redraws, std::vector<bool>{true});
    dialog.show();
    // Close hides the window but the object lives on, still bound to its table until setNPA
    // changes that.
    control<QPushButton>(dialog, "Btn_Close").click();
    EXPECT_FALSE(dialog.isVisible());

    dialog.setNPA(nullptr);
    EXPECT_EQ(dialog.getNPA(), nullptr);
    EXPECT_EQ(control<QComboBox>(dialog, "CB_Time").count(), 0);
    control<QPushButton>(dialog, "Btn_Apply").click();
    // Apply without a table does nothing: the count is still the one redraw of the successful run.
    EXPECT_EQ(redraws.size(), 1u);
}

// Checks first which controls each target system offers, then the converted positions against a
// plain conversion, and last the kept offset.
TEST_F(CorrectionDialogTest, CoordinateConverterConvertsCorrectsAndKeepsAFractionalOffset) {
    TNPA& table = gsf_->getOutput();
    table.Initialize({"No", "Time", "Lat", "Lon"}, 3);
    for (int r = 0; r < 3; ++r) {
        table.setValue(1, r, 45000.0 + r / 86400.0);
        // A track due east along latitude 52: only the longitude grows, by 0.001 degrees per row.
        // Its direction is therefore known when the sensor's offset is checked.
        table.setValue(2, r, 52.0);
        table.setValue(3, r, 5.0 + 0.001 * r);
    }
    test::RecordedProjectEdits edits(*gsf_);
    TForm_Coordinate dialog(settings_);
    dialog.setProjectEdits(&edits);
    dialog.setNPA(&table);
    QCheckBox& cable = control<QCheckBox>(dialog, "CheckBox_DoCableCorrection");
    EXPECT_FALSE(cable.isHidden());  // shown when the window opens
    control<QRadioButton>(dialog, "RB_UTM").click();
    EXPECT_TRUE(cable.isHidden());
    control<QRadioButton>(dialog, "RB_RD").click();
    EXPECT_FALSE(cable.isHidden());
    QWidget& offset = control<QDoubleSpinBox>(dialog, "Edit_Distance");
    // The field can be out of sight because its parent is hidden, so both are looked at.
    // isVisibleTo tells whether it would show if the dialog did, which works while the dialog is
    // still closed.
    EXPECT_TRUE(offset.isHidden() || !offset.parentWidget()->isVisibleTo(&dialog));
    cable.click();
    EXPECT_TRUE(offset.parentWidget()->isVisibleTo(&dialog));
    control<QComboBox>(dialog, "CB_Lat").setCurrentIndex(2);
    control<QComboBox>(dialog, "CB_Long").setCurrentIndex(3);
    control<QDoubleSpinBox>(dialog, "Edit_Distance").setValue(2.75);
    EXPECT_EQ(clickModal(dialog, "Btn_Ok"), TBaseForm::mrOk);
    // The conversion adds three columns to the four: the position in 4 and 5, and the coordinate
    // system in 6.
    ASSERT_EQ(table.cols(), 7);
    EXPECT_EQ(table.value(6, 0), -1);
    // At latitude 52 a step of 0.001 degrees is about 111.3 km x 0.001 x cos 52, or 68.5 m. The
    // looser limit of 60 only confirms direction and scale.
    const double step = table.value(4, 2) - table.value(4, 1);
    EXPECT_GT(step, 60.0);  // eastbound, about 68 m per row
    // The sensor 2.75 m behind the antenna: row 2 lies 2.75 m west of its RD position.
    TNPA plain = table;
    // The copy already has the result columns, and converting again rewrites 4 and 5 without the
    // cable correction. What then separates the two tables is the offset alone, measured as a
    // distance over both axes.
    CoordinateConversion::convert(plain, 2, 3, TTargetSystem::RD, silentProgress(), CancelToken::none());
    EXPECT_NEAR(std::hypot(plain.value(4, 2) - table.value(4, 2), plain.value(5, 2) - table.value(5, 2)), 2.75, 1e-6);
    // Row 0 keeps its plainly converted position; the offset does not move it.
    EXPECT_EQ(table.value(4, 0), plain.value(4, 0));
    // The fraction must survive both the settings file and the field of a new window; a
    // whole-number setting would lose the .75.
    EXPECT_EQ(projectIni().ReadFloat("Form_Coordinate", "Edit_Distance.Value", 0), 2.75);
    TForm_Coordinate again(settings_);
    again.setNPA(&table);
    EXPECT_EQ(control<QDoubleSpinBox>(again, "Edit_Distance").value(), 2.75);
}

// A table of positions and times with many rows, so that a run over it takes a while.
TNPA largePositionTable() {
    constexpr int kRows = 2'000'000;
    TNPA t;
    t.Initialize({"No", "Time", "Lat", "Lon"}, kRows);
    const auto time = t.getColumn(1), lat = t.getColumn(2), lon = t.getColumn(3);
    for (std::size_t r = 0; r < time.size(); ++r) {
        time[r] = 45000.0 + static_cast<double>(r) / 86400.0;
        lat[r] = 52.0;
        // The longitude repeats every 1000 rows and so stays between 5.0 and 5.00999, however many
        // rows the table has.
        lon[r] = 5.0 + 1e-5 * static_cast<double>(r % 1000);
    }
    return t;
}

// The time lag (modeless, in a panel modal to the program) and the coordinate converter (in its
// own bar) run as jobs: the click returns while the run goes on, Stop leaves the table as it was
// and says so, and a run let through ends with its line.
TEST_F(CorrectionDialogTest, TimeLagAndCoordinateConverterRunAsJobsThatStopLeavesWithoutChange) {
    EndLines ends;
    gsf_->getOutput() = largePositionTable();
    TNPA& table = gsf_->getOutput();
    const TNPA before = table;
    test::RecordedProjectEdits edits(*gsf_);
    // Compares the column count first, so that the loop reads only columns both tables have. Each
    // column is then compared value by value.
    const auto unchanged = [&] {
        if (table.cols() != before.cols()) return false;
        for (int c = 0; c < table.cols(); ++c)
            if (!std::ranges::equal(table.getColumn(c), before.getColumn(c))) return false;
        return true;
    };

    TForm_Timelag lag(settings_);
    lag.setProjectEdits(&edits);
    int redraws = 0;
    lag.setRedawEvent([&](bool) { ++redraws; });
    lag.setNPA(&table);
    lag.show();
    control<QComboBox>(lag, "CB_Time").setCurrentIndex(1);
    control<QDoubleSpinBox>(lag, "Edit_Timelag").setValue(2.5);
    lag.findChild<QGroupBox*>("CG_ColumnsToApply")->findChildren<QCheckBox*>()[2]->setChecked(true);
    control<QPushButton>(lag, "Btn_Apply").click();
    ASSERT_TRUE(lag.busy());
    // The time lag window shows its progress in a separate panel, so Stop is pressed there and not
    // in the window. Application modality keeps the other windows from taking input while the job
    // runs.
    ASSERT_NE(lag.panel(), nullptr);
    EXPECT_TRUE(lag.panel()->isVisible());
    EXPECT_EQ(lag.panel()->windowModality(), Qt::ApplicationModal);
    lag.panel()->stopButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !lag.busy(); }));
    EXPECT_TRUE(unchanged());
    EXPECT_EQ(redraws, 0);
    EXPECT_EQ(ends.lines, std::vector<std::string>{"Stopped: nothing changed"});
    control<QPushButton>(lag, "Btn_Apply").click();
    ASSERT_TRUE(test::waitUntil([&] { return !lag.busy(); }));
    ASSERT_EQ(table.cols(), 5);
    // The new column takes the header of its source with _lag added, and index 2 of the boxes is
    // Lat.
    EXPECT_EQ(table.getHeaders()[4], "Lat_lag");
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(ends.lines.back(), "Time lag of 2.5 applied to 1 column");
    // The window lets go of the table before a column is removed behind its back. Removing the lag
    // column restores the original four, so unchanged() holds again for the converter's part.
    lag.setNPA(nullptr);
    table.removeCol(4);

    TForm_Coordinate converter(settings_);
    converter.setProjectEdits(&edits);
    converter.setNPA(&table);
    control<QComboBox>(converter, "CB_Lat").setCurrentIndex(2);
    control<QComboBox>(converter, "CB_Long").setCurrentIndex(3);
    control<QRadioButton>(converter, "RB_RD").click();
    control<QCheckBox>(converter, "CheckBox_DoCableCorrection").setChecked(true);
    control<QDoubleSpinBox>(converter, "Edit_Distance").setValue(3);
    auto& bar = control<QProgressBar>(converter, "ProgressBar1");
    auto& stop = control<QPushButton>(converter, "Btn_Stop");
    EXPECT_TRUE(bar.isHidden());
    EXPECT_TRUE(stop.isHidden());
    // The dialog closes once the second run has converted the whole large table, which takes
    // seconds in a sanitizer build on a busy machine.
    test::ModalAnswerer answer(
        [&](QWidget&) {
            // The first Ok is stopped and the second is left to finish. Both happen in one
            // showModal, so the window has to stay open after the stop and accept the same choices
            // again.
            control<QPushButton>(converter, "Btn_Ok").click();
            ASSERT_TRUE(converter.busy());
            EXPECT_FALSE(bar.isHidden());
            EXPECT_FALSE(control<QPushButton>(converter, "Btn_Ok").isEnabled());
            EXPECT_FALSE(control<QComboBox>(converter, "CB_Lat").isEnabled());
            stop.click();
            ASSERT_TRUE(test::waitUntil([&] { return !converter.busy(); }));
            EXPECT_TRUE(converter.isVisible());
            EXPECT_TRUE(unchanged());
            EXPECT_EQ(ends.lines.back(), "Stopped: nothing changed");
            control<QPushButton>(converter, "Btn_Ok").click();
        },
        60000);
    EXPECT_EQ(converter.showModal(), TBaseForm::mrOk);
    ASSERT_EQ(table.cols(), 7);
    EXPECT_EQ(ends.lines.back(), "Coordinates converted to RD and cable corrected");
    // Reads a row well inside the table, so the system is known to be filled in beyond the first
    // rows.
    EXPECT_EQ(table.value(6, 1000), CoordinateConversion::kRdSystem);
    EXPECT_TRUE(ui_->texts("error").empty());
}

// Against the program's document: a completed run of the time lag or of the coordinate converter
// marks the open project and tells its views of the new columns once; a stopped one, or a table
// that is not the open project's, leaves both as they were.
TEST_F(CorrectionDialogTest, TimeLagAndCoordinateRunsMarkTheOpenProjectAndTellItsViewsAndStoppedOnesDoNot) {
    gsf_->getOutput() = largePositionTable();
    ProjectDocument document;
    document.adopt(std::move(gsf_));
    const TNPA& table = document.gsf()->getOutput();
    std::vector<ProjectNotice> told;
    const int listener = document.subscribe([&](const ProjectNotice& n) { told.push_back(n); });
    // Answers whether exactly one column notice for this table came and the project is marked,
    // then clears both. Calling it resets the state, so it is called once after each completed run
    // and the next window starts clean.
    const auto toldOnce = [&] {
        const bool once = document.isChanged() && told.size() == 1 && told[0].change == ProjectChange::Columns &&
                          told[0].table == &table;
        told.clear();
        document.clearChanged();
        return once;
    };

    TForm_Timelag lag(settings_);
    lag.setProjectEdits(&document);
    const TNPA copy = table;
    lag.setNPA(&copy);  // not the project's: refused, nothing written or marked
    control<QComboBox>(lag, "CB_Time").setCurrentIndex(1);
    lag.findChild<QGroupBox*>("CG_ColumnsToApply")->findChildren<QCheckBox*>()[2]->setChecked(true);
    control<QPushButton>(lag, "Btn_Apply").click();
    // Refused at once, without a job or a panel, so the error can be read without waiting.
    EXPECT_FALSE(lag.busy());
    EXPECT_EQ(ui_->texts("error"), std::vector<std::string>{"The table is not one of the open project's"});
    lag.setNPA(&table);
    control<QComboBox>(lag, "CB_Time").setCurrentIndex(1);
    // The check boxes are looked up again after the rebinding; pointers from the earlier lookup
    // are not reused.
    lag.findChild<QGroupBox*>("CG_ColumnsToApply")->findChildren<QCheckBox*>()[2]->setChecked(true);
    control<QPushButton>(lag, "Btn_Apply").click();
    ASSERT_TRUE(lag.busy());
    lag.panel()->stopButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !lag.busy(); }));
    EXPECT_FALSE(document.isChanged());
    EXPECT_TRUE(told.empty());
    control<QPushButton>(lag, "Btn_Apply").click();
    ASSERT_TRUE(test::waitUntil([&] { return !lag.busy(); }));
    EXPECT_EQ(table.cols(), 5);
    EXPECT_TRUE(toldOnce());
    // The lag column stays in the table this time, at index 4. Lat and Lon keep their places, so
    // the converter can still use 2 and 3.
    lag.setNPA(nullptr);

    TForm_Coordinate converter(settings_);
    converter.setProjectEdits(&document);
    converter.setNPA(&table);
    control<QComboBox>(converter, "CB_Lat").setCurrentIndex(2);
    control<QComboBox>(converter, "CB_Long").setCurrentIndex(3);
    // The dialog closes once the second run has converted the whole large table, which takes
    // seconds in a sanitizer build on a busy machine.
    test::ModalAnswerer answer(
        [&](QWidget&) {
            control<QPushButton>(converter, "Btn_Ok").click();
            ASSERT_TRUE(converter.busy());
            control<QPushButton>(converter, "Btn_Stop").click();
            ASSERT_TRUE(test::waitUntil([&] { return !converter.busy(); }));
            EXPECT_FALSE(document.isChanged());
            EXPECT_TRUE(told.empty());
            control<QPushButton>(converter, "Btn_Ok").click();
        },
        60000);
    EXPECT_EQ(converter.showModal(), TBaseForm::mrOk);
    // No target system is chosen here, so the test asks only for more than the five columns
    // present before and leaves the exact number open.
    EXPECT_GT(table.cols(), 5);
    EXPECT_TRUE(toldOnce());
    document.unsubscribe(listener);
    settings_.setGSF(nullptr);
}

// Walks the wizard in page order, once with the reference page skipped and once with it, and then
// checks which settings file each value ends up in.
TEST_F(CorrectionDialogTest, BoreholeWizardNavigatesPresetsProcessesAndKeepsTwoFiles) {
    TNPA& output = gsf_->getOutput();
    // Two headers could stand for potassium, 40K and g_40K, with quite different values. The
    // wizard must settle on g_40K at index 6 by itself.
    output.Initialize({"Depth", "Caliper", "Casing", "Rho", "g_238U", "40K", "g_40K", "g_232Th"}, 2);
    for (int r = 0; r < 2; ++r) {
        const double row[] = {10.0 * r, 70, 0, 2.15, 123, 1, 316, 41};
        for (int c = 0; c < 8; ++c) output.setValue(c, r, row[c]);
    }
    const TNPA& table = output;
    ProjectDocument document;
    document.adopt(std::move(gsf_));
    std::vector<ProjectNotice> told;
    const int listener = document.subscribe([&](const ProjectNotice& n) { told.push_back(n); });
    TForm_EnCorr wizard(settings_);
    wizard.setNPA(&table);
    wizard.setProjectEdits(&document);
    EXPECT_EQ(wizard.page(), TForm_EnCorr::kWelcome);
    EXPECT_FALSE(control<QPushButton>(wizard, "Btn_prev").isEnabled());
    EXPECT_EQ(control<QComboBox>(wizard, "CB_K").currentIndex(), 6);
    EXPECT_EQ(control<QComboBox>(wizard, "CB_U").currentIndex(), 4);
    // No header was matched for the diameter, so the picker stands on the first column, Depth. The
    // columns that are not preselected rightly are chosen by hand below.
    EXPECT_EQ(control<QComboBox>(wizard, "CB_Diameter").currentIndex(), 0);
    control<QComboBox>(wizard, "CB_Diameter").setCurrentIndex(1);
    control<QComboBox>(wizard, "CB_Casing").setCurrentIndex(2);
    control<QComboBox>(wizard, "CB_MatrixD").setCurrentIndex(3);
    // The table has no fluid density column. Ticking this replaces the picker with the typed value
    // and disables it.
    control<QCheckBox>(wizard, "CB_FixFluidDensity").click();
    EXPECT_FALSE(control<QComboBox>(wizard, "CB_FluidDensity").isEnabled());
    control<QDoubleSpinBox>(wizard, "Edit_FixedFluidDensity").setValue(1.0);

    wizard.Btn_NextClick();
    wizard.Btn_NextClick();  // the reference page is skipped
    EXPECT_EQ(wizard.page(), TForm_EnCorr::kProcess);
    EXPECT_FALSE(control<QPushButton>(wizard, "Btn_Next").isEnabled());
    // The designed reference (matrix density 0) stops at once, nothing written.
    wizard.Btn_ProcessClick();
    // The range check is reported by the run, so the test waits before reading the message. Being
    // out of range gives an information message and leaves the wizard on its page.
    ASSERT_TRUE(test::waitUntil([&] { return !wizard.busy(); }));
    ASSERT_EQ(ui_->texts("info").size(), 1u);
    EXPECT_NE(ui_->texts("info")[0].find("Formation density out of (1.0-3.0 kg/l) range: 0.00"), std::string::npos);
    EXPECT_EQ(table.cols(), 8);
    EXPECT_EQ(wizard.page(), TForm_EnCorr::kProcess);
    EXPECT_FALSE(document.isChanged());

    // Going back also passes over the reference page. Once its box is ticked, the same Next that
    // led to the process page stops at the reference page.
    wizard.Btn_prevClick();
    control<QCheckBox>(wizard, "CB_EditRefSettings").click();
    wizard.Btn_NextClick();
    EXPECT_EQ(wizard.page(), TForm_EnCorr::kRefBorehole);
    // The reference now has the same matrix and fluid densities as the borehole, 2.15 and 1.0,
    // which brings it within the accepted range.
    control<QDoubleSpinBox>(wizard, "Edit_refMatrixD").setValue(2.15);
    control<QDoubleSpinBox>(wizard, "edit_RefFluidD").setValue(1.0);
    wizard.Btn_NextClick();
    EXPECT_EQ(clickModal(wizard, "Btn_Process"), TBaseForm::mrOk);
    ASSERT_EQ(table.cols(), 12);  // Bq/kg in: 316 Bq/kg of K is 1 %
    // Column 8 is the first of the four results. Row 1 differs from row 0 only in depth, so
    // checking K in one row and column 11 in the other covers both.
    EXPECT_NEAR(table.value(8, 0), 1.0, 1e-12);
    EXPECT_NEAR(table.value(11, 1), 108.6, 1e-9);
    // The completed run marked the open project and told its views of the new columns once.
    EXPECT_TRUE(document.isChanged());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].change, ProjectChange::Columns);
    EXPECT_EQ(told[0].table, &table);
    // Process was pressed twice, but the memo holds the start line once: text does not pile up
    // from run to run.
    EXPECT_EQ(control<QPlainTextEdit>(wizard, "Memo_Process").toPlainText(), "Conversion of borehole data started");
    EXPECT_TRUE(projectIni().ReadBool("Form_EnCorr", "CB_FixFluidDensity.Checked", false));
    // The choices for this borehole go to the project's file, while the reference is kept in the
    // program's file and so serves other projects too. Its absence here is as important as its
    // presence there.
    EXPECT_FALSE(projectIni().ValueExists("Form_EnCorr", "Edit_refMatrixD.floatValue"));
    TIniFile program(TSettings::programSettingsFileName());
    EXPECT_EQ(program.ReadFloat("Form_EnCorr", "Edit_refMatrixD.floatValue", 0), 2.15);

    // A new wizard has to gather its state from both files: the reference density from the
    // program's, the fluid tick and the matrix column from the project's.
    TForm_EnCorr again(settings_);
    again.setNPA(&table);
    EXPECT_EQ(control<QDoubleSpinBox>(again, "Edit_refMatrixD").value(), 2.15);
    EXPECT_TRUE(control<QCheckBox>(again, "CB_FixFluidDensity").isChecked());
    EXPECT_EQ(control<QComboBox>(again, "CB_MatrixD").currentIndex(), 3);
    document.unsubscribe(listener);
    settings_.setGSF(nullptr);
}

}  // namespace
}  // namespace velkor
