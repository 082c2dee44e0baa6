/*
 * Checks a least-squares engine for gamma spectra against independent reference solutions,
 * hand-made combinations with known amounts, and inputs it has to refuse. Small helpers build
 * standard spectra, mix them into a measured spectrum and load an engine with them. The usual path
 * is then standards and windows first, solve next, and the result getters last, since they report
 * on the latest solve. For the reference comparison, a list of problems is written to a text file,
 * an external script solves it, and the parsed answers are compared with the engine's answers for
 * the same list. Random generators have fixed seeds and tests share no engine, so each test stands
 * alone.
 */
#include "core/fit/fit_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/fit/fit_results.h"
#include "support/physical_spectra.h"
#include "base/support/temp_folder.h"
#include "base/support/error_text.h"

using namespace velkor;
using velkor::test::errorText;
using velkor::test::physicalStandardSpectrum;
using velkor::test::poissonMixture;

namespace {

// Standard j is the same spectrum whatever n is. The tests depend on this order: 0, 1 and 2 pair
// with the potassium, uranium and thorium windows, and 3 is caesium.
std::vector<TEnergySpectrum> physicalStandards(std::size_t n) {
    std::vector<TEnergySpectrum> s;
    for (std::size_t j = 0; j < n; ++j) s.push_back(physicalStandardSpectrum(j));
    return s;
}

// Both bounds are included, so the defaults 20 and 280 select 261 channels. Setting the window
// replaces the selection of every channel that a new engine starts with.
TFitEngine engineWith(const std::vector<TEnergySpectrum>& standards, std::uint16_t lld = 20, std::uint16_t uld = 280) {
    TFitEngine engine(static_cast<std::uint16_t>(standards.size()), kEnergyChannels);
    engine.setAnalysisWindow(lld, uld);
    for (std::size_t j = 0; j < standards.size(); ++j)
        engine.setStandardSpectrum(static_cast<std::uint16_t>(j), standards[j]);
    return engine;
}

// Sums in double and rounds once per channel, so the result is exact up to float rounding. The
// amounts need at least one entry per standard. Negative amounts are allowed and some tests use
// them.
TEnergySpectrum combination(const std::vector<TEnergySpectrum>& standards, const std::vector<double>& amounts) {
    TEnergySpectrum y{};
    for (int e = 0; e < kEnergyChannels; ++e) {
        double v = 0.0;
        for (std::size_t j = 0; j < standards.size(); ++j) v += amounts[j] * standards[j][e];
        y[e] = static_cast<float>(v);
    }
    return y;
}

// Classic potassium, uranium and thorium windows (upper bounds exclusive).
const TNuclideWindow kKWindow{137, 157}, kUWindow{166, 186}, kThWindow{241, 281};

// Needs an engine with at least three nuclides, loaded in the order potassium, uranium, thorium,
// because window j is paired with standard j.
void setKUThWindows(TFitEngine& engine) {
    engine.setNuclideWindow(0, kKWindow.LLD, kKWindow.ULD);
    engine.setNuclideWindow(1, kUWindow.LLD, kUWindow.ULD);
    engine.setNuclideWindow(2, kThWindow.LLD, kThWindow.ULD);
}

// NaN compares unequal to everything, itself included, so an equality check could not detect it.
bool isNaN(float v) { return std::isnan(v); }

// ---------------------------------------------------------------------------------------------
// Outside oracle: numpy weighted least squares, scipy.optimize.nnls and the window methods,
// computed by tests/tools/fit_oracle.py from the very inputs the engine gets.

struct OracleProblem {
    std::string label;
    TFitMode mode;
    std::uint8_t loops;
    // One byte per channel; 1 lets the channel take part in the fit.
    std::vector<std::uint8_t> mask;
    // Entry j belongs to standard j. The list stays empty for the two fit modes that use no
    // nuclide windows.
    std::vector<TNuclideWindow> windows;
    std::vector<TEnergySpectrum> standards;
    TEnergySpectrum measured;
};

// Coefficients and sigmas hold one value per standard, while fitted holds one per channel of the
// whole spectrum, including channels the mask leaves out.
struct OracleResult {
    std::vector<double> coefficients, sigmas, fitted;
    double chi2 = 0, delta = 0, rmsq = 0;
};

// Both ends of a range are included, unlike the nuclide windows: {20, 280} marks 261 channels.
// Ranges may overlap, but they must stay inside the spectrum because the indices are not checked.
std::vector<std::uint8_t> windowMask(std::initializer_list<std::pair<int, int>> ranges) {
    std::vector<std::uint8_t> mask(kEnergyChannels, 0);
    for (const auto& [lo, hi] : ranges)
        for (int c = lo; c <= hi; ++c) mask[c] = 1;
    return mask;
}

// Builds 154 problems: 96 physical, 27 random, 24 correlated and 7 for the window methods. One
// generator feeds all the blocks in turn, so an extra draw in an early block changes every later
// problem.
std::vector<OracleProblem> oracleProblems() {
    std::vector<OracleProblem> problems;
    std::mt19937 rng(20240601);
    const auto fullWindow = windowMask({{20, 280}});
    // A gap between two ranges (71 and 156 channels) shows that the fit honours a selection that
    // is not contiguous.
    const auto splitWindows = windowMask({{30, 100}, {130, 285}});

    // Photopeaks on a continuum with Poisson noise; nuclide 3 absent in some mixtures so that the
    // non-negative fit meets its bound.
    for (const std::size_t n : {3, 4, 6, 8}) {
        const auto standards = physicalStandards(n);
        for (int mixture = 0; mixture < 3; ++mixture) {
            std::vector<double> amounts(n);
            // The first three amounts are 300, 450 or 600 depending on the mixture; any further
            // nuclide gets a weak 30.
            for (std::size_t j = 0; j < n; ++j) amounts[j] = j < 3 ? 300.0 + 150.0 * mixture : 30.0;
            // The test on n keeps the write inside the vector when there are only three standards.
            if (n > 3 && mixture > 0) amounts[3] = 0.0;
            const TEnergySpectrum y = poissonMixture(standards, amounts, rng);
            const auto& mask = mixture == 2 ? splitWindows : fullWindow;
            const std::string base = "physical n=" + std::to_string(n) + " mixture " + std::to_string(mixture);
            // All four pass counts and both modes get the same noisy spectrum, so differences
            // between these problems come from the mode and the number of passes alone.
            for (const std::uint8_t loops : {1, 2, 3, 4})
                problems.push_back(
                    {base + " chi-square loops " + std::to_string(loops), fmChiSquared, loops, mask, {}, standards, y});
            for (const std::uint8_t loops : {1, 2, 3, 4})
                problems.push_back(
                    {base + " NNLS loops " + std::to_string(loops), fmNNLS, loops, mask, {}, standards, y});
        }
    }

    // Random spectra and random (partly negative) amounts: the non-negative fit drops several.
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const std::size_t n : {3, 5, 7}) {
        for (int draw = 0; draw < 3; ++draw) {
            std::vector<TEnergySpectrum> standards(n);
            for (auto& s : standards)
                for (auto& v : s) v = static_cast<float>(0.1 + 10.0 * unit(rng));
            std::vector<double> amounts(n);
            // Amounts run from -60 to 140, so about 30% of them are negative and push the
            // non-negative fit onto its bound.
            for (auto& a : amounts) a = 200.0 * unit(rng) - 60.0;
            TEnergySpectrum y = combination(standards, amounts);
            // Adds noise of up to 20 counts either way, then clamps at zero so that the measured
            // spectrum holds no negative counts.
            for (auto& v : y) v = static_cast<float>(std::max(0.0, v + 40.0 * (unit(rng) - 0.5)));
            const std::string base = "random n=" + std::to_string(n) + " draw " + std::to_string(draw);
            // 299 is the last channel of a 300-channel spectrum, so the upper edge takes part in
            // the fit.
            const auto mask = windowMask({{2, 299}});
            problems.push_back({base + " chi-square", fmChiSquared, 2, mask, {}, standards, y});
            problems.push_back({base + " NNLS", fmNNLS, 2, mask, {}, standards, y});
            problems.push_back({base + " NNLS one pass", fmNNLS, 1, mask, {}, standards, y});
        }
    }

