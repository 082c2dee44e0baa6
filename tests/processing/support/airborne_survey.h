#pragma once
// Airborne surveys for the airborne correction tests and benchmark: a height database made of the
// survey calibration's spectra weakened with height plus a radon spectrum, and records in pairs
// of one height and one mixture over known carrier, cosmic and radon backgrounds.

#include <cmath>
#include <memory>

#include "core/standard_spectra/nss_database.h"
#include "tests/core/support/survey_project.h"

namespace velkor::test {

inline constexpr int kCodes[] = {19040, 92238, 90232};

// A radon spectrum over the whole fitted range.
inline TEnergySpectrum wideRadon() {
    TEnergySpectrum radon{};
    for (int i = 20; i < 200; ++i) radon[i] = 0.01f * std::exp(-0.5f * std::pow((i - 61) / 3.0f, 2.0f)) + 0.0005f;
    return radon;
}

// A radon spectrum below element 134 only, where the K, U, Th fit of the windowed radon methods
// does not look.
inline TEnergySpectrum lowRadon() {
    TEnergySpectrum radon{};
    for (int i = 30; i < 120; ++i) radon[i] = 0.02f * std::exp(-0.5f * std::pow((i - 61) / 6.0f, 2.0f));
    return radon;
}

// The calibration's spectra, weakened with height (a stand-in for the air's attenuation), and a
// radon spectrum.
inline std::unique_ptr<TNSS> makeHeightDatabase(const TEnergySpectrum& radon = wideRadon()) {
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
    add(88222, 0, radon);
    add(88222, 1, radon);
    return nss;
}

struct Survey {
    std::unique_ptr<TGSF> gsf;
    std::unique_ptr<TNSS> nss;
};

inline double amountOf(int pair, int nuclide) {
    return (nuclide == 0 ? 30.0 : nuclide == 1 ? 8.0 : 12.0) + (pair % 5) * (nuclide + 1);
}
inline double heightOfPair(int pair) { return 20 + (pair * 13) % 130; }
inline constexpr double kCosmic = 40.0, kRadon = 3.0;

// Records in pairs (2m, 2m + 1) of one height and one mixture, over carrier + cosmic x 40 and
// radon x 3 backgrounds; the database's spectra broadened to the calibration's resolution, or to
// the one given.
inline Survey makeSurvey(int rows, const TEnergySpectrum& radonSpectrum = wideRadon(),
                         const TResolution* resolution = nullptr) {
    Survey s{std::make_unique<TGSF>(), makeHeightDatabase(radonSpectrum)};
    TGSF& gsf = *s.gsf;
    gsf.replaceGammatoolsObject(test::makeSurveyCalibration(CoreProfile::Main, kEnergyChannels));
    if (resolution) {
        TGammaTools& tools = gsf.gammaTools();
        tools.FResolution[0] = resolution->c0, tools.FResolution[1] = resolution->c1,
        tools.FResolution[2] = resolution->c2;
    }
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

// The benchmarks' survey of 100,000 records, made once per program.
inline constexpr int kBenchmarkRecords = 100000;
inline Survey& benchmarkSurvey() {
    static Survey s = makeSurvey(kBenchmarkRecords);
    return s;
}

}  // namespace velkor::test
