#pragma once
// The background editor: shows and edits the bound project's background spectra; the main window
// hands it the active spectrum as a candidate background.

#include "core/project/gsf_project.h"
#include "platform/modal_window.h"

namespace velkor {

class IBGeditor : public IModalWindow {
public:
    virtual void setGSF_and_ActiveSpectrum(TGSF* gsf, const TEnergySpectrum& activeSpectrum) {}
};

}  // namespace velkor
