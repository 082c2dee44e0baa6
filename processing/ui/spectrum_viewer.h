#pragma once
// The spectrum viewer as the main window uses it: bound to the project, it shows, stabilises
// and fits the active spectrum (one record or the sum of a range) and is docked into the main
// window's Spectrum page. Its stabilisation panel Panel_Stab carries tag -1 (admin mode only).

#include <string>

#include "base/string_list.h"
#include "core/project/gsf_project.h"
#include "platform/modal_window.h"

namespace velkor {

class ISpectrumViewer : public IModalWindow {
public:
    // Binds the viewer (nullptr unbinds and does nothing else); reads its project settings, so
    // the settings service must already be bound to the project.
    virtual void SetGSF(TGSF* gsf) {}
    // The sum of records index .. index + count - 1 (count 0 or 1: record index alone) becomes
    // the active spectrum; caption "" gives "Spectrum number <i>" / "Spectra summed from ...".
    virtual void SetActiveSpectrum(int index, int count, const std::string& caption) {}
    // The active spectrum (not a copy), or nullptr.
    virtual const TGammaSpectrum* getActiveSpectrum() { return nullptr; }
    // The active spectrum stabilised into 300 elements; left as given without an active spectrum.
    virtual void getActiveSpectrumAsBG(bool normalizeOnLivetime, TEnergySpectrum& spectrum) {}
    virtual TStringList GetActiveSpectrumAsStrings() { return {}; }
    // The chart the main window copies to the clipboard.
    virtual QWidget* Chart1() { return nullptr; }
};

}  // namespace velkor
