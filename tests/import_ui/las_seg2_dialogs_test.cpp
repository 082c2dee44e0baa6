// The LAS and SEG-2 import dialogs offscreen: their controls, the checks that keep them open,
// the SEG-2 strings shown in one box, a refused SEG-2 file, and neither handing out a project.
// Test labels: threads

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "base/file_io.h"
#include "base/ui_services.h"
#include "import/ui/import_windows.h"
#include "import/ui/las_import_dialog.h"
#include "import/ui/seg2_import_dialog.h"
#include "import_ui/support/import_dialog_fixture.h"
#include "platform/support/qt_test_support.h"
#include "forms/settings.h"
#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

// These tests take the two single-file dialogs from choosing a file to closing, with the choice
// and the press of Btn_Ok shared as helpers. The LAS dialog closes within the press itself, while
// the SEG-2 dialog reads its file in the background and needs the event loop to run before it
// closes or reports an error. Refusals, errors and the strings read are taken from the messages
// recorded in ui_. Where a background read should end, a test closes the dialog itself on a
// timeout before it asserts.
class LasSeg2Dialogs : public test::ImportDialogTest {
protected:
    // This file has the calibration extension but no calibration inside, and lies beside
    // detector.ncf, which the tests pick by name.
    LasSeg2Dialogs() { tmp_.write("ncf/other.ncf", "not a calibration"); }
    // The dialog is shown first because the tests later judge by its visibility. Passing false
    // leaves the calibration unselected, so that its check can be reached.
    static void choose(TSingleFileImportForm& d, const std::string& file, bool withCalibration = true) {
        d.show();
        d.setFileToImport(file);
        if (withCalibration) pick(d.fileListBox1(), "detector.ncf");
    }
    static void clickOk(QWidget& d) { click(d, "Btn_Ok"); }
};

TEST_F(LasSeg2Dialogs, LasChecksTheChoiceAndClosesWithoutAProject) {
    TForm_ImportLAS d(settings_);
    EXPECT_EQ(d.windowTitle(), "VELKOR - import LAS");
    EXPECT_EQ(d.label1().text(), "NOT IMPLEMENTED YET");
    EXPECT_EQ(d.filenameEdit1().text(), "C:\\");
    EXPECT_EQ(test::control<QLabel>(d, "Label3").text(), "Geometry of the measurement");
    ASSERT_EQ(d.comboBox1().count(), 5);
    EXPECT_EQ(d.comboBox1().currentText(), "Borehole");
    EXPECT_EQ(d.comboBox1().itemText(3), "Carborne / Handheld");
    EXPECT_TRUE(d.interpolate().isChecked());

    const std::string las = tmp_.write("well/hole 1.las", "~Version\r\n");
    // The missing path is queued as the answer to SpeedButton1. The dialog accepts it into the
    // edit, and its existence is checked only on Btn_Ok.
    ui_->files.push_back(tmp_.file("missing.las"));
    choose(d, "", false);
    test::control<QToolButton>(d, "SpeedButton1").click();
    EXPECT_EQ(d.filenameEdit1().text().toStdString(), tmp_.file("missing.las"));
    // Neither a valid file nor a calibration is chosen here, and the message names the file, so
    // that check comes first. With an existing file the second press gets as far as the
    // calibration.
    clickOk(d);
    d.setFileToImport(las);
    clickOk(d);
    EXPECT_EQ(ui_->texts("info"), (std::vector<std::string>{tmp_.file("missing.las") + " does not exist",
                                                            "Please select a detector calibration file"}));
    EXPECT_TRUE(d.isVisible());

    choose(d, las);
    EXPECT_TRUE(d.memo1().toPlainText().contains("NCF file information"));
    std::string input, calibration;
    d.getSelectedFiles(input, calibration);
    EXPECT_EQ(input, las);
    EXPECT_EQ(calibration, tmp_.file("ncf/detector.ncf"));
    // No wait is needed here: the dialog has closed with mrOk by the time the click returns,
    // though there is no project to hand out.
    clickOk(d);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.modalResult(), TBaseForm::mrOk);
    EXPECT_EQ(d.label1().text().toStdString(), "Importing " + las);
    EXPECT_EQ(d.getGSF(), nullptr);
}

