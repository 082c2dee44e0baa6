#pragma once
// The borehole-corrections wizard, bound to a table that holds concentrations.

#include "core/grid/data_grid.h"
#include "platform/modal_window.h"

namespace velkor {

class IEnCorr : public IModalWindow {
public:
    virtual void setNPA(TNPA* npa) {}
};

}  // namespace velkor