    // Strongly correlated spectra: an entering nuclide often drives an earlier one below zero,
    // so the non-negative fit has to step back.
    for (int draw = 0; draw < 12; ++draw) {
        // Cycles through 3 to 7 standards: draw 0 gives 3, draw 4 gives 7 and draw 5 starts again
        // at 3.
        const std::size_t n = 3 + draw % 5;
        std::vector<double> shape(kEnergyChannels), scale(n);
        for (auto& b : shape) b = 0.1 + 10.0 * unit(rng);
        for (auto& a : scale) a = 0.5 + unit(rng);
        std::vector<TEnergySpectrum> standards(n);
        // Every standard is the same shape scaled by 0.5 to 1.5, plus a separate 0 to 1 per
        // channel. That small independent part is what keeps the set from being singular.
        for (std::size_t j = 0; j < n; ++j)
            for (int c = 0; c < kEnergyChannels; ++c)
                standards[j][c] = static_cast<float>(shape[c] * scale[j] + unit(rng));
        std::vector<double> amounts(n);
        for (auto& a : amounts) a = 200.0 * unit(rng) - 60.0;
        TEnergySpectrum y = combination(standards, amounts);
        for (auto& v : y) v = static_cast<float>(std::max(0.0, v + 40.0 * (unit(rng) - 0.5)));
        const std::string base = "correlated n=" + std::to_string(n) + " draw " + std::to_string(draw);
        for (const std::uint8_t loops : {1, 2})
            problems.push_back({base + " NNLS loops " + std::to_string(loops),
                                fmNNLS,
                                loops,
                                windowMask({{2, 299}}),
                                {},
                                standards,
                                y});
    }

    // The window methods on potassium, uranium and thorium (and a fourth window for caesium).
    for (int mixture = 0; mixture < 3; ++mixture) {
        const auto standards = physicalStandards(3);
        // Potassium takes 200, 300 and 400 and thorium 100, 150 and 200, while uranium stays at
        // 150, so the share of counts to be stripped from the uranium window varies.
        const std::vector<double> amounts = {200.0 + 100.0 * mixture, 150.0, 100.0 + 50.0 * mixture};
        const TEnergySpectrum y = poissonMixture(standards, amounts, rng);
        const std::vector<TNuclideWindow> windows = {kKWindow, kUWindow, kThWindow};
        const std::string base = "windows mixture " + std::to_string(mixture);
        problems.push_back({base + " matrix", fmWindows, 2, fullWindow, windows, standards, y});
        problems.push_back({base + " stripping", fmRealWindows, 2, fullWindow, windows, standards, y});
    }
    {
        const auto standards = physicalStandards(4);
        const TEnergySpectrum y = poissonMixture(standards, {300.0, 200.0, 150.0, 80.0}, rng);
        problems.push_back({"windows with caesium",
                            fmWindows,
                            2,
                            fullWindow,
                            {kKWindow, kUWindow, kThWindow, {60, 72}},
                            standards,
                            y});
    }
    return problems;
}

// The layout is a contract with the script that reads it: the problem count, then for each problem
// a header line, the mask, one window pair per standard, one line per standard, and the measured
// spectrum. A change in order or count here must be matched there.
void writeProblems(const std::vector<OracleProblem>& problems, const std::string& path) {
    std::ofstream out(path);
    out << problems.size() << "\n";
    // The longest text that %.9g gives for a finite float is 15 characters, such as
    // -1.17549435e-38, so the space and the terminator fit easily.
    char text[32];
    for (std::size_t id = 0; id < problems.size(); ++id) {
        const auto& p = problems[id];
        // The casts matter: a std::uint8_t would be streamed as a character, not as a number.
        out << id << ' ' << p.standards.size() << ' ' << kEnergyChannels << ' ' << int(p.mode) << ' ' << int(p.loops)
            << "\n";
        for (const auto m : p.mask) out << int(m) << ' ';
        out << "\n";
        for (std::size_t j = 0; j < p.standards.size(); ++j) {
            // Standards without a window get a default pair, so the line holds n pairs in every
            // mode and the reader needs no special case.
            const TNuclideWindow w = j < p.windows.size() ? p.windows[j] : TNuclideWindow{};
            out << w.LLD << ' ' << w.ULD << ' ';
        }
        out << "\n";
        for (const auto& s : p.standards) {
            for (const float v : s) {
                // Nine significant digits are enough to restore any float exactly, so the script
                // works on the same inputs as the engine.
                std::snprintf(text, sizeof text, "%.9g ", v);
                out << text;
            }
            out << "\n";
        }
        for (const float v : p.measured) {
            std::snprintf(text, sizeof text, "%.9g ", v);
            out << text;
        }
        out << "\n";
    }
}

