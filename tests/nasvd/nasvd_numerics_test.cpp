#include "nasvd/nasvd_numerics.h"
// Test labels: threads

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <limits>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/thread_pool.h"
#include "nasvd/lapack_backend.h"
#include "nasvd/support/nasvd_test_support.h"
#include "nasvd/support/synthetic_survey.h"

using namespace velkor;
using namespace velkor::nasvd_test;

namespace {

// Runs the routine on a copy of the matrix with k terms; outputs sized and sentinel-filled with
// `spare` extra values each, so writes past k' show.
struct Outputs {
    int info = 0;
    std::vector<float> scores, eigenvectors, singularValues;
};

Outputs decompose(NasvdMatrix matrix, int k, int kk, int spare = 0) {
    const int m = matrix.rows(), n = matrix.cols();
    Outputs run;
    run.scores.assign(static_cast<std::size_t>(m) * kk + spare, kSentinel);
    run.eigenvectors.assign(static_cast<std::size_t>(kk) * n + spare, kSentinel);
    run.singularValues.assign(kk + spare, kSentinel);
    run.info = NASVD_Hovgaard_SVDRecon_ColMajor(matrix.data(), m, n, k, run.scores.data(), run.eigenvectors.data(),
                                                run.singularValues.data());
    return run;
}

bool allSentinel(const std::vector<float>& values) {
    for (float v : values)
        if (v != kSentinel) return false;
    return true;
}

NasvdMatrix surveyMatrix(int records, int firstElement, int count, std::vector<float>* liveTimes) {
    const auto survey = makeSyntheticSurvey(records, 1.0, 7, false);
    if (liveTimes) *liveTimes = survey.liveTimes;
    return buildNasvdMatrix(survey.measured, firstElement, count);
}

}  // namespace

TEST(ShapeAndTotals, SumsRecordsAndNormalisesChannelMeans) {
    const auto matrix = matrixFromRows({{1, 2, 3}, {3, 4, 5}});
    std::vector<float> shape, totals;
    ComputeShapeAndTotals_ColMajor(matrix.data(), 2, 3, shape, totals);
    EXPECT_EQ(totals, (std::vector<float>{6, 12}));
    // means 2, 3, 4 over a sum of 9
    EXPECT_EQ(shape, (std::vector<float>{2.0f / 9, 3.0f / 9, 4.0f / 9}));
}

TEST(ShapeAndTotals, AbsentMatrixOrEmptyDimensionsGiveZeroFilledOutputs) {
    const auto matrix = matrixFromRows({{1, 2}});
    std::vector<float> shape{9}, totals{9};
    ComputeShapeAndTotals_ColMajor(nullptr, 3, 2, shape, totals);
    EXPECT_EQ(shape, (std::vector<float>{0, 0}));
    EXPECT_EQ(totals, (std::vector<float>{0, 0, 0}));
    ComputeShapeAndTotals_ColMajor(matrix.data(), 1, 0, shape, totals);
    EXPECT_TRUE(shape.empty());
    EXPECT_EQ(totals, (std::vector<float>{0}));
}

TEST(ShapeAndTotals, NoCountsInTheWindowIsRefused) {
    const auto matrix = matrixFromRows({{0, 0, 0}, {0, 0, 0}});
    std::vector<float> shape, totals;
    try {
        ComputeShapeAndTotals_ColMajor(matrix.data(), 2, 3, shape, totals);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "no counts in the chosen energy window");
    }
    EXPECT_EQ(shape, (std::vector<float>(3, 0.0f)));
    EXPECT_EQ(totals, (std::vector<float>(2, 0.0f)));
}

TEST(NoiseAdjust, DividesBySquareRootOfTotalTimesShapeWithEachFactorFloored) {
    // Record 1 has no counts and channel 1 no shape: each factor is floored on its own.
    auto matrix = matrixFromRows({{4, 2}, {3, 1}});
    const std::vector<float> shape{0.25f, 0.0f}, totals{16.0f, 0.0f};
    NoiseAdjust_ColMajor(matrix.data(), 2, 2, shape, totals);
    EXPECT_FLOAT_EQ(matrix.at(0, 0), 4.0f / 2.0f);
    EXPECT_FLOAT_EQ(matrix.at(0, 1), 2.0f / static_cast<float>(std::sqrt(16.0 * 1e-12)));
    EXPECT_FLOAT_EQ(matrix.at(1, 0), 3.0f / static_cast<float>(std::sqrt(1e-12 * 0.25)));
    EXPECT_FLOAT_EQ(matrix.at(1, 1), 1.0f / static_cast<float>(std::sqrt(1e-12 * 1e-12)));
}

