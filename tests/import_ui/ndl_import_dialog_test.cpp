// The NDL import dialog offscreen: from the chosen files and calibration to a built project, the
// checks before a run, and a layout refused or a run cancelled leaving nothing behind.
// Test labels: threads

#include "import/ui/ndl_import_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QPushButton>
#include <filesystem>

#include "base/date_time.h"
#include "base/ui_services.h"
#include "core/project/gsf_project.h"
#include "import/ndl_v1_build.h"
#include "import/ui/import_windows.h"
#include "import/ui/ndl_layout_dialog.h"
#include "platform/path_edit.h"
#include "import/import_formats.h"
#include "import/ndl_layout.h"
#include "import/support/project_bytes.h"
#include "import_ui/support/import_dialog_fixture.h"
#include "platform/support/qt_test_support.h"
#include "forms/settings.h"
#include "tests/core/support/survey_project.h"
#include "tests/import/support/ndl_stream_generator.h"

namespace velkor {
namespace {

// Drives the import dialog with NDL files written to the test's temporary folder or read from the
// test data, then looks at what it leaves: messages, modal result, project and scratch folder. The
// build goes on after the OK click returns, so a test that starts a run waits first, on the modal
// result where the dialog closes and on isRunning where it stays open. Message boxes go to the
// scripted ui_, whose list keeps growing until a test clears it. getGSF hands the project over as
// a unique_ptr, so the test owns it afterwards.
class NdlImportDialog : public test::ImportDialogTest {
protected:
    // The string is built from the iterator pair, so zero bytes in the generated stream reach the
    // file; the path comes back for addFiles.
    std::string survey(const std::string& name, const test::NdlSurveyShape& shape) const {
        const auto b = test::generateNdlSurvey(shape);
        return tmp_.write(name, std::string(b.begin(), b.end()));
    }
    // Setting the row in code does not count as a click, so the handler is called by hand
    // afterwards. The count check makes sure that row 0 is the fixture's detector.ncf. A failed
    // ASSERT leaves this helper but not the test that called it.
    static void pickCalibration(TForm_ImportNDL2& d) {
        ASSERT_EQ(d.FileListBox1().count(), 1);
        d.FileListBox1().setCurrentRow(0);
        d.FileListBox1Click();
    }
    // For runs that end with the dialog still open: the modal result stays mrNone there and cannot
    // mark the end.
    static bool idle(const TForm_ImportNDL2& d) {
        return test::waitUntil([&] { return !d.isRunning(); });
    }
};

TEST_F(NdlImportDialog, BuildsTheProjectThroughTheLayoutDialog) {
    // The first file listed starts one day number later (43600.5) than the second (43599.5), so
    // the order of the list and the order in time can be told apart below.
    const std::string first = survey("flight7.ndl", {.spectra = 20, .seed = 2, .startTime = 43600.5});
    const std::string second = survey("flight6.ndl", {.spectra = 10, .seed = 3, .startTime = 43599.5});
    TForm_ImportNDL2 d(settings_);
    EXPECT_EQ(d.windowTitle(), "Import Norrik's NDL - version II");
    // The folder comes from the settings, where the fixture has stored it.
    EXPECT_EQ(d.Diredit_NCF().text().toStdString(), tmp_.file("ncf"));
    pickCalibration(d);
    EXPECT_FALSE(d.Memo1().toPlainText().isEmpty());
    d.addFiles({first, second});

    d.ListBox_Files().setCurrentRow(0);
    d.ListBox_FilesDblClick();
    EXPECT_EQ(d.Label_Serial().text(), "Spectrometer ID: 4711");
    EXPECT_FALSE(d.Label_Serial().isHidden());

    // The real layout dialog, confirmed as it comes.
    bool layoutShown = false;
    // Must exist before the OK click, because the run opens a modal dialog that would otherwise
    // wait for a user. layoutShown turns true when the grid has at least one row.
    test::ModalAnswerer answer([&](QWidget& w) {
        auto* layout = dynamic_cast<TForm_ndlObjectViewer*>(&w);
        ASSERT_NE(layout, nullptr);
        layoutShown = layout->grid1().rowCount() > 0;
        layout->Btn_Close().click();
    });
    d.Btn_Ok().click();
    ASSERT_TRUE(test::waitUntil([&] { return d.modalResult() != TBaseForm::mrNone; }));
    EXPECT_TRUE(layoutShown);
    EXPECT_EQ(d.modalResult(), TBaseForm::mrOk);
    std::unique_ptr<TGSF> gsf = d.getGSF();
    ASSERT_TRUE(gsf);
    // 20 spectra of the first file and 10 of the second.
    EXPECT_EQ(gsf->rows(), 30);
    EXPECT_EQ(gsf->fileName(), tmp_.file("flight7.gsf"));  // the first entry names it, not the earliest
    EXPECT_EQ(gsf->getHeaders()[0], "Spectrum No");
    // value takes the column first, then the row: (1, 0) is the time in the first row and (1, 29)
    // the time in the last of the 30.
    EXPECT_EQ(gsf->getHeaders()[1], dateToText(gsf->value(1, 0)));
    // More than the number and the time column, so data columns of the layout arrived too.
    EXPECT_GT(gsf->cols(), 2);
    EXPECT_LT(gsf->value(1, 0), gsf->value(1, 29));  // rows in time order over both files
    // TMPDIR points at this folder, so a temporary file left by the run would show up here.
    EXPECT_TRUE(scratchEmpty());
    EXPECT_EQ(ui_->busyDepth, 0);
}

TEST_F(NdlImportDialog, ChecksBeforeARun) {
    const std::string v2 = survey("a.ndl", {.spectra = 3});
    // The length is passed because the constructor for plain C strings would stop at the zero
    // byte: two leading bytes and four letters make 6. The first byte is the version that the
    // checks report, as the 7 in the last case shows.
    const std::string v1 = tmp_.write("old.ndl", std::string("\x01\x00rest", 6));
    const std::string v7 = tmp_.write("odd.ndl", std::string("\x07\x00rest", 6));
    struct Case {
        TStringList files;
        bool calibration;
        std::string message;
    };
    const Case cases[] = {
        {{}, true, "No input files given"},
        {{v2}, false, "Please select a calibration file first"},
        {{v2, v1}, true, "Error in input files. You cannot mix version 1 and version 2 NDL files"},
        {{v7}, true, "NDL files of unknown format in your dataset - version found: 7"},
    };
    for (const Case& c : cases) {
        // ui_ outlives the dialogs of the loop; without clearing, the second case would find two
        // messages where one is expected.
        ui_->messages.clear();
        TForm_ImportNDL2 d(settings_);
        d.addFiles(c.files);
        if (c.calibration) pickCalibration(d);
        // These refusals come before a run starts, so the results can be read at once without
        // waiting.
        d.Btn_OkClick();
        EXPECT_FALSE(d.isRunning());
        EXPECT_EQ(ui_->texts("info"), std::vector<std::string>{c.message});
        EXPECT_EQ(ui_->busyDepth, 0);
        EXPECT_FALSE(d.getGSF());
    }
}

TEST_F(NdlImportDialog, RefusedLayoutOrCancelLeavesNothingAndTheDialogOpen) {
    const std::string f = survey("s.ndl", {.spectra = 200});
    TForm_ImportNDL2 d(settings_);
    pickCalibration(d);
    d.addFiles({f});

    int asked = 0;
    // An empty optional stands for a refused layout. The list returned by the second chooser below
    // is also empty, but it is a choice, and the run goes on with it.
    d.setLayoutChooser([&](const NdlKindList&) {
        ++asked;
        return std::optional<TStringList>();
    });
    d.Btn_OkClick();
    ASSERT_TRUE(idle(d));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(d.modalResult(), TBaseForm::mrNone);
    EXPECT_FALSE(d.getGSF());
    EXPECT_TRUE(scratchEmpty());

    // Cancel during the run: it stops, no project, the dialog stays; a second cancel closes it.
    d.setLayoutChooser([&](const NdlKindList&) -> std::optional<TStringList> {
        ++asked;
        return TStringList{};
    });
    // The same dialog runs again without new files or a new calibration pick: the refused layout
    // has kept both.
    d.Btn_OkClick();
    EXPECT_TRUE(d.isRunning());
    d.Btn_Cancel().click();
    ASSERT_TRUE(idle(d));
    EXPECT_EQ(d.modalResult(), TBaseForm::mrNone);
    EXPECT_FALSE(d.getGSF());
    EXPECT_TRUE(scratchEmpty());
    EXPECT_EQ(ui_->busyDepth, 0);
    EXPECT_TRUE(d.Btn_Ok().isEnabled());
    d.Btn_Cancel().click();
    EXPECT_EQ(d.modalResult(), TBaseForm::mrCancel);
}

// Version-1 logger files: one run, the unreadable file named and taken off the list; files
// without a spectrum field close the dialog with nothing.
TEST_F(NdlImportDialog, BuildsTheProjectFromVersion1Files) {
    const std::string data = std::string(VELKOR_TEST_DATA_DIR) + "/sdf/";
    // The leading version byte lets this file pass the check before the run; it fails when its
    // content is read.
    const std::string broken = tmp_.write("broken.ndl", std::string("\x01\x00garbage", 9));
    TForm_ImportNDL2 d(settings_);
    pickCalibration(d);
    d.addFiles({broken, data + "logger_a.ndl", data + "logger_b.ndl"});
    d.Btn_OkClick();
    ASSERT_TRUE(test::waitUntil([&] { return d.modalResult() != TBaseForm::mrNone; }));
    EXPECT_EQ(d.modalResult(), TBaseForm::mrOk);
    // Three entries were added and the unreadable one is gone.
    EXPECT_EQ(d.ListBox_Files().count(), 2);
    const std::vector<std::string> infos = ui_->texts("info");
    // The unreadable file and the skipped spectrum are told in one message, not in two.
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_NE(infos[0].find(broken), std::string::npos);
    EXPECT_NE(infos[0].find("1 bad spectra skipped"), std::string::npos);
    std::unique_ptr<TGSF> gsf = d.getGSF();
    ASSERT_TRUE(gsf);
    EXPECT_EQ(gsf->rows(), 3);
    EXPECT_EQ(gsf->fileName(), data + "logger_a.gsf");  // the first readable entry names it
    EXPECT_EQ(gsf->getHeaders()[2], "Date: 2009-07-06");
    EXPECT_EQ(ui_->busyDepth, 0);

    ui_->messages.clear();
    // Just the two version bytes and nothing after them. The file is named in the first message,
    // and the second says that no spectra were found. Unlike a refused layout, this closes the
    // dialog, with mrCancel.
    const std::string heights = tmp_.write("heights.ndl", std::string("\x01\x00", 2));
    TForm_ImportNDL2 none(settings_);
    pickCalibration(none);
    none.addFiles({heights});
    none.Btn_OkClick();
    ASSERT_TRUE(test::waitUntil([&] { return none.modalResult() != TBaseForm::mrNone; }));
    EXPECT_EQ(none.modalResult(), TBaseForm::mrCancel);
    EXPECT_FALSE(none.getGSF());
    const std::vector<std::string> told = ui_->texts("info");
    ASSERT_EQ(told.size(), 2u);
    EXPECT_NE(told[0].find(heights), std::string::npos);
    EXPECT_EQ(told[1], kNoSpectraInNdl);
}

// The dialog runs its row's build with its choices: the same request without the dialog (the
// layout step's choice as the option) gives the same project, of version-2 and version-1 files.
TEST_F(NdlImportDialog, RunsTheFormatsBuildWithItsChoices) {
    const std::string data = std::string(VELKOR_TEST_DATA_DIR) + "/sdf/";
    const TStringList cases[] = {
        {survey("flight7.ndl", {.spectra = 20, .seed = 2, .startTime = 43600.5}),
         survey("flight6.ndl", {.spectra = 10, .seed = 3, .startTime = 43599.5})},
        {data + "logger_a.ndl", data + "logger_b.ndl"},
    };
    for (const TStringList& files : cases) {
        SCOPED_TRACE(files.front());
        TForm_ImportNDL2 d(settings_);
        pickCalibration(d);
        d.addFiles(files);
        // Stays empty if the run never asks for a layout; the request below then carries no option
        // and the comparison of the column counts is skipped.
        std::optional<TStringList> layout;
        TStringList offered;
        // Works out the headers from the kinds as the layout step would offer them, then drops the
        // first: an offer of A, B, C becomes the choice B, C. Both lists are kept outside the
        // lambda for the request below.
        d.setLayoutChooser([&](const NdlKindList& kinds) {
            NdlLayoutModel model;
            model.setObjectData(kinds);
            offered = model.getGSFheaders();
            layout = offered;
            if (!layout->empty()) layout->erase(layout->begin());  // one column fewer than offered
            return layout;
        });
        d.Btn_OkClick();
        ASSERT_TRUE(test::waitUntil([&] { return d.modalResult() != TBaseForm::mrNone; }));
        const std::unique_ptr<TGSF> gsf = d.getGSF();
        ASSERT_TRUE(gsf);

        ImportRequest request;
        request.inputFiles = files;
        // The same file that pickCalibration selects in the dialog.
        request.calibrationFile = tmp_.file("ncf/detector.ncf");
        if (layout) request.options = {"Layout=" + listToCommaText(*layout)};
        ImportWarnings warnings;
        const auto headless = importFormat("ndl2").build(request, warnings, silentProgress(), CancelToken::none());
        // The warnings have to be in the project log before the comparison, which covers the
        // project's bytes.
        warnings.logTo(*headless);
        EXPECT_EQ(test::projectBytes(*headless), test::projectBytes(*gsf));
        EXPECT_EQ(headless->fileName(), gsf->fileName());
        if (layout) {  // the option is the choice: the full offer gives the column left out
            // Two builds that both ignored the option would also match each other. Asking for the
            // full offer must give exactly one column more, which shows that the option takes
            // effect.
            request.options = {"Layout=" + listToCommaText(offered)};
            const auto full = importFormat("ndl2").build(request, warnings, silentProgress(), CancelToken::none());
            EXPECT_EQ(full->cols(), gsf->cols() + 1);
        }
    }
    EXPECT_TRUE(scratchEmpty());
}

TEST_F(NdlImportDialog, IsTheShellsDialog) {
    // The dialog is looked up by the text of its class name. The cast proves the type, since a
    // pointer that is merely not null could be another dialog.
    auto dialog = createImportDialog("TForm_ImportNDL2", settings_, nullptr);
    ASSERT_TRUE(dialog);
    EXPECT_NE(dynamic_cast<TForm_ImportNDL2*>(dialog.get()), nullptr);
}

}  // namespace
}  // namespace velkor
