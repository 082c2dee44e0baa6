// The about box, the grid calculator and the CSV export dialog offscreen: what they show, what
// their controls do and what they write.

// Test labels: threads

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>

#include "base/file_io.h"
#include "base/ini_file.h"
#include "base/string_list.h"
#include "base/ui_services.h"
#include "platform/support/qt_test_support.h"
#include "processing_ui/support/window_test.h"
#include "processing/ui/about_box.h"
#include "processing/ui/calc_dialog.h"
#include "processing/ui/export_dialog.h"
#include "shell/calculator_grid.h"
#include "forms/settings.h"
#include "tests/core/support/recorded_project_edits.h"
#include "tests/processing/support/fitter_project.h"

namespace velkor {
namespace {

using test::control;

class WindowTest : public test::ProjectWindowTest {
protected:
    WindowTest() { bindProject(test::makeMixtureProject(9), "survey/line 7.gsf"); }
};

TEST_F(WindowTest, AboutBoxShowsTheVersionAndClosesOnAClickOnThePicture) {
    EXPECT_FALSE(TForm_About::fileVersion().empty());
    // The third argument replaces the program's own version, so the expected texts hold for any
    // build.
    TForm_About about(settings_, nullptr, "1.7.2.998");
    EXPECT_EQ(about.windowTitle(), "About Velkor - version 1.7.2.998");
    EXPECT_EQ(about.getVersionString(), "1.7.2.998");
    std::string shownTitle;
    // Has to exist before showModal, which returns only once the box has closed. The title is
    // copied during the showing and checked afterwards.
    test::ModalAnswerer click([&](QWidget&) {
        shownTitle = about.Label1->text().toStdString();
        QTest::mouseClick(about.Image1, Qt::LeftButton);
    });
    EXPECT_EQ(about.showModal(), TBaseForm::mrCancel);
    EXPECT_EQ(shownTitle, "VELKOR (1.7.2.998)");
    EXPECT_TRUE(about.Label2->text().startsWith("Gamma-ray survey data analysis toolbox\n"));
}

// ---------------------------------------------------------------- calculator

class CalculatorTest : public WindowTest {
protected:
    CalculatorTest() {
        table_.Initialize({"a", "b", "c"}, 4);
        // Gives each cell its own value, so a change in the wrong place shows: column 2, row 3
        // holds 23.
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 4; ++r) table_.setValue(c, r, 10.0 * c + r);
        calc_.SetData(&grid_);
    }

    // Enters a number as a user would and presses one operation button. Selecting the old text
    // first makes the typed characters replace it; otherwise they would join the number left by
    // the previous call.
    void apply(const char* value, const char* button) {
        QLineEdit* text = calc_.Edit->findChild<QLineEdit*>();
        text->selectAll();
        QTest::keyClicks(calc_.Edit, value);
        control<QPushButton>(calc_, button).click();
    }

    // Declaration order matters: the grid refers to the table and the calculator holds the grid's
    // address, so each is built after, and destroyed before, what it uses.
    TNPA table_;
    // Grid rows count one higher than table rows: grid rows 2 to 4 are table rows 1 to 3, which is
    // why the tests read cell(c, r + 1).
    CalculatorGrid grid_{table_, GridRect{1, 2, 2, 4}};  // columns b, c; table rows 1..3
    TForm_Calc calc_{settings_};
};

TEST_F(CalculatorTest, ButtonsChangeTheSelectedCellsOfTheGridOnly) {
    EXPECT_EQ(calc_.windowTitle(), "Calculator");
    EXPECT_EQ(calc_.Edit->value(), 0.0);
    apply("1.5", "SpeedButton2");
    // Works on the pending result of the previous button. The cell that starts at 11 becomes 12.5,
    // then 2.5.
    apply("2E-1", "SpeedButton4");
    EXPECT_DOUBLE_EQ(calc_.Edit->value(), 0.2);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r) {
            const double was = 10.0 * c + r;
            // Column a and table row 0 lie outside the selection and must keep their first values.
            const bool selected = c >= 1 && r >= 1;
            EXPECT_DOUBLE_EQ(grid_.cell(c, r + 1), selected ? (was + 1.5) * 0.2 : was) << c << "," << r;
            EXPECT_EQ(table_.value(c, r), was);  // the table waits for the caller's commit
        }
    apply("0", "SpeedButton1");
    // This is the last selected cell, which held (23 + 1.5) * 0.2 = 4.9 before the button was
    // pressed.
    EXPECT_EQ(grid_.cell(2, 4), 0.0);
    EXPECT_TRUE(ui_->texts("error").empty());
}

