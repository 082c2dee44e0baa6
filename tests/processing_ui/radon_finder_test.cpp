// The radon finder offscreen on a survey with known radon: binding and presets, the pages and
// what they show, a run on the worker thread, the map, the interpolation with its settings
// dialog, the storing question and the settings; and the multiple-windows list.
// Test labels: threads

#include "processing/ui/radon_finder.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <cmath>

#include "base/ini_file.h"
#include "base/ui_services.h"
#include "platform/scatter_map_widget.h"
#include "platform/support/qt_test_support.h"
#include "processing_ui/support/window_test.h"
#include "processing/ui/interpol_settings.h"
#include "processing/ui/multi_windows.h"
#include "forms/settings.h"
#include "tests/core/support/recorded_project_edits.h"
#include "tests/processing/support/airborne_survey.h"

namespace velkor {
namespace {

using test::control;

// Drives the radon finder over a made survey whose radon concentration is the same known value in
// every record, so a result can be checked against a constant. The fixture binds the project,
// lends the finder a database picker and records the steps it opens on the project. A typical test
// prepares a run, starts it, waits for the worker, reads the concentrations and then closes the
// window to store or drop them. The interpolation settings and the list of windows are tested at
// the end without that fixture, each on a dialog of its own.
constexpr int kRows = 40;

// The program's picker with the test's database loaded (borrowed, or none); choosing counts.
class TestSource : public ISelectNSSDB {
public:
    // The empty deleter lets a shared_ptr point at a database it does not own; the owner has to
    // outlive every copy handed out.
    explicit TestSource(TNSS* nss) : nss_(nss, [](TNSS*) {}) {}
    // A shared_ptr made from a null pointer and a deleter still carries a control block, so the
    // no-database case returns a truly empty one instead.
    std::shared_ptr<TNSS> getNSS() override { return nss_ ? nss_ : nullptr; }
    std::string getNSSInfo() override { return nss_ ? "Using survey.nss - no 137Cs incuded" : kNoNSSDatabase; }
    void setGSF(const TGSF*) override {}
    void setProjectEdits(ProjectEdits*) override {}
    std::string getNSSName() override { return nss_ ? "survey.nss" : kNoNSSDatabase; }
    bool IncludeCs() override { return false; }
    std::unique_ptr<TNSS> getNSSunbroadened() override { return nullptr; }
    int showModal() override { return ++selections; }
    QWidget* widget() override { return nullptr; }
    std::shared_ptr<TNSS> nss_;
    int selections = 0;
};

class RadonFinderTest : public test::ProjectWindowTest {
protected:
    RadonFinderTest() {
        // The project moves out of the survey here, so from now on tests reach it through gsf()
        // and not through survey_. The recorder below refers to *gsf_, which is why binding comes
        // first.
        bindProject(std::move(survey_.gsf));
        finder_.setDatabasePicker(&source_);
        edits_ = std::make_unique<test::RecordedProjectEdits>(*gsf_);
        finder_.setProjectEdits(edits_.get());
    }
    TGSF& gsf() { return *gsf_; }
    // Blocks of the survey's record pairs, no equivalent height, on the processing page.
    void prepareRun() {
        // The range covers the whole project, so no question about a selected range comes up and
        // no answer needs to be queued.
        finder_.setGSF(&gsf(), 0, kRows);
        control<QCheckBox>(finder_, "CB_EquivH").setChecked(false);
        control<QSpinBox>(finder_, "Edit_RadonTime").setValue(2);
        control<QSpinBox>(finder_, "Edit_CosmicTime").setValue(2);
    }
    // The run goes on in another thread, so results may be read only after this returns. A refused
    // run is not working at all and passes the wait at once. The ASSERT leaves only this helper
    // when it fails; the calling test carries on.
    void runAndWait() {
        finder_.runRadonProcessor();
        ASSERT_TRUE(test::waitUntil([&] { return !finder_.isWorking(); }));
    }

