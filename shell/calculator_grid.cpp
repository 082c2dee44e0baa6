/*
 * Collects edits in changed_, which reads prefer over the table, until commit writes those inside
 * the selection and empties the layer.
 */
#include "shell/calculator_grid.h"

#include <limits>

namespace velkor {

// Columns count from 0 but grid rows from 1, so grid row 1 is table row 0.
bool CalculatorGrid::holds(int column, int gridRow) const {
    return column >= 0 && column < table_.cols() && gridRow >= 1 && gridRow <= table_.rows();
}

double CalculatorGrid::cell(int column, int gridRow) const {
    if (auto it = changed_.find({column, gridRow}); it != changed_.end()) return it->second;
    if (!holds(column, gridRow)) return std::numeric_limits<double>::quiet_NaN();
    return table_.value(column, gridRow - 1);
}

void CalculatorGrid::setCell(int column, int gridRow, double value) {
    if (holds(column, gridRow)) changed_[{column, gridRow}] = value;
}

bool CalculatorGrid::commit(TNPA& table) {
    bool written = false;
    for (const auto& [cell, value] : changed_) {
        const auto [column, gridRow] = cell;
        const bool selected = column >= selection_.left && column <= selection_.right && gridRow >= selection_.top &&
                              gridRow <= selection_.bottom;
        if (!selected) continue;
        table.setValue(column, gridRow - 1, value);
        written = true;
    }
    // Edits outside the selection are dropped here too, so a second commit without new edits
    // returns false.
    changed_.clear();
    return written;
}

}  // namespace velkor