// The float32 routine against a double-precision numpy implementation of the same steps on a
// Poisson survey: singular values, every reconstruction order (in counts, times the live time)
// and the effective-order distances.
TEST(NasvdDecomposition, AgreesWithNumpyOnAPoissonSurvey) {
    constexpr int m = 2000, first = 20, n = 265, k = 8;
    std::vector<float> liveTimes;
    const NasvdMatrix matrix = surveyMatrix(m, first, n, &liveTimes);
    const auto oracle = runNumpyOracle(matrix, liveTimes, k);
    if (oracle.empty()) GTEST_SKIP() << "/usr/bin/python3 with numpy and scipy is not installed";
    ASSERT_EQ(oracle.size(), static_cast<std::size_t>(k + k * m * n + k));

    const Outputs run = decompose(matrix, k, k);
    ASSERT_EQ(run.info, 0);
    for (int e = 0; e < k; ++e)
        EXPECT_NEAR(run.singularValues[e], oracle[e], 1e-5 * oracle[e]) << "singular value " << e;

    std::vector<float> spectra(static_cast<std::size_t>(m) * n);
    for (int order = 1; order <= k; ++order) {
        reconstructFromScores(run.scores.data(), run.eigenvectors.data(), m, n, k, order, liveTimes.data(),
                              spectra.data());
        const double* expected = oracle.data() + k + static_cast<std::size_t>(order - 1) * m * n;
        double largest = 0, worst = 0;
        for (std::size_t i = 0; i < spectra.size(); ++i) {
            largest = std::max(largest, std::fabs(expected[i]));
            worst = std::max(worst, std::fabs(spectra[i] - expected[i]));
        }
        EXPECT_LE(worst, 1e-4 * largest) << "order " << order;
    }

    std::vector<float> work(static_cast<std::size_t>(m) * n), distances(k, kSentinel);
    int order = -1;
    DetermineEffectiveOrder_ColMajor(run.scores.data(), run.eigenvectors.data(), m, n, k, 2.0f, work.data(),
                                     distances.data(), order);
    EXPECT_EQ(order, 0);
    const double* expectedDistances = oracle.data() + k + static_cast<std::size_t>(k) * m * n;
    EXPECT_TRUE(std::isnan(distances[0]));
    for (int i = 1; i < k; ++i) EXPECT_NEAR(distances[i], expectedDistances[i], 1e-6) << i;
}

namespace {

// How far one decomposition lies from another: the largest difference of the singular values
// over the largest singular value, and for each order the largest difference of the
// reconstructions over their largest value.
struct Distance {
    double singularValues = 0;
    std::vector<double> reconstructions;
};

Distance distance(const Terms& run, const Terms& reference, int m, int n) {
    Distance d;
    const int kk = reference.terms;
    for (int e = 0; e < kk; ++e)
        d.singularValues =
            std::max<double>(d.singularValues, std::fabs(run.singularValues[e] - reference.singularValues[e]));
    d.singularValues /= reference.singularValues[0];
    for (int order = 1; order <= kk; ++order) {
        const auto expected = reconstruction(reference.scores, reference.eigenvectors, m, n, kk, order);
        const auto got = reconstruction(run.scores, run.eigenvectors, m, n, kk, order);
        double worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i) worst = std::max<double>(worst, std::fabs(got[i] - expected[i]));
        d.reconstructions.push_back(worst / maxAbs(expected));
    }
    return d;
}

}  // namespace

