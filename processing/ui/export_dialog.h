#pragma once
// The CSV export dialog, bound to the project before its modal run.

#include "core/project/gsf_project.h"
#include "platform/modal_window.h"

namespace velkor {

class IExportDialog : public IModalWindow {
public:
    virtual void setGSF(TGSF* gsf) {}
};

}  // namespace velkor
