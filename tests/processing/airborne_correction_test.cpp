// The airborne correction on surveys made of known amounts of the database's spectra at known
// heights, over known cosmic, carrier and radon backgrounds: the recovered ground amounts, the
// steps and rows of each fit method, the height rules and the refusals.
// Test labels: threads

#include "processing/airborne_correction.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/error.h"
#include "processing/height_engine_bank.h"
#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

constexpr int kCodes[] = {19040, 92238, 90232};

// The calibration's spectra, weakened with height (a stand-in for the air's attenuation), and a
// radon spectrum.
std::unique_ptr<TNSS> makeHeightDatabase() {
    auto nss = std::make_unique<TNSS>();
    const std::vector<TEnergySpectrum> standards = test::surveyStandardSpectra();
    const auto add = [&](int code, float height, const TEnergySpectrum& values) {
        auto h = std::make_unique<THistogram>();
        h->nuclideCode = code, h->height = height;
        h->setHistogram(values);
        nss->addHistogram(std::move(h));
    };
    for (int h = 0; h <= 160; ++h)
        for (int j = 0; j < 3; ++j) {
            TEnergySpectrum v = standards[j];
            for (float& x : v) x *= std::exp(-0.004f * static_cast<float>(h) * (1 + j));
            add(kCodes[j], static_cast<float>(h), v);
        }
    TEnergySpectrum radon{};
    for (int i = 20; i < 200; ++i) radon[i] = 0.01f * std::exp(-0.5f * std::pow((i - 61) / 3.0f, 2.0f)) + 0.0005f;
    add(88222, 0, radon);
    add(88222, 1, radon);
    return nss;
}

struct Survey {
    std::unique_ptr<TGSF> gsf;
    std::unique_ptr<TNSS> nss;
};

double amountOf(int pair, int nuclide) { return (nuclide == 0 ? 30.0 : nuclide == 1 ? 8.0 : 12.0) + (pair % 5) * (nuclide + 1); }
double heightOfPair(int pair) { return 20 + (pair * 13) % 130; }
constexpr double kCosmic = 40.0, kRadon = 3.0;

// Records in pairs (2m, 2m + 1) of one height and one mixture, over carrier + cosmic x 40 and
// radon x 3 backgrounds.
Survey makeSurvey(int rows) {
    Survey s{std::make_unique<TGSF>(), makeHeightDatabase()};
    TGSF& gsf = *s.gsf;
    gsf.replaceGammatoolsObject(test::makeSurveyCalibration(CoreProfile::Main, kEnergyChannels));
    TEnergySpectrum carrier{}, cosmic{};
    for (int i = 2; i < kEnergyChannels; ++i) carrier[i] = 0.05f / (1 + i / 30.0f), cosmic[i] = 0.002f + 0.00001f * i;
    gsf.setCarrierBG(carrier);
    gsf.setCosmicBG(cosmic);
    gsf.Initialize({"No", "Height", "Cosmic", "Radon"}, rows);
    gsf.getSpectra().InitSpectra(kEnergyChannels, rows);
    const TResolution res = gsf.gammaTools().getResolution();
    const TEnergySpectrum radon = s.nss->getSpectrum(0.5f, 88222, res, true);
    for (int r = 0; r < rows; ++r) {
        const int pair = r / 2;
        const float lt = 1.0f + 0.5f * (r % 2);
        gsf.setValue(0, r, r), gsf.setValue(1, r, heightOfPair(pair));
        gsf.setValue(2, r, kCosmic), gsf.setValue(3, r, kRadon);
        TEnergySpectrum rate{};
        for (int j = 0; j < 3; ++j) {
            const TEnergySpectrum ss = s.nss->getSpectrum(static_cast<float>(heightOfPair(pair)), kCodes[j], res, true);
            for (int i = 2; i < kEnergyChannels; ++i) rate[i] += static_cast<float>(amountOf(pair, j)) * ss[i];
        }
        TGammaSpectrum& spectrum = gsf.spectrum(r);
        for (int i = 2; i < kEnergyChannels; ++i)
            spectrum.MCASpectrum()[i] = lt * (rate[i] + carrier[i] + static_cast<float>(kCosmic) * cosmic[i] +
                                              static_cast<float>(kRadon) * radon[i]);
        spectrum._liveTime = lt;
        spectrum.setStabilization(1.0f, true);
    }
    return s;
}

