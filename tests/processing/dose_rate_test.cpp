// The dose rate: the single-precision sum against a numpy transcription, the documented record
// with all counts in one element, live time 0, the column reused, and the coefficients file.
// Test labels: threads

#include "processing/dose_rate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "base/support/temp_folder.h"
#include "tests/processing/support/corrections_reference.h"
#include "tests/processing/support/fitter_project.h"

namespace velkor {
namespace {

TEST(DoseRate, SumMatchesTheReferenceAccumulation) {
    TEnergySpectrum S{};
    std::copy(std::begin(test::kDoseSpectrum), std::end(test::kDoseSpectrum), S.begin());
    EXPECT_EQ(doseRateSum(S, test::kDoseModel), test::kDoseSum);
}

// Records are summed several at a time, in blocks shared out over the threads: every record of a
// project whose gains and live times vary (some of them 0) gets the value of its own stabilised
// spectrum summed alone, on any number of threads.
TEST(DoseRate, EachRecordMatchesItsSpectrumSummedAloneOnAnyNumberOfThreads) {
    constexpr int kRecords = 2600;  // blocks of the pool's loop, the last one shorter
    auto gsf = test::makeMixtureProject(kRecords, 1024, 0.3);
    for (int r = 0; r < kRecords; ++r) {
        if (r % 4 == 1) gsf->spectrum(r).setStabilization(0.3f + 0.001f * static_cast<float>(r % 3), true);
        if (r == 9 || r == 1500) gsf->spectrum(r)._liveTime = 0.0f;
    }
    const float model = 0.0413f;
    std::vector<double> expected(kRecords);
    for (int r = 0; r < kRecords; ++r) {
        const TGammaSpectrum& s = gsf->spectrum(r);
        expected[r] = static_cast<double>(doseRateSum(gsf->gammaTools().Stabilize(s, 1.0f), model)) / s._liveTime;
    }
    for (unsigned threads : {1u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        const TDoseRateOutcome outcome = DoseRate(model).run(*gsf, silentProgress(), CancelToken::none(), threads);
        EXPECT_EQ(outcome.zeroLiveTime, 2);
        for (int r = 0; r < kRecords; ++r) {
            if (r == 9 || r == 1500) {
                EXPECT_TRUE(std::isnan(gsf->value(outcome.column, r)));
                continue;
            }
            ASSERT_EQ(gsf->value(outcome.column, r), expected[r]) << r;
        }
    }
}

TEST(DoseRate, RecordsGetModelTimesEnergyPerLiveTimeAndLiveTimeZeroGivesNaN) {
    auto gsf = test::makeMixtureProject(4);  // 300 channels at gain 1: the channels are the elements
    for (int r = 0; r < 4; ++r) {
        auto& h = gsf->spectrum(r).MCASpectrum();
        std::fill(h.begin(), h.end(), 0.0f);
        h[100] = 500.0f * (r + 1);
        gsf->spectrum(r)._liveTime = r == 2 ? 0.0f : 2.0f;
    }
    const float model = 0.25f;
    TDoseRateOutcome first = DoseRate(model).run(*gsf, silentProgress(), CancelToken::none());
    EXPECT_EQ(first.zeroLiveTime, 1);
    EXPECT_EQ(gsf->getHeaders().back(), DoseRate::kColumn);
    for (int r : {0, 1, 3}) EXPECT_NEAR(gsf->value(first.column, r), model * 1.005 * 500.0 * (r + 1) / 2.0, 1e-4);
    EXPECT_TRUE(std::isnan(gsf->value(first.column, 2)));
    // A second run overwrites the same column, found whatever its letter case.
    gsf->setHeaderText(static_cast<std::uint16_t>(first.column), "h*(10) IN psv/s");
    const TDoseRateOutcome second = DoseRate(0.0f).run(*gsf, silentProgress(), CancelToken::none());
    EXPECT_EQ(second.column, first.column);
    EXPECT_EQ(gsf->cols(), first.column + 1);
    EXPECT_EQ(gsf->value(second.column, 0), 0.0);
}

TEST(DoseRate, CoefficientsFileGivesTypesInFileOrderAndZeroForAnythingElse) {
    test::TempFolder tmp;
    std::ofstream(tmp.file("DetectorInfo.ini")) << "; coefficients\r\n[DoseRateModel]\r\nNaI 4L=0.0421\r\n"
                                                   "BGO 1.5L=0.07\r\nCsI=abc\r\n";
    TIniFile ini(tmp.file("DetectorInfo.ini"));
    EXPECT_EQ(TDoseRateModels::detectorTypes(ini), (TStringList{"NaI 4L", "BGO 1.5L", "CsI"}));
    EXPECT_FLOAT_EQ(TDoseRateModels::model(ini, "bgo 1.5l"), 0.07f);
    EXPECT_EQ(TDoseRateModels::model(ini, "CsI"), 0.0f);
    EXPECT_EQ(TDoseRateModels::model(ini, "LaBr"), 0.0f);
    TIniFile missing(tmp.file("none.ini"));
    EXPECT_TRUE(TDoseRateModels::detectorTypes(missing).empty());
    EXPECT_EQ(TDoseRateModels::model(missing, "NaI 4L"), 0.0f);
}

}  // namespace
}  // namespace velkor
