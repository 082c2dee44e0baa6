// The background editor offscreen: its tabs, import with the overwrite question, a refused file,
// export, clear and the active spectrum taken as the generic background.

#include <gtest/gtest.h>

#include <QChart>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>

#include "base/file_io.h"
#include "base/ui_services.h"
#include "platform/support/qt_test_support.h"
#include "processing_ui/support/bound_viewer.h"
#include "processing_ui/support/window_test.h"
#include "processing/background_file.h"
#include "processing/ui/bg_editor.h"
#include "processing/ui/spectrum_viewer.h"
#include "forms/settings.h"
#include "tests/core/support/recorded_project_edits.h"
#include "tests/processing/support/fitter_project.h"

namespace velkor {
namespace {

using test::control;

// A spectrum that can be told from others by its start value: ramp(2) has 2.0 in channel 0 and
// about 3.0 in channel 100. With a start above zero no channel is 0, so it cannot be mistaken for
// an empty or cleared spectrum.
TEnergySpectrum ramp(float start) {
    TEnergySpectrum s{};
    for (int i = 0; i < kEnergyChannels; ++i) s[i] = start + 0.01f * i;
    return s;
}

// The recorder refers to gsf_, so gsf_ has to stay declared before it. Values a test sets on gsf_
// directly bypass the recorder and do not show up in its calls.
class BackgroundEditorTest : public test::ProgramWindowTest {
protected:
    TGSF gsf_;
    test::RecordedProjectEdits edits_{gsf_};
};

TEST_F(BackgroundEditorTest, ImportsExportsAndClearsTheTabsSpectrum) {
    TForm_BGeditor editor(settings_);
    editor.setGSF_and_ActiveSpectrum(&gsf_, &edits_, ramp(5));
    editor.show();
    EXPECT_EQ(editor.chart()->title(), "Generic background");
    // The selection can be taken only as the generic background, so the button is there on tab 0
    // and gone on the cosmic tab.
    EXPECT_TRUE(control<QPushButton>(editor, "Btn_UseSelection").isVisible());

    const std::string file = tmp_.file("cosmic.txt");
    writeTXTspectrum(file, ramp(2));
    control<QTabBar>(editor, "Tabs").setCurrentIndex(2);
    EXPECT_EQ(editor.chart()->title(), "Cosmic background (x 1000)");
    EXPECT_FALSE(control<QPushButton>(editor, "Btn_UseSelection").isVisible());
    // Each click on Import uses up one file and one answer, the declined one too, hence two of
    // each. With a single file the second import would have nothing to open.
    ui_->files = {file, file};
    ui_->answers = {false, true};  // the first import is declined
    control<QPushButton>(editor, "Btn_Import").click();
    EXPECT_EQ(gsf_.getCosmicBG(1), TEnergySpectrum{});
    control<QPushButton>(editor, "Btn_Import").click();
    EXPECT_EQ(gsf_.getCosmicBG(1), ramp(2));
    // The import must land in the spectrum of the current tab only; the generic background stays
    // empty.
    EXPECT_EQ(gsf_.getBGSpectrum(), TEnergySpectrum{});

    const std::string out = tmp_.file("export.csv");
    ui_->files = {out};
    control<QPushButton>(editor, "Btn_Export").click();
    // Reading the export back gives the very spectrum imported, so writing and reading lose no
    // digits that matter to a float.
    EXPECT_EQ(readTXTspectrum(out), ramp(2));  // stored values, not the drawn x 1000

    // Clearing asks first as well, and this is its yes.
    ui_->answers = {true};
    control<QPushButton>(editor, "Btn_Clear").click();
    EXPECT_EQ(gsf_.getCosmicBG(1), TEnergySpectrum{});
    // Every change went through the project's edits, the declined import none.
    EXPECT_EQ(edits_.calls, (std::vector<std::string>{"setCosmicBG", "ClearCosmicBG"}));
}

TEST_F(BackgroundEditorTest, RefusedFileChangesNothingAndSelectionBecomesTheGenericBackground) {
    TForm_BGeditor editor(settings_);
    // Set on the project directly, so it leaves no record, and set to something other than zero,
    // so that a refused import which cleared the spectrum would be noticed.
    gsf_.setCarrierBG(ramp(1));
    editor.setGSF_and_ActiveSpectrum(&gsf_, &edits_, ramp(5));
    const std::string shortFile = tmp_.file("short.txt");
    {
        std::string text;
        // 299 values, one fewer than the 300 channels of a spectrum: the smallest shortfall the
        // reader has to refuse.
        for (int k = 0; k < 299; ++k) text += "1\n";
        writeFileAtomic(shortFile, text);
    }
    control<QTabBar>(editor, "Tabs").setCurrentIndex(1);
    ui_->files = {shortFile};
    control<QPushButton>(editor, "Btn_Import").click();
    EXPECT_EQ(gsf_.getCarrierBG(), ramp(1));
    // Must be an ASSERT, as back() on an empty list is undefined.
    ASSERT_FALSE(ui_->messages.empty());
    EXPECT_NE(ui_->messages.back().text.find(kInvalidSpectrumFile), std::string::npos);
    EXPECT_TRUE(edits_.calls.empty());

    control<QTabBar>(editor, "Tabs").setCurrentIndex(0);
    // Takes the active spectrum handed over when the editor was bound, here ramp(5).
    control<QPushButton>(editor, "Btn_UseSelection").click();
    EXPECT_EQ(gsf_.getBGSpectrum(), ramp(5));
    EXPECT_EQ(edits_.calls, (std::vector<std::string>{"setBGSpectrum"}));
}

TEST_F(BackgroundEditorTest, ResidualsOfTheViewersFitBecomeTheGenericBackground) {
    auto gsf = test::makeMixtureProject(6);
    gsf->SaveAs(tmp_.file("survey.gsf"));
    settings_.setGSF(gsf.get());
    TForm_BGeditor editor(settings_);
    test::RecordedProjectEdits edits(*gsf);
    editor.setGSF_and_ActiveSpectrum(gsf.get(), &edits, ramp(5));
    // Written past the recorder, so the calls checked at the end hold only what the editor itself
    // did.
    gsf->setBGSpectrum(ramp(1));

    // No viewer, or one without a spectrum: nothing to take, the background stays.
    control<QPushButton>(editor, "Btn_UseResiduals").click();
    TForm_SpectrumViewer viewer(settings_);
    test::bindViewer(viewer, gsf.get());
    editor.setSpectrumViewer(&viewer);
    control<QPushButton>(editor, "Btn_UseResiduals").click();
    // One message for each of the two clicks: first with no viewer set, then with a viewer that
    // has no active spectrum.
    EXPECT_EQ(ui_->texts("info").size(), 2u);
    EXPECT_EQ(gsf->getBGSpectrum(), ramp(1));

    viewer.SetActiveSpectrum(1, 3, "");
    // The limits are inclusive. The first case keeps channel 0 alone and zeroes the rest; the
    // second keeps channels 10 to 200, multiplied by 2.5.
    const struct {
        int lld, uld;
        double scaler;
    } cases[] = {{0, 0, 1.0}, {10, 200, 2.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uld);
        control<QSpinBox>(editor, "Edit_LLD").setValue(c.lld);
        control<QSpinBox>(editor, "Edit_ULD").setValue(c.uld);
        control<QDoubleSpinBox>(editor, "Edit_Scaler").setValue(c.scaler);
        // Must be computed before the click. Taking the residuals changes the generic background
        // and makes the viewer fit again, so the same call afterwards would describe a different
        // fit.
        const TEnergySpectrum expected =
            viewer.getResidualSpectrumAsBG(c.lld, c.uld, true, static_cast<float>(c.scaler));
        control<QPushButton>(editor, "Btn_UseResiduals").click();
        const TEnergySpectrum bg = gsf->getBGSpectrum();
        EXPECT_EQ(bg, expected);
        for (int e = 0; e < kEnergyChannels; ++e) {
            // Checked apart from the comparison with expected, which comes from the viewer and
            // would share a mistake in how the limits are applied.
            if (e < c.lld || e > c.uld) {
                ASSERT_EQ(bg[e], 0.0f) << e;
            }
        }
    }
    // The viewer fitted its spectrum again with the new background.
    EXPECT_EQ(viewer.fitDrivers().fittedProvenance().index, 1);
    // One entry for each case; the two clicks that found nothing to take left none.
    EXPECT_EQ(edits.calls, (std::vector<std::string>{"setBGSpectrum", "setBGSpectrum"}));
}

}  // namespace
}  // namespace velkor