// The decomposition against LAPACK's SVD of the same noise-adjusted float matrix, in float
// (sgesdd, as the routine decomposed before) and in double (dgesdd of the widened matrix, exact
// to the float results' precision), on surveys and on matrices that stress the cross product.
// Against double, everything agrees to float rounding. Against float, the singular values agree
// within 1e-5 of the largest and each order's reconstruction within 1e-5 of its largest value,
// except where sgesdd is itself that far from the exact decomposition: then no further than it is.
TEST(NasvdDecomposition, AgreesWithLapacksSvdOfTheSameMatrix) {
    const auto survey = makeSyntheticSurvey(10000, 1.0, 11);
    struct Case {
        const char* name;
        NasvdMatrix matrix;
        int k;
    };
    std::vector<Case> cases;
    cases.push_back({"survey, 10000 records, every channel", buildNasvdMatrix(survey.measured, 0, 300), 8});
    cases.push_back({"survey, 3000 records, window of 265 channels", surveyMatrix(3000, 20, 265, nullptr), 8});
    // The noise-free survey mixes four spectra: rank four.
    cases.push_back({"rank four, no noise", buildNasvdMatrix(std::span(survey.expected).first(5000), 0, 300), 8});
    NasvdMatrix zeroColumns = buildNasvdMatrix(std::span(survey.measured).first(4000), 0, 300);
    for (int c = 100; c < 140; ++c)
        for (int r = 0; r < zeroColumns.rows(); ++r) zeroColumns.at(r, c) = 0;
    cases.push_back({"forty channels without counts", std::move(zeroColumns), 8});
    cases.push_back({"one record", buildNasvdMatrix(std::span(survey.measured).first(1), 20, 265), 4});
    cases.push_back(
        {"fewer records than channels", buildNasvdMatrix(std::span(survey.measured).first(40), 20, 265), 40});

    for (const auto& c : cases) {
        const int m = c.matrix.rows(), n = c.matrix.cols();
        const Terms single = sgesddTerms(c.matrix, c.k);
        const Terms exact = dgesddTerms(c.matrix, c.k);
        const Outputs run = decompose(c.matrix, c.k, exact.terms);
        ASSERT_EQ(run.info, 0) << c.name;
        const Terms ours{exact.terms, run.scores, run.eigenvectors, run.singularValues};

        const Distance fromExact = distance(ours, exact, m, n);
        const Distance fromSingle = distance(ours, single, m, n);
        const Distance singleFromExact = distance(single, exact, m, n);
        EXPECT_LE(fromExact.singularValues, 1e-6) << c.name;
        EXPECT_LE(fromSingle.singularValues, 1e-5) << c.name;
        for (int order = 1; order <= exact.terms; ++order) {
            const std::size_t i = order - 1;
            EXPECT_LE(fromExact.reconstructions[i], 1e-6) << c.name << ", order " << order;
            EXPECT_LE(fromSingle.reconstructions[i], std::max(1e-5, singleFromExact.reconstructions[i] + 1e-6))
                << c.name << ", order " << order;
        }
    }
}

// The cross product is summed in fixed parts added in part order: the same bits whether the
// pool shares the parts out or one thread sums them all.
TEST(NasvdDecomposition, ResultsDoNotDependOnTheThreads) {
    // Several parts of the cross product and several blocks of the scores.
    const NasvdMatrix matrix = surveyMatrix(3 * kCrossProductRowsPerPart + 77, 20, 265, nullptr);
    const Outputs shared = decompose(matrix, 8, 8);
    Outputs alone;
    ThreadPool one(1);
    one.parallelFor(1, 1, [&](std::size_t, std::size_t) { alone = decompose(matrix, 8, 8); });
    ASSERT_EQ(shared.info, 0);
    EXPECT_EQ(alone.singularValues, shared.singularValues);
    EXPECT_EQ(alone.eigenvectors, shared.eigenvectors);
    EXPECT_EQ(alone.scores, shared.scores);
}

TEST(NasvdDecomposition, AllTermsGiveBackTheInputAndARankOneMatrixNeedsOne) {
    struct Case {
        const char* name;
        NasvdMatrix matrix;
        int terms;  // reconstruction that must equal the input
    };
    NasvdMatrix full(40, 12), rankOne(30, 9);
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 12; ++c) full.at(r, c) = 1.0f + static_cast<float>((r * 7 + c * 13) % 17);
    for (int r = 0; r < 30; ++r)
        for (int c = 0; c < 9; ++c) rankOne.at(r, c) = (1.0f + r % 5) * (2.0f + c);
    Case cases[] = {{"full rank, all terms", full, 12}, {"rank one, one term", rankOne, 1}};

    for (const auto& c : cases) {
        const int m = c.matrix.rows(), n = c.matrix.cols(), kk = std::min(m, n);
        const Outputs run = decompose(c.matrix, kk, kk);
        ASSERT_EQ(run.info, 0) << c.name;
        const auto back = reconstruction(run.scores, run.eigenvectors, m, n, kk, c.terms);
        const float largest = maxAbs(c.matrix.values());
        for (int r = 0; r < m; ++r)
            for (int col = 0; col < n; ++col)
                EXPECT_NEAR(back[static_cast<std::size_t>(r) * n + col], c.matrix.at(r, col), 2e-5f * largest)
                    << c.name << " at " << r << ", " << col;
        if (c.terms == 1) {
            EXPECT_LT(run.singularValues[1], 1e-5f * run.singularValues[0]);
        }
    }
}

