#pragma once
// The about box; it also knows the program's version text used in window captions.

#include <string>
#include "platform/modal_window.h"

namespace velkor {

class IAbout : public IModalWindow {
public:
    virtual std::string getVersionString() { return {}; }
};

}  // namespace velkor
