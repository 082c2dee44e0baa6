// The classic cosmic and carrier estimate on surveys made of a known carrier spectrum plus a
// known cosmic spectrum times a cosmic value that changes from record to record.

#include "processing/cosmic_carrier_classic.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/error.h"
#include "tests/processing/support/cosmic_surveys.h"

namespace velkor {
namespace {

using test::cosmicOf;
using test::kLiveTime;
using test::makeCosmicProject;
using test::truthCarrier;
using test::truthCosmic;

// The allowance is relative above 1 and absolute below it: an expected 50 may be off by 0.005, an
// expected 0.2 or 0 by 0.0001. Elements near zero are therefore not held to an impossibly small
// relative error.
void expectNear(float actual, float expected, const char* what, int e) {
    EXPECT_NEAR(actual, expected, 1e-4 * std::max(1.0f, std::abs(expected))) << what << " element " << e;
}

TEST(CosmicCarrierClassic, RecoversTheCosmicSlopeAndCarrierInterceptFromEitherSource) {
    for (bool inSpectrum : {true, false}) {
        SCOPED_TRACE(inSpectrum ? "last channel" : "column");
        auto gsf = makeCosmicProject(45);
        const TCosmicCarrierEstimate est =
            CosmicCarrierClassic({inSpectrum, 1}).estimate(*gsf, 3, 43, silentProgress(), CancelToken::none());
        // Bottom is exclusive, so records 3 to 42 take part: 40 records give 40 - 10 + 1 = 31
        // overlapping windows of ten.
        EXPECT_EQ(est.windows, 31);
        // The estimate comes out smoothed, so the known spectra get the same smoothing before they
        // are compared; the raw ones would differ around their peaks.
        const TEnergySpectrum cosmic = smoothCountElements(truthCosmic(), 5);
        const TEnergySpectrum carrier = smoothCountElements(truthCarrier(), 5);
        const int last = inSpectrum ? 296 : 298;  // the counted last channel is smoothed into 297, 298
        for (int e = 2; e <= last; ++e) {
            expectNear(est.cosmic[e], cosmic[e], "cosmic", e);
            expectNear(est.carrier[e], carrier[e], "carrier", e);
        }
        // Element 0 holds the live time, not counts. It does not change with the cosmic value, so
        // its slope is 0 and its intercept stays at one second.
        EXPECT_NEAR(est.cosmic[0], 0.0f, 1e-5);
        EXPECT_NEAR(est.carrier[0], 1.0f, 1e-5);  // a spectrum of one second
        EXPECT_EQ(est.cosmic[299], 0.0f);
        EXPECT_EQ(est.carrier[299], 0.0f);
    }
}

TEST(CosmicCarrierClassic, UndefinedLinesGiveZeros) {
    const struct {
        const char* name;
        int rows, top, bottom;
        bool constant;
        int windows;
    } cases[] = {
        {"ten records, one window", 20, 5, 15, false, 0},
        {"fewer than ten records", 20, 5, 12, false, 0},
        {"all cosmic values equal", 30, 0, 30, true, 21},
    };
    // Records 5 to 14 make one window, and a single point fixes no line, so the count is reported
    // as 0; records 5 to 11 do not fill a window. Thirty equal records do give 30 - 9 = 21
    // windows, but without any spread in the cosmic value the slope is undefined.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto gsf = makeCosmicProject(c.rows, c.constant);
        const TCosmicCarrierEstimate est =
            CosmicCarrierClassic({false, 1}).estimate(*gsf, c.top, c.bottom, silentProgress(), CancelToken::none());
        EXPECT_EQ(est.windows, c.windows);
        // Whole arrays are compared, so even the live time element must be 0 here.
        EXPECT_EQ(est.cosmic, TEnergySpectrum{});
        EXPECT_EQ(est.carrier, TEnergySpectrum{});
    }
}

TEST(CosmicCarrierClassic, RecordBottomTakesNoPart) {
    auto gsf = makeCosmicProject(30);
    const CosmicCarrierClassic classic({false, 1});
    const TCosmicCarrierEstimate before = classic.estimate(*gsf, 0, 25, silentProgress(), CancelToken::none());
    // Row 25 is the exclusive bottom. Its column value and its spectrum are both made huge, so
    // reading either one would shift the slope.
    gsf->setValue(1, 25, 1e6);
    gsf->spectrum(25).MCASpectrum().assign(kEnergyChannels, 1e6f);
    EXPECT_EQ(classic.estimate(*gsf, 0, 25, silentProgress(), CancelToken::none()).cosmic, before.cosmic);
}

TEST(CosmicCarrierClassic, RefusesBadRangesAndColumnsAndStopsOnCancel) {
    auto gsf = makeCosmicProject(20);
    // The project has 20 records, so 20 is the highest valid bottom and 21 is refused.
    EXPECT_THROW(CosmicCarrierClassic({true, 0}).estimate(*gsf, 0, 21, silentProgress(), CancelToken::none()), Error);
    EXPECT_THROW(CosmicCarrierClassic({false, 7}).estimate(*gsf, 0, 20, silentProgress(), CancelToken::none()), Error);
    CancelToken cancel;
    // The token is set before the start and the range is valid, which leaves the cancel as the
    // cause of the exception.
    cancel.cancel();
    EXPECT_THROW(CosmicCarrierClassic({true, 0}).estimate(*gsf, 0, 20, silentProgress(), cancel), Cancelled);
}

TEST(CosmicCarrierClassic, CarrierFitFindsTheCarrierMixture) {
    auto gsf = makeCosmicProject(45);
    const TCosmicCarrierEstimate est =
        CosmicCarrierClassic({false, 1}).estimate(*gsf, 0, 45, silentProgress(), CancelToken::none());
    const TEnergySpectrum fitted = CosmicCarrierClassic::fitCarrier(*gsf, est.carrier);
    // fitCarrier leaves its amounts in the project's fit results, so they are read after the call.
    const TFitresults& results = gsf->getFitresults();
    // The estimate is smoothed, which blurs the peaks a little: the amounts come back within 10 %.
    const double truth[] = {5.0, 1.0, 2.0};
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(results.Conc[j], truth[j], 0.1 * truth[j]) << j;
    EXPECT_NEAR(fitted[150], truthCarrier()[150], 0.05 * truthCarrier()[150]);
}

}  // namespace
}  // namespace velkor