    // The order of these members matters: source_ takes its pointer from survey_, and finder_,
    // which is given the address of source_, is destroyed before both.
    test::Survey survey_ = test::makeSurvey(kRows);
    TestSource source_{survey_.nss.get()};
    TForm_ARF finder_{settings_};
    std::unique_ptr<test::RecordedProjectEdits> edits_;
};

TEST_F(RadonFinderTest, BindingPresetsThePickersAndPagesThroughTheWizard) {
    // The question is asked inside setGSF(), so the answer has to be queued beforehand. No does
    // not refuse the binding: it widens records 5 to 10 to the whole project, as the title then
    // shows.
    ui_->answers.push_back(false);  // a smaller range, answered No: the whole project
    ASSERT_TRUE(finder_.setGSF(&gsf(), 5, 10));
    EXPECT_EQ(ui_->texts("yesno"), std::vector<std::string>{"Run radon corrections on selected range?"});
    EXPECT_EQ(finder_.windowTitle(), "Radon corrections using records 0 - 40");
    EXPECT_EQ(control<QComboBox>(finder_, "CB_Height").currentText(), "Height");
    EXPECT_EQ(control<QComboBox>(finder_, "CB_Cosmic").currentText(), "Cosmic");
    QComboBox& x = control<QComboBox>(finder_, "Combo_X");
    // The coordinate pickers list every column and then one extra item for the calculated radon,
    // whose index is therefore cols().
    EXPECT_EQ(x.count(), gsf().cols() + 1);
    EXPECT_EQ(x.itemText(gsf().cols()), TForm_ARF::kRadonItem);
    EXPECT_EQ(control<QLineEdit>(finder_, "Edit_NSS").text(), "Using survey.nss - no 137Cs incuded");

    QPushButton &previous = control<QPushButton>(finder_, "Btn_Previous"),
                &next = control<QPushButton>(finder_, "Btn_Next");
    // There are three pages, 0 to 2; "Previous" is off on the first and "Next" on the last.
    QStackedWidget& pages = *finder_.findChild<QStackedWidget*>();
    EXPECT_EQ(pages.currentIndex(), 0);
    EXPECT_FALSE(previous.isEnabled());
    next.click();
    EXPECT_TRUE(previous.isEnabled() && next.isEnabled());
    QCheckBox& fixed = control<QCheckBox>(finder_, "CB_UseFixedElev");
    fixed.click();
    // The test does not show the finder, so isVisible() would be false for everything. isHidden()
    // asks about the control's own state and works without a shown window.
    EXPECT_FALSE(control<QSpinBox>(finder_, "Edit_ElevFixed").isHidden());
    EXPECT_TRUE(control<QComboBox>(finder_, "CB_Height").isHidden());
    control<QRadioButton>(finder_, "RG_CosmicType_1").click();
    EXPECT_TRUE(control<QComboBox>(finder_, "CB_Cosmic").isHidden());
    next.click();
    EXPECT_EQ(pages.currentIndex(), 2);
    EXPECT_FALSE(next.isEnabled());
    // Methods 1 and 2 share this group box: its title tells which of them it serves, and it stays
    // hidden until one is chosen.
    QGroupBox& windows = control<QGroupBox>(finder_, "GroupBox_spectralRatio");
    EXPECT_TRUE(windows.isHidden());
    control<QRadioButton>(finder_, "RG_Method_1").click();
    EXPECT_FALSE(windows.isHidden());
    EXPECT_EQ(windows.title(), "Window settings");
    EXPECT_TRUE(control<QCheckBox>(finder_, "CB_SUbtractWindowBV").isHidden());
    control<QRadioButton>(finder_, "RG_Method_2").click();
    EXPECT_EQ(windows.title(), "Spectral Ratio settings");
    EXPECT_TRUE(control<QCheckBox>(finder_, "CB_PlotAll").isHidden());  // the whole project is bound
    // Nothing of a run to draw or interpolate yet.
    EXPECT_FALSE(control<QPushButton>(finder_, "Btn_Redraw").isEnabled());
    EXPECT_FALSE(control<QPushButton>(finder_, "Btn_Interpolate").isEnabled());
}

TEST_F(RadonFinderTest, RunOnTheWorkerDrawsTheMapAndStoresOnClose) {
    prepareRun();
    // A value no run would give, so that the check of record 17 after closing proves the column
    // was written. Having this column is also what leads to the question about overwriting.
    for (int r = 0; r < kRows; ++r) gsf().setValue(3, r, -5);  // the stored radon column
    runAndWait();
    ASSERT_EQ(finder_.radonConcs().size(), static_cast<std::size_t>(kRows));
    for (float v : finder_.radonConcs()) EXPECT_NEAR(v, test::kRadon, 5e-3);
    EXPECT_NEAR(control<QDoubleSpinBox>(finder_, "Edit_zmax").value(), test::kRadon, 0.01);
    EXPECT_EQ(finder_.findChild<ScatterMapWidget*>("Map")->pointCount(), static_cast<std::size_t>(kRows));
    EXPECT_TRUE(control<QPushButton>(finder_, "Btn_Interpolate").isEnabled());
    // The end of the range is one past the last record: 40 records, numbered 0 to 39, read as "0
    // to 40".
    EXPECT_EQ(finder_.getMetaData().front(), "Radon calculated on spectral records: 0 to 40");
    // The run worked in the project, which it left as it was.
    EXPECT_EQ(edits_->calls, (std::vector<std::string>{"beginStep", "endStep unchanged"}));

    // Queued before closing, because closeAndStore() asks while it runs and stores only on Yes.
    ui_->answers.push_back(true);
    finder_.closeAndStore();
    EXPECT_EQ(ui_->texts("yesno").back(),
              "This will overwrite the current radon data in\r\nthe records selected for processing. Are you sure?");
    EXPECT_EQ(finder_.modalResult(), TBaseForm::mrOk);
    EXPECT_NEAR(gsf().value(3, 17), test::kRadon, 5e-3);
    // Stored under a step that tells of the column: the project is marked, its views told.
    EXPECT_EQ(edits_->calls, (std::vector<std::string>{"beginStep", "endStep unchanged", "beginStep", "endStep"}));
    EXPECT_EQ(edits_->stepChanges, (std::vector<StepChange>{{ProjectChange::Columns, &gsf()}}));
    TIniFile ini(tmp_.file("survey.settings"));
    // Each default passed to these reads differs from the expected value (0 against 2, -2 against
    // 1, true against false), so a missing key fails the test instead of passing by chance.
    EXPECT_EQ(ini.ReadInteger(TForm_ARF::kSection, "Edit_CosmicTime.Value", 0), 2);
    EXPECT_EQ(ini.ReadInteger(TForm_ARF::kSection, "CB_Height.ItemIndex", -2), 1);
    EXPECT_FALSE(ini.ReadBool(TForm_ARF::kSection, "CB_EquivH.Checked", true));
    // A second finder on the same settings shows what survives a close: the cosmic time comes back
    // as 2, while the radon time of 2 gives way to 30.
    TForm_ARF again(settings_);
    again.setDatabasePicker(&source_);
    again.setGSF(&gsf(), 0, kRows);
    EXPECT_EQ(control<QSpinBox>(again, "Edit_CosmicTime").value(), 2);
    EXPECT_EQ(control<QSpinBox>(again, "Edit_RadonTime").value(), 30);  // not kept
}

TEST_F(RadonFinderTest, NoToTheStoringQuestionKeepsTheProjectAndCancels) {
    prepareRun();
    // With its header changed, column 3 no longer counts as the radon column. The finder then asks
    // whether to store at all, and after No there must still be no "Radon" column.
    gsf().setHeaderText(3, "Stored");
    runAndWait();
    ui_->answers.push_back(false);
    finder_.closeAndStore();
    EXPECT_EQ(ui_->texts("yesno").back(), "Store Radon results in your project?");
    EXPECT_EQ(finder_.modalResult(), TBaseForm::mrCancel);
    EXPECT_EQ(gsf().IndexOfHeader("Radon"), -1);
    EXPECT_EQ(edits_->calls, (std::vector<std::string>{"beginStep", "endStep unchanged"}));  // not marked
}

TEST_F(RadonFinderTest, RefusedRunSaysWhyAndChangesNothing) {
    TestSource none(nullptr);
    finder_.setDatabasePicker(&none);
    prepareRun();
    // The yellow field is the sign that no database is chosen; it shows on binding, before any run
    // is tried.
    EXPECT_EQ(control<QLineEdit>(finder_, "Edit_NSS").styleSheet(), "background-color: yellow");
    runAndWait();
    EXPECT_EQ(ui_->texts("info"), std::vector<std::string>{"select an elevation corrections database first"});
    EXPECT_TRUE(finder_.radonConcs().empty());
    EXPECT_FALSE(control<QPushButton>(finder_, "Btn_Redraw").isEnabled());
    // With no results there is nothing to store, so closing asks nothing and ends as Cancel; no
    // answer is queued for it.
    finder_.closeAndStore();
    EXPECT_EQ(finder_.modalResult(), TBaseForm::mrCancel);
    EXPECT_TRUE(ui_->texts("yesno").empty());
}

TEST_F(RadonFinderTest, InterpolationAsksForItsSettingsAndRefusesTheRadonItemAsCoordinate) {
    prepareRun();
    QComboBox &x = control<QComboBox>(finder_, "Combo_X"), &y = control<QComboBox>(finder_, "Combo_Y");
    x.setCurrentIndex(0), y.setCurrentIndex(1);  // record number and height: the samples are spread
    runAndWait();
    TForm_InterpolSettings settingsDialog(settings_);
    finder_.setInterpolSettings(&settingsDialog);
    // Set up before interpolate(), because the modal dialog holds that call until it is closed.
    // The check inside shows that the finder has already filled in a minimum distance when the
    // dialog opens.
    test::ModalAnswerer ok([&](QWidget&) {
        EXPECT_GT(control<QDoubleSpinBox>(settingsDialog, "Edit_MinDis").value(), 0.0);
        control<QPushButton>(settingsDialog, "Btn_Ok").click();
    });
    finder_.interpolate();
    ASSERT_TRUE(test::waitUntil([&] { return !finder_.isWorking(); }));
    EXPECT_TRUE(ok.answered());
    // Every sample holds the same concentration, so interpolating between them has to give that
    // value back.
    for (float v : finder_.radonConcs()) EXPECT_NEAR(v, test::kRadon, 5e-3);

    // This is the extra radon item, which is not a column of the project and so cannot serve as a
    // coordinate.
    x.setCurrentIndex(gsf().cols());
    finder_.interpolate();
    EXPECT_EQ(ui_->texts("info"), std::vector<std::string>{"Choose coordinate columns for X and Y"});
}

TEST(InterpolSettings, PresetMinimumDistanceAndItsStep) {
    // Widgets need the application object first, and this test has no fixture to create it.
    test::qtApp();
    TSettings settings([] { return std::string("workgroup"); });
    TForm_InterpolSettings dialog(settings);
    dialog.setMinDis(5);
    // The step follows the distance at one tenth of it: 5 gives 0.5.
    EXPECT_EQ(control<QDoubleSpinBox>(dialog, "Edit_MinDis").singleStep(), 0.5);
    EXPECT_EQ(dialog.getMinDis(), 5);
    dialog.setMinDis(0.000123);  // degrees: not lost to two decimals
    EXPECT_DOUBLE_EQ(dialog.getMinDis(), 0.000123);
    // Not a number stands for a spacing that could not be found: the dialog falls back to 0 and
    // shows its label saying so.
    dialog.setMinDis(std::nan(""));
    EXPECT_EQ(dialog.getMinDis(), 0);
    EXPECT_FALSE(control<QLabel>(dialog, "Label_NoSpacing").isHidden());
    EXPECT_FLOAT_EQ(dialog.getPower(), 2.0f);
    EXPECT_FLOAT_EQ(dialog.getBlend(), 0.8f);
}

TEST(MultiWindows, RowsAreAddedRemovedAndAppliedWhole) {
    test::qtApp();
    ScopedScriptedUi ui;
    TSettings settings([] { return std::string("workgroup"); });
    TForm_MultiWindows dialog(settings);
    QTableWidget& grid = control<QTableWidget>(dialog, "Grid1");
    ASSERT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(grid.item(0, 0)->text(), "W1");
    control<QPushButton>(dialog, "Btn_Add").click();
    control<QPushButton>(dialog, "Btn_Add").click();
    EXPECT_EQ(grid.item(2, 0)->text(), "W3");
    grid.item(0, 1)->setText("1460"), grid.item(0, 2)->setText("1660");
    // "Remove" acts on the current row, here the middle one of three, so the first row with its
    // limits must survive.
    grid.setCurrentCell(1, 1);
    control<QPushButton>(dialog, "Btn_Remove").click();
    ASSERT_EQ(grid.rowCount(), 2);
    TFitEngine engine(2, kEnergyChannels);
    ASSERT_TRUE(dialog.SetWindows(engine));
    // Limits are given in energy and applied in elements of 10: 1460 to 1660 becomes 146 to 166
    // with both ends included, and the neighbours 145 and 167 stay out.
    EXPECT_TRUE(engine.getAnalysisChannels(146) && engine.getAnalysisChannels(166));
    EXPECT_FALSE(engine.getAnalysisChannels(145) || engine.getAnalysisChannels(167));
    // The first row is still valid and only the second is bad, so applying row by row would alter
    // the engine before the error is found. Element 15, inside the window set next, must still be
    // on afterwards: all cells are read before any window is applied.
    grid.item(1, 1)->setText("abc");
    engine.setAnalysisWindow(10, 20);
    EXPECT_FALSE(dialog.SetWindows(engine));
    EXPECT_EQ(ui->texts("error"), std::vector<std::string>{"Cell does not contain integer value"});
    EXPECT_TRUE(engine.getAnalysisChannels(15));
}

}  // namespace
}  // namespace velkor