// Failure shows only as a short result: a non-zero exit status gives an empty vector, and a
// truncated file gives the records before the break. Callers must compare the size with the number
// of problems before indexing.
std::vector<OracleResult> runOracle(const std::vector<OracleProblem>& problems) {
    // The folder object lives until the function returns, so both files stay available while the
    // script runs and its output is read.
    const test::TempFolder folder;
    const std::string in = folder.file("problems.txt"), out = folder.file("results.txt");
    writeProblems(problems, in);
    // The single quotes keep a path that contains spaces as one shell argument.
    const std::string command =
        "/usr/bin/python3 '" VELKOR_SOURCE_DIR "/tests/tools/fit_oracle.py' '" + in + "' '" + out + "'";
    const int status = std::system(command.c_str());
    std::vector<OracleResult> results;
    if (status == 0) {
        std::ifstream file(out);
        for (const auto& p : problems) {
            const std::size_t n = p.standards.size();
            OracleResult r;
            int id = -1;
            // Results are paired with problems by position; reading the id moves the stream on to
            // the coefficients.
            file >> id;
            r.coefficients.resize(n);
            r.sigmas.resize(n);
            r.fitted.resize(kEnergyChannels);
            for (auto& v : r.coefficients) file >> v;
            for (auto& v : r.sigmas) file >> v;
            file >> r.chi2 >> r.delta >> r.rmsq;
            for (auto& v : r.fitted) file >> v;
            // Stream errors are sticky, so one check after the last read covers the whole record,
            // and a partial record is never stored.
            if (!file) break;
            results.push_back(std::move(r));
        }
    }
    return results;
}

// Returns 0 for an empty or all-zero vector, which leaves agrees with only the expected value to
// set its tolerance.
double largestMagnitude(const std::vector<double>& v) {
    double m = 0.0;
    for (const double x : v) m = std::max(m, std::fabs(x));
    return m;
}

// Agreement to 1e-6 relative; values far below the largest of their kind compare against it.
::testing::AssertionResult agrees(double actual, double expected, double scale) {
    // With a scale of 500, an expected 500 allows 5e-4, while an expected 0 allows 1e-6 * 5e-4 =
    // 5e-10. If both expected and scale are 0, only an exact match passes. A NaN fails, because
    // the comparison below is then false.
    const double tolerance = 1e-6 * std::max(std::fabs(expected), 1e-6 * scale);
    if (std::fabs(actual - expected) <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " differs from " << expected << " by "
                                         << std::fabs(actual - expected) << " (allowed " << tolerance << ")";
}

// Runs each problem through a new engine, so no result can depend on the problem before it.
// Coefficients, uncertainties, statistics and the whole fitted spectrum are compared.
TEST(FitEngineOracle, AgreesWithNumpyAndScipyOnRandomAndPhysicalProblems) {
    const auto problems = oracleProblems();
    const auto expected = runOracle(problems);
    // Must stop the test here, because the loop below indexes both lists with the same id.
    ASSERT_EQ(expected.size(), problems.size())
        << "the reference solutions need /usr/bin/python3 with numpy and scipy (scripts/install-deps)";
    for (std::size_t id = 0; id < problems.size(); ++id) {
        const auto& p = problems[id];
        const auto& r = expected[id];
        SCOPED_TRACE(p.label);
        const std::size_t n = p.standards.size();
        TFitEngine engine(static_cast<std::uint16_t>(n), kEnergyChannels);
        engine.clearAnalysisWindows();
        // Copies the mask channel by channel, so a selection with gaps needs no translation into
        // windows.
        for (std::uint16_t c = 0; c < kEnergyChannels; ++c) engine.setAnalysisChannels(c, p.mask[c] == 1);
        for (std::size_t j = 0; j < n; ++j) engine.setStandardSpectrum(static_cast<std::uint16_t>(j), p.standards[j]);
        for (std::size_t j = 0; j < p.windows.size(); ++j)
            engine.setNuclideWindow(static_cast<std::uint16_t>(j), p.windows[j].LLD, p.windows[j].ULD);
        engine.setWeightingLoopCount(p.loops);
        ASSERT_TRUE(engine.solve(p.measured, p.mode));

        const double coefficientScale = largestMagnitude(r.coefficients);
        const double sigmaScale = largestMagnitude(r.sigmas);
        for (std::uint16_t j = 0; j < n; ++j) {
            // The relative limit of 1e-6 is well above float rounding, about 6e-8. The scale
            // matters for nuclides at or near zero, where a purely relative limit would demand
            // almost exact equality.
            EXPECT_TRUE(agrees(engine.getConcentration(j), r.coefficients[j], coefficientScale)) << "coefficient " << j;
            EXPECT_TRUE(agrees(engine.getSConcentration(j), r.sigmas[j], sigmaScale)) << "uncertainty " << j;
        }
        // The value serves as its own scale, so the limit is simply 1e-6 relative.
        EXPECT_TRUE(agrees(engine.chi2(), r.chi2, r.chi2)) << "chi2";
        EXPECT_TRUE(agrees(engine.delta(), r.delta, r.delta)) << "delta";
        EXPECT_TRUE(agrees(engine.rmsq(), r.rmsq, r.rmsq)) << "rmsq";
        const auto fitted = engine.fittedSpectrum();
        ASSERT_EQ(fitted.size(), std::size_t{kEnergyChannels});
        const double fittedScale = largestMagnitude(r.fitted);
        // Stops at the first channel that disagrees, which avoids hundreds of messages for one bad
        // fit.
        for (int c = 0; c < kEnergyChannels; ++c)
            ASSERT_TRUE(agrees(fitted[c], r.fitted[c], fittedScale)) << "fitted channel " << c;
    }
}

// ---------------------------------------------------------------------------------------------
// Inversion

TEST(FitEngineInverse, FullPivotingInvertsMatricesThatNeedRowAndColumnExchanges) {
    // Each list is a square matrix in row order, so its length must be a perfect square.
    const std::vector<std::vector<double>> cases = {
        {0, 2, 1, 1, 0, 3, 4, 1, 0},     // zero diagonal: every step exchanges
        {1e-3, 5, 0, 7, 2, 1, 0, 3, 9},  // largest element far from the diagonal
        {2, -1, 0, 0, -1, 2, -1, 0, 0, -1, 2, -1, 0, 0, -1, 2},
        {3},
    };
    for (const auto& values : cases) {
        // Gets the side from the element count: 16 gives 4, 9 gives 3 and 1 gives 1. Rounding
        // guards against a root slightly below the whole number.
        const auto n = static_cast<std::size_t>(std::lround(std::sqrt(double(values.size()))));
        TMatrix a(n, n), b;
        // Relies on the matrix storing its rows one after another in a single block.
        std::copy(values.begin(), values.end(), a.data());
        ASSERT_TRUE(invertMatrix(a, b));
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) {
                // Multiplies the input by its inverse and expects the identity. The input is read
                // after the inversion, so this also requires invertMatrix to leave its first
                // argument unchanged.
                double v = 0.0;
                for (std::size_t k = 0; k < n; ++k) v += a[i][k] * b[k][j];
                EXPECT_NEAR(v, i == j ? 1.0 : 0.0, 1e-12) << "n=" << n << " [" << i << "][" << j << "]";
            }
    }
}