TAirborneCorrSettings pairSettings() {
    TAirborneCorrSettings s;
    s.height = 1, s.cosmic = 2, s.radon = 3;
    s.equivHeight = false;
    s.cosmicBG = true, s.subtractCarrier = true, s.includeRadon = true;
    s.fitMethod = 3, s.smartFitSteps = 3;  // NNLS over the two records of each pair
    return s;
}

// The database amount in the calibration's units (the run's scaler at height 0).
double toCalibration(TGSF& gsf, TNSS& nss, int j) {
    const TGammaTools& tools = gsf.gammaTools();
    const TEnergySpectrum ss = nss.getSpectrum(0, kCodes[j], tools.getResolution(), true);
    double sum = 0;
    for (int i = tools.FAnalysisWindow.LLD; i <= tools.FAnalysisWindow.ULD; ++i) sum += ss[i];
    return sum / tools.getNuclideCounts(j, -1, -1);
}

TEST(AirborneCorrection, RecoversGroundAmountsOverEveryBackground) {
    for (int fitMethod : {2, 3}) {
        SCOPED_TRACE(fitMethod);
        Survey s = makeSurvey(40);
        TAirborneCorrSettings settings = pairSettings();
        settings.fitMethod = fitMethod;
        const TAirborneCorrResult result = AirborneCorrection(settings).run(*s.gsf, 0, 40, *s.nss, silentProgress(),
                                                                             CancelToken::none());
        const TNPA& t = *result.table;
        ASSERT_EQ(t.rows(), 19);  // pos 1, 3, ..., 37
        ASSERT_EQ(t.cols(), 4 + 7);
        EXPECT_EQ(t.getHeaders()[4], "K_g");
        EXPECT_EQ(t.getHeaders()[10], "TC_g");
        for (int r = 0; r < t.rows(); ++r) {
            EXPECT_EQ(t.value(0, r), 1 + 2 * r);
            for (int j = 0; j < 3; ++j) {
                const double expected = amountOf(r, j) * toCalibration(*s.gsf, *s.nss, j);
                EXPECT_NEAR(t.value(4 + 2 * j, r), expected, 1e-3 * expected) << "row " << r << " nuclide " << j;
            }
            EXPECT_GT(t.value(10, r), 0.0);
        }
    }
}

TEST(AirborneCorrection, StepsAndRowsOfEachFitMethod) {
    const struct { int method, steps, index, count, rows, firstPos; } cases[] = {
        {0, 3, 4, 20, 18, 5},  // smart fit: one row per record 5 .. 22
        {0, 1, 4, 20, 18, 5},  // 1, 2 and 3 spectra all give half 1
        {2, 3, 4, 20, 9, 5},   // repeated fit: every second record
        {2, 6, 4, 20, 3, 7},   // half 3: step 6, pos 7, 13, 19
        {1, 3, 4, 2, 0, 0},    // count not above 2 x half: no rows
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.method << " " << c.steps << " " << c.count);
        Survey s = makeSurvey(30);
        TAirborneCorrSettings settings = pairSettings();
        settings.fitMethod = c.method, settings.smartFitSteps = c.steps;
        const TAirborneCorrResult result =
            AirborneCorrection(settings).run(*s.gsf, c.index, c.count, *s.nss, silentProgress(), CancelToken::none());
        ASSERT_EQ(result.table->rows(), c.rows);
        if (c.rows > 0) {
            EXPECT_EQ(result.table->value(0, 0), c.firstPos);
        }
        EXPECT_EQ(result.metaData.front(), "Elevation corrections on spectral records: " + std::to_string(c.index) +
                                               " to " + std::to_string(c.index + c.count));
    }
}

