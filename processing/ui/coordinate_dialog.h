#pragma once
// The coordinate converter: adds metric coordinates to the bound table.

#include "core/grid/data_grid.h"
#include "platform/modal_window.h"

namespace velkor {

class ICoordinate : public IModalWindow {
public:
    virtual void setNPA(TNPA* npa) {}
};

}  // namespace velkor