// In a diagonal matrix the pivots are the diagonal elements themselves, so the small one meets the
// limit directly. The limit applies to the magnitude and includes its own value: 1e-14 and -1e-14
// pass, 9.9e-15 fails.
TEST(FitEngineInverse, PivotsBelowTheAbsoluteLimitFail) {
    struct Case {
        double small;
        bool invertible;
    };
    for (const Case c : {Case{1e-14, true}, Case{9.9e-15, false}, Case{0.0, false}, Case{-1e-14, true}}) {
        TMatrix a(2, 2), b;
        a[0][0] = 1.0;
        a[1][1] = c.small;
        EXPECT_EQ(invertMatrix(a, b), c.invertible) << c.small;
    }
}

// ---------------------------------------------------------------------------------------------
// Solves with known answers

TEST(FitEngineSolve, ExactNonNegativeCombinationIsRecovered) {
    const auto standards = physicalStandards(5);
    // Every amount is positive, so the bound of the non-negative fit is never active and both
    // modes must find the same solution.
    const std::vector<double> amounts = {310.0, 120.0, 75.0, 12.0, 40.0};
    const TEnergySpectrum y = combination(standards, amounts);
    for (const TFitMode mode : {fmChiSquared, fmNNLS}) {
        TFitEngine engine = engineWith(standards);
        ASSERT_TRUE(engine.solve(y, mode));
        // The tolerance is relative: 0.031 for the amount of 310 and 0.0012 for the amount of 12.
        for (std::uint16_t j = 0; j < 5; ++j) EXPECT_NEAR(engine.getConcentration(j), amounts[j], 1e-4 * amounts[j]);
        EXPECT_LT(engine.chi2(), 1e-6) << int(mode);
        EXPECT_LT(engine.rmsq(), 1e-4) << int(mode);
    }
}

TEST(FitEngineSolve, WindowMethodsRecoverAnExactCombination) {
    // Stripping ratios assume that potassium adds nothing to the uranium and thorium windows.
    auto standards = physicalStandards(3);
    // Clears potassium from channel 157 upwards, which covers the uranium window from 166 and the
    // thorium window from 241. Without this the stripping method could not return the exact
    // amounts.
    for (int c = kKWindow.ULD; c < kEnergyChannels; ++c) standards[0][c] = 0.0f;
    const std::vector<double> amounts = {250.0, 90.0, 60.0};
    const TEnergySpectrum y = combination(standards, amounts);
    for (const TFitMode mode : {fmWindows, fmRealWindows}) {
        TFitEngine engine = engineWith(standards);
        setKUThWindows(engine);
        ASSERT_TRUE(engine.solve(y, mode));
        for (std::uint16_t j = 0; j < 3; ++j) EXPECT_NEAR(engine.getConcentration(j), amounts[j], 1e-3 * amounts[j]);
        for (std::uint16_t j = 0; j < 3; ++j) EXPECT_GT(engine.getSConcentration(j), 0.0f);
    }
}

// With no counts no nuclide enters the fit, yet the solve succeeds. The zeros are compared exactly
// because they are the result itself, not a small remainder.
TEST(FitEngineSolve, NonNegativeFitOfAZeroSpectrumEndsAtOnce) {
    TFitEngine engine = engineWith(physicalStandards(4));
    const TEnergySpectrum zero{};
    ASSERT_TRUE(engine.solve(zero, fmNNLS));
    for (std::uint16_t j = 0; j < 4; ++j) {
        EXPECT_EQ(engine.getConcentration(j), 0.0f);
        EXPECT_EQ(engine.getSConcentration(j), 0.0f);
    }
    for (const float f : engine.fittedSpectrum()) EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(engine.chi2(), 0.0f);
    EXPECT_EQ(engine.delta(), 0.0f);
}

TEST(FitEngineSolve, NonNegativeFitDropsANuclideTheDataDoNotSupport) {
    const auto standards = physicalStandards(4);
    // Caesium below zero in the data: the unconstrained fit goes negative, the bounded one stops at 0.
    const TEnergySpectrum y = combination(standards, {300.0, 100.0, 80.0, -20.0});
    TFitEngine engine = engineWith(standards);
    ASSERT_TRUE(engine.solve(y, fmChiSquared));
    // The data hold exactly -20, so -10 leaves ample margin while still proving that the
    // unconstrained fit really went negative.
    EXPECT_LT(engine.getConcentration(3), -10.0f);
    ASSERT_TRUE(engine.solve(y, fmNNLS));
    // A dropped nuclide reads exactly 0 for both amount and uncertainty, not a small rounding
    // remainder.
    EXPECT_EQ(engine.getConcentration(3), 0.0f);
    EXPECT_EQ(engine.getSConcentration(3), 0.0f);
    for (std::uint16_t j = 0; j < 3; ++j) EXPECT_GT(engine.getConcentration(j), 0.0f);
}

// Float can represent 5e-15, so the zero comes from a cut-off in the engine and not from
// underflow. The positive uncertainty tells this case from a nuclide dropped by the non-negative
// fit, whose uncertainty is 0 too.
TEST(FitEngineSolve, TinyCoefficientReadsAsZeroButKeepsItsUncertainty) {
    const std::vector<TEnergySpectrum> standards = {physicalStandardSpectrum(0)};
    TFitEngine engine = engineWith(standards);
    const TEnergySpectrum y = combination(standards, {5e-15});
    ASSERT_TRUE(engine.solve(y, fmChiSquared));
    EXPECT_EQ(engine.getConcentration(0), 0.0f);
    EXPECT_GT(engine.getSConcentration(0), 0.0f);
}

TEST(FitEngineSolve, DefaultModeMeansTheEnginesMode) {
    const auto standards = physicalStandards(4);
    std::mt19937 rng(7);
    const TEnergySpectrum y = poissonMixture(standards, {300.0, 100.0, 80.0, 0.0}, rng);
    TFitEngine reference = engineWith(standards);
    ASSERT_TRUE(reference.solve(y, fmNNLS));

    TFitEngine engine = engineWith(standards);
    EXPECT_EQ(engine.fitMode(), fmChiSquared);
    engine.setFitMode(fmNNLS);
    // Setting the default mode leaves the current mode in place; it does not go back to the
    // chi-square mode of a new engine.
    engine.setFitMode(fmDefault);
    EXPECT_EQ(engine.fitMode(), fmNNLS);
    ASSERT_TRUE(engine.solve(y, fmDefault));
    // Exact equality is fair because both engines do the same arithmetic on the same data.
    for (std::uint16_t j = 0; j < 4; ++j) EXPECT_EQ(engine.getConcentration(j), reference.getConcentration(j));
}

