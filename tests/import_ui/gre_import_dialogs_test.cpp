// The two GRE import dialogs offscreen: the checked files of a folder and a single file to
// complete projects, the choices they refuse with the dialog kept open, and the calibration
// folder kept in the settings.
// Test labels: threads

#include "import/ui/gre_import_dialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <filesystem>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "base/file_io.h"
#include "base/ui_services.h"
#include "core/project/gsf_project.h"
#include "import/import_formats.h"
#include "import/ui/import_windows.h"
#include "platform/path_edit.h"
#include "import/support/project_bytes.h"
#include "import_ui/support/import_dialog_fixture.h"
#include "platform/support/qt_test_support.h"
#include "forms/settings.h"
#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

// These tests press the two GRE dialogs' real controls and read the outcome from a scripted UI
// service, which hands out queued file answers and records messages. The fixture lays out a second
// calibration folder and a run folder, and both dialogs work on those files and the shared
// settings. A press of Btn_Ok either adds a refusal to the recorded messages or starts an import
// that ends later, so a test waits until the dialog hides before it takes the project with getGSF.
// The single-file test then repeats its import without a dialog and compares the project bytes.
QStringList names(const QListWidget& list) {
    QStringList out;
    for (int i = 0; i < list.count(); ++i) out << list.item(i)->text();
    return out;
}

class GreImportDialogs : public test::ImportDialogTest {
protected:
    GreImportDialogs() {
        // The second folder holds a differently named calibration, so the listed name tells which
        // folder was read. The run folder mixes .gre, .GRE and .txt to test the file filter, and
        // the dot in its own name matters for the project name checked later.
        std::filesystem::create_directories(tmp_.file("ncf2"));
        test::makeSurveyCalibration()->SaveAs(tmp_.file("ncf2/spare.ncf"));
        tmp_.write("run.7/a.gre", dataFile("gre/probe256.gre"));
        tmp_.write("run.7/b.GRE", dataFile("gre/probe512.gre"));
        tmp_.write("run.7/notes.txt", "not a logging file");
    }
};

TEST_F(GreImportDialogs, CheckedFolderFilesToACompleteProject) {
    TForm_ImportMultiGRE d(settings_);
    d.show();
    EXPECT_EQ(d.windowTitle(), "Import Brenlo logging GRE");
    EXPECT_EQ(d.Diredit_NCF().text(), QString::fromStdString(tmp_.file("ncf")));
    EXPECT_DOUBLE_EQ(d.edit_DT().value(), 5.6);
    EXPECT_FALSE(d.CB_NoChanRedistribution().isChecked());
    EXPECT_FALSE(d.Memo2().isVisible());
    d.DirEdit_GREDialogClose(tmp_.file("run.7"), true);
    EXPECT_EQ(names(d.CheckFL_GRE()), (QStringList{"a.gre", "b.GRE"}));

    // Two presses leave two messages, which fixes the order of the checks: with nothing chosen the
    // dialog asks for the calibration, and once that is picked it asks for checked files.
    click(d, "Btn_Ok");
    pick(d.FL_NCF(), "detector.ncf");
    EXPECT_TRUE(d.Memo1().toPlainText().contains("NCF file information"));
    click(d, "Btn_Ok");
    EXPECT_EQ(ui_->texts("info"), (std::vector<std::string>{"Please select a detector calibration file",
                                                            "Please check GRE files to import"}));
    click(d, "AdvGlowButton1");
    d.edit_DT().setValue(10.0);
    click(d, "Btn_Ok");
    EXPECT_TRUE(d.isImporting());
    EXPECT_TRUE(d.Memo2().isVisible());
    // The import is still running when the click returns, so the result, the memo text and the
    // project can be read only after this wait.
    ASSERT_TRUE(test::waitUntil([&] { return !d.isVisible(); }));
    EXPECT_EQ(d.modalResult(), TBaseForm::mrOk);
    EXPECT_TRUE(d.Memo2().toPlainText().startsWith("Processing input files"));
    const auto gsf = d.getGSF();
    ASSERT_TRUE(gsf);
    ASSERT_EQ(gsf->rows(), 3);
    // The column comes first and the row second: this is column 0 of the last of three rows. File
    // indexes start at 0, so the second file gives 1.
    EXPECT_EQ(gsf->value(0, 2), 1.0);  // FileIndex of b.GRE
    // The 10.0 entered above counts as 10e-6, so the live time is 1.0 - 1000 * 0.00001 = 0.99; the
    // default 5.6 would give 0.9944. The float literal widened to double repeats single-precision
    // rounding.
    EXPECT_FLOAT_EQ(gsf->spectrum(0)._liveTime, static_cast<float>(1.0 - 1000 * double(10e-6f)));
    // The project lands beside the folder and takes its name up to the dot, so run.7 gives
    // run.gsf.
    EXPECT_EQ(gsf->fileName(), tmp_.file("run.gsf"));
    EXPECT_EQ(ui_->texts("info").size(), 3u);  // and the record marked invalid
    EXPECT_EQ(ui_->busyDepth, 0);
}