TEST_F(CalculatorTest, RefusedDivisionIsReportedAndChangesNothing) {
    apply("0", "SpeedButton5");
    ASSERT_EQ(ui_->texts("error").size(), 1u);
    EXPECT_NE(ui_->texts("error")[0].find("Division by zero"), std::string::npos);
    // The refusal comes before any cell is touched, so no part of the selection is left divided.
    EXPECT_FALSE(grid_.hasChanges());
}

TEST_F(CalculatorTest, OkAndCancelGiveTheirResults) {
    for (const auto& [button, result] :
         {std::pair{"Btn_Ok", TBaseForm::mrOk}, std::pair{"Btn_Cancel", TBaseForm::mrCancel}}) {
        // The button name is copied into the capture because C++17 lambdas cannot capture a
        // structured binding directly. Each round needs a new answerer, while the same calculator
        // is shown twice.
        test::ModalAnswerer answer([&, name = button](QWidget&) { control<QPushButton>(calc_, name).click(); });
        EXPECT_EQ(calc_.showModal(), result) << button;
    }
}

// ---------------------------------------------------------------- export dialog

class ExportDialogTest : public WindowTest {
protected:
    std::string exported(const std::string& suffix) const { return tmp_.file("survey/line 7_" + suffix + ".csv"); }

    // Bound as the program binds it: the project, and edits over it that record the export's step.
    void bind(TForm_Export& dialog) {
        // Created at binding time, not in the constructor, because a test may bind another project
        // first and the recorder has to wrap the current one.
        edits_ = std::make_unique<test::RecordedProjectEdits>(*gsf_);
        dialog.setProjectEdits(edits_.get());
        dialog.setGSF(gsf_.get());
    }

    // Owned by the fixture because the dialog gets only a raw pointer; the dialogs are locals of
    // the tests and go first.
    std::unique_ptr<test::RecordedProjectEdits> edits_;

    // Shows the dialog modally and runs `act` inside its showing; fails instead of hanging when the
    // dialog is still open afterwards.
    int showAnd(TForm_Export& dialog, const std::function<void()>& act) {
        // The wait comes before the visibility check because a successful export closes the dialog
        // only when its worker has finished. If the dialog is still open, the failure is recorded
        // and reject ends the modal loop, so showModal can return.
        test::ModalAnswerer answer([&](QWidget&) {
            act();
            EXPECT_TRUE(test::waitUntil([&] { return !dialog.isExporting(); }));
            if (dialog.isVisible()) {
                ADD_FAILURE() << "the dialog stayed open";
                dialog.reject();
            }
        });
        return dialog.showModal();
    }
};

TEST_F(ExportDialogTest, BindingShowsTheProjectFolderAndTheSpectraChoices) {
    // Plants a stored folder to show that binding overrides it with the project's own folder.
    TIniFile(tmp_.file("survey/line 7.settings"))
        .WriteString(TForm_Export::kSection, "AdvDirectoryEdit1.Text", "/stored/elsewhere");
    TForm_Export dialog(settings_);
    EXPECT_EQ(dialog.windowTitle(), "Export results");
    bind(dialog);
    EXPECT_EQ(dialog.AdvDirectoryEdit1->text().toStdString(), tmp_.file("survey/"));
    EXPECT_TRUE(dialog.AdvDirectoryEdit1->isReadOnly());
    // Qt reports a child as visible only while its window is shown, so the checks below need this
    // call.
    dialog.show();
    EXPECT_TRUE(dialog.RG_ExportSpectraBox->isVisible());
    EXPECT_TRUE(dialog.Edit_Sum->isVisible());
    EXPECT_FALSE(dialog.ProgressBar1->isVisible());
    dialog.CB_Spectra->click();
    EXPECT_FALSE(dialog.RG_ExportSpectraBox->isVisible());
    EXPECT_FALSE(dialog.Edit_Sum->isVisible());
    // The folder chooser draws on the same queue as the file dialogs.
    ui_->files.push_back(tmp_.path());
    control<QToolButton>(dialog, "Btn_SelectDirectory").click();
    EXPECT_EQ(dialog.AdvDirectoryEdit1->text().toStdString(), tmp_.path());
    dialog.hide();
}