// A count of 0 still runs one pass, so it can neither skip the fit nor leave the results unset.
// The two engines must agree exactly, not just closely.
TEST(FitEngineSolve, ZeroWeightingPassesActAsOne) {
    const auto standards = physicalStandards(4);
    std::mt19937 rng(11);
    const TEnergySpectrum y = poissonMixture(standards, {300.0, 100.0, 80.0, 20.0}, rng);
    for (const TFitMode mode : {fmChiSquared, fmNNLS}) {
        TFitEngine once = engineWith(standards), none = engineWith(standards);
        once.setWeightingLoopCount(1);
        none.setWeightingLoopCount(0);
        ASSERT_TRUE(once.solve(y, mode));
        ASSERT_TRUE(none.solve(y, mode));
        for (std::uint16_t j = 0; j < 4; ++j) EXPECT_EQ(none.getConcentration(j), once.getConcentration(j));
        EXPECT_EQ(none.chi2(), once.chi2());
    }
}

TEST(FitEngineSolve, FittedSpectrumAndItsTotalCoverTheWholeSpectrum) {
    const auto standards = physicalStandards(3);
    const std::vector<double> amounts = {100.0, 50.0, 20.0};
    const TEnergySpectrum y = combination(standards, amounts);
    // The narrower window separates two ranges: the fitted and measured arrays span every channel,
    // while the fitted total counts only channels 30 to 250, both included.
    TFitEngine engine = engineWith(standards, 30, 250);
    ASSERT_TRUE(engine.solve(y, fmChiSquared));
    const auto fitted = engine.fittedSpectrum();
    ASSERT_EQ(fitted.size(), std::size_t{kEnergyChannels});
    double total = 0.0;
    for (int c = 0; c < kEnergyChannels; ++c) {
        // The limit is absolute, 1e-4, for channels below one count and relative above, so nearly
        // empty channels do not need an impossible precision.
        EXPECT_NEAR(fitted[c], y[c], 1e-4 * std::max(1.0f, y[c])) << c;  // outside the analysis window too
        if (c >= 30 && c <= 250) total += fitted[c];
    }
    EXPECT_NEAR(engine.getFittedTC(), total, 1e-5 * total);
    const auto measured = engine.measuredSpectrum();
    EXPECT_TRUE(std::equal(measured.begin(), measured.end(), y.begin()));
}

// ---------------------------------------------------------------------------------------------
// Singular sets and failed solves

TEST(FitEngineSingular, SingularSetsFailEveryModeSilently) {
    const auto kUTh = physicalStandards(3);
    const TEnergySpectrum zero{};
    TEnergySpectrum nearlyK = kUTh[0];
    // After potassium is eliminated, the pivot of this spectrum is at most the square of the step.
    // For a value below 1 the step is at most 6e-8, so the square is about 3.6e-15, under the
    // 1e-14 pivot limit.
    nearlyK[150] = std::nextafter(nearlyK[150], 1.0f);  // differs from K in one channel by one ulp
    struct Case {
        const char* label;
        TEnergySpectrum fourth;
    };
    const std::vector<Case> cases = {
        {"two identical spectra", kUTh[0]},
        {"a zero spectrum", zero},
        {"spectra that differ by one ulp", nearlyK},
    };
    // The measured spectrum is an exact mix of the first three standards, so a failure can only
    // come from the set of standards.
    const TEnergySpectrum y = combination(kUTh, {100.0, 50.0, 30.0});
    for (const auto& c : cases) {
        // A singular set is reported through the return value alone, even with exceptions switched
        // on.
        for (const bool raise : {true, false}) {
            TFitEngine engine = engineWith({kUTh[0], kUTh[1], kUTh[2], c.fourth});
            engine.setRaiseExceptions(raise);
            setKUThWindows(engine);
            engine.setNuclideWindow(3, 60, 72);
            // The stripping method works with three nuclides, yet a bad fourth spectrum makes it
            // fail as well: the singularity check covers the whole set in every mode.
            for (const TFitMode mode : {fmChiSquared, fmNNLS, fmWindows, fmRealWindows}) {
                // Starts as true so that a solve that throws before returning cannot pass for a
                // reported failure.
                bool solved = true;
                EXPECT_NO_THROW(solved = engine.solve(y, mode)) << c.label;
                EXPECT_FALSE(solved) << c.label << " mode " << int(mode);
            }
        }
    }
}

TEST(FitEngineSingular, NearlySingularButInvertibleSetsStillSolve) {
    const TEnergySpectrum k = physicalStandardSpectrum(0), u = physicalStandardSpectrum(1);
    TEnergySpectrum nearlyK = k;
    // A change of 0.1% in 100 channels is small but far above the pivot limit, in contrast to the
    // one-ulp case.
    for (int c = 100; c < 200; ++c) nearlyK[c] *= 1.001f;
    TFitEngine engine = engineWith({k, u, nearlyK});
    const TEnergySpectrum y = combination({k, u, nearlyK}, {100.0, 50.0, 30.0});
    ASSERT_TRUE(engine.solve(y, fmChiSquared));
    // Only uranium is checked for its amount: the two potassium-like spectra can trade counts with
    // almost no effect on the fit, which also explains their large uncertainties.
    EXPECT_NEAR(engine.getConcentration(1), 50.0, 1e-2);
    EXPECT_GT(engine.getSConcentration(0), 10.0f * engine.getSConcentration(1));  // nearly degenerate pair
}

TEST(FitEngineSingular, NoAnalysisChannelsMeansNoSolution) {
    TFitEngine engine = engineWith(physicalStandards(3));
    engine.clearAnalysisWindows();
    const TEnergySpectrum y = combination(physicalStandards(3), {1.0, 1.0, 1.0});
    // Exceptions are on by default, so this also shows that an empty selection returns false
    // instead of throwing. Selecting channels again is enough to make the engine usable.
    EXPECT_FALSE(engine.solve(y, fmChiSquared));
    engine.setAnalysisWindow(20, 280);
    EXPECT_TRUE(engine.solve(y, fmChiSquared));
}

