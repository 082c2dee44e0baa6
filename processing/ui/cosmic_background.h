#pragma once
// The cosmic and carrier background estimators (classic and modelled), bound to the project and
// the rows rwTop .. rwBottom.

#include "core/project/gsf_project.h"
#include "platform/modal_window.h"

namespace velkor {

class ICosmicBG : public IModalWindow {
public:
    virtual void setGSF_and_Range(TGSF* gsf, int rwTop, int rwBottom) {}
};

}  // namespace velkor
