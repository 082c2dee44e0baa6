#pragma once
// The synthetic-data generator; it builds its own project files.

#include "core/project/gsf_project.h"
#include "platform/modal_window.h"

namespace velkor {

class IGeneratedData : public IModalWindow {
public:
    // nullptr: no project to offer tables of.
    virtual void SetGSF(TGSF* gsf) {}
};

}  // namespace velkor
