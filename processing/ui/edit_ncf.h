#pragma once
// The calibration editor: edits one calibration object in place.

#include <string>

#include "core/calibration/gamma_tools.h"
#include "platform/modal_window.h"

namespace velkor {

class IEditNCF : public IModalWindow {
public:
    // nullptr: nothing happens.
    virtual void setGammaTools(TGammaTools* tools, const std::string& description) {}
};

}  // namespace velkor