// A failed solve must not leave the previous spectrum's results readable as the new ones.
TEST(FitEngineSingular, FailedSolveLeavesNoEarlierResultReadable) {
    const auto standards = physicalStandards(3);
    const TEnergySpectrum y = combination(standards, {100.0, 50.0, 20.0});
    // Expects NaN in every reading, so a caller that ignores the return value cannot mistake old
    // numbers for new ones.
    auto expectNothingReadable = [](const TFitEngine& engine, const char* label) {
        for (std::uint16_t j = 0; j < 3; ++j) {
            EXPECT_TRUE(isNaN(engine.getConcentration(j))) << label;
            EXPECT_TRUE(isNaN(engine.getSConcentration(j))) << label;
        }
        EXPECT_TRUE(isNaN(engine.chi2())) << label;
        EXPECT_TRUE(isNaN(engine.delta())) << label;
        EXPECT_TRUE(isNaN(engine.rmsq())) << label;
        for (const float f : engine.fittedSpectrum()) ASSERT_TRUE(isNaN(f)) << label;
    };

    TFitEngine engine = engineWith(standards);
    engine.setRaiseExceptions(false);
    // Each failure below follows a successful solve, because only then are there earlier results
    // that could remain readable.
    ASSERT_TRUE(engine.solve(y, fmChiSquared));
    // A copy of the first standard makes the set singular; it has to be put back before the next
    // case can solve.
    engine.setStandardSpectrum(2, standards[0]);
    EXPECT_FALSE(engine.solve(y, fmChiSquared));
    expectNothingReadable(engine, "singular set");

    engine.setStandardSpectrum(2, standards[2]);
    ASSERT_TRUE(engine.solve(y, fmChiSquared));
    EXPECT_FALSE(engine.solve(std::vector<float>(299, 1.0f), fmChiSquared));
    expectNothingReadable(engine, "wrong length");

    ASSERT_TRUE(engine.solve(y, fmChiSquared));
    EXPECT_FALSE(engine.solve(y, fmWindows));  // no windows set
    expectNothingReadable(engine, "no windows");

    engine.setRaiseExceptions(true);
    ASSERT_TRUE(engine.solve(y, fmChiSquared));
    // Here the solve leaves by an exception, so the old results must have been cleared before the
    // throw.
    EXPECT_THROW(engine.solve(y, static_cast<TFitMode>(7)), Error);
    expectNothingReadable(engine, "illegal mode");
}

// Weighted passes shrink the normal matrix below the pivot limit although the unweighted one
// passes the invertibility check.
TEST(FitEngineSingular, SingularWeightedPassRaisesOrFails) {
    std::vector<TEnergySpectrum> standards(2);
    // Unweighted, the second pivot is about 261 * 1e-8 * 0.02 = 5e-8, far above the 1e-14 limit.
    // With amounts of 1e12 the counts are about 2e8 per channel, so weights of the size of inverse
    // counts bring that pivot down to about 3e-16.
    for (int e = 0; e < kEnergyChannels; ++e) {
        standards[0][e] = 1e-4f;
        standards[1][e] = 1e-4f * (1.0f + 0.2f * std::sin(0.05f * e));
    }
    const TEnergySpectrum y = combination(standards, {1e12, 1e12});
    TFitEngine engine = engineWith(standards);
    // A single pass is unweighted and succeeds, which proves that the set itself passes the
    // invertibility check.
    engine.setWeightingLoopCount(1);
    ASSERT_TRUE(engine.solve(y, fmChiSquared));

    // The second pass is the first one to use weights. A failure there raises an error when the
    // switch is on, unlike a singular set found at the start, which just returns false.
    engine.setWeightingLoopCount(2);
    for (const TFitMode mode : {fmChiSquared, fmNNLS}) {
        engine.setRaiseExceptions(true);
        EXPECT_EQ(errorText([&] { engine.solve(y, mode); }),
                  "Matrix with standard spectra is singular in TFitEngine.updateSolution.");
        engine.setRaiseExceptions(false);
        EXPECT_FALSE(engine.solve(y, mode));
        EXPECT_TRUE(isNaN(engine.getConcentration(0)));
    }
}

// ---------------------------------------------------------------------------------------------
// Errors and the raiseExceptions switch

TEST(FitEngineErrors, TextsWithExceptionsOnAndResultsWithThemOff) {
    const TEnergySpectrum spectrum = physicalStandardSpectrum(0);
    const std::vector<float> shortSpectrum(299, 1.0f);
    struct Case {
        const char* text;
        // The expectations inside a call are reached only if it does not throw, so they check the
        // fallback value with exceptions off: false, an empty vector or NaN.
        std::function<void(TFitEngine&)> call;
    };
    // The engines hold three nuclides and 300 channels, so indices 3 and 300 are the first invalid
    // ones. A nuclide window of 50 to 50 is empty, and an upper bound of 300 is one above the
    // largest accepted.
    const std::vector<Case> cases = {
        {"Invalid spectrum length in TFitEngine.setStandardSpectrum.",
         [&](TFitEngine& e) { EXPECT_FALSE(e.setStandardSpectrum(5, shortSpectrum)); }},  // length before index
        {"Index out of bounds in TFitEngine.setStandardSpectrum.",
         [&](TFitEngine& e) { EXPECT_FALSE(e.setStandardSpectrum(3, spectrum)); }},
        {"Index out of bounds in TFitEngine.setStandardSpectrum.",
         [&](TFitEngine& e) { EXPECT_FALSE(e.setStandardSpectrum(3, 19040, spectrum)); }},
        {"Index out of bounds in TFitEngine.getStandardSpectrum.",
         [&](TFitEngine& e) { EXPECT_TRUE(e.getStandardSpectrum(3).empty()); }},
        {"Index out of bounds in TFitEngine.getAnalysisChannels.",
         [&](TFitEngine& e) { EXPECT_FALSE(e.getAnalysisChannels(300)); }},
        {"Index out of bounds in TFitEngine.setAnalysisChannels.",
         [&](TFitEngine& e) { e.setAnalysisChannels(300, true); }},
        {"Illegal window selected in TFitEngine.setNuclideWindow.",
         [&](TFitEngine& e) { e.setNuclideWindow(0, 50, 50); }},
        {"Illegal window selected in TFitEngine.setNuclideWindow.",
         [&](TFitEngine& e) { e.setNuclideWindow(0, 10, 300); }},
        {"Index out of bounds in TFitEngine.setNuclideWindow.", [&](TFitEngine& e) { e.setNuclideWindow(3, 10, 20); }},
        {"Invalid spectrum length in TFitEngine.solve.", [&](TFitEngine& e) { EXPECT_FALSE(e.solve(shortSpectrum)); }},
        {"Invalid analysis windows in TFitEngine.solveWindows.",
         [&](TFitEngine& e) { EXPECT_FALSE(e.solve(spectrum, fmWindows)); }},
        {"Index out of bounds in TFitEngine.getConcentration.",
         [&](TFitEngine& e) { EXPECT_TRUE(isNaN(e.getConcentration(3))); }},
        {"Index out of bounds in TFitEngine.getSConcentration.",
         [&](TFitEngine& e) { EXPECT_TRUE(isNaN(e.getSConcentration(3))); }},
    };
    for (const auto& c : cases) {
        // Each half of a case gets a new engine, so no call can affect a later one.
        TFitEngine on = engineWith(physicalStandards(3));
        EXPECT_EQ(errorText([&] { c.call(on); }), c.text);
        TFitEngine off = engineWith(physicalStandards(3));
        off.setRaiseExceptions(false);
        EXPECT_EQ(errorText([&] { c.call(off); }), velkor::test::kNoError) << c.text;
    }
}