TEST(NasvdDecomposition, MoreTermsThanRecordsDeliverOnlyMinOfRecordsAndChannels) {
    const NasvdMatrix matrix = surveyMatrix(5, 20, 12, nullptr);
    const Outputs run = decompose(matrix, 8, 5, 3);  // k' = 5
    ASSERT_EQ(run.info, 0);
    EXPECT_TRUE(allSentinel({run.scores.begin() + 5 * 5, run.scores.end()}));
    EXPECT_TRUE(allSentinel({run.eigenvectors.begin() + 5 * 12, run.eigenvectors.end()}));
    EXPECT_TRUE(allSentinel({run.singularValues.begin() + 5, run.singularValues.end()}));
    EXPECT_FALSE(allSentinel({run.singularValues.begin(), run.singularValues.begin() + 5}));
    for (int e = 1; e < 5; ++e) EXPECT_LE(run.singularValues[e], run.singularValues[e - 1]);
}

TEST(NasvdDecomposition, InvalidArgumentsAreRefused) {
    float value = 1, out[4];
    struct Case {
        float* matrix;
        int m, n, k;
    };
    const Case cases[] = {
        {nullptr, 2, 2, 1}, {&value, 0, 2, 1}, {&value, 2, -1, 1}, {&value, 2, 2, 0}, {&value, 2, 2, -3}};
    for (const auto& c : cases) {
        try {
            NASVD_Hovgaard_SVDRecon_ColMajor(c.matrix, c.m, c.n, c.k, out, out, out);
            ADD_FAILURE() << "no error for " << c.m << " x " << c.n << " k " << c.k;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "NASVD_Hovgaard_SVDRecon_ColMajor: invalid arguments");
        }
    }
}

TEST(NasvdDecomposition, NoCountsInTheWindowWritesNoOutput) {
    const NasvdMatrix zeros(6, 4);
    Outputs run;
    try {
        run = decompose(zeros, 2, 2);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "no counts in the chosen energy window");
    }
}

// --- LAPACK failures ---------------------------------------------------------------------------

namespace {

struct FakeLapack {
    static inline int calls = 0;
    static inline int queryInfo = 0;
    static inline int decompositionInfo = 0;
    static inline double queryWork = 100;

    static void call(const char*, const char*, const int*, double*, const int*, double* w, double* work,
                     const int* lwork, int* iwork, const int*, int* info, std::size_t, std::size_t) {
        ++calls;
        if (*lwork == -1) {
            work[0] = queryWork;
            iwork[0] = 10;
            *info = queryInfo;
            return;
        }
        w[0] = 1;  // would show if an output were copied after a failure
        *info = decompositionInfo;
    }
    static void reset(int query, int decomposition, double work = 100) {
        calls = 0;
        queryInfo = query;
        decompositionInfo = decomposition;
        queryWork = work;
    }
};

}  // namespace

TEST(NasvdDecomposition, NonZeroInfoIsReturnedAndNoOutputWritten) {
    const NasvdMatrix matrix = surveyMatrix(10, 20, 8, nullptr);
    struct Case {
        int queryInfo, decompositionInfo;
        int expectedInfo, expectedCalls;
    };
    // A failing query is returned without the second call.
    const Case cases[] = {{-7, 0, -7, 1}, {0, 3, 3, 2}, {0, -12, -12, 2}};
    for (const auto& c : cases) {
        FakeLapack::reset(c.queryInfo, c.decompositionInfo);
        ScopedDsyevd fake(&FakeLapack::call);
        const Outputs run = decompose(matrix, 4, 4);
        EXPECT_EQ(run.info, c.expectedInfo);
        EXPECT_EQ(FakeLapack::calls, c.expectedCalls);
        EXPECT_TRUE(allSentinel(run.scores) && allSentinel(run.eigenvectors) && allSentinel(run.singularValues));
    }
}