TEST(AirborneCorrection, HeightRules) {
    const struct { double height; int engine; bool offScale; } cases[] = {
        {12.5, 12, false}, {13.5, 14, false}, {160.0, 160, false}, {160.4, 160, true},
        {NAN, 160, true},  {-2.0, 0, true},   {0.0, 0, false},
    };
    for (const auto& c : cases) {
        bool offScale = false;
        EXPECT_EQ(heightEngineIndex(c.height, offScale), c.engine) << c.height;
        EXPECT_EQ(offScale, c.offScale) << c.height;
    }
    TGSF gsf;
    gsf.Initialize({"No", "Height", "P", "T"}, 2);
    for (int r = 0; r < 2; ++r) gsf.setValue(1, r, 100), gsf.setValue(2, r, 900), gsf.setValue(3, r, 30);
    TAirborneCorrSettings s;
    s.height = 1, s.pressure = 2, s.temperature = 3;
    EXPECT_NEAR(AirborneCorrection(s).heightOf(gsf, 0, 2), 87.0312, 1e-4);
    s.PCal = 0;  // no equivalent height can be formed: the height stays
    EXPECT_DOUBLE_EQ(AirborneCorrection(s).heightOf(gsf, 0, 2), 100.0);
}

TEST(AirborneCorrection, TagsOffScaleRowsWhenAsked) {
    Survey s = makeSurvey(12);
    s.gsf->setValue(1, 4, 400), s.gsf->setValue(1, 5, 400);
    TAirborneCorrSettings settings = pairSettings();
    settings.tagOffScale = true;
    const TAirborneCorrResult result =
        AirborneCorrection(settings).run(*s.gsf, 0, 12, *s.nss, silentProgress(), CancelToken::none());
    for (int r = 0; r < result.table->rows(); ++r) EXPECT_EQ(result.table->IsTagged(r), r == 2) << r;
}

TEST(AirborneCorrection, SameTableOnOneAndManyThreads) {
    Survey s = makeSurvey(1200);
    TAirborneCorrSettings settings = pairSettings();
    settings.fitMethod = 1;
    const AirborneCorrection run(settings);
    const auto one = run.run(*s.gsf, 0, 1200, *s.nss, silentProgress(), CancelToken::none(), 1);
    const auto four = run.run(*s.gsf, 0, 1200, *s.nss, silentProgress(), CancelToken::none(), 4);
    ASSERT_EQ(one.table->rows(), four.table->rows());
    for (int c = 0; c < one.table->cols(); ++c)
        for (int r = 0; r < one.table->rows(); ++r) ASSERT_EQ(one.table->value(c, r), four.table->value(c, r));
}

TEST(AirborneCorrection, RefusalsLeaveNothingBehind) {
    Survey s = makeSurvey(10);
    const auto refuse = [&](TAirborneCorrSettings settings, int index, int count, const char* text) {
        try {
            AirborneCorrection(settings).run(*s.gsf, index, count, *s.nss, silentProgress(), CancelToken::none());
            ADD_FAILURE() << text;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
        }
    };
    TAirborneCorrSettings noHeight = pairSettings();
    noHeight.height = -1;
    refuse(noHeight, 0, 10, "elevation column");
    refuse(pairSettings(), 5, 10, "outside the project");
    // A database of K alone: no radon, no U.
    auto onlyK = std::make_unique<TNSS>();
    for (const auto& h : s.nss->histograms())
        if (h->nuclideCode == 19040) onlyK->addHistogram(std::make_unique<THistogram>(*h));
    s.nss = std::move(onlyK);
    refuse(pairSettings(), 0, 10, "does not contain radon spectra");
    TAirborneCorrSettings withoutRadon = pairSettings();
    withoutRadon.includeRadon = false;
    refuse(withoutRadon, 0, 10, "No spectra for nuclide 92238");
    CancelToken cancel;
    cancel.cancel();
    Survey fresh = makeSurvey(10);
    EXPECT_THROW(AirborneCorrection(pairSettings()).run(*fresh.gsf, 0, 10, *fresh.nss, silentProgress(), cancel),
                 Cancelled);
}

}  // namespace
}  // namespace velkor