// The switch does not cover an unknown mode: callers that turn exceptions off must still pass a
// valid one.
TEST(FitEngineErrors, IllegalModeIsRaisedEvenWithExceptionsOff) {
    TFitEngine engine = engineWith(physicalStandards(3));
    engine.setRaiseExceptions(false);
    const TEnergySpectrum y = combination(physicalStandards(3), {1.0, 1.0, 1.0});
    EXPECT_EQ(errorText([&] { engine.solve(y, static_cast<TFitMode>(7)); }), "Illegal fit mode in TFitEngine.solve.");
}

TEST(FitEngineErrors, RefusedCallsChangeNothing) {
    TFitEngine engine = engineWith(physicalStandards(3));
    engine.setRaiseExceptions(false);
    const auto before = engine.getStandardSpectrum(0);
    engine.setStandardSpectrum(0, std::vector<float>(10, 5.0f));
    EXPECT_EQ(engine.getStandardSpectrum(0), before);
    engine.setNuclideWindow(0, 30, 40);
    // Equal bounds are refused, and the window set just before must survive with both of its
    // bounds.
    engine.setNuclideWindow(0, 50, 50);
    EXPECT_EQ(engine.nuclideWindow(0).LLD, 30);
    EXPECT_EQ(engine.nuclideWindow(0).ULD, 40);
}

TEST(FitEngineErrors, RealWindowSolveNeedsThreeSpectraAndNonZeroWindowSums) {
    // With two standards there is no index 2 for thorium, which the stripping method needs. This
    // error does follow the switch.
    TFitEngine two = engineWith(physicalStandards(2));
    const TEnergySpectrum y = combination(physicalStandards(2), {1.0, 1.0});
    EXPECT_EQ(errorText([&] { two.solve(y, fmRealWindows); }),
              "Too few standard spectra for the window method in TFitEngine.solve.");
    two.setRaiseExceptions(false);
    EXPECT_FALSE(two.solve(y, fmRealWindows));

    // Without windows the stripping data are all zero: a division by zero, whatever the switch says.
    TFitEngine three = engineWith(physicalStandards(3));
    three.setRaiseExceptions(false);
    EXPECT_EQ(errorText([&] {
                  three.solve(combination(physicalStandards(3), {1.0, 1.0, 1.0}), fmRealWindows);
              }),
              "Floating point division by zero in TFitEngine.solve.");
    // A thorium spectrum without counts in its own window cannot give stripping ratios.
    auto standards = physicalStandards(3);
    for (int c = kThWindow.LLD; c < kThWindow.ULD; ++c) standards[2][c] = 0.0f;
    TFitEngine empty = engineWith(standards);
    // The windows are set one at a time instead of through the helper, so that only the third call
    // is expected to raise. It shows that the stripping ratios are calculated as windows are set,
    // before any solve.
    empty.setNuclideWindow(0, kKWindow.LLD, kKWindow.ULD);
    empty.setNuclideWindow(1, kUWindow.LLD, kUWindow.ULD);
    EXPECT_EQ(errorText([&] { empty.setNuclideWindow(2, kThWindow.LLD, kThWindow.ULD); }),
              "Floating point division by zero in TFitEngine.setNuclideWindow.");
}

// ---------------------------------------------------------------------------------------------
// Windows

TEST(FitEngineWindows, AnalysisWindowIncludesItsUpperBoundANuclideWindowDoesNot) {
    // With one count in each channel, a window sum equals the number of channels in it, so the
    // matrix entries below can be read as widths.
    TEnergySpectrum ones{};
    ones.fill(1.0f);
    TFitEngine engine(3, kEnergyChannels);
    for (std::uint16_t j = 0; j < 3; ++j) engine.setStandardSpectrum(j, ones);
    engine.setAnalysisWindow(10, 20);
    int selected = 0;
    for (std::uint16_t c = 0; c < kEnergyChannels; ++c) selected += engine.getAnalysisChannels(c);
    // Channels 10 to 20 with both ends included make 11; the nuclide window with the same bounds
    // gives 10.
    EXPECT_EQ(selected, 11);
    engine.addAnalysisWindow(295, 400);  // beyond the spectrum: selects what exists
    EXPECT_TRUE(engine.getAnalysisChannels(299));
    engine.addAnalysisWindow(40, 30);  // lower above upper adds nothing
    EXPECT_FALSE(engine.getAnalysisChannels(35));

    engine.setNuclideWindow(0, 10, 20);
    engine.setNuclideWindow(1, 10, 299);  // the last valid upper bound
    EXPECT_EQ(engine.getStrippingMatrix()[0][0], 10.0);
    // The first index is the window and the second the standard. 299 - 10 = 289, so the last
    // channel of the spectrum cannot be part of a nuclide window.
    EXPECT_EQ(engine.getStrippingMatrix()[1][2], 289.0);
    EXPECT_EQ(engine.getStrippingMatrix()[2][1], 0.0);  // unset window (0, 0)
}

TEST(FitEngineWindows, WindowSolveKeepsTheAnalysisChannelsOfTheOtherSolves) {
    const auto standards = physicalStandards(3);
    std::mt19937 rng(3);
    const TEnergySpectrum y = poissonMixture(standards, {300.0, 120.0, 90.0}, rng);
    TFitEngine engine = engineWith(standards);
    setKUThWindows(engine);
    ASSERT_TRUE(engine.solve(y, fmChiSquared));
    const float before = engine.getConcentration(1);
    ASSERT_TRUE(engine.solve(y, fmWindows));
    // Channel 20 lies outside all three nuclide windows, so it would be lost if the window solve
    // left its own channels selected.
    EXPECT_TRUE(engine.getAnalysisChannels(20));
    EXPECT_TRUE(engine.getAnalysisChannels(280));
    ASSERT_TRUE(engine.solve(y, fmChiSquared));
    // Exact equality shows that the window solve in between left nothing behind that changes a
    // later fit.
    EXPECT_EQ(engine.getConcentration(1), before);
}

