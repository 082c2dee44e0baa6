// The background editor's tabs over the project's three spectra: what each tab reads, writes,
// clears and draws.

#include "processing/background_editing.h"

#include <gtest/gtest.h>

#include "tests/core/support/recorded_project_edits.h"

namespace velkor {
namespace {

// Every channel differs from its neighbours and every start gives a different spectrum, so a
// mixed-up tab or a shifted channel shows. Channel 10 of ramp(1) is 1.01.
TEnergySpectrum ramp(float start) {
    TEnergySpectrum s{};
    for (int i = 0; i < kEnergyChannels; ++i) s[i] = start + 0.001f * i;
    return s;
}

TEST(BackgroundEditing, EachTabWorksOnItsOwnSpectrum) {
    TGSF gsf;
    test::RecordedProjectEdits edits(gsf);
    const BackgroundTab tabs[] = {BackgroundTab::Generic, BackgroundTab::Carrier, BackgroundTab::Cosmic};
    // All three are written before any is read, so a tab that overwrote another's spectrum would
    // be caught.
    for (int t = 0; t < 3; ++t) setBackgroundOf(edits, tabs[t], ramp(static_cast<float>(t + 1)));
    EXPECT_EQ(gsf.getBGSpectrum(), ramp(1));
    EXPECT_EQ(gsf.getCarrierBG(), ramp(2));
    EXPECT_EQ(backgroundOf(gsf, BackgroundTab::Cosmic), ramp(3));  // exported as stored
    clearBackgroundOf(edits, BackgroundTab::Carrier);
    EXPECT_EQ(gsf.getCarrierBG(), TEnergySpectrum{});
    EXPECT_EQ(gsf.getBGSpectrum(), ramp(1));
    EXPECT_EQ(backgroundOf(gsf, BackgroundTab::Cosmic), ramp(3));
}

TEST(BackgroundEditing, PlotFloorsValuesAndScalesTheCosmicTab) {
    TGSF gsf;
    TEnergySpectrum s{};
    // One negative value, one below the plot's floor of 0.0001 and one well above it; the other
    // channels stay zero.
    s[1] = -5, s[2] = 0.00005f, s[3] = 2.0f;
    gsf.setCosmicBG(s);
    gsf.setBGSpectrum(s);
    const TBackgroundPlot generic = backgroundPlot(gsf, BackgroundTab::Generic);
    EXPECT_EQ(generic.title, "Generic background");
    EXPECT_DOUBLE_EQ(generic.y[0], 0.0001);
    EXPECT_DOUBLE_EQ(generic.y[1], 0.0001);
    EXPECT_DOUBLE_EQ(generic.y[2], 0.0001);
    EXPECT_DOUBLE_EQ(generic.y[3], 2.0);
    EXPECT_DOUBLE_EQ(generic.axisMax, 2.0);
    EXPECT_DOUBLE_EQ(generic.axisMin, 0.0002);
    const TBackgroundPlot cosmic = backgroundPlot(gsf, BackgroundTab::Cosmic);
    EXPECT_EQ(cosmic.title, "Cosmic background (x 1000)");
    EXPECT_DOUBLE_EQ(cosmic.y[3], 2000.0);
    // Scaling comes before the floor: 0.00005 x 1000 = 0.05. Flooring first would give 0.0001 x
    // 1000 = 0.1.
    EXPECT_NEAR(cosmic.y[2], 0.05, 1e-6);
    const TBackgroundPlot empty = backgroundPlot(gsf, BackgroundTab::Carrier);
    // An empty spectrum reports a maximum of 0, not the floor value its points are raised to.
    EXPECT_DOUBLE_EQ(empty.axisMax, 0.0);
}

}  // namespace
}  // namespace velkor