TEST_F(GreImportDialogs, ChosenCalibrationFolderIsListedAndKept) {
    TForm_ImportMultiGRE d(settings_);
    // The flag tells whether the folder was accepted. With false the list must stay on the old
    // folder, and with true it must change and the setting with it.
    d.Diredit_NCFDialogClose(tmp_.file("ncf2"), false);
    EXPECT_EQ(names(d.FL_NCF()), (QStringList{"detector.ncf"}));
    d.Diredit_NCFDialogClose(tmp_.file("ncf2"), true);
    EXPECT_EQ(names(d.FL_NCF()), (QStringList{"spare.ncf"}));
    EXPECT_EQ(settings_.getNCFpath(), tmp_.file("ncf2"));
    click(d, "Button2");
    EXPECT_EQ(d.modalResult(), TBaseForm::mrCancel);
    EXPECT_EQ(d.getGSF(), nullptr);
}

TEST_F(GreImportDialogs, SingleFileToAProjectNamedAfterIt) {
    TForm_ImportGRE d(settings_);
    d.show();
    EXPECT_EQ(d.windowTitle(), "Import Electromind's GRE");
    EXPECT_EQ(d.FilenameEdit1().text(), "C:\\");
    EXPECT_TRUE(d.CB_NoChanRedistribution().isChecked());
    // The answer has to be queued before the press, because the scripted service takes it from
    // this list when the dialog asks for a file. The folder of the chosen file becomes the listed
    // one.
    ui_->files.push_back(tmp_.file("ncf2/spare.ncf"));
    d.Button1Click();
    EXPECT_EQ(names(d.FileListBox1()), (QStringList{"spare.ncf"}));
    EXPECT_EQ(includeTrailingPathDelimiter(settings_.getNCFpath()), tmp_.file("ncf2/"));
    const std::string file = tmp_.file("run.7/a.gre");
    ui_->files.push_back(file);
    test::control<QToolButton>(d, "SpeedButton1").click();
    EXPECT_EQ(d.FilenameEdit1().text().toStdString(), file);

    // Setting the text directly goes round the file dialog. No calibration is selected yet, but
    // the first press reports just the missing file, so the file check comes first; the second
    // press gets past it to the calibration check.
    d.FilenameEdit1().setText(QString::fromStdString(tmp_.file("missing.gre")));
    click(d, "Btn_Ok");
    d.FilenameEdit1().setText(QString::fromStdString(file));
    click(d, "Btn_Ok");
    EXPECT_EQ(ui_->texts("info"), (std::vector<std::string>{tmp_.file("missing.gre") + " does not exist",
                                                            "Please select a detector calibration file"}));
    pick(d.FileListBox1(), "spare.ncf");
    std::string chosen, calibration;
    d.getSelectedFiles(chosen, calibration);
    EXPECT_EQ(calibration, tmp_.file("ncf2/spare.ncf"));
    click(d, "Btn_Ok");
    EXPECT_FALSE(d.FilenameEdit1().isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return !d.isVisible(); }));
    EXPECT_EQ(d.modalResult(), TBaseForm::mrOk);
    const auto gsf = d.getGSF();
    ASSERT_TRUE(gsf);
    EXPECT_EQ(gsf->rows(), 2);
    EXPECT_FLOAT_EQ(gsf->spectrum(0).MCASpectrum()[200], 100.0f);  // kept one to one
    EXPECT_EQ(gsf->fileName(), tmp_.file("run.7/a.gsf"));

    // The dialog ran its row's build: the same request without the dialog gives the same project.
    ImportWarnings warnings;
    // The options mirror the dialog's state: one file, and the redistribution box left checked as
    // it was on opening.
    const ImportRequest request{{file}, calibration, nullptr, {"SingleFile=1", "NoChanRedistribution=1"}};
    const auto headless = importFormat("gre").build(request, warnings, silentProgress(), CancelToken::none());
    // The build hands its warnings back apart from the project. They have to be logged into it
    // before the byte comparison, since the log belongs to the project.
    warnings.logTo(*headless);
    EXPECT_EQ(test::projectBytes(*headless), test::projectBytes(*gsf));
    EXPECT_EQ(headless->fileName(), gsf->fileName());
}

// The named controls of the dialog itself that the Tab key visits, in its order (the folder edits
// hold their own line edit and button).
QStringList tabOrder(QWidget& dialog) {
    QStringList out;
    // The focus chain is a ring, so the walk starts after the dialog and ends on coming back to
    // it. The parent test drops widgets nested inside composite controls.
    for (QWidget* w = dialog.nextInFocusChain(); w != &dialog; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus && !w->objectName().isEmpty() && w->parentWidget() == &dialog)
            out << w->objectName();
    return out;
}

TEST_F(GreImportDialogs, TabVisitsTheControlsInTheirPlaces) {
    TForm_ImportMultiGRE folder(settings_);
    // The walk ignores visibility, so Memo2 is listed although it is hidden until an import
    // starts.
    EXPECT_EQ(tabOrder(folder), QStringList({"FL_NCF", "Memo1", "CheckFL_GRE", "AdvGlowButton1", "edit_DT",
                                             "CB_NoChanRedistribution", "Memo2", "Btn_Ok", "Button2"}));
    TForm_ImportGRE single(settings_);
    EXPECT_EQ(tabOrder(single), QStringList({"FilenameEdit1", "SpeedButton1", "FileListBox1", "Memo1", "Button1",
                                             "CB_NoChanRedistribution", "Btn_Ok", "Button2"}));
}

TEST_F(GreImportDialogs, ReachedThroughTheFormatTable) {
    EXPECT_NE(dynamic_cast<TForm_ImportMultiGRE*>(createImportDialog("TForm_ImportMultiGRE", settings_, nullptr).get()),
              nullptr);
}

}  // namespace
}  // namespace velkor
