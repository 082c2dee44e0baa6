/*
 * Checks the way from measured spectra to denoised ones: an energy window is cut from each
 * spectrum into a column-major matrix, the matrix is decomposed into terms, and the first terms
 * are added up again to spectra. Synthetic surveys, whose noise-free rates are known, measure how
 * much noise this removes. The remaining tests fix the matrix layout, the limits of the window and
 * the messages for input or a solver that fails.
 */
#include "nasvd/nasvd_decomposition.h"
// Test labels: threads

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/error.h"
#include "nasvd/lapack_backend.h"
#include "nasvd/support/nasvd_test_support.h"
#include "nasvd/support/synthetic_survey.h"
#include "base/support/error_text.h"

using namespace velkor;
using velkor::test::errorText;
using namespace velkor::nasvd_test;

namespace {

// The window covers elements 20 to 284, since 20 + 265 = 285 is the first one past it.
constexpr int kFirst = 20, kCount = 265;  // 200 to 2850 keV

// Root mean square difference, in counts, between spectra (record-major, the window only) and
// the survey's noise-free counts.
double rmsAgainstTruth(const std::vector<float>& spectra, const SyntheticSurvey& survey) {
    double sum = 0;
    const std::size_t m = survey.expected.size();
    for (std::size_t r = 0; r < m; ++r)
        for (int c = 0; c < kCount; ++c) {
            // The expected spectra are rates over the full energy scale, so they are shifted by
            // kFirst and multiplied by the live time to give counts. The spectra passed in start
            // at the window and are counts already.
            const double truth = survey.expected[r][kFirst + c] * survey.liveTimes[r];
            const double d = spectra[r * kCount + c] - truth;
            sum += d * d;
        }
    return std::sqrt(sum / static_cast<double>(m * kCount));
}

}  // namespace

TEST(NasvdDenoising, ReconstructionLiesCloserToTheNoiseFreeSurveyThanTheMeasurement) {
    const SyntheticSurvey survey = makeSyntheticSurvey(4000, 10.0, 99);
    NasvdMatrix matrix = buildNasvdMatrix(survey.measured, kFirst, kCount);
    const NasvdResult result = decomposeNasvd(matrix, 8);
    ASSERT_EQ(result.terms, 8);

    // Puts the measured rates into the same form as a reconstruction, counts in record-major
    // order, so that both can be held against the truth by one function.
    std::vector<float> measured(static_cast<std::size_t>(4000) * kCount);
    for (int r = 0; r < 4000; ++r)
        for (int c = 0; c < kCount; ++c)
            measured[static_cast<std::size_t>(r) * kCount + c] = survey.measured[r][kFirst + c] * survey.liveTimes[r];
    const double noise = rmsAgainstTruth(measured, survey);
    const double oneTerm = rmsAgainstTruth(reconstructSpectra(result, 1, survey.liveTimes), survey);
    const double fourTerms = rmsAgainstTruth(reconstructSpectra(result, 4, survey.liveTimes), survey);
    // Four sources mixed: a few terms carry the signal (about 0.16 of the noise here); one
    // term cannot follow the mixture (about 0.35).
    EXPECT_LT(fourTerms, 0.25 * noise);
    // The expected ratio is about 0.16 / 0.35 = 0.46, which leaves some room below 0.6.
    EXPECT_LT(fourTerms, 0.6 * oneTerm);
}

TEST(NasvdDenoising, TermsBeyondTheDecompositionUseAllOfIt) {
    const SyntheticSurvey survey = makeSyntheticSurvey(50, 1.0, 3, false);
    NasvdMatrix matrix = buildNasvdMatrix(survey.measured, kFirst, kCount);
    const NasvdResult result = decomposeNasvd(matrix, 6);
    EXPECT_EQ(reconstructSpectra(result, 32), reconstructSpectra(result, 6));
    // Shows that the sixth term does contribute; otherwise the equality above would prove little.
    EXPECT_NE(reconstructSpectra(result, 5), reconstructSpectra(result, 6));
    // There are 50 records but only 49 live times, which must be refused.
    EXPECT_NE(errorText([&] { reconstructSpectra(result, 4, std::vector<float>(49, 1.0f)); }), velkor::test::kNoError);
}