TEST_F(ExportDialogTest, ExportWritesTheFilesLogsAndClosesAndTheSectionIsKept) {
    TForm_Export dialog(settings_);
    bind(dialog);
    dialog.RG_ExportSpectra->button(2)->setChecked(true);
    dialog.Edit_Sum->setValue(3);
    dialog.CB_InputData->setChecked(false);
    ui_->inputs.push_back(std::nullopt);  // Cancel at the name: nothing happens
    ui_->inputs.push_back("line 7");
    const int result = showAnd(dialog, [&] {
        // The first click takes the queued Cancel, so no worker starts and the dialog stays open;
        // the second click gets the name and exports.
        dialog.Btn_Export->click();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(dialog.isExporting());
        dialog.Btn_Export->click();
    });
    EXPECT_EQ(result, TBaseForm::mrOk);
    // Two equal entries, one prompt for each click.
    EXPECT_EQ(ui_->texts("input"),
              (std::vector<std::string>(2, "CSV output\nGive a common name for your output files")));
    EXPECT_EQ(ui_->texts("info"), (std::vector<std::string>{"Done exporting"}));
    const TStringList spectra = textToList(readTextFile(exported("spectra")));
    // Three blocks give three data lines; the remaining line stands above them, so the first block
    // is spectra[1].
    ASSERT_EQ(spectra.size(), 4u);                             // 9 records in blocks of 3
    EXPECT_EQ(commaTextToList(spectra[1]).size(), 2u + 256u);  // 2 grid values, 256 channels
    EXPECT_TRUE(fileExists(exported("output")));
    EXPECT_FALSE(fileExists(exported("input")));
    EXPECT_EQ(gsf_->projectLog().getLog().back()._event, "Exported output data to " + exported("output"));
    // The log entries were written under a step on the project, which marks it.
    EXPECT_EQ(edits_->calls, (std::vector<std::string>{"beginStep", "endStep"}));

    TIniFile ini(tmp_.file("survey/line 7.settings"));
    // The defaults here and below differ from the expected values, so a missing key fails the test
    // instead of passing by chance.
    EXPECT_EQ(ini.ReadInteger(TForm_Export::kSection, "RG_ExportSpectra.ItemIndex", -1), 2);
    EXPECT_FALSE(ini.ReadBool(TForm_Export::kSection, "CB_InputData.Checked", true));
    EXPECT_EQ(ini.ReadString(TForm_Export::kSection, "AdvDirectoryEdit1.Text", ""), tmp_.file("survey/"));
    TForm_Export again(settings_);
    // Binding the project alone restores the stored choices; no edits are attached for this.
    again.setGSF(gsf_.get());
    EXPECT_EQ(again.RG_ExportSpectra->checkedId(), 2);
    EXPECT_FALSE(again.CB_InputData->isChecked());
    EXPECT_FALSE(again.CB_ExcludeTagged->isChecked());
}

TEST_F(ExportDialogTest, ExistingFilesAreReplacedOnlyAfterOneQuestion) {
    // Only two of the three output files exist beforehand, and the question must name just those
    // two.
    writeFileAtomic(exported("input"), std::string("previous input"));
    writeFileAtomic(exported("output"), std::string("previous output"));
    TForm_Export dialog(settings_);
    bind(dialog);
    // The name is asked again after a refusal, so two clicks need two names as well as two
    // answers.
    ui_->inputs = {"line 7", "line 7"};
    ui_->answers = {false, true};
    const int result = showAnd(dialog, [&] {
        dialog.Btn_Export->click();  // No: nothing written, the dialog stays
        EXPECT_EQ(readTextFile(exported("input")), "previous input");
        EXPECT_FALSE(fileExists(exported("spectra")));
        EXPECT_TRUE(dialog.isVisible());
        dialog.Btn_Export->click();
    });
    EXPECT_EQ(result, TBaseForm::mrOk);
    const auto questions = ui_->texts("yesno");
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0], "These files exist already and will be replaced:\r\n" + exported("input") + "\r\n" +
                                exported("output") + "\r\nReplace them?");
    EXPECT_NE(readTextFile(exported("input")), "previous input");
}

