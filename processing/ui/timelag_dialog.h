#pragma once
// The time-lag window: adds "<name>_lag" columns to the bound table and asks its caller to
// redraw the grid (and the data graph) after each run.

#include <functional>

#include "core/grid/data_grid.h"
#include "platform/modal_window.h"

namespace velkor {

// Called with alsoReplot after each run.
using TNotifyRedrawGridEvent = std::function<void(bool alsoReplot)>;

class ITimelag : public IModalWindow {
public:
    virtual void setNPA(TNPA* npa) {}
    virtual void setRedawEvent(TNotifyRedrawGridEvent redrawEvent) {}
};

}  // namespace velkor
