#pragma once
// The rows the table viewer shows: a window of grid rows over a long table, starting at the
// scroll position, as many as fit in the grid.

#include <string>

#include "core/grid/data_grid.h"

namespace velkor {

struct TNPAviewRows {
    int shown = 0;     // data rows filled, table rows position .. position + shown - 1
    int gridRows = 2;  // the grid's row count, the header row included (at least 2)
};

// gridHeight / rowHeight whole rows fit, the header row among them.
TNPAviewRows npaViewRows(int gridHeight, int rowHeight, int tableRows, int position);

// The text of grid cell (column, k) for k >= 1 at the scroll position: column 0 the table row's
// index, columns 1 .. table columns - 1 the values with two decimals, the last column empty.
std::string npaViewCellText(const TNPA& table, int position, int column, int k);

}  // namespace velkor
