// The modelled cosmic and carrier background on sums made of known amounts of the database's
// spectra plus a known continuum: the amounts, both backgrounds and the refusals.

#include "processing/cosmic_model.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/error.h"
#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

TEnergySpectrum peaks(std::initializer_list<std::pair<double, double>> lines, double continuum) {
    TEnergySpectrum s{};
    for (int i = 5; i < 250; ++i) {
        double v = continuum * std::exp(-i / 60.0);
        for (auto [centre, height] : lines) v += height * std::exp(-0.5 * std::pow((i - centre) / 1.5, 2));
        s[i] = static_cast<float>(v);
    }
    return s;
}

std::unique_ptr<TNSS> makeDatabase(bool withCosmicLines = true) {
    auto nss = std::make_unique<TNSS>();
    const std::pair<int, TEnergySpectrum> spectra[] = {
        {19040, peaks({{146, 0.05}}, 0.02)},
        {92238, peaks({{61, 0.03}, {176, 0.02}}, 0.03)},
        {90232, peaks({{91, 0.02}, {240, 0.03}}, 0.01)},
        {kCosmicLinesCode, peaks({{49, 0.0004}, {140, 0.0002}}, 0.0001)},
    };
    for (const auto& [code, values] : spectra) {
        if (code == kCosmicLinesCode && !withCosmicLines) continue;
        auto h = std::make_unique<THistogram>();
        h->nuclideCode = code;
        h->height = 0;
        h->setHistogram(values);
        nss->addHistogram(std::move(h));
    }
    return nss;
}

struct Truth {
    double cK = 2.0, cU = 0.7, cTh = 1.3, cC = 3.0, e = 0.04, power = 1.3, liveTime = 4.0, count = 900;
};

// The summed spectrum the model describes exactly, and the 1/E scaler that makes its continuum e.
TGammaSpectrum makeSum(TGammaTools& tools, TNSS& nss, const Truth& t, double& scaler) {
    TEnergySpectrum ss[4];
    const int codes[] = {19040, 92238, 90232, kCosmicLinesCode};
    for (int j = 0; j < 4; ++j) ss[j] = nss.getSpectrum(0, codes[j], tools.getResolution(), false);
    std::vector<float> mca(kEnergyChannels, 0.0f);
    double tail = 0;
    for (int i = 2; i < kEnergyChannels; ++i) {
        const double v = t.cK * ss[0][i] + t.cU * ss[1][i] + t.cTh * ss[2][i] + t.cC * 1000.0 * ss[3][i - 2] +
                         t.e * std::pow(i / 300.0, -t.power);
        if (i >= 289 && i <= 298) tail += v;
        mca[i] = static_cast<float>(v * t.liveTime);
    }
    scaler = t.e / (tail / 10.0);
    TGammaSpectrum s = TGammaSpectrum::CreateSized(kEnergyChannels);
    s.MCASpectrum().assign(mca.begin(), mca.end());
    s._liveTime = static_cast<float>(t.liveTime);
    s.A1 = 7.0f;  // replaced by the a1 handed to the fit
    return s;
}

TEST(CosmicModel, RecoversAmountsAndBothBackgrounds) {
    auto tools = test::makeSurveyCalibration(CoreProfile::Main, kEnergyChannels);
    auto nss = makeDatabase();
    Truth t;
    double scaler = 0;
    const TGammaSpectrum sum = makeSum(*tools, *nss, t, scaler);
    const TCosmicModelFit fit = fitCosmicModel(sum, 1.0f, *tools, *nss, {t.power, scaler, t.count});
    // The continuum follows the power law: 0.5^-1.3 and 0.1^-1.3 times its value at 3000 keV.
    const double e = fit.continuum[299] / std::pow(299 / 300.0, -t.power);
    EXPECT_NEAR(fit.continuum[150] / e, 2.46229, 1e-4);
    EXPECT_NEAR(fit.continuum[30] / e, 19.9526, 1e-3);
    EXPECT_NEAR(fit.cK, t.cK, 1e-3 * t.cK);
    EXPECT_NEAR(fit.cU, t.cU, 1e-3 * t.cU);
    EXPECT_NEAR(fit.cTh, t.cTh, 1e-3 * t.cTh);
    EXPECT_NEAR(fit.cC, t.cC, 1e-3 * t.cC);
    EXPECT_NEAR(fit.rate, t.count / t.liveTime, 1e-9);
    EXPECT_EQ(fit.carrier[0], 0.0f);
    EXPECT_EQ(fit.cosmic[0], 0.0f);
    for (int i = 10; i < 288; i += 7) {
        SCOPED_TRACE(i);
        const float measured = sum.MCASpectrum()[i] / static_cast<float>(t.liveTime);
        EXPECT_NEAR(fit.fitted[i], measured, 1e-3 * measured + 1e-7);
        EXPECT_NEAR(fit.carrier[i] + fit.cosmic[i] * fit.rate, measured, 1e-3 * measured + 1e-7);
    }

    TGSF gsf;
    storeCosmicModel(gsf, fit);
    const TEnergySpectrum back = gsf.getCosmicBG(static_cast<float>(fit.rate));
    for (int i = 1; i < kEnergyChannels; ++i)
        EXPECT_NEAR(back[i], fit.fitted[i] - fit.carrier[i], 1e-4 * std::abs(back[i]) + 1e-7) << i;
    EXPECT_EQ(gsf.getCarrierBG(), fit.carrier);
}

TEST(CosmicModel, RefusesWhatCannotBeFitted) {
    auto tools = test::makeSurveyCalibration(CoreProfile::Main, kEnergyChannels);
    auto full = makeDatabase();
    Truth t;
    double scaler = 0;
    TGammaSpectrum sum = makeSum(*tools, *full, t, scaler);
    auto noLines = makeDatabase(false);
    try {
        fitCosmicModel(sum, 1.0f, *tools, *noLines, {});
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("99001"), std::string::npos) << e.what();
    }
    sum._liveTime = 0;
    EXPECT_THROW(fitCosmicModel(sum, 1.0f, *tools, *full, {}), Error);
}

TEST(CosmicModel, CosmicCountOfARange) {
    TGSF gsf;
    gsf.Initialize({"No", "Cosmic"}, 12);
    gsf.getSpectra().InitSpectra(kEnergyChannels, 12);
    for (int r = 0; r < 12; ++r) {
        gsf.setValue(1, r, r < 10 ? 2.5 : 0.0);
        gsf.spectrum(r).MCASpectrum()[kEnergyChannels - 1] = static_cast<float>(r);
    }
    EXPECT_DOUBLE_EQ(cosmicCountOfRange(gsf, 0, 10, false, 1), 25.0);
    EXPECT_DOUBLE_EQ(cosmicCountOfRange(gsf, 2, 6, true, 0), 2 + 3 + 4 + 5);  // four records summed
    EXPECT_DOUBLE_EQ(cosmicCountOfRange(gsf, 10, 12, false, 1), 1.0);        // 0 raised to 1
    EXPECT_THROW(cosmicCountOfRange(gsf, 5, 13, true, 0), Error);
    EXPECT_THROW(cosmicCountOfRange(gsf, 0, 5, false, 9), Error);
}

}  // namespace
}  // namespace velkor
