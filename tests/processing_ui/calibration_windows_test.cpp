// The calibration editor, the calibration chooser and the synthetic data generator offscreen:
// what they show, what their controls do and what they write.

// Test labels: threads

#include <gtest/gtest.h>

#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QLogValueAxis>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/number_text.h"
#include "base/ui_services.h"
#include "core/calibration/ncf_version1.h"
#include "core/support/calibration_fixture.h"
#include "platform/path_edit.h"
#include "platform/support/qt_test_support.h"
#include "processing_ui/support/window_test.h"
#include "processing/ui/edit_ncf.h"
#include "processing/ui/generated_data.h"
#include "processing/ui/select_new_ncf.h"
#include "processing/ui/standard_spectra_chart.h"
#include "forms/settings.h"
#include "tests/core/support/recorded_project_edits.h"
#include "tests/processing/support/fitter_project.h"

namespace velkor {
namespace {

using testing_support::loadKutCalibration;

using test::control;

// Common ground for the editor, chooser and generator tests: an empty "cal" folder in the
// temporary directory and a project whose own calibration holds the three-spectrum fixture. Files
// come only from writeCalibration() or the test itself, so a test can count on the folder's
// contents.
class CalibrationWindows : public test::ProgramWindowTest {
protected:
    CalibrationWindows() {
        std::filesystem::create_directories(tmp_.file("cal"));
        loadKutCalibration(tools_);
    }
    // The fixture calibration under that name in the calibration folder.
    std::string writeCalibration(const std::string& name) {
        // Works on a calibration of its own, so tools_ stays as the constructor left it.
        TGammaTools t;
        loadKutCalibration(t);
        // The file name doubles as detector ID, so a test can tell from a loaded calibration which
        // file it came from.
        t.FDetectorID = name;
        t.SaveAs(tmp_.file("cal/" + name));
        return tmp_.file("cal/" + name);
    }

    // The editor bound to the project's calibration, which it writes under the edits' steps.
    void bind(TForm_EditNCF& editor, const std::string& description) {
        editor.setProjectEdits(&edits_);
        // Binding again reloads the controls from the calibration, which tests use to start afresh
        // after edits were dropped.
        editor.setGammaTools(&tools_, description);
    }

