// The two cosmic and carrier background estimators offscreen: the modelled one fitting once per
// binding and once per burst of setting changes, the classic one running on a worker thread, the
// closing question that stores both backgrounds, and the settings each keeps.
// Test labels: threads

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <atomic>
#include <chrono>
#include <thread>

#include "base/ini_file.h"
#include "base/ui_services.h"
#include "platform/support/qt_test_support.h"
#include "processing_ui/support/window_test.h"
#include "processing/ui/cosmic_bg_classic.h"
#include "processing/ui/cosmic_bg_model.h"
#include "forms/settings.h"
#include "tests/core/support/recorded_project_edits.h"
#include "tests/processing/support/cosmic_surveys.h"
#include "tests/processing_ui/support/fake_database_picker.h"

namespace velkor {
namespace {

using test::control;

int countOf(const ScriptedUiServices& ui, const std::string& kind, const std::string& text) {
    int n = 0;
    for (const std::string& t : ui.texts(kind)) n += t == text ? 1 : 0;
    return n;
}

class CosmicWindowTest : public test::ProjectWindowTest {};

// Four records that sum to the spectrum the model describes exactly.
std::unique_ptr<TGSF> makeModelProject(const test::ModelTruth& truth, double& scaler) {
    auto gsf = std::make_unique<TGSF>();
    gsf->replaceGammatoolsObject(test::makeSurveyCalibration(CoreProfile::Main, kEnergyChannels));
    auto nss = test::makeCosmicModelDatabase();
    const TGammaSpectrum sum = test::makeModelledSum(gsf->gammaTools(), *nss, truth, scaler);
    gsf->Initialize({"Spectrum No", "Cosmic"}, 6);
    gsf->getSpectra().InitSpectra(kEnergyChannels, 6);
    for (int r = 0; r < 6; ++r) {
        gsf->setValue(0, r, r);
        gsf->setValue(1, r, 2.5);
        TGammaSpectrum& s = gsf->spectrum(r);
        for (int n = 0; n < kEnergyChannels; ++n) s.MCASpectrum()[n] = sum.MCASpectrum()[n] / 4;
        s._liveTime = sum._liveTime / 4;
        s.setStabilization(1.0f, true);
    }
    gsf->SetAllValid(true);
    return gsf;
}

TEST_F(CosmicWindowTest, ModelFitsOncePerBindingAndPerBurstOfChangesAndStoresOnYes) {
    test::ModelTruth truth;
    double scaler = 0;
    bindProject(makeModelProject(truth, scaler));
    {
        TIniFile ini(tmp_.file("survey.settings"));
        ini.WriteFloat(TForm_CosmicBGmodel::kSection, "Edit_BGscaler.FloatValue", 0.714);
        ini.WriteFloat(TForm_CosmicBGmodel::kSection, "Edit_power.FloatValue", 1.25);
        ini.WriteFloat(TForm_CosmicBGmodel::kSection, "Edit_A1.Value", 2.0);  // replaced by the sum's gain
    }
    test::FakeDatabasePicker picker([] { return test::makeCosmicModelDatabase(); });
    test::RecordedProjectEdits edits(*gsf_);
    TForm_CosmicBGmodel form(settings_);
    form.setDatabasePicker(&picker);
    form.setProjectEdits(&edits);
    form.setGSF_and_Range(gsf_.get(), 1, 5);  // records 1 .. 4
    EXPECT_EQ(form.fitCount(), 1);
    EXPECT_EQ(picker.reread, 1);
    ASSERT_TRUE(form.ready());
    EXPECT_EQ(form.pages().currentIndex(), 0);
    EXPECT_EQ(control<QLineEdit>(form, "FileEdit_NSS").text(), "/data/survey.nss");

    // The dialog fits what the headless model fits with the controls' values (the shown 1/E
    // scaler keeps three decimals, so the amounts themselves are the headless tests' to check).
    auto nss = test::makeCosmicModelDatabase();
    const auto sum = gsf_->getSpectra().copySpectrum(1, 4);
    // The viewer docked in the form has controls of the same names: look among the settings.
    const QWidget& source = control<QWidget>(form, "GroupBox_Source");
    EXPECT_DOUBLE_EQ(control<QDoubleSpinBox>(source, "Edit_A1").value(), 1.0);
    const TCosmicModelFit expected =
        fitCosmicModel(*sum, 1.0f, gsf_->gammaTools(), *nss, {1.25, 0.714, sum->getLastChannelContent()});
    EXPECT_EQ(form.cosmicSpectrum(), expected.cosmic);
    EXPECT_EQ(form.carrierSpectrum(), expected.carrier);
    QTableWidget& grid = control<QTableWidget>(form, "Grid_Concs");
    EXPECT_EQ(grid.item(0, 0)->text(), "K(carrier)");
    EXPECT_NEAR(grid.item(0, 1)->text().toDouble(), expected.cK, 5e-5);
    EXPECT_TRUE(grid.item(4, 1)->text().isEmpty());

    // Several changes before the event loop runs: one fit for all of them.
    control<QDoubleSpinBox>(form, "Edit_power").setValue(1.2);
    control<QDoubleSpinBox>(form, "Edit_BGscaler").setValue(0.4);
    control<QDoubleSpinBox>(source, "Edit_A1").setValue(1.01);
    ASSERT_TRUE(test::waitUntil([&] { return form.fitCount() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(form.fitCount(), 2);
    EXPECT_NE(form.cosmicSpectrum(), expected.cosmic);
    EXPECT_EQ(picker.reread, 1);  // the database is read once per choice

    ui_->answers = {true};
    form.show();
    control<QPushButton>(form, "Btn_Close").click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(countOf(*ui_, "yesno", TCosmicBGForm::kStoreQuestion), 1);
    EXPECT_EQ(gsf_->getCosmicBG(1), form.cosmicSpectrum());
    EXPECT_EQ(gsf_->getCarrierBG(), form.carrierSpectrum());
    // The fits worked in the project under the binding's step; the backgrounds went through the
    // edits, which mark the project and tell its views.
    EXPECT_EQ(edits.calls, (std::vector<std::string>{"beginStep", "setCosmicBG", "setCarrierBG", "log"}));
    EXPECT_DOUBLE_EQ(projectIni().ReadFloat(TForm_CosmicBGmodel::kSection, "Edit_power.FloatValue", 0), 1.2);
    EXPECT_TRUE(projectIni().ReadBool(TForm_CosmicBGmodel::kSection, "CB_UseNNLS.Checked", false));
}

TEST_F(CosmicWindowTest, ModelWithoutDatabaseSaysSoAndClosesWithoutAsking) {
    test::ModelTruth truth;
    double scaler = 0;
    bindProject(makeModelProject(truth, scaler));
    test::FakeDatabasePicker picker;
    test::RecordedProjectEdits edits(*gsf_);
    TForm_CosmicBGmodel form(settings_);
    form.setDatabasePicker(&picker);
    form.setProjectEdits(&edits);
    form.setGSF_and_Range(gsf_.get(), 0, 4);
    EXPECT_EQ(countOf(*ui_, "info", TForm_CosmicBGmodel::kNoDatabase), 1);
    EXPECT_FALSE(form.ready());

    // The picker's database, chosen through "Select NSS file", gives a fit.
    picker.onShow = [](test::FakeDatabasePicker& p) { p.load([] { return test::makeCosmicModelDatabase(); }); };
    control<QPushButton>(form, "Btn_SelectNSS").click();
    ASSERT_TRUE(test::waitUntil([&] { return form.ready(); }));
    EXPECT_EQ(picker.shown, 1);

    // A database without the cosmic lines: the fit stops with the database's message.
    picker.onShow = [](test::FakeDatabasePicker& p) { p.load([] { return test::makeCosmicModelDatabase(false); }); };
    control<QPushButton>(form, "Btn_SelectNSS").click();
    ASSERT_TRUE(test::waitUntil([&] { return ui_->texts("info").size() == 2; }));
    EXPECT_NE(ui_->texts("info").back().find("Cosmics (code 99001)"), std::string::npos) << ui_->texts("info").back();
    // The fits that follow on their own fail the same way and say nothing more.
    form.pages().setCurrentIndex(0);
    form.pages().setCurrentIndex(1);
    control<QDoubleSpinBox>(form, "Edit_power").setValue(control<QDoubleSpinBox>(form, "Edit_power").value() + 0.1);
    const int fits = form.fitCount();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(form.fitCount(), fits);
    EXPECT_EQ(ui_->texts("info").size(), 2u);

    // The close box asks nothing and stores nothing.
    form.show();
    form.close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(ui_->texts("yesno").empty());
    EXPECT_EQ(gsf_->getCosmicBG(1), TEnergySpectrum{});
}

TEST_F(CosmicWindowTest, ClassicEstimatesOnAWorkerAndStoresTheFittedCarrier) {
    bindProject(test::makeCosmicProject(40));
    test::RecordedProjectEdits edits(*gsf_);
    TForm_CosmicBG form(settings_);
    form.setProjectEdits(&edits);
    form.setGSF_and_Range(gsf_.get(), 0, 40);
    control<QCheckBox>(form, "CB_CosmicInSpectrum").click();  // the "Cosmic" column
    control<QComboBox>(form, "CB_CosmicColumn").setCurrentIndex(1);
    EXPECT_FALSE(control<QComboBox>(form, "CB_CosmicColumn").isHidden());

    form.determine();
    // Until its end is delivered the run counts as busy: a second start and closing are refused.
    form.determine();
    EXPECT_EQ(countOf(*ui_, "info", "Busy calculating"), 1);
    form.show();
    form.close();
    EXPECT_TRUE(form.isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return !form.busy(); }));
    EXPECT_EQ(countOf(*ui_, "info", TForm_CosmicBG::kFinished), 1);

    TCosmicCarrierClassicSettings s;
    s.cosmicInSpectrum = false, s.cosmicColumn = 1;
    const TCosmicCarrierEstimate expected =
        CosmicCarrierClassic(s).estimate(*gsf_, 0, 40, silentProgress(), CancelToken::none());
    EXPECT_EQ(expected.windows, 31);
    EXPECT_EQ(form.cosmicSpectrum(), expected.cosmic);
    EXPECT_EQ(form.carrierSpectrum(), expected.carrier);
    EXPECT_EQ(form.forms().currentIndex(), 2);
    QTableWidget& grid = control<QTableWidget>(form, "Grid_Concs");
    EXPECT_FALSE(grid.parentWidget()->isHidden());  // the concentrations go with the "Carrier" page
    EXPECT_EQ(grid.rowCount(), gsf_->gammaTools().getNoOfSS());
    EXPECT_EQ(grid.horizontalHeaderItem(1)->text().toStdString(), "Conc " + settings_.getUnitsAsString());
    const TEnergySpectrum fittedCarrier = gsf_->gammaTools().getFittedSpectrum(gsf_->getFitresults());

    control<QPushButton>(form, "Btn_Smoothen").click();
    EXPECT_EQ(form.cosmicSpectrum(), smoothCountElements(expected.cosmic, 5));

    ui_->answers = {true};
    control<QPushButton>(form, "Btn_Close").click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(gsf_->getCosmicBG(1), smoothCountElements(expected.cosmic, 5));
    EXPECT_EQ(gsf_->getCarrierBG(), fittedCarrier);
    EXPECT_EQ(edits.calls, (std::vector<std::string>{"beginStep", "setCosmicBG", "setCarrierBG", "log"}));
    EXPECT_FALSE(projectIni().ReadBool(TForm_CosmicBG::kSection, "CB_CosmicInSpectrum.Checked", true));
    EXPECT_EQ(projectIni().ReadInteger(TForm_CosmicBG::kSection, "CB_CosmicColumn.ItemIndex", 0), 1);
}

// Declining to store leaves the project as it was: the binding's step ends without a change.
TEST_F(CosmicWindowTest, DecliningToStoreChangesNothing) {
    bindProject(test::makeCosmicProject(40));
    test::RecordedProjectEdits edits(*gsf_);
    {
        TForm_CosmicBG form(settings_);
        form.setProjectEdits(&edits);
        form.setGSF_and_Range(gsf_.get(), 0, 40);
        form.determine();
        ASSERT_TRUE(test::waitUntil([&] { return !form.busy(); }));
        ui_->answers = {false};
        form.show();
        control<QPushButton>(form, "Btn_Close").click();
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(countOf(*ui_, "yesno", TCosmicBGForm::kStoreQuestion), 1);
    }
    EXPECT_EQ(gsf_->getCosmicBG(1), TEnergySpectrum{});
    EXPECT_EQ(edits.calls, (std::vector<std::string>{"beginStep", "endStep unchanged"}));
}

}  // namespace
}  // namespace velkor
