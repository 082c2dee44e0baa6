#pragma once
// An import dialog as the main window uses it: made afresh for each import with the main window
// as owner, run modally, and asked for the project it built. Cancel means the user gave up and
// the project is then not asked for.

#include <memory>

#include "core/project/gsf_project.h"
#include "platform/modal_window.h"

namespace velkor {

class IImportDialog : public IModalWindow {
public:
    // The project built during the modal run, or nullptr; the caller owns it from then on.
    virtual std::unique_ptr<TGSF> getGSF() { return nullptr; }
};

}  // namespace velkor
