#pragma once
// Physically shaped 300-element energy spectra for the fit-engine tests and benchmark: a falling
// continuum with Gaussian photopeaks per nuclide, and Poisson-noisy measured mixtures.

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "core/spectra/spectrum_types.h"

namespace velkor::test {

// Photopeak energies in keV: K-40, U-238 series, Th-232 series, Cs-137, cosmic (none), Co-60,
// I-131, Am-241, Rn-222 daughters, Ba-133.
inline const std::vector<std::vector<double>>& photopeakLines() {
    static const std::vector<std::vector<double>> lines = {
        {1461},   {609, 1120, 1765, 2204}, {239, 583, 911, 2614}, {662}, {}, {1173, 1332}, {364}, {60}, {295, 352, 609},
        {81, 356}};
    return lines;
}

// Counts per element for one unit of nuclide `nuclide` (below 10 of them); elements 0 and 1 stay 0.
inline TEnergySpectrum physicalStandardSpectrum(std::size_t nuclide) {
    TEnergySpectrum s{};
    const double slope = 250.0 + 90.0 * static_cast<double>(nuclide);
    for (int e = 2; e < kEnergyChannels; ++e) {
        const double keV = 10.0 * e + 5.0;
        double v = 0.05 * std::exp(-keV / slope) + 0.002;
        for (const double line : photopeakLines()[nuclide]) {
            const double sigma = 0.07 * std::sqrt(line * 662.0) / 2.355;
            const double z = (keV - line) / sigma;
            v += std::exp(-0.5 * z * z) * 10.0 / sigma;
        }
        s[e] = static_cast<float>(v);
    }
    return s;
}

// Poisson draw of sum_j amounts[j] * standards[j] per element; element 0 holds the live time 1,
// element 1 the scaler 1.
inline TEnergySpectrum poissonMixture(const std::vector<TEnergySpectrum>& standards, const std::vector<double>& amounts,
                                      std::mt19937& rng) {
    TEnergySpectrum y{};
    y[0] = 1.0f;
    y[1] = 1.0f;
    for (int e = 2; e < kEnergyChannels; ++e) {
        double lambda = 0.0;
        for (std::size_t j = 0; j < standards.size(); ++j) lambda += amounts[j] * standards[j][e];
        y[e] = lambda > 0.0 ? static_cast<float>(std::poisson_distribution<int>(lambda)(rng)) : 0.0f;
    }
    return y;
}

}  // namespace velkor::test