TEST(NasvdDecomposeErrors, FailuresBecomeErrorsWithTheInfoCode) {
    NasvdMatrix withNan = buildNasvdMatrix(makeSyntheticSurvey(20, 1.0, 5, false).measured, kFirst, kCount);
    // A single NaN among 20 x 265 values is enough to make the decomposition fail.
    withNan.at(4, 10) = std::numeric_limits<float>::quiet_NaN();
    // In LAPACK a negative INFO gives the position of the bad argument, and the fourth argument of
    // dsyevd is the matrix.
    EXPECT_EQ(errorText([&] { decomposeNasvd(withNan, 4); }),
              "SVD failed (INFO = -4): the spectra hold values that are not numbers");

    // Takes the place of the LAPACK solver and fails on purpose, as real data that does not
    // converge is hard to come by.
    struct NotConverging {
        static void call(const char*, const char*, const int*, double*, const int*, double*, double* work,
                         const int* lwork, int* iwork, const int*, int* info, std::size_t, std::size_t) {
            // A call with lwork of -1 only asks for the workspace sizes, so it must answer them
            // and succeed. The real call that follows then reports 17, and a positive INFO means
            // no convergence.
            work[0] = 10;
            iwork[0] = 10;
            *info = *lwork == -1 ? 0 : 17;
        }
    };
    NasvdMatrix matrix = buildNasvdMatrix(makeSyntheticSurvey(20, 1.0, 5, false).measured, kFirst, kCount);
    // Has to be in place before the decomposition is called, and applies until the end of the
    // test.
    ScopedDsyevd fake(&NotConverging::call);
    EXPECT_EQ(errorText([&] { decomposeNasvd(matrix, 4); }),
              "SVD failed (INFO = 17): the decomposition did not converge");
}

TEST(NasvdMatrixBuilder, RowsHoldTheWindowOfEachSpectrumColumnMajor) {
    std::vector<TEnergySpectrum> spectra(3);
    for (int r = 0; r < 3; ++r)
        for (int e = 0; e < kEnergyChannels; ++e) spectra[r][e] = static_cast<float>(1000 * r + e);
    // Elements 298 and 299 are the last two of the scale, so this is also a window that just fits.
    const NasvdMatrix matrix = buildNasvdMatrix(spectra, 298, 2);
    ASSERT_EQ(matrix.rows(), 3);
    ASSERT_EQ(matrix.cols(), 2);
    // Each value is 1000 * record + element, so 1298 is element 298 of record 1. The three records
    // of one element lie next to each other.
    EXPECT_EQ(matrix.values(), (std::vector<float>{298, 1298, 2298, 299, 1299, 2299}));
}

TEST(NasvdMatrixBuilder, RefusesWindowsAndSurveysThatGiveNoMatrix) {
    const std::vector<TEnergySpectrum> one(1), none;
    struct Case {
        const std::vector<TEnergySpectrum>* spectra;
        int first, count;
        const char* text;
    };
    // The window from 290 with 11 elements ends at 290 + 11 - 1 = 300, just one past the last
    // element, 299. The empty survey comes with a valid window, so that only its missing records
    // can be refused.
    const Case cases[] = {
        {&one, 20, 0, "The lower level must lie below the upper level: the energy window is empty"},
        {&one, 20, -5, "The lower level must lie below the upper level: the energy window is empty"},
        {&one, -1, 10, "The energy window of elements -1 to 8 lies outside the 300 elements of the energy scale"},
        {&one, 290, 11, "The energy window of elements 290 to 300 lies outside the 300 elements of the energy scale"},
        {&none, 20, 265, "The project holds no records to decompose"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorText([&] { buildNasvdMatrix(*c.spectra, c.first, c.count); }), c.text);
}
