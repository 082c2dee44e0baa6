// The calibration-file creator offscreen: a workbook chosen from the folder, a sheet read into the
// grids, the fit drawn and redrawn, the chart's resolution title, and the save and export.

#include <gtest/gtest.h>

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <QScatterSeries>
#include <QTableWidget>
#include <filesystem>

#include "base/ui_services.h"
#include "core/calibration/ncf_version1.h"
#include "platform/support/qt_test_support.h"
#include "processing_ui/support/window_test.h"
#include "platform/velkor_application.h"
#include "processing/ui/create_ncf.h"
#include "forms/settings.h"
#include "tests/processing/support/workbook_fixture.h"

namespace velkor {
namespace {

using test::control;

// Drives the creator window through its named controls, using a generated workbook and a synthetic
// spectrum of 512 channels. The helper openSheet writes the workbook, opens it from the file list
// and reads one of its two sheets; sheet 0 loads three nuclides, while sheet 1 is refused. Tests
// that look at the fit hand over the spectrum with setCalSpectrum before the sheet is read. File
// dialogs take their answers from the queue in ui_, so a path has to be pushed before the click
// that asks for it.
class CreatorWindow : public test::ProgramWindowTest {
protected:
    CreatorWindow() {
        std::filesystem::create_directories(tmp_.file("books"));
        // Gives the folder an entry that the list has to leave out; openSheet relies on exactly
        // one listed file.
        tmp_.write("books/notes.txt", "not a workbook");
        spectrum_ = TGammaSpectrum::CreateSized(512);
        // A ramp that repeats every 19 channels and runs from 40 to 58, so no channel is empty:
        // channel 20 holds 41.
        for (int i = 0; i < 512; ++i) spectrum_._histogram[i] = 40.0f + (i % 19);
        spectrum_._liveTime = 60;
    }
    // The creator with the histogram workbook's first sheet read.
    void openSheet(TForm_CreateNCf& form, int sheet = 0) {
        // A failed ASSERT returns from this helper only, not from the calling test, which then
        // runs on without a sheet.
        ASSERT_TRUE(test::writeWorkbookFixture("histograms", tmp_.file("books/histograms.xlsx")))
            << "needs python3-openpyxl";
        form.setWorkbookFolder(tmp_.file("books"));
        ASSERT_EQ(control<QListWidget>(form, "Filelist_XLS").count(), 1) << "only *.xls* files are listed";
        form.Filelist_XLSDblClick(0);
        auto& sheets = control<QListWidget>(form, "Listbox_Histograms");
        ASSERT_EQ(sheets.count(), 2);
        // The click handler takes no row, so the wanted sheet has to be current before it is
        // called.
        sheets.setCurrentRow(sheet);
        form.Listbox_HistogramsClick();
    }

    // Forms get this object's address. They are locals of the test bodies, so they are gone before
    // the fixture destroys it.
    TGammaSpectrum spectrum_;
};

TEST_F(CreatorWindow, SheetFillsTheGridsAndTheFitIsDrawn) {
    TForm_CreateNCf form(settings_);
    form.setCalSpectrum(&spectrum_);
    openSheet(form);
    const auto& grid = control<QTableWidget>(form, "grid_nuclideInfo");
    ASSERT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.item(2, 0)->text(), "Th232");
    EXPECT_EQ(grid.item(2, 1)->text(), "90232");
    for (int r = 0; r < 3; ++r) EXPECT_EQ(grid.item(r, 3)->checkState(), Qt::Checked);
    EXPECT_EQ(control<QTableWidget>(form, "Grid_Scaling").item(1, 1)->text(), "1");

