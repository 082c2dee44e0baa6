// The Terratec import dialog offscreen: from the file list to a complete project, the choices it
// refuses with the dialog kept open, and the way in through the format table.
// Test labels: threads

#include "import/ui/terratec_import_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <filesystem>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "base/file_io.h"
#include "base/ui_services.h"
#include "core/project/gsf_project.h"
#include "import/ui/import_windows.h"
#include "import_ui/support/import_dialog_fixture.h"
#include "platform/support/qt_test_support.h"
#include "forms/settings.h"
#include "tests/base/support/file_dates.h"
#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

// Runs the dialog on two sample flights copied to the temporary folder, with file dates set
// against their order in the list. The tests fill the list, pick the calibration and press OK,
// then wait, since the import goes on after the click. Success hides the dialog and gives a
// project; a refused choice or file leaves the dialog, its list and its OK button ready for
// another try.
class TerratecImportDialog : public test::ImportDialogTest {
protected:
    TerratecImportDialog() {
        a_ = tmp_.write("flights/flight_a.txt", dataFile("terratec/flight_a.txt"));
        b_ = tmp_.write("flights/flight_b.txt", dataFile("terratec/flight_b.txt"));
        // flight_a is dated one day after flight_b although it is listed first, so the first row
        // of the project tells whether the files are taken by date.
        test::setFileModifiedLocal(a_, 2024, 6, 2, 10, 0);
        test::setFileModifiedLocal(b_, 2024, 6, 1, 10, 0);
    }
    static void pickCalibration(TForm_ImportTerratec& d) { pick(d.FileListBox1(), "detector.ncf"); }

    std::string a_, b_;
};

TEST_F(TerratecImportDialog, FilesToACompleteProject) {
    TForm_ImportTerratec d(settings_);
    d.show();
    EXPECT_EQ(d.windowTitle(), "Import Terratec's GRS");
    EXPECT_EQ(d.Label1().text(), "Action");
    d.addFiles({a_, b_});
    pickCalibration(d);
    EXPECT_TRUE(d.Memo1().toPlainText().contains("NCF file information"));
    click(d, "Btn_Ok");
    EXPECT_TRUE(d.isImporting());
    EXPECT_FALSE(test::control<QPushButton>(d, "Btn_Ok").isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return !d.isVisible(); }));
    EXPECT_EQ(d.modalResult(), TBaseForm::mrOk);
    const auto gsf = d.getGSF();
    ASSERT_TRUE(gsf);
    // The rows of both files together.
    EXPECT_EQ(gsf->rows(), 12);
    EXPECT_EQ(gsf->value(1, 0), 100);  // the older file's first record
    // Both warnings arrive in a single message, joined by a line break; the log entry is checked
    // separately below.
    EXPECT_EQ(ui_->texts("info"),
              (std::vector<std::string>{"flight_a.txt: 1 record with values that are not numbers (read as -1) marked "
                                        "invalid\r\n3 bad input lines skipped"}));
    EXPECT_GE(gsf->projectLog().locateEventText("3 bad input lines skipped"), 0);
    EXPECT_EQ(ui_->busyDepth, 0);
}

TEST_F(TerratecImportDialog, RefusedChoicesAndFilesKeepTheDialogAndItsList) {
    const std::string empty = tmp_.write("flights/empty.txt", "");
    TForm_ImportTerratec d(settings_);
    d.show();
    d.addFiles({empty});
    // A file is listed here but no calibration is picked. The second click below has it the other
    // way round, so each click is refused for one reason.
    click(d, "Btn_Ok");  // no calibration file
    pickCalibration(d);
    // The remove button works on selected entries, so the item has to be selected first.
    d.ListBox_Files().item(0)->setSelected(true);
    click(d, "Btn_RemoveSelected");
    EXPECT_EQ(d.ListBox_Files().count(), 0);
    click(d, "Btn_Ok");  // no input files
    EXPECT_EQ(ui_->texts("info"), (std::vector<std::string>{"Please select a detector calibration file",
                                                            "Please select the Terratec files to import"}));
    // Now both choices are made, so the import starts and fails when it reads the empty file. That
    // is reported as an error, while the incomplete choices were reported as info.
    d.addFiles({empty});
    click(d, "Btn_Ok");
    // The dialog stays visible after a failure, so the end of the import is what can be waited
    // for.
    ASSERT_TRUE(test::waitUntil([&] { return !d.isImporting(); }));
    ASSERT_EQ(ui_->texts("error").size(), 1u);
    EXPECT_EQ(ui_->texts("error")[0], empty + " is empty: it has no header line");
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.ListBox_Files().count(), 1);
    EXPECT_TRUE(test::control<QPushButton>(d, "Btn_Ok").isEnabled());
    EXPECT_EQ(d.getGSF(), nullptr);
    // With no import going on, this button closes the dialog and leaves mrCancel as the result.
    click(d, "Button2");
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.modalResult(), TBaseForm::mrCancel);
}

TEST_F(TerratecImportDialog, OpenedThroughTheFormatTable) {
    // The cast tells this dialog from any other that the lookup by name could return.
    auto made = createImportDialog("TForm_ImportTerratec", settings_, nullptr);
    EXPECT_NE(dynamic_cast<TForm_ImportTerratec*>(made.get()), nullptr);
}

}  // namespace
}  // namespace velkor
