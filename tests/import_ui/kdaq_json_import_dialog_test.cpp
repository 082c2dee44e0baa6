// The kDAQ JSON import dialog offscreen: a generated survey folder to a project through the
// layout dialog, the calibration and detector checks before a run, and a stopped run.
// Test labels: threads

#include "import/ui/kdaq_json_import_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <filesystem>

#include "base/date_time.h"
#include "base/ui_services.h"
#include "core/project/gsf_project.h"
#include "import/ui/import_windows.h"
#include "import/ui/ndl_layout_dialog.h"
#include "parser/support/kdaq_generator.h"
#include "parser/support/survey_folder.h"
#include "import/import_formats.h"
#include "import/ndl_layout.h"
#include "import/support/project_bytes.h"
#include "import_ui/support/import_dialog_fixture.h"
#include "platform/support/qt_test_support.h"
#include "forms/settings.h"
#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

// These tests take kDAQ JSON files through the import dialog, from adding them to the list to the
// finished project. A run first settles the detector and the calibration, either from the listed
// files or by asking for an NCF file, then gets a column layout from the modal layout dialog or
// from a chooser set by the test. It goes on after the starting call returns, so tests wait for
// the modal result or for the run to stop before reading anything. File answers are queued in
// ui_->files beforehand, and messages gather in ui_ across all dialogs of a test. The last
// comparisons rebuild the same project without a dialog.
class KdaqJsonImportDialog : public test::ImportDialogTest {
protected:
    std::vector<std::string> surveyFolder(int files, int seconds) const {
        std::filesystem::create_directories(tmp_.file("survey"));
        return test::writeSurveyFolder(tmp_.file("survey"), files, seconds);
    }
    // A survey file without a calibration record.
    std::string bareFile(const std::string& name, int seconds) const {
        test::KdaqFileBuilder b(0);
        // Each second gets a position and, 100 ms later, one spectrum. The import makes a row per
        // spectrum, so 3 seconds give 3 rows.
        for (int s = 0; s < seconds; ++s) {
            b.gps("GPS_0001", test::kSurveyStartMs + 1000 * s);
            b.spectrum("NaI_1234", test::kSurveyStartMs + 1000 * s + 100, 512);
        }
        const std::string path = tmp_.file(name);
        b.write(path);
        return path;
    }
};

TEST_F(KdaqJsonImportDialog, BuildsTheProjectFromTheFilesThroughTheLayoutDialog) {
    // Two files of 5 seconds each account for the 10 rows expected at the end.
    const auto files = surveyFolder(2, 5);
    TForm_ImportJSON d(settings_);
    EXPECT_EQ(d.windowTitle(), "Import kDAQ JSON files");
    EXPECT_EQ(d.ncfinfo().toPlainText(), "Click a file to see the associated calibration information");
    EXPECT_TRUE(d.CB_StabSpectrum().isHidden());
    EXPECT_FALSE(d.CB_StabSpectrum().isChecked());
    EXPECT_TRUE(d.CB_SkipPaused().isChecked());
    EXPECT_EQ(d.Btn_CancelClose().text(), "Cancel");
    d.addFiles(files);

    ASSERT_EQ(d.grid1().rowCount(), 2);
    EXPECT_EQ(d.grid1().horizontalHeaderItem(2)->text(), "DetectorID");
    EXPECT_EQ(d.grid1().item(1, 0)->text(), "2");
    EXPECT_EQ(d.grid1().item(1, 1)->text(), "survey_1.json");
    EXPECT_FALSE(d.grid1().item(1, 2)->text().isEmpty());
    // A click on row 0 shows the calibration text stored for that file. The text box returns plain
    // line feeds, so the stored CR LF pairs are converted before comparing.
    d.grid1ClickCell(0);
    EXPECT_EQ(d.ncfinfo().toPlainText(),
              QString::fromStdString(d.gridArray()[0].calibrationInfo).replace("\r\n", "\n"));

    bool layoutShown = false;
    // The layout dialog is modal and blocks in its own event loop, so the answerer must be in
    // place before the import starts. Closing an unexpected window as well keeps the test from
    // hanging on it.
    test::ModalAnswerer answer([&](QWidget& w) {
        auto* layout = dynamic_cast<TForm_ndlObjectViewer*>(&w);
        EXPECT_NE(layout, nullptr);
        if (layout) {
            layoutShown = layout->grid1().rowCount() > 0;
            layout->Btn_Close().click();
        } else {
            w.close();
        }
    });
    d.Btn_Import().click();
    EXPECT_FALSE(d.Btn_Import().isEnabled());
    EXPECT_EQ(d.Btn_CancelClose().text(), "Stop");
    // This dialog is not shown, so visibility cannot signal the end; the modal result leaving
    // mrNone does.
    ASSERT_TRUE(test::waitUntil([&] { return d.modalResult() != TBaseForm::mrNone; }));
    EXPECT_TRUE(layoutShown);
    EXPECT_EQ(d.modalResult(), TBaseForm::mrOk);
    std::unique_ptr<TGSF> gsf = d.getGSF();
    ASSERT_TRUE(gsf);
    EXPECT_EQ(gsf->rows(), 10);
    // The project takes its name and folder from the first file in the list.
    EXPECT_EQ(gsf->fileName(), tmp_.file("survey/survey_0.gsf"));
    EXPECT_EQ(gsf->getHeaders()[2], "UnixDateTime (ms)");
    // Column 2 of row 0 holds the time in milliseconds, 100 ms after the survey start.
    EXPECT_EQ(gsf->value(2, 0), static_cast<double>(test::kSurveyStartMs + 100));
    EXPECT_TRUE(scratchEmpty());
    EXPECT_EQ(ui_->busyDepth, 0);
    EXPECT_TRUE(ui_->messages.empty());
}