    // The order of these three members matters: tools_ is a reference into the project and edits_
    // refers to the project itself, so project_ has to be built first and destroyed last. Because
    // tools_ is a reference, what the editor writes is visible through it at once.
    std::unique_ptr<TGSF> project_ = std::make_unique<TGSF>(CoreProfile::Main);
    TGammaTools& tools_ = project_->gammaTools();
    test::RecordedProjectEdits edits_{*project_};
};

// ---------------------------------------------------------------- the calibration editor

TEST_F(CalibrationWindows, EditorShowsTheCalibrationAndItsSpectra) {
    TForm_EditNCF editor(settings_);
    bind(editor, "calibration used in current project");
    EXPECT_EQ(editor.windowTitle(), "Editing calibration used in current project");
    StandardSpectraChart& chart = editor.chart();
    ASSERT_EQ(chart.spectrumCount(), 3);
    EXPECT_EQ(chart.spectrumSeries(0)->color(), QColor(Qt::red));
    EXPECT_EQ(chart.spectrumSeries(1)->color(), QColor(Qt::green));
    EXPECT_EQ(chart.spectrumSeries(2)->color(), QColor(Qt::blue));
    EXPECT_EQ(chart.spectrumSeries(1)->name(), "Uranium");
    EXPECT_EQ(chart.spectrumSeries(1)->count(), 300);
    EXPECT_FLOAT_EQ(chart.spectrumSeries(2)->at(146).y(), tools_.getSS(2)[146]);  // as stored, not scaled
    // The axis is logarithmic and cannot reach 0, so it covers four decades below the largest
    // value: a maximum of 50 would give a minimum of 0.005.
    const auto* axis = qobject_cast<QLogValueAxis*>(chart.chart()->axes(Qt::Vertical).front());
    ASSERT_TRUE(axis);
    EXPECT_DOUBLE_EQ(axis->max(), chart.largestValue());
    EXPECT_DOUBLE_EQ(axis->min(), chart.largestValue() / 10000);
    EXPECT_EQ(control<QLineEdit>(editor, "Edit_ID").text(), "TEST-KUT");
    // The window limits are shown as ten times the channel: 150 to 2850 stands for channels 15 to
    // 285.
    EXPECT_EQ(control<QSpinBox>(editor, "edit_LLD").value(), 150);
    EXPECT_EQ(control<QSpinBox>(editor, "Edit_ULD").value(), 2850);
    EXPECT_EQ(control<QDoubleSpinBox>(editor, "edit_Scaling").value(), 2.0);  // spectrum 0
    EXPECT_EQ(control<QPlainTextEdit>(editor, "Memo1").toPlainText(), "Operator=test\nSite=pad 3");
    // Filling the controls must not count as editing, or closing an untouched editor would ask
    // about saving.
    EXPECT_FALSE(editor.hasChanged());

    // Re-binding to a calibration of fewer spectra leaves as many series.
    auto one = std::make_unique<TGammaTools>();
    // A calibration with one nuclide, potassium, and a copy of the fixture's first spectrum. The
    // editor still shows three series at this point, so two of them have to go.
    one->SetNCFdata("ONE", {}, 512, {0, 1, 0}, {15, 285}, 45000, {"K"}, {19040}, {1}, {tools_.getSS(0)}, {1}, {0, 0, 0},
                    0, 1, -1, {0.5f, 2.0f});
    editor.setCalibrationFile(std::move(one), "one.ncf");
    EXPECT_EQ(editor.chart().spectrumCount(), 1);
}

TEST_F(CalibrationWindows, SaveWritesTheEditsAndKeepsWhatWasNotTouched) {
    const std::string file = writeCalibration("kut.ncf");
    auto tools = TGammaTools::CreateFromFile(file);
    // This value and the expiry date below have more precision than the controls present. If
    // saving read back every control, they would return rounded; only fields the user touched may
    // be written.
    tools->setStabPar(1, 0.6123456f);  // more digits than the editor shows
    tools->FExpiryDate = 46000.75;
    TForm_EditNCF editor(settings_);
    editor.setCalibrationFile(std::move(tools), file);
    // Limits are entered at ten times the channel and divided as integers on saving: 2990 becomes
    // channel 299, and 305 becomes 30 with the remainder dropped.
    control<QSpinBox>(editor, "Edit_ULD").setValue(2990);
    control<QSpinBox>(editor, "edit_LLD").setValue(305);
    EXPECT_TRUE(editor.hasChanged());
    // The calibration came with a file name, so Ok writes there without a file dialog; no reply is
    // queued for one.
    control<QPushButton>(editor, "Btn_Ok").click();
    EXPECT_EQ(ui_->texts("info"), std::vector<std::string>{"NCF saved"});
    EXPECT_FALSE(editor.hasChanged());

    const auto back = TGammaTools::CreateFromFile(file);
    EXPECT_EQ(back->FAnalysisWindow, (TAnalysisWindow{30, 299}));
    // Exact float equality on purpose: a value that had passed through the displayed text would
    // come back with fewer digits.
    EXPECT_EQ(back->getStabPar(1), 0.6123456f);
    EXPECT_EQ(back->getStabPar(2), 1e-5f);
    EXPECT_DOUBLE_EQ(back->FExpiryDate, 46000.75);
    // tools_ holds the same fixture the file was made from, so it serves as the reference for a
    // field that was not touched.
    EXPECT_EQ(back->FResolution, tools_.FResolution);
    EXPECT_EQ(back->FTypicalCountRate, 1500.0f);
}

TEST_F(CalibrationWindows, SaveWithoutAFileAsksForOneInsteadOfClaimingASave) {
    TForm_EditNCF editor(settings_);
    bind(editor, "calibration used in current project");
    // The calibration is bound to the project and has no file, so Ok has to ask for one.
    ui_->files.push_back(std::nullopt);  // cancelled: nothing written, nothing claimed
    control<QPushButton>(editor, "Btn_Ok").click();
    EXPECT_TRUE(ui_->texts("info").empty());

    const std::string file = tmp_.file("cal/new.ncf");
    ui_->files.push_back(file);
    control<QPushButton>(editor, "Btn_Ok").click();
    EXPECT_EQ(
        ui_->texts("info"),
        std::vector<std::string>{"Done exporting NCF data and report file.\r\nData stored in: " + tmp_.file("cal/")});
    EXPECT_TRUE(fileExists(file));
    // The report is written next to the calibration, under the same name with the extension .asc.
    EXPECT_TRUE(fileExists(tmp_.file("cal/new.asc")));
    EXPECT_EQ(TGammaTools::CreateFromFile(file)->FDetectorID, "TEST-KUT");
}

TEST_F(CalibrationWindows, PostChangesOnlyTheClickedSpectrum) {
    TForm_EditNCF editor(settings_);
    bind(editor, "x");
    // The editor already shows the scaling of spectrum 0, but showing it is not selecting it.
    // Without a click on the chart Post has no target, so the 9.0 is not written and does not
    // count as a change.
    control<QDoubleSpinBox>(editor, "edit_Scaling").setValue(9.0);
    control<QPushButton>(editor, "Btn_Post").click();  // nothing clicked yet
    EXPECT_EQ(tools_.getScalingFactor(0), 2.0f);
    EXPECT_FALSE(editor.hasChanged());

    // The click selects the spectrum and loads its values, replacing the 9.0 typed before. With
    // Shift held it also reports the counts over channels 0 to 299.
    editor.chart().clickSpectrum(1, Qt::ShiftModifier);
    EXPECT_EQ(editor.selectedSeries(), 1);
    EXPECT_EQ(control<QDoubleSpinBox>(editor, "edit_Scaling").value(), 0.5);
    EXPECT_EQ(control<QSpinBox>(editor, "Edit_Code").value(), 92238);
    // The box and the message come from different ranges: the box from the call with -1, -1, the
    // message below from the full spectrum.
    EXPECT_EQ(control<QLineEdit>(editor, "Edit_Counts").text().toStdString(),
              floatToStrF(tools_.getNuclideCounts(1, -1, -1), 3));
    EXPECT_EQ(ui_->texts("info"), std::vector<std::string>{"Spectrum counts over full spectrum: " +
                                                           floatToStrF(tools_.getNuclideCounts(1, 0, 299), 3)});
    control<QDoubleSpinBox>(editor, "edit_Scaling").setValue(4.0);
    control<QSpinBox>(editor, "Edit_Code").setValue(12345);
    control<QPushButton>(editor, "Btn_Post").click();
    // Post writes straight into the bound calibration; no save is needed for the new values to be
    // in use. Spectrum 0 has to keep its 2.0.
    EXPECT_EQ(tools_.getScalingFactor(1), 4.0f);
    EXPECT_EQ(tools_.getNuclideCode(1), 12345);
    EXPECT_EQ(tools_.getScalingFactor(0), 2.0f);
    EXPECT_TRUE(editor.hasChanged());
}

TEST_F(CalibrationWindows, ExportWritesVersion1FileAndSpectraOrSaysWhy) {
    auto owned = std::make_unique<TGammaTools>();
    // The three scaling factors are all 2, so the division by the factor checked below shows up in
    // the exported numbers.
    loadKutCalibration(*owned, 512, {2.0f, 2.0f, 2.0f});
    // The reference outlives the move of the pointer below: the object stays where it is and only
    // its owner changes to the editor.
    const TGammaTools& tools = *owned;
    TForm_EditNCF editor(settings_);
    // No calibration is bound yet, which gives the first of the two messages; the cleared ID gives
    // the second. Neither gets as far as the file dialog, for which nothing is queued.
    control<QPushButton>(editor, "Btn_Export").click();
    editor.setCalibrationFile(std::move(owned), "x");
    control<QLineEdit>(editor, "Edit_ID").clear();
    control<QPushButton>(editor, "Btn_Export").click();
    EXPECT_EQ(ui_->texts("info"), (std::vector<std::string>{"Nothing to save", "Fill in detector ID first"}));
    EXPECT_TRUE(std::filesystem::is_empty(tmp_.file("cal")));

    control<QLineEdit>(editor, "Edit_ID").setText("V1-DET");
    // The folder does not exist, so the write fails. The failure has to arrive as one error, with
    // the count of information messages still at two.
    ui_->files.push_back(tmp_.file("no such folder/v1.ncf"));
    control<QPushButton>(editor, "Btn_Export").click();
    ASSERT_EQ(ui_->texts("error").size(), 1u);
    EXPECT_NE(ui_->texts("error")[0].find("is readonly - cannot update!"), std::string::npos);
    EXPECT_EQ(ui_->texts("info").size(), 2u) << "no success reported";

    const std::string file = tmp_.file("cal/v1.ncf");
    ui_->files.push_back(file);
    control<QPushButton>(editor, "Btn_Export").click();
    EXPECT_EQ(ui_->texts("info").back(), "Done exporting data to Version 1 NCF.\r\nStored in: " + file);
    TNCF v1;
    v1.ReadFromFile(file);
    EXPECT_EQ(v1.ID, "V1-DET");
    // The version 1 file holds the spectrum divided by its scaling factor: a stored 10 with factor
    // 2 is written as 5.
    EXPECT_FLOAT_EQ(v1.TheSS[2]->Spec[100], tools.getSS(2)[100] / 2);
    // The export also writes a text file for a spectrum beside the calibration, one line per
    // channel and divided by the same factor.
    const TStringList th = textToList(readTextFile(tmp_.file("cal/Thorium.txt")));
    ASSERT_EQ(th.size(), 300u);
    EXPECT_EQ(th[100], floatToStrF(tools.getSS(2)[100] / 2, 9));
    EXPECT_EQ(tools.FDetectorID, "V1-DET") << "the edits were applied";
}

TEST_F(CalibrationWindows, CloseAsksAboutUnsavedEditsAndReportsWhetherTheCalibrationChanged) {
    TForm_EditNCF editor(settings_);
    bind(editor, "x");
    // showModal() does not return until the window closes, so the click on Cancel has to be
    // arranged beforehand. The lambda makes a new answerer for each run, and each lives in its own
    // block so that it covers one showModal() only.
    const auto closeWhenShown = [&] {
        return test::ModalAnswerer([&](QWidget&) { control<QPushButton>(editor, "Btn_Cancel").click(); });
    };
    {
        auto answer = closeWhenShown();
        EXPECT_EQ(editor.showModal(), TBaseForm::mrCancel) << "nothing changed";
    }
    EXPECT_TRUE(ui_->texts("yesnocancel").empty());
    EXPECT_TRUE(edits_.calls.empty()) << "no step: the project is not marked";

    // An unsaved edit in a control, not yet in the calibration. The next two closings answer the
    // question differently: Cancel keeps the editor and the edit, No closes and drops it.
    control<QDoubleSpinBox>(editor, "Edit_a0").setValue(1.5);
    ui_->choices = {YesNoCancel::Cancel};
    editor.Btn_CancelClick();  // not shown: stays as it is, asked once
    EXPECT_EQ(ui_->texts("yesnocancel"),
              std::vector<std::string>{"Save the changes to the calibration before closing?"});
    ui_->choices = {YesNoCancel::No};
    {
        auto answer = closeWhenShown();
        EXPECT_EQ(editor.showModal(), TBaseForm::mrCancel);
    }
    EXPECT_EQ(tools_.getStabPar(0), 0.05f) << "the edit was dropped";
    EXPECT_TRUE(edits_.calls.empty());

    // Binds again after the dropped edit, so that the editor starts from the calibration as it is.
    bind(editor, "x");
    editor.chart().clickSpectrum(0, Qt::NoModifier);
    control<QDoubleSpinBox>(editor, "edit_Scaling").setValue(3.0);
    // Answers the question Cancel will raise after the posting. No cannot take back what Post has
    // already written, which is why the result is mrOk.
    ui_->choices = {YesNoCancel::No};
    test::ModalAnswerer post([&](QWidget&) {
        control<QPushButton>(editor, "Btn_Post").click();
        control<QPushButton>(editor, "Btn_Cancel").click();
    });
    EXPECT_EQ(editor.showModal(), TBaseForm::mrOk) << "a posted spectrum changed the calibration";
    EXPECT_EQ(tools_.getScalingFactor(0), 3.0f);
    // Written under one step, ended as the editor closed: the project marked, the views told once.
    EXPECT_EQ(edits_.calls, (std::vector<std::string>{"beginStep", "endStep"}));
    // A single change, of the calibration and with no table attached, although the editor was
    // opened several times: a step is begun only when something is written.
    EXPECT_EQ(edits_.stepChanges, (std::vector<StepChange>{{ProjectChange::Calibration, nullptr}}));
}

// ---------------------------------------------------------------- the calibration chooser

TEST_F(CalibrationWindows, ChooserListsTheFolderAndReadsTheChosenCalibration) {
    // Written in the order b, a, so that the sorted list checked below cannot come from the order
    // of creation. The upper-case extension has to be accepted, and notes.txt left out.
    writeCalibration("b.ncf");
    const std::string a = writeCalibration("a.NCF");
    tmp_.write("cal/notes.txt", "x");
    settings_.setNCFpath(tmp_.file("cal"));
    TForm_SelectNewNCF chooser(settings_);
    chooser.setProfile(CoreProfile::Main);
    QListWidget& files = control<QListWidget>(chooser, "FileListBox1");
    // Runs while showModal() below is blocking. The first Ok has no selection and must leave the
    // window open, or the rest of this function would act on a closed dialog.
    test::ModalAnswerer ok([&](QWidget&) {
        EXPECT_EQ(files.count(), 2);
        control<QPushButton>(chooser, "Btn_Ok").click();  // nothing selected: stays open
        EXPECT_EQ(ui_->texts("info"), std::vector<std::string>{"Select a NCF file first"});
        files.setCurrentRow(0);
        // Selecting a row from code is not a mouse click, so the click handler is called directly
        // to fill the description.
        chooser.FileListBox1Click();
        EXPECT_TRUE(control<QPlainTextEdit>(chooser, "Memo1").toPlainText().contains("a.NCF"));
        control<QPushButton>(chooser, "Btn_Ok").click();
    });
    EXPECT_EQ(chooser.showModal(), TBaseForm::mrOk);
    EXPECT_EQ(files.item(1)->text(), "b.ncf");
    EXPECT_EQ(chooser.calibrationFile(), a);
    // Hands over ownership, so it works once: a second call returns null.
    std::unique_ptr<TGammaTools> chosen = chooser.takeCalibration();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->FDetectorID, "a.NCF");
    EXPECT_EQ(chooser.takeCalibration(), nullptr);

