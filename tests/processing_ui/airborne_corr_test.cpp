// The airborne corrections wizard offscreen: binding presets, paging, a run on the worker thread
// that gives the headless run's table, the map, storing once and again under a second name, the
// closing question, the refused runs and the settings it keeps.
// Test labels: threads

#include "processing/ui/airborne_corr.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "base/ini_file.h"
#include "base/ui_services.h"
#include "platform/scatter_map_widget.h"
#include "platform/support/qt_test_support.h"
#include "processing_ui/support/window_test.h"
#include "forms/settings.h"
#include "tests/core/support/recorded_project_edits.h"
#include "tests/processing/support/airborne_survey.h"
#include "tests/processing_ui/support/fake_database_picker.h"

namespace velkor {
namespace {

using test::control;

// The survey's database without its radon spectra.
std::unique_ptr<TNSS> databaseWithoutRadon() {
    auto full = test::makeHeightDatabase();
    auto nss = std::make_unique<TNSS>();
    // The histograms are copied because full still owns the originals and frees them when this
    // function returns. Code 88222 is the one left out, so a run that includes radon has to refuse
    // this database.
    for (const auto& h : full->histograms())
        if (h->nuclideCode != 88222) nss->addHistogram(std::make_unique<THistogram>(*h));
    return nss;
}

// Compares shape first, because the loop reads b with the bounds of a. The values must be equal
// exactly, with no tolerance: the worker run and the headless run are expected to do the same
// arithmetic in the same order. A failed ASSERT leaves only this helper, so the calling test goes
// on with its next line.
void expectSameTable(const TNPA& a, const TNPA& b) {
    ASSERT_EQ(a.rows(), b.rows());
    ASSERT_EQ(a.getHeaders(), b.getHeaders());
    for (int c = 0; c < a.cols(); ++c)
        for (int r = 0; r < a.rows(); ++r) ASSERT_EQ(a.value(c, r), b.value(c, r)) << c << " " << r;
}

class AirborneCorrTest : public test::ProjectWindowTest {
protected:
    // The project is moved out of survey_ into the window fixture, so survey_.gsf no longer holds
    // it and tests reach it through gsf(). The edits recorder takes a reference to *gsf_ and can
    // therefore be made only after bindProject().
    AirborneCorrTest() : survey_(test::makeSurvey(40)), picker_([] { return test::makeHeightDatabase(); }) {
        bindProject(std::move(survey_.gsf));
        edits_ = std::make_unique<test::RecordedProjectEdits>(*gsf_);
    }
    TGSF& gsf() { return *gsf_; }
    // Background subtraction over the record pairs, as the headless tests run it.
    void chooseSettings(TForm_AirborneCorr& form) {
        // These clicks toggle, they do not set, so the outcome depends on the state the form
        // opened with. Afterwards CB_EquivH is off and CB_IncludeRadon is on. Call this once per
        // form: a second call would undo the check boxes.
        control<QCheckBox>(form, "CB_EquivH").click();
        control<QCheckBox>(form, "CB_CosmicBG").click();
        control<QCheckBox>(form, "CB_IncludeRadon").click();
        control<QComboBox>(form, "Combo_FitMethod").setCurrentIndex(3);
    }
    // Returns false both for a refused run, where no worker was started, and for a run still busy
    // when the wait gives up. Tests of a refusal call runCorrector() directly to tell the two
    // apart.
    bool runAndWait(TForm_AirborneCorr& form) {
        if (!form.runCorrector()) return false;
        return test::waitUntil([&] { return !form.busy(); });
    }

