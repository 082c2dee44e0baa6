#pragma once
// The histogram view as the main window uses it: bound to a table, it shows the distribution of a
// chosen column.

#include <string>

#include "core/grid/data_grid.h"
#include "platform/modal_window.h"

namespace velkor {

class IHistoViewer : public IModalWindow {
public:
    // nullptr unbinds.
    virtual void setNPA(TNPA* npa, const std::string& title) {}
    virtual void plot(int maxPoints) {}
};

}  // namespace velkor