    // A later run that is cancelled hands over nothing.
    test::ModalAnswerer cancel([&](QWidget&) { control<QPushButton>(chooser, "Btn_Cancel").click(); });
    // The same chooser is used again after a success, so a file or calibration left over from the
    // first run would show up here.
    EXPECT_EQ(chooser.showModal(), TBaseForm::mrCancel);
    EXPECT_EQ(chooser.takeCalibration(), nullptr);
    EXPECT_EQ(chooser.calibrationFile(), "");
}

TEST_F(CalibrationWindows, ChooserStaysOpenWithoutACalibrationWhenTheFileIsRefused) {
    const std::string bytes = readTextFile(writeCalibration("whole.ncf"));
    tmp_.write("cal/broken.ncf", "not a calibration");
    // The first half of a real calibration: it starts correctly and ends too soon, so a check of
    // the beginning alone would let it through.
    tmp_.write("cal/cut.ncf", std::string_view(bytes).substr(0, bytes.size() / 2));
    settings_.setNCFpath(tmp_.file("cal"));
    TForm_SelectNewNCF chooser(settings_);
    chooser.show();
    // The list is sorted, which puts whole.ncf in row 2, out of the loop.
    for (const int row : {0, 1}) {  // broken.ncf, cut.ncf
        control<QListWidget>(chooser, "FileListBox1").setCurrentRow(row);
        control<QPushButton>(chooser, "Btn_Ok").click();
        // One error for each file: 1 after row 0 and 2 after row 1. Choosing a row and pressing Ok
        // must not report the same file twice.
        EXPECT_EQ(ui_->texts("error").size(), static_cast<std::size_t>(row + 1));
        EXPECT_TRUE(chooser.isVisible());
        EXPECT_EQ(chooser.takeCalibration(), nullptr);
    }
}

TEST_F(CalibrationWindows, ChooserStoresABrowsedFolder) {
    std::filesystem::create_directories(tmp_.file("other"));
    TGammaTools t;
    loadKutCalibration(t);
    t.SaveAs(tmp_.file("other/c.ncf"));
    TForm_SelectNewNCF chooser(settings_);
    chooser.show();
    // The queue of files also answers the folder dialog.
    ui_->files.push_back(tmp_.file("other"));
    control<PathEdit>(chooser, "Diredit_NCF").browse();
    // The folder is stored as soon as it is chosen, without Ok, and the list is read again from
    // it.
    EXPECT_EQ(settings_.getNCFpath(), tmp_.file("other"));
    EXPECT_EQ(control<QListWidget>(chooser, "FileListBox1").count(), 1);
}

// ---------------------------------------------------------------- the synthetic data generator

class GeneratorWindow : public CalibrationWindows {
protected:
    GeneratorWindow() {
        // A fixed seed makes the generated spectra repeatable from run to run.
        window_.setRandomSeed(11);
        // The project's own output gets rows too, but only the added table "Results A" is offered
        // as a source.
        gsf_->getOutput().addRows(2);
        auto table = std::make_unique<TNPA>();
        table->Initialize({"Spectrum No", "K (%)", "U (ppm)", "Th (ppm)"}, 3);
        gsf_->addOutputEX(std::move(table), "Results A");
    }
    void chooseCalibration(const std::string& file) {
        // The reply must be queued before the click, since the dialog is answered from the queue
        // during it.
        ui_->files.push_back(file);
        control<QPushButton>(window_, "Button_OpenNCF").click();
    }
    // Go: the generation runs as the window's job; waits for its end.
    void go() {
        // When the window refuses to start, it is not busy and the wait ends at once, so this
        // serves refused runs too. Replies for the save dialog have to be queued before calling
        // it.
        control<QPushButton>(window_, "Button_Go").click();
        EXPECT_TRUE(test::waitUntil([&] { return !window_.isBusy(); }));
    }
    void chooseCsv(const std::string& text) {
        // The same file name is used each time, so a second call replaces the earlier input.
        ui_->files.push_back(tmp_.write("conc.csv", text));
        control<QPushButton>(window_, "Btn_SelectSampleData").click();
    }

