#pragma once
// The data graph (the XYZ plot) as the main window uses it: bound to a table, it plots the rows
// (at most maxPoints of them), highlights a row range and reports a clicked record.

#include <Qt>
#include <functional>
#include <string>

#include "core/grid/data_grid.h"
#include "platform/modal_window.h"

namespace velkor {

// A record chosen in the graph: its row in the bound table and the keys held.
using TDatapointSelectedEvent = std::function<void(int index, Qt::KeyboardModifiers shiftState)>;

class IDataViewer : public IModalWindow {
public:
    // nullptr unbinds. The graph reads its settings section "Form_Dataviewer" + title.
    virtual void setNPA(TNPA* npa, const std::string& title, bool allowTagging) {}
    virtual void plot(int maxPoints) {}
    virtual void setDatapointSelectedEvent(TDatapointSelectedEvent event) {}
    // Table rows top .. bottom are highlighted.
    virtual void selectionChanged(int top, int bottom) {}
    // The chart the main window copies to the clipboard.
    virtual QWidget* chart() { return nullptr; }
};

}  // namespace velkor
