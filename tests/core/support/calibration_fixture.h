#pragma once
// A small three-nuclide calibration (potassium, uranium, thorium) with standard spectra shaped like
// a NaI detector's, and MCA spectra made from it at a known gain.

#include <cmath>
#include <random>
#include <vector>

#include "core/calibration/gamma_tools.h"
#include "core/spectra/nuclides.h"

namespace velkor::testing_support {

// Falling continuum plus Gaussian lines (element, height), the width growing with energy.
inline TEnergySpectrum shapedSpectrum(std::initializer_list<std::pair<double, double>> lines, double continuum) {
    TEnergySpectrum s{};
    for (int e = 0; e < kEnergyChannels; ++e) {
        const double centre = e + 0.5;
        double v = continuum * std::exp(-centre / 60.0);
        for (const auto& [peak, height] : lines) {
            const double sigma = 1.5 + 0.02 * peak;
            v += height * std::exp(-0.5 * std::pow((centre - peak) / sigma, 2));
        }
        s[e] = static_cast<float>(v);
    }
    return s;
}

inline std::vector<TEnergySpectrum> kutSpectra() {
    return {shapedSpectrum({{146.1, 0.05}}, 0.6), shapedSpectrum({{176.4, 0.02}, {60.9, 0.05}, {35.2, 0.04}}, 0.9),
            shapedSpectrum({{261.4, 0.015}, {91.1, 0.03}, {58.3, 0.03}}, 0.8)};
}

// 512 (or the given) channels, a0 0.05, a1 0.6, a2 1e-5, analysis window 15 .. 285.
inline void loadKutCalibration(TGammaTools& tools, int mcaChannels = 512, TSingleArray scaling = {2.0f, 0.5f, 1.0f}) {
    const auto spectra = kutSpectra();
    TSingleArray counts;
    for (const auto& s : spectra) {
        double total = 0;
        for (int e = 15; e <= 285; ++e) total += s[e];
        counts.push_back(static_cast<float>(total));
    }
    tools.SetNCFdata("TEST-KUT", {"Operator=test", "Site=pad 3"}, mcaChannels, {0.05f, 0.6f, 1e-5f}, {15, 285}, 45000.0,
                     {"Potassium", "Uranium", "Thorium"}, {kNuclideK40, kNuclideU238, kNuclideTh232}, counts, spectra,
                     scaling, {2.1f, 0.85f, 0.0f}, 0, 1500.0f, -1, {0.3f, 3.0f});
}

// Expected counts per element of concentrations conc over liveTime (scaled as the fit expects).
inline TEnergySpectrum expectedElements(const TGammaTools& tools, const TSingleArray& conc, double liveTime) {
    TEnergySpectrum s{};
    for (int i = 0; i < tools.getNoOfSS(); ++i) {
        const TEnergySpectrum ss = tools.getSS(i);
        for (int e = 0; e < kEnergyChannels; ++e) {
            s[e] = static_cast<float>(s[e] + conc[i] * liveTime * ss[e] / tools.getScalingFactor(i));
        }
    }
    return s;
}

// The MCA channels that element counts `elements` give at gain A1 (a0, a2 of the calibration): each
// channel takes the counts of the energy range it covers, counts spread evenly within an element.
// With a seed, every channel is drawn from a Poisson distribution around that value.
inline TMCASpectrum mcaChannels(const TGammaTools& tools, const TEnergySpectrum& elements, float A1, int channels,
                                unsigned seed = 0) {
    const double a0 = tools.getStabPar(0), a2 = tools.getStabPar(2);
    const auto cumulative = [&](double x) {  // counts below energy x
        if (x <= 0) return 0.0;
        double total = 0;
        const int whole = std::min(static_cast<int>(x), kEnergyChannels);
        for (int e = 0; e < whole; ++e) total += elements[e];
        if (whole < kEnergyChannels) total += elements[whole] * (x - whole);
        return total;
    };
    std::mt19937 rng(seed);
    TMCASpectrum h(static_cast<std::size_t>(channels));
    for (int n = 0; n < channels; ++n) {
        const double lo = a0 + n * (A1 + a2 * n), hi = a0 + (n + 1) * (A1 + a2 * (n + 1));
        const double mean = std::max(0.0, cumulative(hi) - cumulative(lo));
        h[static_cast<std::size_t>(n)] =
            seed == 0 ? static_cast<float>(mean) : static_cast<float>(std::poisson_distribution<long>(mean)(rng));
    }
    return h;
}

}  // namespace velkor::testing_support