TEST_F(ExportDialogTest, TheExportRunsOffTheWindowThreadAndCloseStopsItKeepingThePreviousFiles) {
    // Large enough that the export is still writing its first file when the window takes its
    // first progress delivery, even on a machine busy with other work.
    bindProject(test::makeMixtureProject(24000), "survey/line 7.gsf");
    // An earlier file under the name of an export output, to show that a stopped run leaves it in
    // place.
    writeFileAtomic(exported("spectra"), std::string("previous"));
    // Taken after the new project is bound, since the log belongs to the project.
    const std::size_t logLength = gsf_->projectLog().getLog().size();
    TForm_Export dialog(settings_);
    bind(dialog);
    // Blocks of one record keep all 24000 spectra separate, which gives the worker the most to
    // write.
    dialog.Edit_Sum->setValue(1);
    ui_->inputs = {"line 7"};
    const int result = showAnd(dialog, [&] {
        dialog.Btn_Export->click();
        // The click has returned while the export goes on: the window's thread is free.
        ASSERT_TRUE(dialog.isExporting());
        EXPECT_TRUE(dialog.ProgressBar1->isVisible());
        EXPECT_FALSE(dialog.Btn_Export->isEnabled());
        EXPECT_FALSE(dialog.CB_Spectra->isEnabled());
        // Text in this label marks the first progress delivery, so the stop below arrives while
        // the export is under way.
        EXPECT_TRUE(test::waitUntil([&] { return !dialog.Label_info->text().isEmpty(); }));
        // Close has two roles: during an export it only requests a stop, and once the worker has
        // ended it closes the window. That is why it is clicked again at the end.
        dialog.Btn_Close->click();  // stops; the window stays
        EXPECT_TRUE(test::waitUntil([&] { return !dialog.isExporting(); }));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(dialog.ProgressBar1->isVisible());
        EXPECT_TRUE(dialog.Btn_Export->isEnabled());
        EXPECT_TRUE(dialog.CB_Spectra->isEnabled());
        dialog.Btn_Close->click();
    });
    EXPECT_EQ(result, TBaseForm::mrCancel);
    EXPECT_EQ(ui_->texts("info"), (std::vector<std::string>{"Export stopped"}));
    EXPECT_EQ(readTextFile(exported("spectra")), "previous");
    EXPECT_FALSE(fileExists(exported("input")));
    EXPECT_FALSE(fileExists(exported("output")));
    EXPECT_EQ(gsf_->projectLog().getLog().size(), logLength) << "nothing was exported";
    // The step opened for the export is still closed after a stop, but as unchanged, so the
    // project is not marked.
    EXPECT_EQ(edits_->calls, (std::vector<std::string>{"beginStep", "endStep unchanged"}));
    EXPECT_TRUE(ui_->texts("error").empty());
}

TEST_F(ExportDialogTest, AMissingFolderIsReported) {
    TForm_Export dialog(settings_);
    bind(dialog);
    // This folder is never created. The chooser still accepts it, and the export is what refuses
    // it.
    ui_->files.push_back(tmp_.file("gone"));
    dialog.AdvDirectoryEdit1ClickBtn();
    ui_->inputs = {"x"};
    // The error is checked straight after the click, without waiting, so the folder has to be
    // tested before any worker starts.
    dialog.Btn_Export->click();
    EXPECT_EQ(ui_->texts("error"),
              (std::vector<std::string>{"The output folder " + tmp_.file("gone") + " does not exist."}));
}

}  // namespace
}  // namespace velkor
