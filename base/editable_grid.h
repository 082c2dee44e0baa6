#pragma once
// A grid on screen as the calculator changes it: its selected rectangle and its cell values as
// doubles (not the texts shown). Changes stay in the grid until the caller commits them.

#include "base/grid_rect.h"

namespace velkor {

class IEditableGrid {
public:
    virtual ~IEditableGrid() = default;
    virtual GridRect selectionRect() const = 0;
    virtual double cell(int column, int gridRow) const = 0;
    virtual void setCell(int column, int gridRow, double value) = 0;
};

}  // namespace velkor
