#pragma once
// The project-log window: the log of the bound project and an info box the main window fills
// with statistics lines. The main window toggles its visibility.

#include "base/string_list.h"
#include "core/project/gsf_project.h"
#include "platform/modal_window.h"

namespace velkor {

class IViewLog : public IModalWindow {
public:
    // Binds (nullptr unbinds): resets the event count, clears the info box, shows the log page.
    virtual void setGSF(TGSF* gsf) {}
    // Replaces the info box text by the lines and shows the info page; keeps no reference.
    virtual void displayInfo(const TStringList& info) {}
};

}  // namespace velkor