    ASSERT_TRUE(form.fitHint().empty()) << form.fitHint();
    // Read from the fixture's own spectrum, not from a copy held by the form.
    EXPECT_FLOAT_EQ(spectrum_.A1, 0.7f);
    const auto& results = control<QTableWidget>(form, "Grid1");
    EXPECT_EQ(results.item(0, 0)->text(), "Fitresult");
    EXPECT_EQ(results.item(0, 1)->text(), "Activity");
    const QChart& chart = *control<QChartView>(form, "Chart1").chart();
    const auto series = chart.series();
    // Must stop the test on failure: the indexing and the unchecked cast below depend on the
    // number and order of the series. Nuclide n sits at index 3 + n, so Th232, the third, is
    // series[5].
    ASSERT_EQ(series.size(), 7);
    EXPECT_EQ(static_cast<QScatterSeries*>(series[2])->count(), 300);
    EXPECT_EQ(series[5]->name(), "Th232");
    EXPECT_TRUE(series[5]->isVisible());
    EXPECT_FALSE(series[6]->isVisible()) << "three nuclides: the fourth series stays hidden";
    // The box is found by the start of its title, because the figure after it depends on the fit.
    bool captioned = false;
    for (const QGroupBox* g : form.findChildren<QGroupBox*>()) captioned |= g->title().startsWith("Res @662keV: ");
    EXPECT_TRUE(captioned);
}

TEST_F(CreatorWindow, UntickingANuclideRebuildsWithoutIt) {
    TForm_CreateNCf form(settings_);
    form.setCalSpectrum(&spectrum_);
    openSheet(form);
    auto& grid = control<QTableWidget>(form, "grid_nuclideInfo");
    // Changing the check state is enough to rebuild the tools; no button is clicked.
    grid.item(1, 3)->setCheckState(Qt::Unchecked);
    ASSERT_EQ(form.creator().tools()->getNoOfSS(), 2);
    EXPECT_EQ(form.creator().tools()->FNuclideNames, (TStringList{"K40", "Th232"}));
    // Scaling rows follow the nuclide grid, while the tools count only ticked nuclides. With row 1
    // unticked, row 2 (Th232) becomes index 1 in the tools.
    control<QTableWidget>(form, "Grid_Scaling").item(2, 1)->setText("2.5");
    EXPECT_FLOAT_EQ(form.creator().tools()->getScalingFactor(1), 2.5f);
}

TEST_F(CreatorWindow, ChartClickShowsTheResolutionThere) {
    TForm_CreateNCf form(settings_);
    control<QDoubleSpinBox>(form, "Edit_c1").setValue(0.06);
    // Neither a spectrum nor a sheet is loaded, so the title needs only the form's own controls.
    // It names 660 keV for a click at 661.2, not the exact position.
    form.Chart1ClickSeries(661.2);
    EXPECT_EQ(form.chartTitle(), " At 660keV, the peak resolution is 11.3 %");
}

TEST_F(CreatorWindow, BadSheetIsReportedAndTheGridsStay) {
    TForm_CreateNCf form(settings_);
    openSheet(form);
    auto& sheets = control<QListWidget>(form, "Listbox_Histograms");
    sheets.setCurrentRow(1);
    // The handler's exception ends in runGuarded, which returns false and leaves one error text.
    EXPECT_FALSE(runGuarded([&] { form.Listbox_HistogramsClick(); }));
    ASSERT_EQ(ui_->texts("error").size(), 1u);
    EXPECT_NE(ui_->texts("error")[0].find("A50"), std::string::npos);
    EXPECT_EQ(control<QTableWidget>(form, "grid_nuclideInfo").rowCount(), 3);
    // The creator keeps the first sheet's spectra as well, so the grids still match the data
    // behind them.
    EXPECT_EQ(form.creator().noOfSpectra(), 3);
}

TEST_F(CreatorWindow, SaveAndExportWriteOnlyWhenReady) {
    TForm_CreateNCf form(settings_);
    // No sheet has been read yet, so the export stops before it asks for a file name.
    control<QPushButton>(form, "Btn_Export").click();
    EXPECT_EQ(ui_->texts("info"), (std::vector<std::string>{"Nothing to save"}));
    form.setCalSpectrum(&spectrum_);
    openSheet(form);
    control<QPushButton>(form, "Btn_Save").click();
    EXPECT_EQ(ui_->texts("info").back(), "Fill in detector ID first");

    control<QLineEdit>(form, "Edit_ID").setText("RS-701");
    const std::string file = tmp_.file("out/RS-701.ncf");
    std::filesystem::create_directories(tmp_.file("out"));
    ui_->files.push_back(file);
    control<QPushButton>(form, "Btn_Save").click();
    EXPECT_EQ(ui_->texts("info").back(), "Done saving NCF and report file.\r\nData stored in: " + tmp_.file("out/"));
    // The report lies beside the chosen file, with the same base name and the extension asc.
    EXPECT_TRUE(std::filesystem::exists(tmp_.file("out/RS-701.asc")));
    const auto back = TGammaTools::CreateFromFile(file);
    EXPECT_EQ(back->FDetectorID, "RS-701");
    EXPECT_EQ(back->getNoOfSS(), 3);
    EXPECT_EQ(back->FDetectorType, 1);
    EXPECT_EQ(back->FCalibrationData.size(), 8u);

    const std::string v1 = tmp_.file("out/v1.ncf");
    ui_->files.push_back(v1);
    control<QPushButton>(form, "Btn_Export").click();
    EXPECT_EQ(ui_->texts("info").back(), "Done exporting data to Version 1 NCF.\r\nStored in: " + v1);
    TNCF ncf;
    ncf.ReadFromFile(v1);
    EXPECT_EQ(ncf.NoSS(), 3);
    EXPECT_FLOAT_EQ(ncf.TheSS[0]->mTC, form.creator().histograms()[0].counts);
}

}  // namespace
}  // namespace velkor
