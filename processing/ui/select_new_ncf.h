#pragma once
// The calibration chooser: replaces the bound project's calibration by a chosen NCF file.

#include "core/project/gsf_project.h"
#include "platform/modal_window.h"

namespace velkor {

class ISelectNewNCF : public IModalWindow {
public:
    virtual void setGSF(TGSF* gsf) {}
};

}  // namespace velkor