TEST_F(KdaqJsonImportDialog, ChecksTheCalibrationAndDetectorsBeforeARun) {
    const auto surveyed = surveyFolder(1, 2);
    const std::string bare = bareFile("bare.json", 3);

    // Different detectors: refused with the message, nothing converted.
    {
        TForm_ImportJSON d(settings_);
        // The bare file has no calibration record, so its detector cell stays empty. That counts
        // as different from the surveyed file's detector, and the run is refused before any work
        // starts.
        d.addFiles({surveyed.front(), bare});
        EXPECT_EQ(d.grid1().item(1, 2)->text(), "");
        d.loadJsons();
        EXPECT_FALSE(d.isWorking());
        EXPECT_EQ(ui_->texts("info"), std::vector<std::string>{kDifferentDetectorIDs});
        EXPECT_TRUE(d.Btn_Import().isEnabled());
        EXPECT_EQ(d.modalResult(), TBaseForm::mrNone);

        // The calibration comes from the files still in the list.
        d.grid1().setCurrentCell(0, 0);
        d.Btn_RemoveClick();
        ASSERT_EQ(d.grid1().rowCount(), 1);
        EXPECT_EQ(d.grid1().item(0, 1)->text(), "bare.json");
        EXPECT_EQ(d.grid1().item(0, 0)->text(), "1");
        ui_->files.push_back(std::nullopt);  // the NCF dialog cancelled: the run ends quietly
        d.loadJsons();
        EXPECT_FALSE(d.isWorking());
        // The emptied queue proves that the calibration was asked for. The one message is still
        // the earlier refusal, so cancelling added none.
        EXPECT_TRUE(ui_->files.empty());
        EXPECT_EQ(ui_->messages.size(), 1u);
    }

    // No calibration in the files: the picked NCF file.
    TForm_ImportJSON d(settings_);
    // The chooser replaces the modal layout dialog, so no answerer is needed. An empty list still
    // counts as an answer and the import completes.
    d.setLayoutChooser([](const NdlKindList&) -> std::optional<TStringList> { return TStringList{}; });
    d.addFiles({bare});
    ui_->files.push_back(bare);  // no calibration file: its load error is shown and the dialog stays idle
    d.loadJsons();
    EXPECT_FALSE(d.isWorking());
    EXPECT_EQ(ui_->texts("error").size(), 1u);
    // The second attempt uses the same dialog without adding the file again, so a calibration that
    // fails to load must leave the list and the controls usable.
    ui_->files.push_back(tmp_.file("ncf/detector.ncf"));
    d.loadJsons();
    ASSERT_TRUE(test::waitUntil([&] { return d.modalResult() != TBaseForm::mrNone; }));
    EXPECT_EQ(d.modalResult(), TBaseForm::mrOk);
    auto gsf = d.getGSF();
    ASSERT_TRUE(gsf);
    EXPECT_EQ(gsf->rows(), 3);
    // The search returns a position, and zero or more means found. The log has to name the
    // calibration file that was picked.
    EXPECT_GE(gsf->projectLog().locateEventText("Created GSF from JSON files. Calibration data from " +
                                                tmp_.file("ncf/detector.ncf")),
              0);
    EXPECT_EQ(ui_->busyDepth, 0);
}

