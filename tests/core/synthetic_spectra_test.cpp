/*
 * Checks the generation of artificial spectra on a calibration loaded by the fixture. Mode -1
 * gives the expected counts without noise, and the noisy modes are measured against it with
 * tolerances of several standard deviations. Tests that compare drawn counts set a seed first, so
 * their outcome repeats from run to run. The later tests cover the repeated generate-and-fit, the
 * slope and the dose rate.
 */
#include "core/calibration/synthetic_random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "base/error.h"
#include "core/calibration/gamma_tools.h"
#include "core/support/calibration_fixture.h"

namespace velkor {
namespace {

using testing_support::loadKutCalibration;

// One concentration for each of the three nuclides, in the order of the standard spectra.
const TSingleArray kConc = {310.0f, 25.0f, 41.0f};

// The start value 0.0 makes the sum run in double, so small elements are not lost beside a large
// float total.
double total(const TEnergySpectrum& s) { return std::accumulate(s.begin(), s.end(), 0.0); }

TEST(SyntheticSpectraTest, RaisingToAWholeNumber) {
    EXPECT_EQ(raiseToWhole(2.0), 2.0);
    EXPECT_EQ(raiseToWhole(2.1), 3.0);
    EXPECT_EQ(raiseToWhole(0.0), 0.0);
    // Raising goes towards plus infinity, not away from zero, so -1.5 becomes -1 and not -2.
    EXPECT_EQ(raiseToWhole(-1.5), -1.0);
}

TEST(SyntheticSpectraTest, ModesDrawAroundTheExpectedCounts) {
    TGammaTools tools;
    loadKutCalibration(tools);
    tools.setRandomSeed(11);
    const TEnergySpectrum lambda = tools.generateTestSpectrum300(kConc, 20.0f, -1);
    const TEnergySpectrum want = testing_support::expectedElements(tools, kConc, 20.0);
    // The tolerance is relative, so an element expected to be 0 must be exactly 0.
    for (int e = 0; e < 300; ++e) EXPECT_NEAR(lambda[e], want[e], 1e-4 * want[e]) << e;
    const double t = total(lambda);

    // Mode 0 draws about T events; averaged over many spectra every element approaches its
    // expectation. Mode 1 does the same with normal noise; mode 2 ignores the scaling factors.
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        TEnergySpectrum mean{};
        const int draws = 200;
        for (int k = 0; k < draws; ++k) {
            const TEnergySpectrum s = tools.generateTestSpectrum300(kConc, 20.0f, mode);
            for (int e = 0; e < 300; ++e) {
                // Drawn counts are whole and never negative, also where normal noise would reach
                // below zero.
                ASSERT_EQ(s[e], std::floor(s[e]));
                ASSERT_GE(s[e], 0.0f);
                mean[e] += s[e] / draws;
            }
            // The spread of a counted total is about its square root: for t = 10000 a draw may be
            // off by 500.
            EXPECT_NEAR(total(s), t, 5 * std::sqrt(t));
        }
        // Averaging over 200 draws narrows the spread to sqrt(lambda / 200). For lambda = 50 that
        // is 0.5, so the mean may be off by 5 * 0.5 + 0.5 = 3. The added 0.5 keeps some tolerance
        // where lambda is near 0.
        for (int e : {20, 146, 176, 261}) EXPECT_NEAR(mean[e], lambda[e], 5 * std::sqrt(lambda[e] / draws) + 0.5) << e;
    }
    const TEnergySpectrum unscaled = tools.generateTestSpectrum300(kConc, 20.0f, 2);
    // The factors 2, 0.5 and 1 on the concentrations cancel the scaling factors that mode -1
    // applies, which gives the total mode 2 should come near to.
    const double unscaledTotal = total(tools.generateTestSpectrum300({310.0f * 2, 25.0f * 0.5f, 41.0f}, 20.0f, -1));
    EXPECT_NEAR(total(unscaled), unscaledTotal, 6 * std::sqrt(unscaledTotal));
}

TEST(SyntheticSpectraTest, NothingToDrawGivesZeros) {
    TGammaTools tools;
    loadKutCalibration(tools);
    for (int mode : {-1, 0, 1, 2}) {
        EXPECT_EQ(total(tools.generateTestSpectrum300({0.0f, 0.0f, 0.0f}, 100.0f, mode)), 0.0) << mode;
    }
    EXPECT_EQ(total(tools.generateTestSpectrum300FullyBinomial({0.0f, 0.0f, 0.0f}, 100.0f, 0.01f)), 0.0);
}

TEST(SyntheticSpectraTest, RefusedArguments) {
    TGammaTools tools;
    loadKutCalibration(tools);
    // A try block instead of EXPECT_THROW, because the message is compared as well, with the
    // refused mode at its end.
    try {
        tools.generateTestSpectrum300(kConc, 1.0f, 3);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Invalid SimsMode for generating artifical spectra 3");
    }
    // One concentration does not fit a calibration of three nuclides.
    EXPECT_THROW(tools.generateTestSpectrum300({1.0f}, 1.0f, 0), Error);
    // NAN is tried on its own because every ordered comparison with it is false, so a plain range
    // test can let it through.
    for (float p : {0.0f, -0.1f, 1.5f, NAN})
        EXPECT_THROW(tools.generateTestSpectrum300FullyBinomial(kConc, 1.0f, p), Error);
}

TEST(SyntheticSpectraTest, SeededOnceNotPerSpectrum) {
    TGammaTools a, b;
    loadKutCalibration(a);
    loadKutCalibration(b);
    a.setRandomSeed(99);
    b.setRandomSeed(99);
    const TEnergySpectrum first = a.generateTestSpectrum300(kConc, 5.0f, 0);
    // Both objects were seeded before either drew, so equal spectra also show that each object
    // runs its own random sequence.
    EXPECT_EQ(first, b.generateTestSpectrum300(kConc, 5.0f, 0));
    EXPECT_NE(first, a.generateTestSpectrum300(kConc, 5.0f, 0));  // the sequence goes on
}

TEST(SyntheticSpectraTest, FullyBinomialDrawsExactlyTheRoundedTotal) {
    TGammaTools tools;
    loadKutCalibration(tools);
    tools.setRandomSeed(3);
    const double t = total(tools.generateTestSpectrum300(kConc, 2.0f, -1));
    const TEnergySpectrum s = tools.generateTestSpectrum300FullyBinomial(kConc, 2.0f, 0.001f);
    // The total does not scatter here. In the default rounding mode nearbyint takes halves to the
    // even number, so 12.5 would give 12.
    EXPECT_EQ(total(s), std::nearbyint(t));
    // Elements of expected share below one slot get nothing; the large ones about their share.
    const TEnergySpectrum lambda = tools.generateTestSpectrum300(kConc, 2.0f, -1);
    double far = 0;
    // Measures the deviation in standard deviations; the 1 under the root keeps the divisor above
    // zero. With 130 counts where 99 are expected it is 31 / 10 = 3.1.
    for (int e = 2; e < 300; ++e) far = std::max(far, std::fabs(s[e] - lambda[e]) / std::sqrt(lambda[e] + 1.0));
    EXPECT_LT(far, 6.0);
}

TEST(SyntheticSpectraTest, TestSpectrumIsA512ChannelMcaSpectrum) {
    TGammaTools tools;
    loadKutCalibration(tools);
    tools.setRandomSeed(5);
    const auto s = tools.generateTestSpectrum(kConc, 30.0f);
    ASSERT_EQ(s->getLength(), 512);
    EXPECT_EQ(s->_liveTime, 30.0f);
    EXPECT_EQ(s->A1, 1.0f);
    EXPECT_TRUE(s->_stabValid);
    // Only the first 300 channels can hold counts; the rest up to 512 stay empty.
    for (int c = 300; c < 512; ++c) EXPECT_EQ(s->_histogram[c], 0.0f);
    // Unscaled expected counts with noise: the total is near the expected one.
    double expected = 0;
    for (int i = 0; i < 3; ++i) {
        const TEnergySpectrum ss = tools.getSS(i);
        // Built from the standard spectra, concentration and live time alone, so no scaling factor
        // enters.
        expected += std::accumulate(ss.begin(), ss.end(), 0.0) * kConc[i] * 30.0;
    }
    const double got = std::accumulate(s->_histogram.begin(), s->_histogram.end(), 0.0);
    EXPECT_NEAR(got, expected, 6 * std::sqrt(expected));
    EXPECT_EQ(tools.generateTestSpectrum()->getLength(), 512);
}

TEST(SyntheticSpectraTest, PrecisionTargetGrowsTheLiveTime) {
    TGammaTools tools;
    loadKutCalibration(tools);
    tools.setRandomSeed(8);
    TFitresults results(3);
    tools.generateAndFitSpectrum(kConc, fmChiSquared, results, {0.05f, 0.2f, 0.1f}, 0.5f);
    ASSERT_TRUE(results.valid);
    EXPECT_GT(results.Livetime, 0.5f);
    const double targets[] = {0.05, 0.2, 0.1};
    // The target limits the relative error: 0.05 on a concentration of 310 allows an error of
    // 15.5.
    for (int i = 0; i < 3; ++i) EXPECT_LE(std::fabs(results.sConc[i] / results.Conc[i]), targets[i]) << i;
    // A tighter target needs a longer live time.
    TFitresults tighter(3);
    tools.generateAndFitSpectrum(kConc, fmChiSquared, tighter, {0.02f, 0.2f, 0.1f}, 0.5f);
    EXPECT_GT(tighter.Livetime, results.Livetime);

    // A target of 0 stands for 100 %: the first step is enough.
    TFitresults loose(3);
    tools.generateAndFitSpectrum(kConc, fmChiSquared, loose, {0.0f, 0.0f, 0.0f}, 50.0f);
    EXPECT_EQ(loose.Livetime, 50.0f);

    // A target outside 0 .. 1, or one target too few: nothing is done.
    TFitresults untouched(3);
    // A live time no fit would give, so an unchanged -7 shows that the results were not written.
    untouched.Livetime = -7.0f;
    EXPECT_EQ(total(tools.generateAndFitSpectrum(kConc, fmChiSquared, untouched, {0.1f, 1.5f, 0.1f}, 1.0f)), 0.0);
    EXPECT_EQ(total(tools.generateAndFitSpectrum(kConc, fmChiSquared, untouched, {0.1f, 0.1f}, 1.0f)), 0.0);
    EXPECT_EQ(untouched.Livetime, -7.0f);

    TFitresults once(3);
    // The form without targets fits once at the given live time and leaves the returned spectrum
    // in the results too.
    const TEnergySpectrum s = tools.generateAndFitSpectrum(kConc, fmNNLS, once, 100.0f);
    EXPECT_EQ(once.Livetime, 100.0f);
    EXPECT_EQ(once.Energyspectrum, s);
    EXPECT_NEAR(once.Conc[0], kConc[0], 0.1 * kConc[0]);
}

TEST(SyntheticSpectraTest, SlopeOfSpectrum) {
    TGammaTools tools;
    TEnergySpectrum s{};
    s.fill(7.0f);
    EXPECT_DOUBLE_EQ(tools.getSlopeOfSpectrum(s, 10, 50, false), 0.0);
    for (int e = 0; e < 300; ++e) s[e] = static_cast<float>(e);
    // The ramp rises by 1 per element and an element is 10 keV wide, hence 0.1 per keV.
    EXPECT_NEAR(tools.getSlopeOfSpectrum(s, 10, 50, false), 0.1, 1e-12);  // counts per keV
    for (int e = 0; e < 300; ++e) s[e] = static_cast<float>(std::exp(-0.02 * e));
    // With the last argument true the slope is that of the natural logarithm: -0.02 per element is
    // -0.002 per keV.
    EXPECT_NEAR(tools.getSlopeOfSpectrum(s, 10, 200, true), -0.002, 1e-7);
    // The last element is 299, so an upper limit of 300 is refused.
    EXPECT_THROW(tools.getSlopeOfSpectrum(s, 10, 300, false), Error);
}

TEST(SyntheticSpectraTest, DoseRate) {
    TGammaTools tools;
    TEnergySpectrum s{};
    s[146] = 1000.0f;  // 1000 counts at 1465 keV in 10 s on 2 kg
    // An element counts with the energy of its middle: 146.5 times 10 keV is 1465 keV.
    const double want = 146.5 * 10000.0 * 1000.0 * 1.6e-19 / (10.0 * 2.0) * 3.6e9;
    EXPECT_NEAR(tools.getDoseRate(s, 10.0f, 2.0f), want, 1e-12 * want);
    s[0] = 10.0f;  // elements 0 and 1 count like the others
    EXPECT_GT(tools.getDoseRate(s, 10.0f, 2.0f), want);
}

}  // namespace
}  // namespace velkor
