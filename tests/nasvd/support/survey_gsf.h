#pragma once
// A small survey project for the session tests: records along a line whose K, U and Th amounts
// drift and jump, MCA spectra at the calibration's gain with Poisson counts, coordinates and a
// log entry, as the main program would hand it to the NASVD tool. Header-only so the benchmark
// builds its large project the same way.

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "core/project/gsf_project.h"
#include "tests/core/support/survey_project.h"

namespace velkor::nasvd_test {

struct SurveyProjectOptions {
    int records = 60;
    int channels = 512;
    double liveTime = 1.0;   // seconds of the first record; later ones vary around it
    double intensity = 3.0;  // scales the standard spectra's rates
    std::uint64_t seed = 20240611;
    bool noise = true;
    CoreProfile profile = CoreProfile::Main;
};

// The amounts of K, U and Th of record r.
inline std::vector<double> surveyAmounts(int r, int records) {
    const double t = records > 1 ? static_cast<double>(r) / (records - 1) : 0.0;
    const bool unitB = t > 0.55;
    return {(unitB ? 1.6 : 0.7) + 0.3 * std::sin(6.0 * t), (unitB ? 0.5 : 0.9) + 0.2 * t,
            (unitB ? 1.4 : 0.6) + 0.25 * std::cos(4.0 * t)};
}

inline double surveyLiveTime(int r, const SurveyProjectOptions& o) {
    return o.liveTime * (0.8 + 0.4 * ((r * 7) % 5) / 4.0);
}

inline std::unique_ptr<TGSF> makeSurveyGsf(const SurveyProjectOptions& o = {}) {
    auto gsf = std::make_unique<TGSF>(o.profile);
    gsf->replaceGammatoolsObject(test::makeSurveyCalibration(o.profile, o.channels));
    gsf->Initialize({"Spectrum No", "Lon", "Lat", "Height"}, o.records);
    gsf->getSpectra().InitSpectra(o.channels, o.records);
    const float gain = gsf->gammaTools().getA1();
    std::mt19937_64 random(o.seed);
    for (int r = 0; r < o.records; ++r) {
        gsf->setValue(0, r, r);
        gsf->setValue(1, r, 8.5 + 1e-4 * r);
        gsf->setValue(2, r, 55.25 - 2e-5 * r);
        gsf->setValue(3, r, 60.0 + (r % 9));
        std::vector<double> amounts = surveyAmounts(r, o.records);
        for (double& a : amounts) a *= o.intensity;
        const double liveTime = surveyLiveTime(r, o);
        TMCASpectrum mca = test::mcaAtGain(amounts, liveTime, gain, o.channels);
        if (o.noise) {
            for (float& v : mca) {
                std::poisson_distribution<long> draw(std::max(static_cast<double>(v), 1e-9));
                v = static_cast<float>(draw(random));
            }
        }
        TGammaSpectrum& s = gsf->spectrum(r);
        s.setData(45292.5 + r / 86400.0, static_cast<float>(liveTime), mca, gain, r % 3 != 1);
    }
    gsf->SetAllValid(true);
    gsf->SetTag(4, true, 4);
    gsf->InitializeOutputGrid();
    gsf->log(0, "Imported line 7");
    return gsf;
}

}  // namespace velkor::nasvd_test