TEST(NasvdDecomposition, ValuesThatAreNotNumbersAreRefused) {
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        NasvdMatrix matrix = surveyMatrix(10, 20, 8, nullptr);
        matrix.at(3, 2) = bad;
        const Outputs run = decompose(matrix, 4, 4);
        EXPECT_EQ(run.info, -4) << bad;
        EXPECT_TRUE(allSentinel(run.singularValues));
    }
}

// --- size limits -------------------------------------------------------------------------------

TEST(NasvdCapacity, RefusesWhatTheIntegerInterfaceOrTheMemoryCannotHold) {
    constexpr std::uint64_t plenty = UINT64_MAX;
    struct Case {
        std::int64_t m, n, work;
        std::uint64_t available;
        const char* refusal;  // nullptr: accepted
    };
    const Case cases[] = {
        {100000, 300, 181801, plenty, nullptr},
        {2147483647, 1, 1, plenty, nullptr},
        {46341, 46341, 1, plenty, "46341 records x 46341 channels holds 2147488281 values"},
        {8200000, 265, 1, plenty, "more than the 2147483647 the decomposition can address"},
        {40000, 40000, 3000000000LL, plenty, "needs a workspace of 3000000000 values"},
        {100000, 300, 181801, nasvdPeakBytes(100000, 300, 181801), nullptr},
        {100000, 300, 181801, nasvdPeakBytes(100000, 300, 181801) - 1, "MB of memory, more than"},
    };
    for (const auto& c : cases) {
        std::string text;
        try {
            checkNasvdCapacity(c.m, c.n, c.work, c.available);
        } catch (const Error& e) {
            text = e.what();
        }
        if (!c.refusal) {
            EXPECT_EQ(text, "") << c.m << " x " << c.n;
        } else {
            EXPECT_NE(text.find(c.refusal), std::string::npos) << text;
        }
    }
    // The peak holds the float matrix and the double n x n cross product besides the small arrays.
    EXPECT_GE(nasvdPeakBytes(100000, 300, 0), 100000ull * 300 * 4 + 300ull * 300 * 8);
}

TEST(NasvdCapacity, TheRoutineRefusesBeforeTouchingTheMatrixOrDecomposing) {
    float tiny[4] = {1, 2, 3, 4};
    struct Case {
        int m, n;
        double queryWork;
        int expectedCalls;
    };
    const Case cases[] = {
        {100000, 30000, 100, 0},  // m*n beyond 32 bits: not even the query runs
        {200, 100, 3e9, 1},       // the queried workspace beyond 32 bits: no decomposition
    };
    for (const auto& c : cases) {
        FakeLapack::reset(0, 0, c.queryWork);
        ScopedDsyevd fake(&FakeLapack::call);
        EXPECT_THROW(NASVD_Hovgaard_SVDRecon_ColMajor(tiny, c.m, c.n, 4, tiny, tiny, tiny), Error);
        EXPECT_EQ(FakeLapack::calls, c.expectedCalls);
        EXPECT_EQ(tiny[0], 1);  // a refusal leaves the matrix as it was
    }
}

TEST(NasvdCapacity, TheBuilderRefusesBeforeAllocatingOrReadingASpectrum) {
    int reads = 0;
    const auto source = [&](int, TEnergySpectrum&) { ++reads; };
    EXPECT_THROW(buildNasvdMatrix(9000000, 20, 265, source), Error);
    EXPECT_EQ(reads, 0);
}

TEST(NasvdCapacity, TheWorkspaceQueryAsksLapack) {
    // At least LAPACK's documented minimum for eigenvectors, 1 + 6n + 2n^2 and 3 + 5n, and of
    // that order, not a multiple of the matrix; 1 and 1 for a single channel.
    for (int n : {1, 12, 300}) {
        DsyevdWorkspace workspace;
        ASSERT_EQ(queryDsyevdWorkspace(n, workspace), 0) << n;
        const std::int64_t doubles = n == 1 ? 1 : 1 + 6 * n + 2 * n * n, ints = n == 1 ? 1 : 3 + 5 * n;
        EXPECT_GE(workspace.doubles, doubles) << n;
        EXPECT_LT(workspace.doubles, 4 * doubles) << n;
        EXPECT_GE(workspace.ints, ints) << n;
    }
}