TEST_F(LasSeg2Dialogs, Seg2ShowsAllStringsInOneBoxAndHandsOutNoProject) {
    TForm_ImportSG2 d(settings_);
    EXPECT_EQ(d.windowTitle(), "VELKOR - import Seg-2 files");
    EXPECT_EQ(d.label1().text(), "SG2 import");
    const std::string file = tmp_.write("shots/line 7.sg2", dataFile("seg2/three_traces.sg2"));
    choose(d, file);
    clickOk(d);
    const bool closed = test::waitUntil([&] { return !d.isVisible(); });
    // A failed ASSERT leaves the test at once, so a dialog that is still open is ended first.
    if (!closed) d.done(TBaseForm::mrCancel);
    ASSERT_TRUE(closed);
    EXPECT_EQ(d.modalResult(), TBaseForm::mrOk);
    ASSERT_EQ(ui_->texts("info").size(), 1u);
    const std::string shown = ui_->texts("info")[0];
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // text begins with this prefix. A blank line separates the strings.
    EXPECT_EQ(shown.rfind(file + "\n\nFile strings:\nACQUISITION_DATE 16/DEC/2026\n\nNOTE line 7\n\n", 0), 0u);
    for (const char* section :
         {"Trace 1 strings:\nCHANNEL_NUMBER 1\nDELAY 0.0", "Trace 2 strings:", "Trace 3 strings:"})
        EXPECT_NE(shown.find(section), std::string::npos) << section;
    EXPECT_TRUE(ui_->texts("error").empty());
    EXPECT_EQ(d.getGSF(), nullptr);
    EXPECT_EQ(ui_->busyDepth, 0);
}

TEST_F(LasSeg2Dialogs, ARefusedSeg2FileKeepsTheDialogOpen) {
    TForm_ImportSG2 d(settings_);
    choose(d, tmp_.file("none.sg2"));
    clickOk(d);
    EXPECT_EQ(ui_->texts("info"), std::vector<std::string>{tmp_.file("none.sg2") + " does not exist"});
    const std::string bad = tmp_.write("bad.sg2", dataFile("seg2/bad_traces.sg2"));
    d.setFileToImport(bad);
    clickOk(d);
    // A refused file leaves the dialog visible, so the end of the read is taken from isImporting
    // instead of from visibility.
    const bool finished = test::waitUntil([&] { return !d.isImporting(); });
    if (!finished) d.done(TBaseForm::mrCancel);
    ASSERT_TRUE(finished);
    ASSERT_EQ(ui_->texts("error").size(), 1u);
    EXPECT_EQ(ui_->texts("error")[0].rfind("Cannot read SEG-2 file \"" + bad + "\": 4 of its 5 traces", 0), 0u);
    // After the error the file edit and the label are back as they were before the read, so
    // another file can be tried.
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.filenameEdit1().isVisible());
    EXPECT_EQ(d.label1().text(), "SG2 import");
    EXPECT_EQ(d.getGSF(), nullptr);
    test::control<QPushButton>(d, "Button2").click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.modalResult(), TBaseForm::mrCancel);
}

TEST_F(LasSeg2Dialogs, CancelDuringTheReadClosesWithoutShowingTheStrings) {
    TForm_ImportSG2 d(settings_);
    choose(d, tmp_.write("a.sg2", dataFile("seg2/three_traces.sg2")));
    clickOk(d);
    ASSERT_TRUE(d.isImporting());  // its end reaches the dialog only through the event loop
    // The press comes while the read is pending. The file itself is readable, so the empty message
    // list below shows that cancelling held back its strings.
    test::control<QPushButton>(d, "Button2").click();
    const bool finished = test::waitUntil([&] { return !d.isImporting(); });
    // The qualified call goes straight to the base class and skips any override of done in the
    // dialog, since the ordinary cancel has already failed to end the read.
    if (!finished) d.TBaseForm::done(TBaseForm::mrCancel);
    ASSERT_TRUE(finished);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.modalResult(), TBaseForm::mrCancel);
    EXPECT_TRUE(ui_->texts("info").empty());
    EXPECT_EQ(ui_->busyDepth, 0);
}

TEST_F(LasSeg2Dialogs, TheLasDialogIsMadeFromTheFormatTable) {
    // The created dialog is a temporary that lives to the end of the full expression, so the raw
    // pointer is still valid when it is cast and compared.
    EXPECT_NE(dynamic_cast<TForm_ImportLAS*>(createImportDialog("TForm_ImportLAS", settings_, nullptr).get()), nullptr);
}

}  // namespace
}  // namespace velkor