TEST_F(KdaqJsonImportDialog, StopEndsTheRunAndASecondPressClosesWithoutAProject) {
    const auto files = surveyFolder(1, 40);
    TForm_ImportJSON d(settings_);
    d.addFiles(files);
    int asked = 0;
    d.setLayoutChooser([&](const NdlKindList&) -> std::optional<TStringList> {
        ++asked;
        return TStringList{};
    });
    d.loadJsons();
    ASSERT_TRUE(d.isWorking());
    // The first press works as Stop: message, progress and the import button are reset at once,
    // before the background run has ended.
    d.Btn_CancelClose().click();
    EXPECT_EQ(ui_->texts("info"), std::vector<std::string>{"JSON import cancelled - press cancel again to close form"});
    EXPECT_EQ(d.Progress1().value(), 0);
    EXPECT_TRUE(d.Btn_Import().isEnabled());
    // Stopping is a request, so isRunning may stay true for a while. The button text, the scratch
    // folder and the busy count are checked only after the run has really ended.
    ASSERT_TRUE(test::waitUntil([&] { return !d.isRunning(); }));
    EXPECT_EQ(d.modalResult(), TBaseForm::mrNone);
    EXPECT_EQ(d.Btn_CancelClose().text(), "Cancel");
    EXPECT_FALSE(d.getGSF());
    EXPECT_TRUE(scratchEmpty());
    EXPECT_EQ(ui_->busyDepth, 0);
    // With no run left the same button closes the dialog, so the result changes from mrNone to
    // mrCancel.
    d.Btn_CancelClose().click();
    EXPECT_EQ(d.modalResult(), TBaseForm::mrCancel);
    EXPECT_FALSE(d.getGSF());
}

// The dialog runs its row's build with its choices: the same request without the dialog gives the
// same project, with the files' own calibration and with the NCF file asked for.
TEST_F(KdaqJsonImportDialog, RunsTheFormatsBuildWithItsChoices) {
    const std::string ncf = tmp_.file("ncf/detector.ncf");
    struct Case {
        std::vector<std::string> files;
        std::string calibrationFile;  // asked for: the files hold none
    };
    // The first case finds its calibration in the files. The second has none, so its NCF path is
    // queued for the dialog and also set in the request below.
    const Case cases[] = {{surveyFolder(2, 5), ""}, {{bareFile("bare.json", 4)}, ncf}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.front());
        TForm_ImportJSON d(settings_);
        d.addFiles(c.files);
        d.CB_SkipPaused().setChecked(false);
        if (!c.calibrationFile.empty()) ui_->files.push_back(c.calibrationFile);
        std::optional<TStringList> layout;
        TStringList offered;
        // The chooser is called during the wait and writes into the locals above. It builds the
        // offered columns with the layout model, keeps them in offered, and returns them without
        // the last one; a layout still unset afterwards means it was not called.
        d.setLayoutChooser([&](const NdlKindList& kinds) {
            NdlLayoutModel model;
            model.setObjectData(kinds);
            offered = model.getGSFheaders();
            layout = offered;
            if (!layout->empty()) layout->pop_back();  // one column fewer than offered
            return layout;
        });
        d.Btn_Import().click();
        ASSERT_TRUE(test::waitUntil([&] { return d.modalResult() != TBaseForm::mrNone; }));
        const std::unique_ptr<TGSF> gsf = d.getGSF();
        ASSERT_TRUE(gsf);
        ASSERT_TRUE(layout);

        ImportRequest request;
        request.inputFiles = c.files;
        request.calibrationFile = c.calibrationFile;
        // The unchecked box becomes SkipPaused=0 and the chosen columns become one comma text, the
        // two choices made in the dialog.
        request.options = {"SkipPaused=0", "Layout=" + listToCommaText(*layout)};
        ImportWarnings warnings;
        const auto headless = importFormat("kdaq_json").build(request, warnings, silentProgress(), CancelToken::none());
        warnings.logTo(*headless);
        EXPECT_EQ(test::projectBytes(*headless), test::projectBytes(*gsf));
        EXPECT_EQ(headless->fileName(), gsf->fileName());
        // The option is the choice: the full offer gives the column left out.
        request.options = {"SkipPaused=0", "Layout=" + listToCommaText(offered)};
        // One column more with the full offer shows that the build follows the layout option;
        // equal bytes alone would not, if both builds ignored it.
        const auto full = importFormat("kdaq_json").build(request, warnings, silentProgress(), CancelToken::none());
        EXPECT_EQ(full->cols(), gsf->cols() + 1);
    }
    EXPECT_TRUE(scratchEmpty());
}

TEST_F(KdaqJsonImportDialog, IsTheShellsDialog) {
    auto dialog = createImportDialog("TForm_ImportJSON", settings_, nullptr);
    ASSERT_TRUE(dialog);
    EXPECT_NE(dynamic_cast<TForm_ImportJSON*>(dialog.get()), nullptr);
}

}  // namespace
}  // namespace velkor