    // Declared before the window that is given a pointer to it, so the window is destroyed first.
    // This project is separate from project_ of the base fixture.
    std::unique_ptr<TGSF> gsf_ = test::makeMixtureProject(4);
    TForm_GeneratedData window_{settings_};
};

TEST_F(GeneratorWindow, OffersTheProjectsTablesAndTheirColumns) {
    window_.SetGSF(gsf_.get());
    window_.show();
    QComboBox& grids = control<QComboBox>(window_, "CB_NPAgrids");
    ASSERT_EQ(grids.count(), 2);
    EXPECT_EQ(grids.itemText(0), "<use external data>");
    EXPECT_EQ(grids.itemText(1), "Results A");
    EXPECT_EQ(control<QPlainTextEdit>(window_, "Memo1").toPlainText(), "All systems initialized");
    // Searched for without a name, so this is the first group box found in the window; it holds
    // the column choices and is needed only with a table.
    EXPECT_FALSE(window_.findChild<QGroupBox*>()->isVisible());
    EXPECT_TRUE(control<QLabel>(window_, "Label_CSV").isVisible());

    grids.setCurrentIndex(1);
    // The handler is called directly, because changing the index from code does not count as a
    // user's selection.
    window_.CB_NPAgridsSelect();
    EXPECT_TRUE(window_.findChild<QGroupBox*>()->isVisible());
    EXPECT_FALSE(control<QLabel>(window_, "Label_CSV").isVisible());
    // One entry for each of the table's four columns, with the first preselected.
    EXPECT_EQ(control<QComboBox>(window_, "CB_Th").count(), 4);
    EXPECT_EQ(control<QComboBox>(window_, "CB_Th").currentIndex(), 0);

    control<QCheckBox>(window_, "CB_saveAsCSV").click();
    EXPECT_FALSE(control<QCheckBox>(window_, "CB_Normalize").isVisible());
    EXPECT_FALSE(control<QSpinBox>(window_, "Edit_NoOfOutputChannels").isVisible());
}

TEST_F(GeneratorWindow, GeneratesFromACsvFileAndSavesProjectAndCsv) {
    window_.SetGSF(nullptr);
    // Neither calibration nor data chosen: a message, and no generation.
    go();
    EXPECT_EQ(ui_->texts("info"), std::vector<std::string>{"NCF en input data geselecteerd?"});

    chooseCalibration(writeCalibration("kut.ncf"));
    EXPECT_EQ(control<QLabel>(window_, "Label_NCF").text().toStdString(), tmp_.file("cal/kut.ncf"));
    // The fixture calibration has resolutions of its own, so there is nothing to enter.
    EXPECT_TRUE(control<QDoubleSpinBox>(window_, "Edit_Resolution").isHidden());
    // Two samples with an extra column, "id", that has to be carried into the output, and a
    // negative concentration, which must not be refused.
    chooseCsv("id,40K_pct,238U,232Th\n1,1.5,2,8\n2,-0.5,1,1\n");
    control<QDoubleSpinBox>(window_, "Edit_LT").setValue(2.0);
    // The save dialog comes after the generation, so cancelling it discards finished spectra; the
    // next go() generates them again.
    ui_->files.push_back(std::nullopt);  // the save dialog cancelled: no file
    go();
    EXPECT_FALSE(fileExists(tmp_.file("cal/synthetic.gsf")));

    ui_->files.push_back(tmp_.file("cal/synthetic.gsf"));
    go();
    EXPECT_EQ(ui_->texts("info").back(), "data saved");
    TGSF back;
    back.LoadFromFile(tmp_.file("cal/synthetic.gsf"));
    // One record for each line of data. The headers are those of the input with SpectrumNo put in
    // front.
    ASSERT_EQ(back.rows(), 2);
    EXPECT_EQ(back.getHeaders(), (TStringList{"SpectrumNo", "id", "40K_pct", "238U", "232Th"}));
    EXPECT_EQ(back.spectrum(1)._liveTime, 2.0f);
    // The CSV is written beside the project under the same name.
    const TStringList csv = textToList(readTextFile(tmp_.file("cal/synthetic.csv")));
    ASSERT_EQ(csv.size(), 3u);
    EXPECT_EQ(csv[0], "SpectrumNo,id,40K_pct,238U,232Th,livetime,#0,#1,etc...");
    // Five columns as in the headers, then the live time, then 300 channels: 306 fields. The
    // heading line is shorter, since it ends in "etc..." after the second channel.
    EXPECT_EQ(commaTextToList(csv[2]).size(), 5u + 1u + 300u);
}

TEST_F(GeneratorWindow, TheGenerationRunsOffTheWindowThreadAndStopsOnStop) {
    window_.SetGSF(nullptr);
    window_.show();
    chooseCalibration(writeCalibration("kut.ncf"));
    std::string rows = "40K,238U,232Th\n";
    // Enough lines that the generation is still under way when the click returns and when Stop is
    // pressed; with a few lines isBusy() could be false already.
    for (int i = 0; i < 20000; ++i) rows += "1,2,8\n";
    chooseCsv(rows);
    const QString memo = control<QPlainTextEdit>(window_, "Memo1").toPlainText();
    QPushButton& stop = control<QPushButton>(window_, "Btn_Stop");
    EXPECT_FALSE(stop.isVisible());
    control<QPushButton>(window_, "Button_Go").click();
    // The click has returned while the generation goes on: the window's thread is free.
    ASSERT_TRUE(window_.isBusy());
    EXPECT_TRUE(stop.isVisible());
    EXPECT_FALSE(control<QPushButton>(window_, "Button_Go").isEnabled());
    EXPECT_FALSE(control<QPushButton>(window_, "Button_OpenNCF").isEnabled());
    // Closing is refused while the job runs, so the window cannot go away under it.
    window_.reject();  // no closing meanwhile
    EXPECT_TRUE(window_.isVisible());
    stop.click();
    EXPECT_TRUE(test::waitUntil([&] { return !window_.isBusy(); }));
    // The whole text is compared, so a message about finished spectra after the stop would fail
    // here too.
    EXPECT_EQ(control<QPlainTextEdit>(window_, "Memo1").toPlainText(), memo + "\nGeneration stopped");
    EXPECT_TRUE(ui_->texts("info").empty()) << "no save was offered";
    EXPECT_TRUE(ui_->texts("error").empty());
    EXPECT_TRUE(control<QPushButton>(window_, "Button_Go").isEnabled());
    EXPECT_FALSE(stop.isVisible());
    window_.hide();
}

// The names in the folder: a stopped save leaves no temporary file behind.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // A directory is listed in no particular order, so two listings can be compared only once
    // sorted.
    std::ranges::sort(names);
    return names;
}

