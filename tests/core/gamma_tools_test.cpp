/*
 * Checks the calibration class end to end on synthetic spectra: a fixture loads a three-nuclide
 * calibration, spectra are built from known concentrations or gains, and the tests expect those
 * numbers back. Fit results are also compared with a fit engine driven by hand, which pins the
 * scaling between engine and result. Later tests cover result tables, lookups, copying,
 * stabilising and the gain search, alone and shared over a worker pool. The replaced global
 * allocation operators count across the whole program, so an allocation test compares the counter
 * before and after a call instead of reading its absolute value.
 */
#include "core/calibration/gamma_tools.h"
// Test labels: threads
#include "base/thread_pool.h"
#include "core/calibration/gain_search_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "base/error.h"
#include "core/spectra/nuclides.h"
#include "core/support/calibration_fixture.h"

// Every allocation of the test program is counted, so a test can show that the gain search
// allocates nothing once its buffers exist. (GCC 12 takes the malloc/free pair behind the replaced
// operators for a mismatch.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Atomic because the gain search also runs on worker threads, which may allocate at the same time.
std::atomic<long> allocationCount{0};
}  // namespace

// Container and string allocations arrive here through the default allocator, and the default
// array form forwards here too. malloc(0) may return null, which would look like a lack of memory,
// so a request for zero bytes asks for one.
void* operator new(std::size_t size) {
    ++allocationCount;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Memory comes from malloc above, so both the plain and the sized form must hand it to free.
// Replacing just one of them would leave the other to the library's own operator.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace velkor {
namespace {

using testing_support::expectedElements;
using testing_support::loadKutCalibration;
using testing_support::mcaChannels;

// A fit input: expected counts of the concentrations with live time and scaler in elements 0, 1.
TEnergySpectrum fitInput(const TGammaTools& tools, const TSingleArray& conc, float liveTime) {
    // The header goes in after the counts, because elements 0 and 1 carry fit parameters and would
    // otherwise keep whatever the expected spectrum holds there.
    TEnergySpectrum s = expectedElements(tools, conc, liveTime);
    setFitHeader(s, liveTime, 1.0f, tools.getMCAchannels());
    return s;
}

// Repeats the fit on a separate engine with the same window and standard spectra, then applies the
// conversion by hand. This catches a wrong scaling or a wrong field even where the fitted
// concentrations look plausible.
TEST(GammaToolsTest, FitTurnsEngineCoefficientsIntoConcentrations) {
    TGammaTools tools;
    loadKutCalibration(tools);
    TEnergySpectrum input = fitInput(tools, {310.0f, 25.0f, 41.0f}, 120.0f);
    // Starts at 2 to leave the header elements alone. The factor 1.07 by itself would still be an
    // exact combination with concentrations 7 % higher; rounding to whole counts is what leaves a
    // remainder, so chi-square and the uncertainties are compared on a real misfit.
    for (int e = 2; e < 300; ++e) input[e] = std::round(input[e] * 1.07f);  // off the model a little
    for (TFitMode mode : {fmChiSquared, fmNNLS}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TFitresults results(3);
        ASSERT_TRUE(tools.fit(input, 120.0f, mode, results));

        TFitEngine engine(3, 300);
        // Must match the window of the fixture's calibration, elements 15 to 285 inclusive, or the
        // two fits would use different data.
        engine.setAnalysisWindow(15, 285);
        for (std::uint16_t i = 0; i < 3; ++i) engine.setStandardSpectrum(i, tools.getSS(i));
        ASSERT_TRUE(engine.solve(input, mode));
        for (int i = 0; i < 3; ++i) {
            // Engine coefficients belong to the whole measurement; the scaling factor and the live
            // time turn them into concentrations. A coefficient of 240 with a factor of 50 over
            // 120 s gives 50 * 240 / 120 = 100. The uncertainty is converted the same way.
            const double sf = tools.getScalingFactor(i);
            EXPECT_FLOAT_EQ(results.Conc[i], static_cast<float>(sf * engine.getConcentration(i) / 120.0)) << i;
            EXPECT_FLOAT_EQ(results.sConc[i], static_cast<float>(sf * engine.getSConcentration(i) / 120.0)) << i;
        }
        EXPECT_FLOAT_EQ(results.Chi2, engine.chi2());
        EXPECT_FLOAT_EQ(results.Delta, engine.delta());
        // The engine's value is multiplied by the scaler in element 1 of the input. The product is
        // formed in double and narrowed once, so that rounding matches the expected float.
        EXPECT_FLOAT_EQ(results.rmsq, static_cast<float>(static_cast<double>(engine.rmsq()) * input[1]));
        EXPECT_EQ(results.A1, 0.6f);  // the calibration's a1, not a spectrum's gain
        EXPECT_EQ(results.Livetime, 120.0f);
        EXPECT_EQ(results.Energyspectrum, input);
        EXPECT_TRUE(results.valid);
    }
}

TEST(GammaToolsTest, FitRecoversAnExactCombinationAndItsSpectraAndRates) {
    TGammaTools tools;
    loadKutCalibration(tools);
    const TSingleArray conc = {310.0f, 25.0f, 41.0f};
    const TEnergySpectrum input = fitInput(tools, conc, 100.0f);
    TFitresults results(3);
    // The fit functions report 0 for success and 1 for failure.
    EXPECT_EQ(tools.ChiSqFit(input, 100.0f, results), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(results.Conc[i], conc[i], 1e-3 * conc[i]) << i;

    const TEnergySpectrum fitted = tools.getFittedSpectrum(results);
    const TEnergySpectrum residual = tools.getResidualSpectrum(results);
    // Compared inside the analysis window, where the fit was made. The fitted spectrum is per
    // second, so it is multiplied by the 100 s live time before it is held against counts; the
    // fixed 1e-3 keeps the tolerance usable where the counts are close to zero.
    for (int e = 15; e <= 285; ++e) {
        EXPECT_NEAR(fitted[e] * 100.0, input[e], 1e-3 * input[e] + 1e-3) << e;
        EXPECT_NEAR(residual[e], 0.0, 1e-3 * input[e] + 1e-3) << e;
    }
    // Zeroed first, since the three shares are added up in it. Their sum must give the fitted
    // spectrum over all 300 elements, not just the window.
    TEnergySpectrum shares{};
    for (int i = 0; i < 3; ++i) {
        const TEnergySpectrum share = tools.ConcAsSpectrum(results, i);
        for (int e = 0; e < 300; ++e) shares[e] += share[e];
    }
    for (int e = 0; e < 300; ++e) EXPECT_NEAR(shares[e], fitted[e], 1e-5 * std::fabs(fitted[e]) + 1e-7);

    double expectedTotal = 0;
    for (int i = 0; i < 3; ++i) {
        // The scaling factor cancels the one applied by the fit, which leaves the nuclide's counts
        // per second.
        const double rate = tools.FNuclideCts[i] * results.Conc[i] / tools.getScalingFactor(i);
        EXPECT_NEAR(tools.getTCperNuclide(results, i), rate, 1e-5 * rate);
        expectedTotal += rate;
    }
    EXPECT_NEAR(tools.getTheoreticalTCinCPS(results), expectedTotal, 1e-5 * expectedTotal);
    // Counting statistics: the uncertainty of N counts is sqrt(N), divided by the live time. At
    // 1300 counts per second over 100 s that is sqrt(130000) / 100, about 3.6 counts per second.
    EXPECT_NEAR(tools.getsTheoreticalTCinCPS(results), std::sqrt(100.0 * expectedTotal) / 100.0, 1e-4);
}

// A fit that cannot give a result returns 1, clears the valid flag and fills the concentrations
// with NaN, so that a caller who ignores the return code does not pick up plausible numbers. A fit
// without a calibration throws instead.
TEST(GammaToolsTest, FailedFitsAreMarkedNotPassedOnAsResults) {
    TGammaTools tools;
    loadKutCalibration(tools);
    TFitresults results(3);
    const TEnergySpectrum input = fitInput(tools, {300.0f, 20.0f, 40.0f}, 60.0f);
    EXPECT_EQ(tools.nnlsFit(input, 0.0f, results), 1);  // no live time: no concentration
    EXPECT_FALSE(results.valid);
    EXPECT_TRUE(std::isnan(results.Conc[0]));

    // Two identical standard spectra: the engine finds no solution.
    auto spectra = testing_support::kutSpectra();
    // Two equal columns can share a concentration between them in endless ways, so the equations
    // have no unique solution.
    spectra[1] = spectra[0];
    tools.SetNCFdata("TWIN", {}, 512, {0.0f, 0.6f, 0.0f}, {15, 285}, 0, {"a", "b", "c"}, {1, 2, 3}, {1, 1, 1}, spectra,
                     {1, 1, 1}, {0, -1, 0}, 0, -1, -1, {0.3f, 3.0f});
    // Set after the new calibration is in place, as whole-calibration operations rebuild the
    // engine. With exceptions off, the failure has to come back as a return code.
    tools.fitEngine().setRaiseExceptions(false);
    EXPECT_EQ(tools.ChiSqFit(input, 60.0f, results), 1);
    EXPECT_FALSE(results.valid);
    EXPECT_TRUE(std::isnan(results.Conc[2]));

    TGammaTools empty;
    EXPECT_THROW(empty.fit(input, 60.0f, fmChiSquared, results), Error);
}

// The columns are the concentrations, their uncertainties and four closing values, so three
// nuclides give 2 * 3 + 4 = 10 names. The names follow from the nuclide codes, and the parser
// profile uses its own wording without the prefix.
TEST(GammaToolsTest, ResultHeadersPerDeliverable) {
    TGammaTools tools;
    loadKutCalibration(tools);
    tools.FNuclideNames[0] = "not what names the column";
    EXPECT_EQ(tools.getFitresultHeaders(), (TStringList{"g_40-K", "g_238-U", "g_232-Th", "g_S_40-K", "g_S_238-U",
                                                        "g_S_232-Th", "g_cps", "g_scps", "g_Chi2", "g_A1"}));
    TGammaTools parser(CoreProfile::Parser);
    parser.copyFrom(tools);
    // Changed after the copy, which would otherwise bring the source's code back.
    parser.setNuclideCode(0, kNuclideCs134);  // not in the parser library's table
    EXPECT_EQ(parser.getFitresultHeaders(), (TStringList{"unknown code", "238-U", "232-Th", "S unknown code", "S 238-U",
                                                         "S 232-Th", "Countrate", "S Cts", "Chi2", "Stab"}));
}

TEST(GammaToolsTest, ResultValuesUnitsAndTexts) {
    TGammaTools tools;
    loadKutCalibration(tools);
    TFitresults results(3);
    // One value well above 1, one below 1 and one negative, so that both sides of the lower limit
    // in the relative error are met: 3.16 / 316 = 0.01, 0.25 / 1 = 0.25 and 0.5 / 1 = 0.5.
    results.Conc = {316.0f, 0.5f, -2.0f};
    results.sConc = {3.16f, 0.25f, 0.5f};
    results.Livetime = 100.0f;
    results.rmsq = 1.25f;
    results.A1 = 0.6f;
    const float cps = tools.getTheoreticalTCinCPS(results), scps = tools.getsTheoreticalTCinCPS(results);

    struct Case {
        bool asPPM, oxides, relErrors;
        TSingleArray want;
    };
    // The ppm factor turns 316 into 316 * 0.003164557 = 1.0, while the last four columns stay
    // unconverted. The last case also fixes the order of work: relative errors come from the
    // unconverted values. Taken after conversion, the second would be 0.25 * 0.09615385, about
    // 0.024, instead of 0.25.
    const Case cases[] = {
        {false, false, false, {316.0f, 0.5f, -2.0f, 3.16f, 0.25f, 0.5f, cps, scps, 1.25f, 0.6f}},
        // Relative errors: sConc / max(Conc, 1), so below 1 the uncertainty itself.
        {false, false, true, {316.0f, 0.5f, -2.0f, 0.01f, 0.25f, 0.5f, cps, scps, 1.25f, 0.6f}},
        {true,
         false,
         false,
         {316.0f * 0.003164557f, 0.5f * 0.08130081f, -2.0f * 0.24390244f, 3.16f * 0.003164557f, 0.25f * 0.08130081f,
          0.5f * 0.24390244f, cps, scps, 1.25f, 0.6f}},
        {true,
         true,
         true,
         {316.0f * 0.003816794f, 0.5f * 0.09615385f, -2.0f * 0.28169015f, 0.01f, 0.25f, 0.5f, cps, scps, 1.25f, 0.6f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.asPPM << c.oxides << c.relErrors);
        const TSingleArray got = tools.getFitresultsAsValues(results, c.asPPM, c.oxides, c.relErrors);
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t k = 0; k < got.size(); ++k) EXPECT_FLOAT_EQ(got[k], c.want[k]) << k;
    }
    const TStringList texts = tools.getFitresultsValuesAsStrings(results, false, false, false);
    EXPECT_EQ(texts[0], "316.000");
    EXPECT_EQ(texts[2], "-2.000");
    EXPECT_EQ(texts[8], "1.250");

    EXPECT_EQ(tools.getFitresultsUnits(results, false, false), (TStringList{"cps", "cps", "", ""}));
    EXPECT_EQ(tools.getFitresultsUnits(results, true, false),
              (TStringList{"ppm", "ppm", "ppm", "ppm", "ppm", "ppm", "cps", "cps", "", ""}));
    EXPECT_EQ(tools.getFitresultsUnits(results, true, true).front(), "ppm Ox");

    // Results for two nuclides do not fit a calibration of three and are refused rather than read
    // past their end.
    TFitresults wrongSize(2);
    EXPECT_THROW(tools.getFitresultsAsValues(wrongSize, false, false, false), Error);
}

TEST(GammaToolsTest, FieldAccessorsAndLookups) {
    TGammaTools tools;
    loadKutCalibration(tools);
    const TEnergySpectrum k = tools.getSS(0);
    double window = 0, part = 0;
    // The reference is the sum of the standard spectrum halved, with both ends of the range
    // included. Passing -1 for both ends selects the analysis window, 15 to 285.
    for (int e = 15; e <= 285; ++e) window += k[e] / 2.0;
    for (int e = 100; e <= 110; ++e) part += k[e] / 2.0;
    EXPECT_NEAR(tools.getNuclideCounts(0, -1, -1), window, 1e-5 * window);
    EXPECT_NEAR(tools.getNuclideCounts(0, 100, 110), part, 1e-5 * part);
    // A range whose end lies before its start counts nothing, whereas element 300 is past the last
    // index, 299, and throws.
    EXPECT_EQ(tools.getNuclideCounts(0, 10, 9), 0.0f);
    EXPECT_THROW(tools.getNuclideCounts(0, 10, 300), Error);

    // The code now stands at index 0 and index 2, which shows the direction of the search.
    tools.setNuclideCode(2, kNuclideK40);
    EXPECT_EQ(tools.nuclideCode2index(kNuclideK40), 2);  // the higher of two
    EXPECT_EQ(tools.nuclideCode2index(kNuclideCs137), -1);
    EXPECT_EQ(TGammaTools().nuclideCode2index(kNuclideK40), -1);
    EXPECT_THROW(tools.getSS(3), Error);
    EXPECT_THROW(tools.setStabPar(3, 1.0f), Error);
    EXPECT_THROW(tools.getWAWindow(0), Error);

    // (c0 + c1 sqrt(E + c2 E^2)) * 153.29 / E with E in keV; -1 without parameters.
    EXPECT_NEAR(tools.getResolutionAsPercent(662.0f), (2.1 + 0.85 * std::sqrt(662.0)) * 153.29 / 662.0, 1e-4);
    EXPECT_EQ(tools.getResolutionAsPercent(0.0f), -1.0f);
    tools.FResolution[1] = -1.0f;
    EXPECT_EQ(tools.getResolutionAsPercent(662.0f), -1.0f);

    // Dates are counted in days, so a second is 1 / 86400. The 60 s margin keeps a slow machine
    // from reaching the expiry date before the check.
    const double second = 1.0 / 86400.0;
    tools.FExpiryDate = nowLocal() + 60 * second;
    EXPECT_FALSE(tools.HasExpired());
    tools.FExpiryDate = nowLocal() - second;
    EXPECT_TRUE(tools.HasExpired());
}

// Copying takes over the calibration data but not the GUID and tool diameter: a fresh object keeps
// them empty and an object with its own values keeps those. The engine must follow, with its
// window and standard spectra, or fits would go on using the former calibration.
TEST(GammaToolsTest, WholeCalibrationOperationsRebuildTheEngine) {
    TGammaTools source;
    loadKutCalibration(source);
    source.FNcfGUID = "{source}";
    source.FToolDiameter = 42;

    TGammaTools fresh;
    fresh.copyFrom(source);
    EXPECT_EQ(fresh.FNcfGUID, "");
    EXPECT_EQ(fresh.FToolDiameter, 0);
    EXPECT_EQ(fresh.FDetectorID, "TEST-KUT");
    EXPECT_EQ(fresh.FCalibrationData, source.FCalibrationData);
    EXPECT_EQ(fresh.FScalingFactors, source.FScalingFactors);
    EXPECT_EQ(fresh.FStabInterval, source.FStabInterval);
    EXPECT_EQ(fresh.FTypicalCountRate, 1500.0f);
    ASSERT_TRUE(fresh.hasFitEngine());
    EXPECT_EQ(fresh.fitEngine().nuclideCount(), 3);
    EXPECT_TRUE(fresh.fitEngine().getAnalysisChannels(15));
    EXPECT_FALSE(fresh.fitEngine().getAnalysisChannels(14));
    const auto stored = fresh.fitEngine().getStandardSpectrum(2);
    ASSERT_EQ(stored.size(), 300u);
    for (int e = 0; e < 300; ++e) ASSERT_EQ(stored[e], source.getSS(2)[e]) << e;

    TGammaTools own;
    own.FNcfGUID = "{own}";
    own.FToolDiameter = 60;
    own.copyFrom(source);
    EXPECT_EQ(own.FNcfGUID, "{own}");
    EXPECT_EQ(own.FToolDiameter, 60);

    // An analysis window set afterwards reaches the engine; a rebuild takes it too.
    own.setAnalysisWindow({20, 250});
    EXPECT_FALSE(own.fitEngine().getAnalysisChannels(19));
    own.initializeRuntime();
    EXPECT_TRUE(own.fitEngine().getAnalysisChannels(250));
    EXPECT_FALSE(own.fitEngine().getAnalysisChannels(251));

    const auto spectra = testing_support::kutSpectra();
    // Two names for three nuclides. The call is refused before the present calibration is touched,
    // as the count of three afterwards shows.
    EXPECT_THROW(own.SetNCFdata("X", {}, 512, {}, {15, 285}, 0, {"a", "b"}, {1, 2, 3}, {1, 1, 1}, spectra, {1, 1, 1},
                                {}, 0, -1, -1, {}),
                 Error);
    EXPECT_EQ(own.getNoOfSS(), 3);
    own.FNuclideCts.pop_back();  // a caller broke the invariant
    EXPECT_THROW(own.initializeRuntime(), Error);
}

TEST(GammaToolsTest, StabilizesSpectraOfTheCalibrationsChannelCount) {
    TGammaTools tools;
    loadKutCalibration(tools);
    TGammaSpectrum spectrum = TGammaSpectrum::CreateSized(512);
    // A flat spectrum has easily predicted results: at a gain of 0.6 an element covers 1 / 0.6
    // channels of 3 counts, so it holds about 5.
    spectrum._histogram.assign(512, 3.0f);
    spectrum._liveTime = 42.0f;
    spectrum.A1 = 0.6f;
    const TEnergySpectrum e = tools.Stabilize(spectrum, 1.0f);
    EXPECT_EQ(e[0], 42.0f);
    EXPECT_FLOAT_EQ(e[1], 300.0f / 512.0f);
    EXPECT_NEAR(e[100], 3.0 / 0.6, 0.1);

    // A bare array has no live time, so element 0 becomes 1. The scaler shows up in element 1
    // alone, 2 * 300 / 512, and leaves the counts as they were.
    const TEnergySpectrum fromArray = tools.Stabilize(spectrum._histogram, 0.6f, 2.0f);
    EXPECT_EQ(fromArray[0], 1.0f);
    EXPECT_FLOAT_EQ(fromArray[1], 600.0f / 512.0f);
    EXPECT_EQ(fromArray[100], e[100]);

    TEnergySpectrum background{};
    // The background is per second and is multiplied by the live time before subtraction: 0.01 *
    // 42 = 0.42. Element 0 is reduced as well, from 42 to 41.58.
    background.fill(0.01f);
    const TEnergySpectrum net = tools.StabilizeAndSubtractBG(spectrum, background);
    EXPECT_NEAR(net[100], e[100] - 0.42f, 1e-5);
    EXPECT_NEAR(net[0], 42.0f - 0.42f, 1e-5);

    TGammaSpectrum shorter = TGammaSpectrum::CreateSized(256);
    // Given a usable gain, so that the channel count is the one reason left for the refusal.
    shorter.A1 = 0.6f;
    EXPECT_THROW(tools.Stabilize(shorter, 1.0f), Error);
    TGammaSpectrum imported = spectrum;
    imported.A1 = -1.0f;  // not stabilised yet
    EXPECT_THROW(tools.Stabilize(imported, 1.0f), Error);
}

// Builds a measured spectrum at a known gain. The stored A1 is 1.0, not the true gain, so a search
// that does nothing is noticed. Seed 0 gives a spectrum without noise.
TGammaSpectrum surveySpectrum(const TGammaTools& tools, float gain, double liveTime, unsigned seed) {
    const TEnergySpectrum elements = expectedElements(tools, {310.0f, 25.0f, 41.0f}, liveTime);
    TGammaSpectrum s = TGammaSpectrum::CreateSized(tools.getMCAchannels());
    s._histogram = mcaChannels(tools, elements, gain, tools.getMCAchannels(), seed);
    s._liveTime = static_cast<float>(liveTime);
    s.A1 = 1.0f;
    return s;
}

TEST(GammaToolsTest, GainSearchRecoversTheGainOfASpectrum) {
    TGammaTools tools;
    loadKutCalibration(tools, 1024);
    struct Case {
        float gain;
        double liveTime;  // about 1,300 counts per second
        double tolerance;
    };
    // Tolerances are relative to the gain and widen as the counts get fewer: 0.003 at gain 0.6
    // allows 0.0018, while a single second of data, some 1300 counts, is allowed 5 percent.
    const Case cases[] = {
        {0.31f, 1000.0, 0.0015}, {0.45f, 1000.0, 0.0015}, {0.6f, 100.0, 0.003}, {0.6f, 10.0, 0.01},
        {0.83f, 30.0, 0.006},    {1.2f, 1000.0, 0.002},   {0.6f, 1.0, 0.05},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "gain " << c.gain << " live time " << c.liveTime);
        TGammaSpectrum spectrum = surveySpectrum(tools, c.gain, c.liveTime, 17);
        const float rmsq = tools.UpdateStabilization(spectrum, true, 0.01f);
        EXPECT_NEAR(spectrum.A1, c.gain, c.tolerance * c.gain);
        EXPECT_TRUE(std::isfinite(rmsq));
        // A partial update from there stays at the gain.
        const float found = spectrum.A1;
        tools.UpdateStabilization(spectrum, false, 0.01f);
        EXPECT_NEAR(spectrum.A1, found, 0.0015 * c.gain + 1e-4);
    }
    // Without noise the gain comes back to the fine step.
    TGammaSpectrum exact = surveySpectrum(tools, 0.7234f, 100.0, 0);
    tools.UpdateStabilization(exact, true, 0.01f);
    EXPECT_NEAR(exact.A1, 0.7234f, 2e-4);
}

TEST(GammaToolsTest, GainSearchAllocatesNothingOnceSetUp) {
    TGammaTools tools;
    loadKutCalibration(tools, 1024);
    TGammaSpectrum spectrum = surveySpectrum(tools, 0.6f, 100.0, 4);
    // This first run may allocate its buffers; counting starts after it.
    tools.UpdateStabilization(spectrum, true, 0.01f);
    const long before = allocationCount.load();
    tools.UpdateStabilization(spectrum, true, 0.01f);
    tools.UpdateStabilization(spectrum, false, 0.01f);
    EXPECT_EQ(allocationCount.load() - before, 0);

    // Shared out over worker threads, with and without a callback that keeps every trial's record.
    ThreadPool team(4);
    GainSearchPool pool(tools, team);
    for (const bool withCallback : {false, true}) {
        if (withCallback) tools.setNotifyStabUpdate([](TEnergySpectrum&, float, TFitresults&) {});
        // Run once more uncounted, because the pool has buffers of its own and the callback adds a
        // record for each trial.
        tools.UpdateStabilization(spectrum, true, 0.01f, pool);
        const long shared = allocationCount.load();
        tools.UpdateStabilization(spectrum, true, 0.01f, pool);
        tools.UpdateStabilization(spectrum, false, 0.01f, pool);
        EXPECT_EQ(allocationCount.load() - shared, 0) << withCallback;
    }
}

TEST(GammaToolsTest, GainSearchRangesAndCallback) {
    TGammaTools tools;
    loadKutCalibration(tools, 1024);
    // An interval of zero width is replaced by the default 0.3 to 3.0 during the full search.
    tools.FStabInterval = {0.0f, 0.0f};
    std::vector<float> gains;
    tools.setNotifyStabUpdate([&](TEnergySpectrum& s, float a1, TFitresults& r) {
        EXPECT_EQ(s[0], 100.0f);  // the fit input carries the live time
        EXPECT_EQ(r.Energyspectrum, s);
        gains.push_back(a1);
    });
    TGammaSpectrum spectrum = surveySpectrum(tools, 0.6f, 100.0, 5);
    tools.UpdateStabilization(spectrum, true, 0.01f);
    EXPECT_EQ(tools.FStabInterval, (TSTabInterval{0.3f, 3.0f}));
    // From 0.3 to 3.0 in steps of 0.01 makes about 270 coarse trials; with 401 fine ones and the
    // final fit that is over 600. Counting back 402 calls from the end leaves the coarse trials.
    ASSERT_GT(gains.size(), 600u);
    EXPECT_EQ(gains.front(), 0.3f);
    EXPECT_NEAR(gains[gains.size() - 403], 3.0f, 0.011f);  // last coarse trial, then 401 fine, then the final fit
    EXPECT_EQ(gains.back(), spectrum.A1);

    // A partial update searches 0.1 around the gain, within 0.3 .. 3.0.
    for (const auto& [start, low, high] : {std::tuple{0.35f, 0.3f, 0.45f}, std::tuple{2.95f, 2.85f, 3.0f}}) {
        gains.clear();
        TGammaSpectrum s = surveySpectrum(tools, start, 100.0, 6);
        s.A1 = start;
        tools.UpdateStabilization(s, false, 0.01f);
        const std::size_t coarse = gains.size() - 402;
        EXPECT_NEAR(gains.front(), low, 1e-6) << start;
        // The last step may stop short of the upper limit by up to one step of 0.01, but must not
        // pass it.
        EXPECT_NEAR(gains[coarse - 1], high, 0.011f) << start;
        EXPECT_LE(gains[coarse - 1], high) << start;
    }

    TGammaSpectrum s = surveySpectrum(tools, 0.6f, 100.0, 7);
    // With a step of zero the search could not advance, so it is refused.
    EXPECT_THROW(tools.UpdateStabilization(s, true, 0.0f), Error);
    // No gain of an empty range gives a fit: the gain stays and the result is +infinity.
    s.A1 = 3.25f;
    gains.clear();
    EXPECT_EQ(tools.UpdateStabilization(s, false, 0.01f), INFINITY);
    EXPECT_EQ(s.A1, 3.25f);
    EXPECT_TRUE(gains.empty());
}

}  // namespace
}  // namespace velkor
