#pragma once
// The window-method elevation corrector, bound to a table of the project.

#include "core/grid/data_grid.h"
#include "platform/modal_window.h"

namespace velkor {

class IElevationCorr : public IModalWindow {
public:
    virtual void setNPA(TNPA* npa) {}
};

}  // namespace velkor
