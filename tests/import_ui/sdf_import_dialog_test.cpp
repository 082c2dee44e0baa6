// The SDF import dialog and the calibration metadata dialog offscreen: from the file choice to
// a complete project, refused choices and files that leave the dialog open, and metadata rows
// shown and stored.
// Test labels: threads

#include "import/ui/sdf_import_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include "base/file_io.h"
#include "base/ui_services.h"
#include "core/calibration/gamma_tools.h"
#include "core/project/gsf_project.h"
#include "import/import_formats.h"
#include "import/sdf_datatools.h"
#include "import/ui/calibration_info_dialog.h"
#include "import/ui/import_windows.h"
#include "import_ui/support/import_dialog_fixture.h"
#include "platform/support/qt_test_support.h"
#include "forms/settings.h"
#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

// Covers two dialogs that work on calibration files. The import tests choose an SDF file and a
// calibration, press OK and wait, because the import continues after the click; success hides the
// dialog, while a refused file leaves it open with an error. The metadata tests write a
// calibration file, open it in the other dialog, store it and read the file back. Both use the
// temporary folder of the base fixture.
class SdfImportDialog : public test::ImportDialogTest {
protected:
    // The base constructor has already made the ncf folder with detector.ncf. The second file
    // there means that a calibration must be picked by name, not by position. The survey is copied
    // because the project's name is derived from the input path and so stays inside the temporary
    // folder.
    SdfImportDialog() {
        tmp_.write("ncf/other.ncf", "not a calibration");
        sdf_ = tmp_.write("survey/line1.sdf", dataFile("sdf/survey.sdf"));
    }
    // The dialog is shown first, since isVisible is false for a widget whose window is hidden.
    void choose(TForm_ImportSDF& d, const std::string& sdf, const std::string& ncf) {
        d.show();
        d.setFileToImport(sdf);
        pick(d.fileListBox1(), ncf.c_str());
    }
    static void clickOk(TForm_ImportSDF& d) { click(d, "Btn_Ok"); }

    std::string sdf_;
};

TEST_F(SdfImportDialog, FileChoiceToACompleteProject) {
    TForm_ImportSDF d(settings_);
    EXPECT_EQ(d.windowTitle(), "Import Norrik's SDF");
    choose(d, sdf_, "detector.ncf");
    // detector.ncf and other.ncf: the list also shows a file that holds no calibration.
    EXPECT_EQ(d.fileListBox1().count(), 2);
    EXPECT_TRUE(d.memo1().toPlainText().contains("NCF file information"));
    EXPECT_TRUE(d.interpolate().isChecked());
    clickOk(d);
    // The click returns while the import is still going, and the file name field is hidden for
    // that time.
    EXPECT_TRUE(d.isImporting());
    EXPECT_FALSE(d.filenameEdit1().isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return !d.isVisible(); }));
    EXPECT_EQ(d.modalResult(), TBaseForm::mrOk);
    auto gsf = d.getGSF();
    ASSERT_TRUE(gsf);
    EXPECT_EQ(gsf->rows(), 5);
    // Column 0, second row; the filling depends on the interpolate box, which is ticked from the
    // start.
    EXPECT_DOUBLE_EQ(gsf->value(0, 1), 6.0);  // the gap in the heights filled
    EXPECT_EQ(gsf->fileName(), tmp_.file("survey/line1.gsf"));
    ASSERT_EQ(ui_->texts("info").size(), 1u);
    EXPECT_EQ(ui_->texts("info")[0], sdf_ + ": Found 1 rows containing corrupt data");
    // The warning is shown to the user and also kept in the project's log, where it stays with the
    // data.
    EXPECT_GE(gsf->projectLog().locateEventText("Found 1 rows containing corrupt data"), 0);
    EXPECT_EQ(ui_->busyDepth, 0);
}

TEST_F(SdfImportDialog, IncompleteChoicesAndRefusedFilesKeepTheDialogOpen) {
    // A well-formed header whose single field is a time, so the file can be read and is refused
    // for its missing spectrum alone.
    TSDF_Stream noSpectrum;
    TSDF_DDList list;
    list.CreateItem("Norrik", "Time", "", 1, 18, 1, 0);
    noSpectrum.SetDDList(list);
    ByteWriter w;
    noSpectrum.WriteHeader(w);
    const std::string plain = tmp_.write("plain.sdf", std::string(w.data().begin(), w.data().end()));

    TForm_ImportSDF d(settings_);
    choose(d, tmp_.file("missing.sdf"), "detector.ncf");
    clickOk(d);
    // Leaves the current item as it is and takes away the selection; the message that follows
    // shows that the selection is what counts.
    d.fileListBox1().clearSelection();
    d.setFileToImport(sdf_);
    clickOk(d);
    // The first click had a calibration but no such file, the second a file but no calibration.
    // Each gives its own message, in this order.
    EXPECT_EQ(ui_->texts("info"), (std::vector<std::string>{tmp_.file("missing.sdf") + " does not exist",
                                                            "Please select a detector calibration file"}));
    choose(d, plain, "detector.ncf");
    clickOk(d);
    // A refused file does not close the dialog, so the wait is on the import and not on the
    // visibility.
    ASSERT_TRUE(test::waitUntil([&] { return !d.isImporting(); }));
    ASSERT_EQ(ui_->texts("error").size(), 1u);
    EXPECT_EQ(ui_->texts("error")[0], "No spectrum with 512 channels found in SDF file " + plain);
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.filenameEdit1().isVisible());
    EXPECT_EQ(d.getGSF(), nullptr);
}