    test::Survey survey_;
    test::FakeDatabasePicker picker_;
    // Held by pointer because the project it refers to is bound only in the constructor body.
    std::unique_ptr<test::RecordedProjectEdits> edits_;
};

TEST_F(AirborneCorrTest, RunsOnAWorkerStoresTwiceAndClosesWithOk) {
    TForm_AirborneCorr form(settings_);
    form.setProjectEdits(edits_.get());
    form.setDatabasePicker(&picker_);
    // The form binds the project's height and cosmic columns by itself; the checks below read
    // those presets before any control is touched.
    ASSERT_TRUE(form.setGSF(&gsf(), 0, 40));
    EXPECT_EQ(form.windowTitle(), "Airborne corrections on records 0 - 40");
    EXPECT_EQ(control<QComboBox>(form, "CB_Height").currentText(), "Height");
    EXPECT_EQ(control<QComboBox>(form, "CB_Cosmic").currentText(), "Cosmic");
    EXPECT_TRUE(control<QCheckBox>(form, "CB_IncludeRadon").isEnabled());
    EXPECT_EQ(control<QLineEdit>(form, "Edit_nss").text(), "Using /data/survey.nss - no 137Cs incuded");
    EXPECT_EQ(control<QComboBox>(form, "Combo_FitMethod").currentIndex(), -1) << "no fitting method chosen";
    EXPECT_EQ(form.values().fitMethod, 0) << "which runs as smart fit";
    form.show();
    EXPECT_FALSE(control<QPushButton>(form, "Btn_Previous").isEnabled());
    // Previous is disabled on page 0, and two steps lead to page 2, the last one, where Next is
    // disabled instead.
    control<QPushButton>(form, "Btn_Next").click();
    control<QPushButton>(form, "Btn_Next").click();
    EXPECT_EQ(form.page(), 2);
    EXPECT_FALSE(control<QPushButton>(form, "Btn_Next").isEnabled());
    EXPECT_TRUE(control<QPushButton>(form, "Btn_Previous").isEnabled());
    chooseSettings(form);
    EXPECT_TRUE(control<QComboBox>(form, "CB_Pressure").isHidden());
    EXPECT_FALSE(control<QComboBox>(form, "CB_Cosmic").isHidden());

    // Storing before a run must only inform. The name prompt has no reply queued at this point,
    // and the comparison with a one-entry list shows that nothing else was said.
    control<QPushButton>(form, "Btn_Store").click();
    EXPECT_EQ(ui_->texts("info"), std::vector<std::string>{"Nothing to store - run corrections first"});
    ASSERT_TRUE(runAndWait(form));
    ASSERT_NE(form.result(), nullptr);
    // The reference run takes its settings from form.values(), after chooseSettings(), and the
    // same project, range and database, so a difference in the table can only come from the form's
    // way of running it. It works on the project directly and leaves no entry in edits_->calls.
    const TAirborneCorrResult expected =
        AirborneCorrection(form.values()).run(gsf(), 0, 40, *picker_.getNSS(), silentProgress(), CancelToken::none());
    expectSameTable(*form.result(), *expected.table);
    // The run worked in the project and left it as it was.
    EXPECT_EQ(edits_->calls, (std::vector<std::string>{"beginStep", "endStep unchanged"}));
    // Records 0 to 40 give 19 rows, and the map draws one point for each row.
    EXPECT_EQ(form.result()->rows(), 19);
    EXPECT_EQ(form.map().pointCount(), 19u);
    EXPECT_EQ(control<QComboBox>(form, "Combo_Z").currentText(), "TC_g");
    const int tc = form.result()->cols() - 1;
    // The box holds the column's maximum rounded to two decimals: 12.3456 becomes 1234.56, rounds
    // to 1235 and shows as 12.35. Comparing with the unrounded maximum would fail.
    EXPECT_DOUBLE_EQ(control<QDoubleSpinBox>(form, "Edit_zmax").value(),
                     std::round(form.result()->getMax(tc, 0, 19) * 100) / 100);

    // One reply for each name prompt, used in order: the first store takes "FSA", the second "FSA
    // copy".
    ui_->inputs = {std::string("FSA"), std::string("FSA copy")};
    control<QPushButton>(form, "Btn_Store").click();
    const TNPA* stored = gsf().getOutputEX("FSA");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(form.result(), nullptr);  // handed over
    expectSameTable(*stored, *expected.table);
    // result() is already null here, yet storing again is accepted. It must create a separate
    // table with equal contents, not a second name for the first one.
    control<QPushButton>(form, "Btn_Store").click();
    const TNPA* copy = gsf().getOutputEX("FSA copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, stored);
    expectSameTable(*copy, *expected.table);
    // Each went through the project's edits, which mark the project and tell its views.
    EXPECT_EQ(edits_->calls, (std::vector<std::string>{"beginStep", "endStep unchanged", "storeResultTable FSA",
                                                       "storeResultTable FSA copy"}));

    // Both prompts have been used up, so closing now must not ask for a name. The form reports
    // mrOk and the name stored last.
    control<QPushButton>(form, "Btn_Close").click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.modalResult(), TBaseForm::mrOk);
    EXPECT_EQ(form.getTableName(), "FSA copy");
    EXPECT_EQ(form.getMetaData(), expected.metaData);
    // The defaults passed here are the opposite of what is expected (-1, true, false), so a key
    // that was not written fails the check instead of passing by its default.
    EXPECT_EQ(projectIni().ReadInteger(TForm_AirborneCorr::kSection, "Combo_FitMethod.ItemIndex", -1), 3);
    EXPECT_FALSE(projectIni().ReadBool(TForm_AirborneCorr::kSection, "CB_EquivH.Checked", true));
    EXPECT_TRUE(projectIni().ReadBool(TForm_AirborneCorr::kSection, "CB_IncludeRadon.Checked", false));
}

TEST_F(AirborneCorrTest, RefusedRunsAndAnUnstoredRunClosedWithoutName) {
    // This picker starts without a database, which gives the first refusal; load() later supplies
    // one that lacks radon for the second.
    test::FakeDatabasePicker none;
    TForm_AirborneCorr form(settings_);
    form.setProjectEdits(edits_.get());
    form.setDatabasePicker(&none);
    form.setGSF(&gsf(), 0, 40);
    form.show();
    chooseSettings(form);
    // A refusal is known as soon as runCorrector() returns, so there is no wait for a worker here.
    EXPECT_FALSE(form.runCorrector());
    none.load(databaseWithoutRadon);
    EXPECT_FALSE(form.runCorrector());
    EXPECT_EQ(ui_->texts("info"), (std::vector<std::string>{
                                      "select a elevation corrections database first",
                                      "The selected database does not contain radon spectra - please select another"}));
    EXPECT_FALSE(form.hasProcessed());

    // Ground level from the lowest height of the project.
    ui_->answers = {true};
    control<QPushButton>(form, "Btn_Get").click();
    EXPECT_EQ(control<QSpinBox>(form, "Edit_ElevBase").value(), 20);
    // Back to 0, so that the run below does not use the 20 just fetched as ground level.
    control<QSpinBox>(form, "Edit_ElevBase").setValue(0);

    // The second click on this box turns radon off again. The database that was refused a moment
    // ago is now accepted, which shows that the refusal depends on the setting and not on the
    // database alone.
    control<QCheckBox>(form, "CB_IncludeRadon").click();
    ASSERT_TRUE(runAndWait(form));
    ASSERT_TRUE(form.hasProcessed());
    // A cancelled name prompt: the form still closes, but as mrCancel and with the table dropped.
    // The prompt must have come exactly once.
    ui_->inputs = {std::nullopt};
    control<QPushButton>(form, "Btn_Close").click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.modalResult(), TBaseForm::mrCancel);
    EXPECT_TRUE(gsf().getOutputEXdescriptors().empty());
    EXPECT_EQ(ui_->texts("input").size(), 1u);
    // The one pair of calls belongs to the run that worked; the two refused runs did not even
    // begin a step.
    EXPECT_EQ(edits_->calls, (std::vector<std::string>{"beginStep", "endStep unchanged"}));  // nothing stored
}

// Closes through close() and not the button, so the window's own way out has to give the same
// mrCancel. The empty message list covers questions, prompts and information alike.
TEST_F(AirborneCorrTest, ClosingWithoutARunIsCancelAndAsksNothing) {
    TForm_AirborneCorr form(settings_);
    form.setProjectEdits(edits_.get());
    form.setDatabasePicker(&picker_);
    form.setGSF(&gsf(), 0, 40);
    form.show();
    form.close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.modalResult(), TBaseForm::mrCancel);
    EXPECT_TRUE(ui_->messages.empty());
}

}  // namespace
}  // namespace velkor
