#pragma once
// The grid calculator: applies a value to every selected cell of the grid it is given (replace,
// add, subtract, multiply, divide); it never touches the table behind the grid.

#include "processing/ui/editable_grid.h"
#include "platform/modal_window.h"

namespace velkor {

class ICalc : public IModalWindow {
public:
    virtual void SetData(IEditableGrid* grid) {}
};

}  // namespace velkor
