#pragma once
// The plain spectrum types every part of the core shares.

#include <array>
#include <cstdint>
#include <vector>

#include "core/spectra/mca_spectrum.h"

namespace velkor {

// The fixed energy scale of the analysis: 300 elements of 10 keV (element i covers 10*i to
// 10*(i+1) keV). As fit input element 0 holds the live time and element 1 the scaler.
constexpr int kEnergyChannels = 300;
using TEnergySpectrum = std::array<float, kEnergyChannels>;

using TSingleArray = std::vector<float>;

}  // namespace velkor
