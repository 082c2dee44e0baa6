#pragma once
// The ambient dose-rate dialog, bound to the project.

#include "core/project/gsf_project.h"
#include "platform/modal_window.h"

namespace velkor {

class IDoserate : public IModalWindow {
public:
    virtual void setGSF(TGSF* gsf) {}
};

}  // namespace velkor