TEST_F(GeneratorWindow, TheSaveRunsOffTheWindowThreadAndStopKeepsThePreviousFiles) {
    window_.SetGSF(nullptr);
    window_.show();
    chooseCalibration(writeCalibration("kut.ncf"));
    std::string rows = "40K,238U,232Th\n";
    for (int i = 0; i < 20000; ++i) rows += "1,2,8\n";
    chooseCsv(rows);
    // Both target files exist beforehand with contents that no save would produce, so an
    // overwritten or half-written file is recognised at once.
    const std::string gsf = tmp_.write("out/synthetic.gsf", "previous project");
    tmp_.write("out/synthetic.csv", "previous lines");
    // Taken before the run and compared after the stop.
    const auto names = namesIn(tmp_.file("out"));
    QPlainTextEdit& memo = control<QPlainTextEdit>(window_, "Memo1");
    QPushButton& stop = control<QPushButton>(window_, "Btn_Stop");
    ui_->files.push_back(gsf);
    control<QPushButton>(window_, "Button_Go").click();
    // This line marks the end of the generation. Stopping before it would test the stop of the
    // generation again and not that of the save.
    ASSERT_TRUE(test::waitUntil([&] { return memo.toPlainText().endsWith("20000 synthetic spectra generated"); }));
    // The file was chosen and the click's work has returned while the files are written.
    ASSERT_TRUE(window_.isBusy());
    // The queued file is used up, so the dialog is over and what keeps the window busy is the
    // writing.
    EXPECT_TRUE(ui_->files.empty());
    EXPECT_TRUE(stop.isVisible());
    EXPECT_FALSE(control<QPushButton>(window_, "Button_Go").isEnabled());
    window_.reject();  // no closing meanwhile
    EXPECT_TRUE(window_.isVisible());
    stop.click();
    EXPECT_TRUE(test::waitUntil([&] { return !window_.isBusy(); }));
    EXPECT_TRUE(memo.toPlainText().endsWith("\nSaving stopped: " + QString::fromStdString(gsf) + " was not written"))
        << memo.toPlainText().toStdString();
    EXPECT_TRUE(tmp_.read("out/synthetic.gsf") == "previous project");
    EXPECT_TRUE(tmp_.read("out/synthetic.csv") == "previous lines");
    EXPECT_EQ(namesIn(tmp_.file("out")), names);
    EXPECT_TRUE(ui_->texts("info").empty()) << "not saved";
    EXPECT_TRUE(ui_->texts("error").empty());
    EXPECT_TRUE(control<QPushButton>(window_, "Button_Go").isEnabled());
    EXPECT_FALSE(stop.isVisible());

    // A save that fails shows the error naming the file, and no "data saved".
    chooseCsv("40K,238U,232Th\n1,2,8\n");
    ui_->files.push_back(tmp_.file("missing/synthetic.gsf"));
    go();
    ASSERT_EQ(ui_->texts("error").size(), 1u);
    // The path is searched without its extension, so it does not matter which of the two files the
    // error names.
    EXPECT_NE(ui_->texts("error")[0].find(tmp_.file("missing/synthetic")), std::string::npos) << ui_->texts("error")[0];
    EXPECT_TRUE(ui_->texts("info").empty());
    window_.hide();
}