TEST(FitEngineWindows, SingularWindowMatrixFailsWithZeroCoefficients) {
    // The third spectrum equals the first inside every window and differs only outside them.
    auto standards = physicalStandards(3);
    standards[2] = standards[0];
    // Only channels 20 to 99 change and the lowest nuclide window starts at 137, so two columns of
    // the window matrix stay equal while the full spectra remain independent.
    for (int c = 20; c < 100; ++c) standards[2][c] *= 2.0f;
    TFitEngine engine = engineWith(standards);
    setKUThWindows(engine);
    const TEnergySpectrum y = combination(standards, {100.0, 50.0, 30.0});
    ASSERT_TRUE(engine.solve(y, fmChiSquared));
    EXPECT_FALSE(engine.solve(y, fmWindows));
    // Unlike the other failures, this one leaves zero amounts and uncertainties, with NaN only in
    // the statistics and the fitted spectrum. The return value is therefore what separates it from
    // a true zero result.
    for (std::uint16_t j = 0; j < 3; ++j) {
        EXPECT_EQ(engine.getConcentration(j), 0.0f);
        EXPECT_EQ(engine.getSConcentration(j), 0.0f);
    }
    EXPECT_TRUE(isNaN(engine.chi2()));
    EXPECT_TRUE(isNaN(engine.fittedSpectrum()[150]));
}

TEST(FitEngineWindows, StrippingUncertaintiesFailOneByOneAndPassTheFailureOn) {
    const auto standards = physicalStandards(3);
    const TEnergySpectrum base = combination(standards, {250.0, 90.0, 60.0});
    struct Case {
        const char* label;
        TNuclideWindow window;        // where the counts are made negative
        bool sigma0, sigma1, sigma2;  // which uncertainties stay valid
    };
    // A negative uranium or thorium window spoils all three uncertainties. A negative potassium
    // window spoils only its own, because stripping takes nothing for potassium out of the other
    // two windows.
    const std::vector<Case> cases = {
        {"negative potassium window", kKWindow, false, true, true},
        {"negative uranium window", kUWindow, false, false, false},
        {"negative thorium window", kThWindow, false, false, false},
    };
    for (const auto& c : cases) {
        TEnergySpectrum y = base;
        // Over the 20 potassium channels this sums to -20000, and over the 40 thorium channels to
        // -40000, so the window total is clearly negative.
        for (int e = c.window.LLD; e < c.window.ULD; ++e) y[e] = -1000.0f;
        TFitEngine engine = engineWith(standards);
        setKUThWindows(engine);
        // The solve still succeeds: an uncertainty that cannot be calculated is marked with -1,
        // and callers have to test for that value.
        ASSERT_TRUE(engine.solve(y, fmRealWindows)) << c.label;
        EXPECT_EQ(engine.getSConcentration(0) != -1.0f, c.sigma0) << c.label;
        EXPECT_EQ(engine.getSConcentration(1) != -1.0f, c.sigma1) << c.label;
        EXPECT_EQ(engine.getSConcentration(2) != -1.0f, c.sigma2) << c.label;
    }
}

TEST(FitEngineWindows, RootMeanSquareDividesByAtLeastOne) {
    const auto standards = physicalStandards(3);
    std::mt19937 rng(5);
    const TEnergySpectrum y = poissonMixture(standards, {300.0, 120.0, 90.0}, rng);
    TFitEngine engine(3, kEnergyChannels);
    for (std::uint16_t j = 0; j < 3; ++j) engine.setStandardSpectrum(j, standards[j]);
    // Three channels minus three nuclides would give a divisor of 0; it is raised to 1, so the
    // root mean square equals the square root of chi-square.
    engine.setAnalysisWindow(145, 147);  // as many analysis channels as nuclides
    setKUThWindows(engine);
    // The stripping method takes its amounts from the nuclide windows, so it leaves residuals in
    // these three channels. A least-squares fit of three nuclides to three channels could match
    // them and leave nothing to test.
    ASSERT_TRUE(engine.solve(y, fmRealWindows));
    // Rules out the trivial case in which both sides of the next comparison are zero.
    EXPECT_GT(engine.chi2(), 0.0f);
    EXPECT_FLOAT_EQ(engine.rmsq(), std::sqrt(engine.chi2()));
}

// ---------------------------------------------------------------------------------------------
// Standard spectra and the result record

TEST(FitEngineState, StandardSpectraCodesAndCreationDefaults) {
    TFitEngine engine(3, kEnergyChannels);
    EXPECT_EQ(engine.nuclideCount(), 3);
    EXPECT_EQ(engine.spectrumLength(), kEnergyChannels);
    EXPECT_TRUE(engine.raiseExceptions());
    EXPECT_EQ(engine.weightingLoopCount(), 2);
    EXPECT_EQ(engine.fitMode(), fmChiSquared);
    // A new engine selects every channel, so code that wants a narrower fit has to set or clear
    // the selection itself.
    for (std::uint16_t c = 0; c < kEnergyChannels; ++c) ASSERT_TRUE(engine.getAnalysisChannels(c));
    EXPECT_EQ(engine.nuclideWindow(2).LLD, 0);
    EXPECT_EQ(engine.nuclideWindow(2).ULD, 0);

    const TEnergySpectrum th = physicalStandardSpectrum(2);
    EXPECT_TRUE(engine.setStandardSpectrum(1, 90232, th));
    EXPECT_EQ(engine.nuclideCodes()[1], 90232);
    const auto copy = engine.getSS(1);
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), th.begin()));
    // A standard that was never set reads as zeros at full length, not as an empty vector.
    EXPECT_EQ(engine.getStandardSpectrum(0), std::vector<float>(kEnergyChannels, 0.0f));
}

// A new record is marked as not valid although its arrays already have their size, so the size
// says nothing about whether a result is present.
TEST(FitResults, CreateSizesTheArrays) {
    const TFitresults results(4);
    EXPECT_EQ(results.NoSS, 4);
    EXPECT_EQ(results.Conc.size(), 4u);
    EXPECT_EQ(results.sConc.size(), 4u);
    EXPECT_FALSE(results.valid);
}

}  // namespace