TEST_F(SdfImportDialog, ReachedThroughTheFormatTable) {
    auto made = createImportDialog("TForm_ImportSDF", settings_, nullptr);
    EXPECT_NE(dynamic_cast<TForm_ImportSDF*>(made.get()), nullptr);
}

// Adds a round trip through a calibration file: one helper writes the metadata lines, another
// reads them back without the dialog.
class CalibrationInfo : public SdfImportDialog {
protected:
    // Starts from the complete survey calibration and replaces its metadata and detector ID. The
    // file name is fixed, so a second call overwrites the file of the first.
    std::string calibrationWith(const TStringList& lines) {
        auto tools = test::makeSurveyCalibration();
        tools->setCalibrationData(lines);
        tools->FDetectorID = "NaI-7";
        const std::string file = tmp_.file("info.ncf");
        tools->SaveAs(file);
        return file;
    }
    // Loads into a new TGammaTools, so the result is what the file holds and not what the dialog
    // remembers.
    static TStringList storedLines(const std::string& file) {
        TGammaTools back;
        back.LoadFromFile(file);
        return back.FCalibrationData;
    }
    static QString cell(TForm_CalibrationInfo& d, int row, int col) {
        return d.valueListEditor1().item(row, col)->text();
    }
};

TEST_F(CalibrationInfo, RealLinesAreShownAndStored) {
    struct Case {
        TStringList lines;
        TStringList shown;
        bool labelShown;
    };
    // The names without values that the dialog offers when a calibration has no metadata lines.
    const TStringList design = {
        "TOOL TYPE=", "APPLICATION TYPE=", "CALIBRATED FOR=", "CALIBRATED BY=", "CALIBRATION DATE="};
    // Two lines are shown as they are with the label hidden; a single line is shown and also
    // brings up the label; no lines give the five design rows.
    const Case cases[] = {
        {{"TOOL TYPE=NaI", "CALIBRATED BY=lab"}, {"TOOL TYPE=NaI", "CALIBRATED BY=lab"}, false},
        {{"TOOL TYPE=NaI"}, {"TOOL TYPE=NaI"}, true},  // a single line is kept, not replaced
        {{}, design, false},
    };
    for (const Case& c : cases) {
        const std::string file = calibrationWith(c.lines);
        TForm_CalibrationInfo d(settings_);
        d.setNCF(file);
        d.show();
        EXPECT_EQ(d.windowTitle(), "NCF info for: [NaI-7]");
        EXPECT_EQ(d.rows(), c.shown);
        EXPECT_EQ(d.label1().isVisible(), c.labelShown);
        // The label's text is made from the file's lines, not from the rows shown, and is set even
        // while the label is hidden. As comma text, a line with a space comes in quotes.
        EXPECT_EQ(d.label1().text(),
                  c.labelShown ? "\"TOOL TYPE=NaI\"" : QString::fromStdString(listToCommaText(c.lines)));
        // Storing without an edit writes the rows as shown, so a calibration that had no lines
        // gains the five design rows.
        d.findChild<QPushButton*>("Btn_Store")->click();
        EXPECT_EQ(storedLines(file), c.shown);
    }
}

TEST_F(CalibrationInfo, EditedRowsAreStoredInTheirOrder) {
    const std::string file = calibrationWith({"TOOL TYPE=NaI", "CALIBRATED BY=lab"});
    TForm_CalibrationInfo d(settings_);
    d.setNCF(file);
    d.valueListEditor1().item(1, 1)->setText("field team");
    // The table has rows 0 and 1, so the new row is 2; column 0 takes the name and column 1 the
    // value. The table owns the items set into it.
    d.findChild<QPushButton*>("Btn_AddRow")->click();
    d.valueListEditor1().setItem(2, 0, new QTableWidgetItem("CALIBRATION DATE"));
    d.valueListEditor1().setItem(2, 1, new QTableWidgetItem("2024-05-01"));
    // Deleting acts on the current row, so it is set first. Row 0, the tool type, goes and the two
    // others move up, which is the order found in the file.
    d.valueListEditor1().setCurrentCell(0, 0);
    d.findChild<QPushButton*>("Btn_DeleteRow")->click();
    d.findChild<QPushButton*>("Btn_Store")->click();
    EXPECT_EQ(storedLines(file), (TStringList{"CALIBRATED BY=field team", "CALIBRATION DATE=2024-05-01"}));
    EXPECT_EQ(cell(d, 0, 0), "CALIBRATED BY");
}

}  // namespace
}  // namespace velkor