TEST_F(GeneratorWindow, EntersAResolutionOnceForACalibrationWithoutOne) {
    TGammaTools t;
    loadKutCalibration(t);
    // All zero means no resolution is known, which brings up the box for entering one. t itself is
    // not given to the window and keeps the spectra as they were before broadening.
    t.FResolution = {0, 0, 0};
    t.SaveAs(tmp_.file("cal/flat.ncf"));
    window_.SetGSF(nullptr);
    chooseCalibration(tmp_.file("cal/flat.ncf"));
    EXPECT_FALSE(control<QDoubleSpinBox>(window_, "Edit_Resolution").isHidden());
    chooseCsv("40K,238U,232Th\n1,1,1\n");
    // Two cancelled save dialogs, one for each go(): only the effect on the calibration is of
    // interest.
    ui_->files = {std::nullopt, std::nullopt};
    go();
    EXPECT_TRUE(control<QDoubleSpinBox>(window_, "Edit_Resolution").isHidden());
    // A copy, not a reference, so that the comparison after the second run has the earlier state
    // to compare with.
    const TEnergySpectrum broadened = window_.calibration()->getSS(0);
    EXPECT_NE(broadened, t.getSS(0));
    go();
    EXPECT_EQ(window_.calibration()->getSS(0), broadened) << "broadened once";
}

