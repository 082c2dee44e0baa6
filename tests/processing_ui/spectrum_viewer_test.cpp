// The spectrum viewer offscreen: binding a project, following a selection, what the chart and the
// result grid show, the calibration controls, storing the gain, the settings section, the
// resolution read-out and the quality check reaching the project-log window.

#include "processing/ui/spectrum_viewer.h"

#include <gtest/gtest.h>

#include <QAreaSeries>
#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScatterSeries>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QToolBox>

#include "base/ini_file.h"
#include "base/number_text.h"
#include "base/ui_services.h"
#include "platform/support/qt_test_support.h"
#include "processing_ui/support/bound_viewer.h"
#include "processing_ui/support/window_test.h"
#include "processing/ui/view_log.h"
#include "forms/settings.h"
#include "tests/core/support/recorded_project_edits.h"
#include "tests/processing/support/fitter_project.h"

namespace velkor {
namespace {

using test::control;

// Returns the first series with that name, or null when there is none. A series of that name that
// is not a line or scatter series, such as an area, also gives null, so callers check the pointer
// before they use it.
QXYSeries* seriesTitled(QChart& chart, const QString& title) {
    for (QAbstractSeries* s : chart.series())
        if (s->name() == title) return qobject_cast<QXYSeries*>(s);
    return nullptr;
}

// Each test starts with a bound project of 20 records. The edits recorder is not part of this
// fixture; a test that changes the project through the viewer makes its own.
class SpectrumViewerTest : public test::ProjectWindowTest {
protected:
    SpectrumViewerTest() { bindProject(test::makeMixtureProject(20)); }
};

TEST_F(SpectrumViewerTest, FollowsTheSelectionWithTitleCurvesAndResults) {
    TForm_SpectrumViewer viewer(settings_);
    test::bindViewer(viewer, gsf_.get());
    QTableWidget& grid = control<QTableWidget>(viewer, "Grid1");
    const TStringList headers = gsf_->gammaTools().getFitresultHeaders();
    // Row 0 carries the heading, so the result with index i stands in row i + 1. The checks on
    // headers[0] and values[0] therefore read row 1.
    ASSERT_EQ(grid.rowCount(), static_cast<int>(headers.size()) + 1);
    EXPECT_EQ(grid.item(0, 0)->text(), "Fitresult");
    EXPECT_EQ(grid.item(1, 0)->text().toStdString(), headers[0]);

    // The arguments are the first record, the number of records and a title. With an empty title
    // the viewer makes up its own from the selection.
    viewer.SetActiveSpectrum(4, 1, "");
    QChart& chart = *viewer.chart();
    EXPECT_EQ(chart.title(), "Spectrum number 4");
    const TStringList values =
        gsf_->gammaTools().getFitresultsValuesAsStrings(gsf_->getFitresults(), false, false, false);
    EXPECT_EQ(grid.item(1, 1)->text().toStdString(), values[0]);
    // Data points inside the window are black, the others green; together all 300 elements.
    QXYSeries* data = seriesTitled(chart, "Data");
    QXYSeries* outside = seriesTitled(chart, "Data (outside window)");
    ASSERT_TRUE(data && outside);
    EXPECT_EQ(data->count() + outside->count(), 300);
    const TAnalysisWindow w = gsf_->gammaTools().FAnalysisWindow;
    // The two edge elements count as outside the window. That leaves ULD - LLD - 1 points inside,
    // the first of them at element LLD + 1.
    EXPECT_EQ(data->count(), w.ULD - w.LLD - 1);
    // The x axis is in keV and one element is 10 keV wide. Point 100 of the curve is element LLD +
    // 101, which the next check compares with the stored spectrum.
    EXPECT_DOUBLE_EQ(data->at(0).x(), 10.0 * (w.LLD + 1));
    EXPECT_NEAR(data->at(100).y(), gsf_->spectrum(4).MCASpectrum()[w.LLD + 101], 1e-3);
    ASSERT_NE(seriesTitled(chart, "K"), nullptr);
    // The curve of a nuclide runs over all 300 elements and is not cut at the analysis window,
    // unlike the black data points.
    EXPECT_EQ(seriesTitled(chart, "K")->count(), 300);
    // The viewer is never shown in this test, so isVisible() would be false for every widget.
    // isVisibleTo() tells whether the label would appear along with its window.
    EXPECT_FALSE(control<QLabel>(viewer, "Label_Subtitle").isVisibleTo(&viewer));

    // Record 10 is tagged before it is selected. The subtitle then appears for 10 to 14 and goes
    // away for 12 to 14, a range that does not hold the tagged record.
    gsf_->Tag(10, 1);
    viewer.SetActiveSpectrum(10, 5, "");
    // The title gives the first record plus the count, 10 + 5 = 15. The sum covers the records 10
    // to 14, as the five live times below show.
    EXPECT_EQ(chart.title(), "Spectra summed from 10 to 15");
    EXPECT_TRUE(control<QLabel>(viewer, "Label_Subtitle").isVisibleTo(&viewer));
    EXPECT_FLOAT_EQ(viewer.getActiveSpectrum()->_liveTime,
                    gsf_->spectrum(10)._liveTime + gsf_->spectrum(11)._liveTime + gsf_->spectrum(12)._liveTime +
                        gsf_->spectrum(13)._liveTime + gsf_->spectrum(14)._liveTime);
    viewer.SetActiveSpectrum(12, 3, "From the output table");
    EXPECT_EQ(chart.title(), "From the output table");
    EXPECT_FALSE(control<QLabel>(viewer, "Label_Subtitle").isVisibleTo(&viewer));
}

TEST_F(SpectrumViewerTest, YAxisFollowsTheCombosAndTheSectionKeepsThem) {
    {
        TForm_SpectrumViewer viewer(settings_);
        test::bindViewer(viewer, gsf_.get());
        viewer.SetActiveSpectrum(0, 1, "");
        control<QComboBox>(viewer, "CB_YmaxScale").setCurrentIndex(3);      // "1,000"
        control<QComboBox>(viewer, "CB_ScalingFactor").setCurrentIndex(2);  // "10,000"
        // A second selection makes the viewer scale the axis once more, on top of the two changes
        // of the boxes.
        viewer.SetActiveSpectrum(1, 1, "");
        // Each rescaling replaces the count axis: one stays, however often it was rebuilt.
        ASSERT_EQ(viewer.chart()->axes(Qt::Vertical).size(), 1);
        auto* axis = qobject_cast<QLogValueAxis*>(viewer.chart()->axes(Qt::Vertical).front());
        ASSERT_NE(axis, nullptr);
        EXPECT_DOUBLE_EQ(axis->min(), 0.1);
        EXPECT_DOUBLE_EQ(axis->max(), 1000);
        control<QCheckBox>(viewer, "CB_IncludeBG").click();
    }
    TIniFile ini = projectIni();
    EXPECT_EQ(ini.ReadInteger("Form_SpectrumViewer", "CB_YmaxScale.ItemIndex", -9), 3);
    EXPECT_EQ(ini.ReadInteger("Form_SpectrumViewer", "CB_ScalingFactor.ItemIndex", -9), 2);
    EXPECT_TRUE(ini.ReadBool("Form_SpectrumViewer", "CB_IncludeBG.Checked", false));
    // One index out of range drops the whole section and not just itself: the background box was
    // stored as ticked and still comes back unticked below. The scaling box shows 2 because that
    // is also its default.
    ini.WriteInteger("Form_SpectrumViewer", "CB_YmaxScale.ItemIndex", 42);  // no such item: defaults
    TForm_SpectrumViewer again(settings_);
    test::bindViewer(again, gsf_.get());
    EXPECT_EQ(control<QComboBox>(again, "CB_YmaxScale").currentIndex(), 0);
    EXPECT_EQ(control<QComboBox>(again, "CB_ScalingFactor").currentIndex(), 2);
    EXPECT_FALSE(control<QCheckBox>(again, "CB_IncludeBG").isChecked());
}

// The cosmic estimators' private viewers start from the program viewer's section; neither their
// destruction nor the project pass that asks every window for its section writes their choices
// over the ones made in the program's viewer meanwhile.
TEST_F(SpectrumViewerTest, APrivateCopyReadsTheSectionAndLeavesWritingItToTheProgramsViewer) {
    TForm_SpectrumViewer viewer(settings_);
    test::bindViewer(viewer, gsf_.get());
    control<QComboBox>(viewer, "CB_YmaxScale").setCurrentIndex(4);  // "10,000"
    {
        TForm_SpectrumViewer copy(settings_);
        // The object name tells this copy from the program's viewer. It is set before the binding,
        // so the copy already bears it when it reads the section.
        copy.setObjectName("SpectrumViewer_Cosmics");
        test::bindViewer(copy, gsf_.get());
        EXPECT_EQ(control<QComboBox>(copy, "CB_YmaxScale").currentIndex(), 4);
        // The copy still holds the older choice 4 at this point. If it wrote the section, the 3
        // chosen here would be lost, and the check below would find 4.
        control<QComboBox>(viewer, "CB_YmaxScale").setCurrentIndex(3);  // "1,000", after the copy read
        control<QComboBox>(copy, "CB_ScalingFactor").setCurrentIndex(0);
        // This stands for the pass that asks each window for its section. The destruction of the
        // copy follows at the end of the scope, so both occasions to write lie before the file is
        // read.
        settings_.saveSettings([&](TIniFile& ini) { copy.saveIni(ini); }, true);
    }
    TIniFile ini = projectIni();
    EXPECT_EQ(ini.ReadInteger("Form_SpectrumViewer", "CB_YmaxScale.ItemIndex", -9), 3);
    EXPECT_EQ(ini.ReadInteger("Form_SpectrumViewer", "CB_ScalingFactor.ItemIndex", -9), 2);
    EXPECT_FALSE(ini.SectionExists("SpectrumViewer_Cosmics"));
}

// The calibration controls and the stored gain change the project through its edits.
TEST_F(SpectrumViewerTest, CalibrationControlsChangeTheProjectAndRefit) {
    TForm_SpectrumViewer viewer(settings_);
    test::RecordedProjectEdits edits(*gsf_);
    viewer.setProjectEdits(&edits);
    test::bindViewer(viewer, gsf_.get());
    // The boxes are in keV while the calibration counts in elements, hence the factor 10. The same
    // factor turns 2500 into 250 and 150 into 15 below.
    EXPECT_EQ(control<QSpinBox>(viewer, "Edit_LLD").value(), gsf_->gammaTools().FAnalysisWindow.LLD * 10);
    viewer.SetActiveSpectrum(2, 1, "");
    EXPECT_DOUBLE_EQ(control<QDoubleSpinBox>(viewer, "Edit_A1").value(), 1.0);
    QSpinBox& uld = control<QSpinBox>(viewer, "Edit_ULD");
    uld.setValue(2500);
    EXPECT_EQ(gsf_->gammaTools().FAnalysisWindow.ULD, 250);
    QSpinBox& lld = control<QSpinBox>(viewer, "Edit_LLD");
    lld.setValue(150);
    EXPECT_EQ(gsf_->gammaTools().FAnalysisWindow.LLD, 15);
    EXPECT_EQ(viewer.fitDrivers().fittedProvenance().kind, FitKind::Summed);
    EXPECT_EQ(seriesTitled(*viewer.chart(), "Data")->count(), 250 - 15 - 1);
    // Two changes of the boxes give two calls. Filling the boxes during the binding must not count
    // as a change, or the list would be longer.
    EXPECT_EQ(edits.calls, (std::vector<std::string>{"setStabilization", "setStabilization"}));

    // A new gain acts on the viewer's copy only, until it is stored.
    control<QDoubleSpinBox>(viewer, "Edit_A1").setValue(0.9);
    EXPECT_FLOAT_EQ(viewer.getActiveSpectrum()->A1, 0.9f);
    EXPECT_FLOAT_EQ(gsf_->spectrum(2).A1, 1.0f);
    // The fit results already follow the new gain while the record still has the old one: the
    // viewer refits with its own copy as soon as the box changes.
    EXPECT_FLOAT_EQ(gsf_->getFitresults().A1, 0.9f);
    // The first press is answered with No and must leave the record alone. The queue is then
    // empty, and the second press gets the default answer.
    ui_->answers.push_back(false);
    control<QPushButton>(viewer, "Btn_ApplyA1").click();
    EXPECT_FLOAT_EQ(gsf_->spectrum(2).A1, 1.0f);
    control<QPushButton>(viewer, "Btn_ApplyA1").click();  // Yes
    EXPECT_FLOAT_EQ(gsf_->spectrum(2).A1, 0.9f);
    EXPECT_EQ(edits.calls.back(), "storeA1InRecords");
    const int stab = indexOfText(gsf_->getHeaders(), "Stab");
    ASSERT_GE(stab, 0);
    // Storing the gain also updates the "Stab" column of the record's row, so the table and the
    // spectrum keep the same value. The expected number is the float 0.9f, because the value has
    // passed through a float.
    EXPECT_DOUBLE_EQ(gsf_->value(stab, 2), 0.9f);
    EXPECT_EQ(ui_->texts("yesno").back(), "Are you sure?");
    EXPECT_EQ(control<QWidget>(viewer, "Panel_Stab").property("tag").toInt(), -1);
}

TEST_F(SpectrumViewerTest, ResolutionReadOutAndQualityCheckReport) {
    TForm_SpectrumViewer viewer(settings_);
    TForm_ViewLog log(settings_);
    viewer.setViewLog(&log);
    test::bindViewer(viewer, gsf_.get());
    for (int r = 0; r < gsf_->rows(); ++r)
        for (float& v : gsf_->spectrum(r).MCASpectrum()) v *= 10.0f;
    viewer.SetActiveSpectrum(0, 20, "");
    const float res = gsf_->gammaTools().getResolutionAsPercent(1460.0f);
    ASSERT_GT(res, 0);
    // The energy is rounded to whole keV before the resolution is looked up and shown, so 1460.4
    // gives the value for 1460.
    viewer.showResolutionAt(1460.4);
    EXPECT_EQ(ui_->texts("info").back(), " At 1460keV, the peak resolution is " + floatToStrF(res, 1) + " %");
    viewer.Calculatepeakresolution1Click();
    const QString info = control<QPlainTextEdit>(log, "Memo_info").toPlainText();
    ASSERT_GE(viewer.getActiveSpectrum()->getTC(2, 299), 30000);
    EXPECT_TRUE(info.startsWith("Spectral resolution and linearity check"));
    EXPECT_TRUE(info.contains("2610 keV (232Th)"));
    EXPECT_TRUE(log.isVisible());
    viewer.SetActiveSpectrum(0, 1, "");
    // One count in each of 300 elements gives at most 300, far below 30000. The record is selected
    // again afterwards so that the viewer works with the changed counts.
    gsf_->spectrum(0).MCASpectrum().assign(300, 1.0f);
    viewer.SetActiveSpectrum(0, 1, "");
    viewer.Calculatepeakresolution1Click();
    EXPECT_EQ(ui_->texts("info").back(),
              ">>> Select more spectra. Make sure to have at least 30000 counts in your summed spectrum <<<");
}

TEST_F(SpectrumViewerTest, ExtraNuclidesGetTheirOwnLinesAndUnbindingKeepsTheSpectrum) {
    auto tools = test::makeSurveyCalibration(CoreProfile::Main, 300);
    // The extra nuclide gets a copy of the second standard spectrum. Its shape does not matter
    // here, only that a fourth component exists and gets its own line.
    TEnergySpectrum radon = tools->getSS(1);
    tools->SetNCFdata(tools->FDetectorID, tools->FCalibrationData, 300, tools->FStabPar, tools->FAnalysisWindow,
                      tools->FExpiryDate, {"K40", "U238", "Th232", "Rn222"},
                      {kNuclideK40, kNuclideU238, kNuclideTh232, kNuclideRn222}, {100, 200, 300, 50},
                      {tools->getSS(0), tools->getSS(1), tools->getSS(2), radon}, {1, 1, 1, 1}, tools->FResolution, 1,
                      1000, 89, tools->FStabInterval);
    gsf_->replaceGammatoolsObject(std::move(tools));
    // The second project is declared before the viewer. Locals are destroyed in reverse order, so
    // it is still there when the viewer bound to it goes.
    auto other = test::makeMixtureProject(2);
    TForm_SpectrumViewer viewer(settings_);
    test::bindViewer(viewer, gsf_.get());
    viewer.SetActiveSpectrum(1, 1, "");
    QXYSeries* extra = seriesTitled(*viewer.chart(), "Rn222");
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->color(), QColor(128, 0, 128));
    EXPECT_EQ(extra->count(), 300);
    // Binding to no project must not drop the spectrum on display: getActiveSpectrum() still
    // returns one afterwards.
    test::bindViewer(viewer, nullptr);
    ASSERT_NE(viewer.getActiveSpectrum(), nullptr);
    test::bindViewer(viewer, other.get());  // a three-nuclide project drops the extra line
    EXPECT_EQ(seriesTitled(*viewer.chart(), "Rn222"), nullptr);
}

}  // namespace
}  // namespace velkor
