#pragma once
// The standard-spectra database picker, bound to the open project.

#include "core/project/gsf_project.h"
#include "platform/modal_window.h"

namespace velkor {

class ISelectNSSDB : public IModalWindow {
public:
    // Binds (nullptr unbinds) and reads its project settings.
    virtual void setGSF(TGSF* gsf) {}
};

}  // namespace velkor
