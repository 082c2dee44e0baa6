#pragma once
// The calibration-file creator, handed the spectrum to calibrate against.

#include "core/spectra/gamma_spectrum.h"
#include "platform/modal_window.h"

namespace velkor {

class ICreateNCf : public IModalWindow {
public:
    // nullptr: no spectrum.
    virtual void setCalSpectrum(const TGammaSpectrum* spectrum) {}
};

}  // namespace velkor
