#pragma once
// The grid the calculator works on: the selected cells of a table as numbers, changed in a layer
// above the table (never in the table itself) until the caller commits them into the table, writable
// for it (a step of the project's edits). The calculator sees
// full doubles, not the rounded texts a grid shows.

#include <map>
#include <utility>

#include "core/grid/data_grid.h"
#include "base/editable_grid.h"

namespace velkor {

class CalculatorGrid : public IEditableGrid {
public:
    // The table shown in the grid (borrowed) and the grid's selection (grid rows: row r shows
    // table row r - 1).
    CalculatorGrid(const TNPA& table, const GridRect& selection) : table_(table), selection_(selection) {}

    GridRect selectionRect() const override { return selection_; }
    // The changed value, else the table's; NaN outside the table.
    double cell(int column, int gridRow) const override;
    void setCell(int column, int gridRow, double value) override;

    bool hasChanges() const { return !changed_.empty(); }
    // Writes the changed cells of the selection into `table` (the one shown, writable); true when
    // any was written.
    bool commit(TNPA& table);

private:
    bool holds(int column, int gridRow) const;

    const TNPA& table_;
    GridRect selection_;
    std::map<std::pair<int, int>, double> changed_;
};

}  // namespace velkor
