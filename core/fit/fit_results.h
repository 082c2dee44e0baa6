#pragma once
// The record one fit of an energy spectrum fills: input, figures of merit and per standard
// spectrum the concentration and its uncertainty.

#include <cstdint>

#include "core/spectra/spectrum_types.h"

namespace velkor {

class TFitresults {
public:
    explicit TFitresults(std::uint16_t noOfSS);

    TEnergySpectrum Energyspectrum{};
    std::uint16_t NoSS = 0;
    float A1 = 0.0f;
    float Livetime = 0.0f;
    float Chi2 = 0.0f;
    float Delta = 0.0f;
    float rmsq = 0.0f;
    TSingleArray Conc;
    TSingleArray sConc;
    // False until a fit that produced a solution has filled the record; a failed fit clears it.
    bool valid = false;
};

}  // namespace velkor
