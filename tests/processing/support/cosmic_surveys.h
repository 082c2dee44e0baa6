#pragma once
// Surveys for the cosmic and carrier background tests: records made of a known carrier spectrum
// plus a known cosmic spectrum times a cosmic value that changes from record to record, and sums
// the cosmic model describes exactly, with the database of its four spectra.

#include <cmath>
#include <memory>

#include "core/standard_spectra/nss_database.h"
#include "processing/cosmic_model.h"
#include "tests/core/support/survey_project.h"

namespace velkor::test {

inline constexpr float kLiveTime = 2.0f;  // not 1, so that a wrong divisor shows

inline TEnergySpectrum truthCarrier() {
    const std::vector<TEnergySpectrum> standards = test::surveyStandardSpectra();
    TEnergySpectrum c{};
    for (int e = 2; e < kEnergyChannels - 1; ++e)
        c[e] = 5.0f * standards[0][e] + standards[1][e] + 2.0f * standards[2][e];
    return c;
}

inline TEnergySpectrum truthCosmic() {
    TEnergySpectrum c{};
    for (int e = 2; e < kEnergyChannels - 1; ++e) c[e] = 0.02f * std::exp(-e / 90.0f) + 0.001f;
    c[kEnergyChannels - 1] = 1.0f / kLiveTime;  // the last channel then counts the cosmic value
    return c;
}

inline double cosmicOf(int r) { return 10.0 + 7.0 * ((r * 37) % 11); }

inline std::unique_ptr<TGSF> makeCosmicProject(int rows, bool constantCosmic = false) {
    auto gsf = std::make_unique<TGSF>();
    gsf->replaceGammatoolsObject(test::makeSurveyCalibration(CoreProfile::Main, kEnergyChannels));
    gsf->Initialize({"Spectrum No", "Cosmic"}, rows);
    gsf->getSpectra().InitSpectra(kEnergyChannels, rows);
    const TEnergySpectrum carrier = truthCarrier(), cosmic = truthCosmic();
    for (int r = 0; r < rows; ++r) {
        const double x = constantCosmic ? 20.0 : cosmicOf(r);
        gsf->setValue(0, r, r);
        gsf->setValue(1, r, x);
        TGammaSpectrum& s = gsf->spectrum(r);
        for (int n = 0; n < kEnergyChannels; ++n)
            s.MCASpectrum()[n] = static_cast<float>(kLiveTime * (carrier[n] + x * cosmic[n]));
        s._liveTime = kLiveTime;
        s.setStabilization(1.0f, true);
    }
    gsf->SetAllValid(true);
    return gsf;
}

// The modelled sum's spectra, each a few lines over a falling continuum.
inline TEnergySpectrum peaks(std::initializer_list<std::pair<double, double>> lines, double continuum) {
    TEnergySpectrum s{};
    for (int i = 5; i < 250; ++i) {
        double v = continuum * std::exp(-i / 60.0);
        for (auto [centre, height] : lines) v += height * std::exp(-0.5 * std::pow((i - centre) / 1.5, 2));
        s[i] = static_cast<float>(v);
    }
    return s;
}

inline std::unique_ptr<TNSS> makeCosmicModelDatabase(bool withCosmicLines = true) {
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

struct ModelTruth {
    double cK = 2.0, cU = 0.7, cTh = 1.3, cC = 3.0, e = 0.04, power = 1.3, liveTime = 4.0, count = 900;
};

// The summed spectrum the model describes exactly, and the 1/E scaler that makes its continuum e.
inline TGammaSpectrum makeModelledSum(TGammaTools& tools, TNSS& nss, const ModelTruth& t, double& scaler) {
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

}  // namespace velkor::test
