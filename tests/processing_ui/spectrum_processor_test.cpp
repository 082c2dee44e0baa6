// The batch spectrum processor's window and the standard-spectra database picker offscreen: the
// binding, runs that store a new table or fill the output table, Break and the refused close
// during a run, the table name at close, the settings section, the window grid and the picker.

// Test labels: threads

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

#include "base/ini_file.h"
#include "base/ui_services.h"
#include "core/calibration/calibration_report.h"
#include "platform/support/qt_test_support.h"
#include "processing_ui/support/bound_viewer.h"
#include "processing_ui/support/window_test.h"
#include "processing/nss_database_picker.h"
#include "processing/ui/select_nssdb.h"
#include "processing/ui/spectrum_processor.h"
#include "processing/ui/spectrum_viewer.h"
#include "forms/settings.h"
#include "tests/core/support/recorded_project_edits.h"
#include "tests/processing/support/fitter_project.h"

namespace velkor {
namespace {

using test::control;

// Fixture for both windows. Every test starts with a mixture project of 100 records already bound,
// and a test that needs another length calls bind() again before it builds its window. The tests
// drive the real widgets by object name, and then read the project, the recorded edits and the
// recorded messages to see what a run did.
class ProcessorWindow : public test::ProjectWindowTest {
protected:
    ProcessorWindow() { bind(test::makeMixtureProject(100)); }
    // The project, and the edits the windows store their rows through.
    void bind(std::unique_ptr<TGSF> project) {
        // The project has to be bound first, because the recorder on the next line is built on the
        // project behind gsf_. A second bind() replaces the recorder too, so a window given the
        // earlier edits_.get() must not be used after it.
        bindProject(std::move(project));
        edits_ = std::make_unique<test::RecordedProjectEdits>(*gsf_);
    }
    // The windows get only the raw pointer. They are locals of a test body, so they are gone
    // before the fixture releases the recorder.
    std::unique_ptr<test::RecordedProjectEdits> edits_;
    QTabWidget& pages(TForm_SpectrumProcessor& w) { return control<QTabWidget>(w, "PageControl_Method"); }
    // Shows the window, lets `during` act on it once it is up, then presses Process; the window
    // closes by itself after the run. Should a check fail first, the window is still closed.
    int runModal(TForm_SpectrumProcessor& w, const std::function<void()>& during = {}) {
        // The answerer has to be in place before showModal(), which does not return until the
        // window has closed.
        test::ModalAnswerer answer([&](QWidget&) {
            if (during) during();
            control<QPushButton>(w, "Btn_Process").click();
            // A click that starts no run leaves the window open, and showModal() would then never
            // return. While a run is going the window is left alone, since it closes itself at the
            // end.
            if (w.isVisible() && !w.isWorking()) w.reject();
        });
        return w.showModal();
    }
};

TEST_F(ProcessorWindow, BindingFillsTheGridsCaptionAndPages) {
    TForm_SpectrumProcessor w(settings_);
    w.setProjectEdits(edits_.get());
    // The arguments are the first record and the number of records. The title shows their sum as
    // the end, so 10 and 5 read "10 to 15" although the last record is 14.
    w.SetInfo(gsf_.get(), 10, 5);
    EXPECT_EQ(w.windowTitle(), "Process records 10 to 15");
    // A binding to part of the project writes straight into the project's output table. The
    // binding to all 100 records further down gets a table of its own, with the same columns as
    // fit results have.
    EXPECT_EQ(w.targetTable(), &gsf_->getOutput());
    QTableWidget& errors = control<QTableWidget>(w, "Grid_error");
    ASSERT_EQ(errors.rowCount(), 3);
    EXPECT_EQ(errors.item(1, 0)->text(), "U238");
    QTableWidget& windows = control<QTableWidget>(w, "Grid_WAW");
    // Each row is a nuclide, column 1 holds the lower edge in keV and column 2 the upper edge.
    // This cell is the lower edge of the first nuclide, and the next check reads the upper edge of
    // the third.
    EXPECT_EQ(windows.item(0, 1)->text(), "1370");
    EXPECT_EQ(windows.item(2, 2)->text(), "2810");
    EXPECT_EQ(pages(w).currentIndex(), 0);
    EXPECT_TRUE(pages(w).isTabEnabled(4));
    EXPECT_EQ(control<QComboBox>(w, "CB_Smooth").itemText(1), "Height");

    w.SetInfo(gsf_.get(), 0, 100);
    EXPECT_EQ(w.windowTitle(), "Process all data");
    ASSERT_NE(w.targetTable(), nullptr);
    EXPECT_NE(w.targetTable(), &gsf_->getOutput());
    EXPECT_EQ(w.targetTable()->getHeaders(), gsf_->getheadersIncludingFitResults());

    // A calibration of four standard spectra has no window method.
    auto tools = test::makeSurveyCalibration(CoreProfile::Main, 300);
    std::vector<TEnergySpectrum> spectra = test::surveyStandardSpectra();
    // The fourth nuclide borrows the first one's spectrum. Nothing is fitted here; the checks look
    // only at how the window reacts to the number of nuclides.
    spectra.push_back(spectra[0]);
    tools->SetNCFdata("D4", {}, 300, {0.0f, 1.0f, 0.0f}, {3, 280}, 45292.5, {"K40", "U238", "Th232", "Cs137"},
                      {19040, 92238, 90232, 55137}, {1, 1, 1, 1}, spectra, {1, 1, 1, 1}, {0.5f, 1.25f, 0.001f}, 1, 1.0f,
                      89, {0.45f, 0.75f});
    gsf_->replaceGammatoolsObject(std::move(tools));
    // The window takes up the replaced calibration through a new binding. The grid is refilled in
    // place, so the reference `errors` taken earlier now shows four rows instead of three.
    w.SetInfo(gsf_.get(), 0, 100);
    EXPECT_FALSE(pages(w).isTabEnabled(4));
    EXPECT_EQ(errors.rowCount(), 4);
}

TEST_F(ProcessorWindow, AWholeProjectRunStoresANewTableUnderTheGivenName) {
    TForm_SpectrumProcessor w(settings_);
    w.setProjectEdits(edits_.get());
    w.SetInfo(gsf_.get(), 0, 100);
    // The answers are used in order: the empty name leads to the discard question, the answer No
    // leads to a second prompt, and the spaces around the second name are trimmed before it is
    // stored.
    ui_->inputs = {std::string(""), std::string("  Blocks of 5 ")};
    ui_->answers = {false};  // an empty name: not discarded, asked again
    // Page 2 is the repeated average. Its block size is left as the window sets it, which is 5
    // here, so 100 records give 100 / 5 = 20 rows.
    const int result = runModal(w, [&] { pages(w).setCurrentIndex(2); });
    EXPECT_EQ(result, TBaseForm::mrOk);
    EXPECT_EQ(w.getTableName(), "Blocks of 5");
    const TNPA* table = gsf_->getOutputEX("Blocks of 5");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows(), 20);  // blocks from records 0, 5, ..., 95
    // The rows of a whole-project run stay out of the output table, even though they have the same
    // columns.
    EXPECT_EQ(gsf_->getOutput().rows(), 0);
    EXPECT_EQ(ui_->texts("yesno"), std::vector<std::string>{"Discard the results of this run?"});
    EXPECT_EQ(w.getMetaData(),
              (TStringList{"Fit method: Repeated fit", "# Records averaged: 5", "Data stored in table: Blocks of 5"}));
    // The range is written as first record and first plus count, here 0 and 0 + 100. The starting
    // row is 0 because the table was new and empty.
    EXPECT_EQ(gsf_->projectLog().getLog().back()._event,
              "Processed input rows 0 to 100 using Repeated average 5. Results pasted starting at row 0");
    // The run logged under its step, which marks the project; the table went through the edits.
    EXPECT_EQ(edits_->calls, (std::vector<std::string>{"beginStep", "endStep", "storeResultTable Blocks of 5"}));
    // The step names no particular kind of change, unlike the step of the strippings button, which
    // reports the calibration.
    EXPECT_TRUE(edits_->stepChanges.empty());
    EXPECT_EQ(w.windowTitle(), "VELKOR spectrum processor");
    EXPECT_EQ(control<QPushButton>(w, "Btn_Process").text(), "Process >>");
}

TEST_F(ProcessorWindow, CancellingTheNameDiscardsTheTableOnlyWhenConfirmed) {
    TForm_SpectrumProcessor w(settings_);
    w.setProjectEdits(edits_.get());
    w.SetInfo(gsf_.get(), 0, 100);
    // An input of nullopt stands for a cancelled prompt, as opposed to the empty string, which is
    // a name given but left blank. The answer Yes then confirms that the rows are dropped.
    ui_->inputs = {std::nullopt};
    ui_->answers = {true};
    // The run itself completed, but the window reports Cancel because nothing was kept. A caller
    // can therefore take Ok to mean that there are rows to show.
    EXPECT_EQ(runModal(w), TBaseForm::mrCancel);
    EXPECT_EQ(gsf_->getOutputEXdescriptors().size(), 0u);
    EXPECT_EQ(w.getTableName(), "");

    // Closed without a run: nothing is asked.
    w.SetInfo(gsf_.get(), 0, 100);
    // The first half of the test has already left messages in the list, so the check compares its
    // length before and after instead of expecting it to be empty.
    const std::size_t asked = ui_->messages.size();
    test::ModalAnswerer close([&](QWidget&) { w.reject(); });
    EXPECT_EQ(w.showModal(), TBaseForm::mrCancel);
    EXPECT_EQ(ui_->messages.size(), asked);
}

TEST_F(ProcessorWindow, ASelectionRunAppendsBehindTheOutputRows) {
    TForm_SpectrumProcessor w(settings_);
    w.setProjectEdits(edits_.get());
    // One row of sevens stands in the output table beforehand, so a run that overwrote from the
    // top would show up in the checks below.
    gsf_->getOutput().appendRow(TNPA_Row(static_cast<std::size_t>(gsf_->getOutput().cols()), 7.0));
    w.SetInfo(gsf_.get(), 20, 10);
    EXPECT_EQ(runModal(w), TBaseForm::mrOk);
    // One row was there and records 20 to 29 add ten, which makes 11. value() takes the column
    // first, so the next two checks read column 0 in rows 1 and 10, the first and last new rows.
    ASSERT_EQ(gsf_->getOutput().rows(), 11);
    EXPECT_EQ(gsf_->getOutput().value(0, 1), 20);
    EXPECT_EQ(gsf_->getOutput().value(0, 10), 29);
    // The rows went into a table the project already has, so no name is asked for.
    EXPECT_TRUE(ui_->texts("input").empty());
    EXPECT_EQ(gsf_->projectLog().getLog().back()._event,
              "Processed input rows 20 to 30 using Fit all. Results pasted starting at row 1");
}

TEST_F(ProcessorWindow, PlotWhileProcessingDrawsStepsInTheViewer) {
    TForm_SpectrumViewer viewer(settings_);
    test::bindViewer(viewer, gsf_.get());
    TForm_SpectrumProcessor w(settings_);
    w.setProjectEdits(edits_.get());
    w.setSpectrumViewer(&viewer);
    w.SetInfo(gsf_.get(), 20, 50);
    std::vector<FitProvenance> drawn;
    // The handler notes which block the viewer has fitted at the moment of each plot. Looking only
    // after the run would show just the last one.
    viewer.fitDrivers().setPlotHandler(
        [&](const SpectrumPlot&) { drawn.push_back(viewer.fitDrivers().fittedProvenance()); });
    // The box and the page are set once the window is up and before Process is pressed, so the run
    // starts with both.
    EXPECT_EQ(runModal(w,
                       [&] {
                           control<QCheckBox>(w, "CB_PlotWhileProcessing").setChecked(true);
                           pages(w).setCurrentIndex(2);
                       }),
              TBaseForm::mrOk);
    // Blocks of 5 from record 20: each new percent of the range draws its block.
    ASSERT_FALSE(drawn.empty());
    for (const FitProvenance& p : drawn) {
        EXPECT_EQ(p.count, 5);
        EXPECT_EQ((p.index - 20) % 5, 0) << p.index;
        EXPECT_EQ(p.kind, FitKind::Summed);
    }
    // The range covers records 20 to 69, which makes ten blocks starting at 20, 25 and so on. The
    // last one starts at 20 + 9 * 5 = 65, and it must be drawn too.
    EXPECT_EQ(drawn.back().index, 65);
}

TEST_F(ProcessorWindow, BreakStopsTheRunAndTheWindowCannotCloseMeanwhile) {
    // The project is this long so that the break arrives well before the end. With few records the
    // run could finish first, and the check for fewer than 20000 rows would fail.
    bind(test::makeMixtureProject(20000));
    TForm_SpectrumProcessor w(settings_);
    w.setProjectEdits(edits_.get());
    w.SetInfo(gsf_.get(), 0, 20000);
    bool closeRefused = false;
    const auto breakWhenRunning = [&] {
        if (!w.isWorking()) return;
        // Both ways out are tried, the close of the window and the reject of the dialog. The
        // window must still be visible after the two of them.
        w.close();
        w.reject();
        closeRefused = w.isVisible();
        control<QPushButton>(w, "Btn_Process").click();  // ">> Break <<": asks, Yes stops
    };
    // One Yes is enough: it answers the question about the break. The name given next keeps the
    // rows, so the discard question does not come up.
    ui_->answers = {true};
    ui_->inputs = {std::string("part")};
    // The break comes from the window's thread at the first step drawn, once rows are made.
    TForm_SpectrumViewer viewer(settings_);
    test::bindViewer(viewer, gsf_.get());
    w.setSpectrumViewer(&viewer);
    bool broke = false;
    viewer.fitDrivers().setPlotHandler([&](const SpectrumPlot&) {
        // Further steps may still be drawn after the first one. Without this guard each of them
        // would press the button again, and the single expected question would be asked more than
        // once.
        if (broke) return;
        broke = true;
        breakWhenRunning();
    });
    // Plotting has to be switched on, because the handler that triggers the break is called only
    // when a step is drawn.
    EXPECT_EQ(runModal(w, [&] { control<QCheckBox>(w, "CB_PlotWhileProcessing").setChecked(true); }), TBaseForm::mrOk);
    EXPECT_TRUE(closeRefused);
    EXPECT_EQ(ui_->texts("yesno"), std::vector<std::string>{"interrupt fitting operation?"});
    const TNPA* table = gsf_->getOutputEX("part");
    ASSERT_NE(table, nullptr);
    // A break keeps the rows made up to then. They are stored under the given name like those of a
    // full run, which is why the window returns Ok.
    EXPECT_GT(table->rows(), 0);
    EXPECT_LT(table->rows(), 20000);
    EXPECT_EQ(control<QProgressBar>(w, "ProgressBar1").value(), 0);
}

TEST_F(ProcessorWindow, TheRunGoesOffTheWindowThreadAndABreakRunDiscardedLeavesTheProjectAsItWas) {
    bind(test::makeMixtureProject(20000));
    // The length is taken after the second bind(), so it counts the lines of the project the run
    // will work on.
    const std::size_t logLength = gsf_->projectLog().getLog().size();
    TForm_SpectrumProcessor w(settings_);
    w.setProjectEdits(edits_.get());
    w.SetInfo(gsf_.get(), 0, 20000);
    bool returnedWhileWorking = false;
    bool locked = false;
    ui_->answers = {true, true};   // stop; discard the rows
    ui_->inputs = {std::nullopt};  // no name for them
    test::ModalAnswerer answer([&](QWidget&) {
        control<QPushButton>(w, "Btn_Process").click();
        // The click has returned while the run goes on: the window's thread is free.
        returnedWhileWorking = w.isWorking();
        // The method pages are locked while the run goes on, so its settings cannot be changed
        // under it. They are checked again after the close, when they must be usable once more.
        locked = !pages(w).isEnabled();
        control<QPushButton>(w, "Btn_Process").click();  // ">> Break <<"
        // If the click had run everything before returning, no run would be left for the second
        // click to break. The window is then closed here, so that the test fails on its checks and
        // does not hang.
        if (!returnedWhileWorking) w.reject();
    });
    EXPECT_EQ(w.showModal(), TBaseForm::mrCancel);
    EXPECT_TRUE(returnedWhileWorking);
    EXPECT_TRUE(locked);
    EXPECT_TRUE(pages(w).isEnabled());
    EXPECT_TRUE(gsf_->getOutputEXdescriptors().empty());
    EXPECT_EQ(gsf_->getOutput().rows(), 0);
    // The run's own line is the only trace it leaves; it is a change of the project all the same.
    EXPECT_EQ(gsf_->projectLog().getLog().size(), logLength + 1);
    EXPECT_EQ(edits_->calls, (std::vector<std::string>{"beginStep", "endStep"}));
    EXPECT_TRUE(ui_->texts("error").empty());
}

TEST_F(ProcessorWindow, AFailingFitIsReportedAndTheRowsBeforeItKept) {
    // A stabilization that is not a number makes the fit of record 60 fail. The selection covers
    // 50 to 69, so the records 50 to 59 come before it and give the ten rows expected below.
    gsf_->spectrum(60).setStabilization(std::nanf(""), true);
    TForm_SpectrumProcessor w(settings_);
    w.setProjectEdits(edits_.get());
    w.SetInfo(gsf_.get(), 50, 20);
    // A run that stops on an error still returns Ok, because the rows made before the failure stay
    // in the output table.
    EXPECT_EQ(runModal(w), TBaseForm::mrOk);
    EXPECT_EQ(gsf_->getOutput().rows(), 10);
    ASSERT_EQ(ui_->texts("error").size(), 1u);
    // rfind with position 0 is a test for the start of the text. Only the window's own words and
    // the record number are fixed; the reason that follows comes from the fit and may be worded
    // freely.
    EXPECT_EQ(ui_->texts("error")[0].rfind("Processing stopped at record 60: ", 0), 0u) << ui_->texts("error")[0];
    EXPECT_EQ(gsf_->projectLog().getLog().back()._eventID, 1);
    EXPECT_FALSE(w.isWorking());
}

TEST_F(ProcessorWindow, SettingsThatCannotRunAreRefusedBeforeAnythingIsFitted) {
    TForm_SpectrumProcessor w(settings_);
    w.setProjectEdits(edits_.get());
    w.SetInfo(gsf_.get(), 0, 100);
    pages(w).setCurrentIndex(3);
    // Row 2 is the third nuclide and column 1 its uncertainty. The message has to name that
    // nuclide and quote the text as it was typed.
    control<QTableWidget>(w, "Grid_error").item(2, 1)->setText("a lot");
    // The test uses its own answerer instead of runModal() because it must look at the window
    // between the click and the close.
    test::ModalAnswerer answer([&](QWidget&) {
        control<QPushButton>(w, "Btn_Process").click();
        EXPECT_TRUE(w.isVisible()) << "the window stays open";
        w.reject();
    });
    EXPECT_EQ(w.showModal(), TBaseForm::mrCancel);
    EXPECT_EQ(ui_->texts("error"), std::vector<std::string>{"The uncertainty of Th232 is not a number: \"a lot\""});
    EXPECT_TRUE(ui_->texts("input").empty()) << "nothing to store";
    EXPECT_EQ(w.targetTable()->rows(), 0);
    // Only the plain "endStep" is counted. A step that closes as "endStep unchanged" would be
    // allowed, since it does not mark the project.
    EXPECT_EQ(std::count(edits_->calls.begin(), edits_->calls.end(), "endStep"), 0) << "the project is not marked";
}

TEST_F(ProcessorWindow, SettingsComeBackOnTheNextBinding) {
    {
        TForm_SpectrumProcessor w(settings_);
        w.setProjectEdits(edits_.get());
        w.SetInfo(gsf_.get(), 0, 10);
        control<QSpinBox>(w, "Edit_RunningAverage").setValue(7);
        control<QCheckBox>(w, "CB_InterpolateAuxData").setChecked(false);
        QTableWidget& windows = control<QTableWidget>(w, "Grid_WAW");
        windows.item(1, 1)->setText("1650");
        // The grid takes whole keV only. Setting the text triggers the window's check at once, so
        // the message and the restored value can be read on the next lines without any event loop.
        windows.item(1, 2)->setText("12.5");  // refused, the cell keeps its value
        EXPECT_EQ(ui_->texts("info"), std::vector<std::string>{"Please use integer values for energies"});
        EXPECT_EQ(windows.item(1, 2)->text(), "1860");
        control<QTableWidget>(w, "Grid_error").item(0, 1)->setText("4");
        // The settings are read from the file only after this run has closed the window and the
        // scope has destroyed it.
        EXPECT_EQ(runModal(w), TBaseForm::mrOk);
    }
    TIniFile ini = projectIni();
    // Each column of the grid is one entry, with its heading first and then a value for each
    // nuclide. The edited 1650 is the second nuclide's lower edge and so the second number.
    EXPECT_EQ(ini.ReadString("Form_SpectrumProcessor", "grid_WAW[1]", ""), "\"LLD (keV)\",1370,1650,2410");
    // The section and the key are written in another case on purpose: the lookup must find them
    // all the same.
    EXPECT_EQ(ini.ReadString("form_spectrumprocessor", "GRID_WAW[2]", ""), "\"ULD (keV)\",1570,1860,2810");
    EXPECT_EQ(ini.ReadString("Form_SpectrumProcessor", "grid_error[1]", ""), "\"Uncertainty (%)\",4,,");
    EXPECT_EQ(ini.ReadInteger("Form_SpectrumProcessor", "Edit_RunningAverage.Value", 0), 7);

    TForm_SpectrumProcessor again(settings_);

    again.setProjectEdits(edits_.get());
    // The stored values appear in the widgets with the binding. The three uncertainties come back
    // as three entries, the empty ones included, so their positions still match the nuclides.
    again.SetInfo(gsf_.get(), 0, 10);
    EXPECT_EQ(control<QTableWidget>(again, "Grid_WAW").item(1, 1)->text(), "1650");
    EXPECT_EQ(control<QTableWidget>(again, "Grid_error").item(0, 1)->text(), "4");
    EXPECT_EQ(control<QSpinBox>(again, "Edit_RunningAverage").value(), 7);
    EXPECT_FALSE(control<QCheckBox>(again, "CB_InterpolateAuxData").isChecked());
    const TSpectrumProcessorSettings s = again.processorSettings();
    EXPECT_EQ(s.uncertainties, (TStringList{"4", "", ""}));
}

TEST_F(ProcessorWindow, TheGuidelineBoxesFollowThePage) {
    TForm_SpectrumProcessor w(settings_);
    w.setProjectEdits(edits_.get());
    w.SetInfo(gsf_.get(), 0, 10);
    // isVisible() is true only for widgets in a window that is shown. The window is therefore
    // shown here without being modal, and hidden again at the end.
    w.show();
    QCheckBox& use = control<QCheckBox>(w, "cb_UseSmooth");
    QComboBox& column = control<QComboBox>(w, "CB_Smooth");
    for (int page : {0, 1, 2, 3, 4}) {
        pages(w).setCurrentIndex(page);
        // The box is ticked anew on every page and cleared at the end of the pass, so both states
        // are tested for each page. The column list needs the right page and the tick together.
        use.setChecked(true);
        EXPECT_EQ(use.isVisible(), page == 1 || page == 2) << page;
        EXPECT_EQ(column.isVisible(), page == 1 || page == 2) << page;
        use.setChecked(false);
        EXPECT_FALSE(column.isVisible()) << page;
    }
    w.hide();
}

TEST_F(ProcessorWindow, StrippingsGoToTheClipboardAndAMessage) {
    TForm_SpectrumProcessor w(settings_);
    w.setProjectEdits(edits_.get());
    w.SetInfo(gsf_.get(), 0, 10);
    control<QPushButton>(w, "Button1").click();
    // The text is worked out after the click, because the click sets the nuclide windows in the
    // fit engine that belongs to these same tools.
    const std::string expected = listToText(getStrippingData(gsf_->gammaTools()));
    // The window counts in spectrum elements of 10 keV, so the 1370 keV lower edge of the first
    // nuclide becomes 137.
    EXPECT_EQ(gsf_->gammaTools().fitEngine().nuclideWindow(0).LLD, 137);
    // The windows are the calibration's: set under a step that tells of it.
    EXPECT_EQ(edits_->calls, (std::vector<std::string>{"beginStep", "endStep"}));
    EXPECT_EQ(edits_->stepChanges, std::vector<StepChange>{{ProjectChange::Calibration}});
    EXPECT_EQ(ui_->clipboard, expected);
    EXPECT_EQ(ui_->texts("info"), std::vector<std::string>{expected});
}

TEST_F(ProcessorWindow, AverageAndFitSelectionAppendsOneRowOrSaysWhy) {
    TForm_SpectrumProcessor w(settings_);
    w.setProjectEdits(edits_.get());
    w.averageAndFitSelection(gsf_.get(), 10, 4);
    ASSERT_EQ(gsf_->getOutput().rows(), 1);
    // The fit itself changes nothing stored; the row goes through the edits.
    EXPECT_EQ(edits_->calls, (std::vector<std::string>{"beginStep", "endStep unchanged", "appendOutputRow"}));
    // The one new row holds the mean over the records 10 to 13. Column 1 of these records counts
    // 60, 61, 62 and 63, so the expected value is 61.5.
    EXPECT_DOUBLE_EQ(gsf_->getOutput().value(1, 0), (60 + 61 + 62 + 63) / 4.0);
    gsf_->SetTag(12, true, 1);
    w.averageAndFitSelection(gsf_.get(), 10, 4);
    EXPECT_EQ(gsf_->getOutput().rows(), 1);
    EXPECT_EQ(ui_->texts("info"), std::vector<std::string>{"Range includes only tagged records"});
}

// ---------------------------------------------------------------- the database picker

void writeDatabase(const std::string& path, bool withCaesium) {
    TNSS nss;
    // The first histogram is the same in both kinds of database. Only the second one differs, and
    // it decides whether the picker has caesium to offer.
    for (int code : {19040, withCaesium ? 55137 : 92238}) {
        auto h = std::make_unique<THistogram>();
        h->nuclideCode = code;
        TEnergySpectrum v{};
        v[100] = 1.0f;
        h->setHistogram(v);
        nss.addHistogram(std::move(h));
    }
    nss.saveToFile(path);
}

// Without a database the window says where one goes and shows no placeholder as a file name.
TEST_F(ProcessorWindow, PickerWithoutDatabasesSaysWhereToPutOne) {
    NssDatabasePicker picker(std::vector<std::string>{tmp_.file("program"), tmp_.file("user")});
    TForm_SelectNSSDB w(settings_, nullptr, &picker);
    w.setGSF(gsf_.get());
    QString shown;
    bool listShown = true;
    test::ModalAnswerer look([&](QWidget&) {
        const QLabel& empty = control<QLabel>(w, "Label_NoDatabases");
        // The label and the list are read while the window is up. After the close both would count
        // as invisible, whatever the window had shown.
        shown = empty.isVisible() ? empty.text() : QString();
        listShown = control<QListWidget>(w, "FileLB").isVisible();
        control<QPushButton>(w, "Btn_Close").click();
    });
    w.showModal();
    EXPECT_FALSE(listShown);
    EXPECT_TRUE(shown.contains(QString::fromStdString(tmp_.file("user")))) << shown.toStdString();
    EXPECT_TRUE(shown.contains("CSV2NSS")) << shown.toStdString();
    EXPECT_EQ(control<QLineEdit>(w, "Edit_nssFilename").text(), "");
    EXPECT_FALSE(control<QLineEdit>(w, "Edit_nssFilename").placeholderText().contains("Edit_"));
}

TEST_F(ProcessorWindow, PickerListsSelectsAndRemembersADatabase) {
    // A file of another type lies in the same folder, and the list must leave it out: it shows two
    // entries, not three.
    tmp_.write("db/keep.txt", "");
    writeDatabase(tmp_.file("db/plain.nss"), false);
    writeDatabase(tmp_.file("db/cs.nss"), true);
    NssDatabasePicker picker(tmp_.file("db"));
    TForm_SelectNSSDB w(settings_, nullptr, &picker);
    w.setGSF(gsf_.get());
    EXPECT_EQ(w.getNSS(), nullptr);
    EXPECT_EQ(w.getNSSInfo(), "no elevation database selected yet");
    QListWidget& files = control<QListWidget>(w, "FileLB");
    test::ModalAnswerer pick([&](QWidget&) {
        EXPECT_EQ(files.count(), 2);
        // Without two files in the list the selection is skipped, but Close is still pressed
        // below, so a failed check cannot leave the modal window open.
        if (files.count() == 2) {
            // The first row is cs.nss, which shows that the list is sorted by name: the other file
            // was written first.
            files.setCurrentRow(0);
            control<QPushButton>(w, "Btn_SelectNSS").click();
            EXPECT_TRUE(control<QCheckBox>(w, "CB_IncludeCs").isVisible());
            control<QCheckBox>(w, "CB_IncludeCs").setChecked(true);
        }
        control<QPushButton>(w, "Btn_Close").click();
    });
    w.showModal();
    EXPECT_EQ(control<QLineEdit>(w, "Edit_nssFilename").text(), "cs.nss");
    EXPECT_EQ(w.getNSSInfo(), "Using " + tmp_.file("db/cs.nss") + " - including 137Cs");
    // Only the bare file name is stored, without its folder. The folder comes from the picker at
    // the next binding.
    EXPECT_EQ(projectIni().ReadString("Form_SelectNSSDB", "Edit_nssFilename.Text", ""), "cs.nss");

    // The next binding loads the remembered database again; a name from elsewhere loads nothing.
    NssDatabasePicker other(tmp_.file("db"));
    TForm_SelectNSSDB again(settings_, nullptr, &other);
    again.setProjectEdits(edits_.get());
    again.setGSF(gsf_.get());
    EXPECT_NE(again.getNSS(), nullptr);
    EXPECT_TRUE(again.IncludeCs());
    projectIni().WriteString("Form_SelectNSSDB", "Edit_nssFilename.Text", "../db/cs.nss/../../survey.gsf");
    // The earlier binding may have left calls in the recorder. They are cleared so that the list
    // below holds only what the refused name causes.
    edits_->calls.clear();
    again.setGSF(gsf_.get());
    EXPECT_EQ(again.getNSS(), nullptr);
    // The note goes to the log through the project's edits.
    EXPECT_EQ(edits_->calls, std::vector<std::string>{"log"});
    EXPECT_EQ(gsf_->projectLog().getLog().back()._eventID, 1);
}

}  // namespace
}  // namespace velkor