TEST_F(GeneratorWindow, RefusedCalibrationKeepsTheOneInUse) {
    window_.SetGSF(nullptr);
    chooseCalibration(writeCalibration("kut.ncf"));
    // The address is compared, not the contents: the calibration in use must remain the same
    // object, not be read again.
    const TGammaTools* before = window_.calibration();
    chooseCalibration(tmp_.write("cal/bad.ncf", "garbage"));
    EXPECT_EQ(ui_->texts("error").size(), 1u);
    EXPECT_EQ(window_.calibration(), before);
    EXPECT_EQ(control<QLabel>(window_, "Label_NCF").text().toStdString(), tmp_.file("cal/kut.ncf"));
}

TEST_F(GeneratorWindow, CsvErrorsReachTheUserBeforeAnyFile) {
    window_.SetGSF(nullptr);
    chooseCalibration(writeCalibration("kut.ncf"));
    chooseCsv("40K,238U,232Th\n1,1,1\n1,1,1,1\n");
    go();
    ASSERT_EQ(ui_->texts("error").size(), 1u);
    EXPECT_NE(ui_->texts("error")[0].find("Column count mismatch at line 3"), std::string::npos);
    // Well-formed, but its headings are not recognised, unlike 40K, 238U and 232Th. That is
    // reported as information, not as an error, and no file is queued because the save dialog must
    // not be reached.
    chooseCsv("K,U,Th\n1,1,1\n");
    go();
    EXPECT_EQ(ui_->texts("info").back(), "No proper K, U, or Th column found - check your input data");
}

}  // namespace
}  // namespace velkor
