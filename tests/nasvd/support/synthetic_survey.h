#pragma once
// A synthetic gamma-ray survey on the 300-element energy scale: every record mixes a potassium,
// a uranium, a thorium and a background spectrum with weights that drift along the line and
// jump between geological units, and counts are Poisson draws. Header-only so the benchmarks
// use the same survey as the tests.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/spectra/spectrum_types.h"

namespace velkor::nasvd_test {

struct SyntheticSurvey {
    std::vector<TEnergySpectrum> expected;  // noise-free counts per unit live time
    std::vector<TEnergySpectrum> measured;  // Poisson counts per unit live time
    std::vector<float> liveTimes;
};

// One spectral shape in counts per second per unit weight: a Compton continuum falling with
// energy plus Gaussian photopeaks (energies in keV, relative heights) at a NaI-like resolution.
inline TEnergySpectrum syntheticShape(std::initializer_list<std::pair<double, double>> peaks, double continuum,
                                      double slopeKeV) {
    TEnergySpectrum s{};
    for (int e = 0; e < kEnergyChannels; ++e) {
        const double energy = 10.0 * e + 5.0;
        double v = continuum * std::exp(-energy / slopeKeV);
        for (const auto& [peak, height] : peaks) {
            if (energy > peak + 60) continue;
            v += 0.02 * height * continuum * std::exp(-energy / slopeKeV) * (peak - energy) / peak;
            const double sigma = 0.07 * std::sqrt(662.0 * peak) / 2.355;
            v += height * std::exp(-0.5 * (energy - peak) * (energy - peak) / (sigma * sigma));
        }
        s[e] = static_cast<float>(std::max(v, 0.0));
    }
    return s;
}

inline std::vector<TEnergySpectrum> syntheticShapes() {
    return {
        syntheticShape({{1460.8, 1.0}}, 6.0, 400.0),                               // K
        syntheticShape({{609.3, 1.6}, {1120.3, 0.5}, {1764.5, 0.6}}, 8.0, 350.0),  // U
        syntheticShape({{583.2, 1.0}, {911.2, 0.8}, {2614.5, 0.7}}, 7.0, 450.0),   // Th
        syntheticShape({}, 12.0, 300.0),                                           // background
    };
}

// `records` records of about `liveTime` seconds; the same seed gives the same survey.
inline SyntheticSurvey makeSyntheticSurvey(int records, double liveTime, std::uint64_t seed, bool keepExpected = true) {
    const auto shapes = syntheticShapes();
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::normal_distribution<double> jitter(0.0, 0.08);

    SyntheticSurvey survey;
    survey.measured.resize(records);
    survey.liveTimes.resize(records);
    if (keepExpected) survey.expected.resize(records);

    double unit[3] = {1.0, 1.0, 1.0};
    TEnergySpectrum rate{};
    for (int r = 0; r < records; ++r) {
        if (r % 500 == 0)  // a new geological unit
            for (double& u : unit) u = 0.3 + 1.7 * uniform(random);
        const double drift = 1.0 + 0.3 * std::sin(r * 0.002);
        const double weights[4] = {
            std::max(0.0, unit[0] * drift * (1 + jitter(random))),
            std::max(0.0, unit[1] * (2 - drift) * (1 + jitter(random))),
            std::max(0.0, unit[2] * (1 + jitter(random))),
            1.0 + 0.2 * std::sin(r * 0.0005),
        };
        const double lt = liveTime * (0.95 + 0.05 * uniform(random));
        survey.liveTimes[r] = static_cast<float>(lt);
        for (int e = 0; e < kEnergyChannels; ++e) {
            double v = 0;
            for (int j = 0; j < 4; ++j) v += weights[j] * shapes[j][e];
            rate[e] = static_cast<float>(v);
        }
        for (int e = 0; e < kEnergyChannels; ++e) {
            std::poisson_distribution<int> counts(rate[e] * lt);
            survey.measured[r][e] = static_cast<float>(counts(random)) / static_cast<float>(lt);
        }
        if (keepExpected) survey.expected[r] = rate;
    }
    return survey;
}

}  // namespace velkor::nasvd_test
