/*
 * Combines each selected cell of a grid with one constant, in place. Refusals come first: the
 * divisor is tested, then a read-only pass looks for NaN cells, and writing starts only after
 * both. The two passes share one selection walk.
 */
#include "processing/grid_calculator.h"

#include <cmath>
#include <string>

#include "base/error.h"

namespace velkor {
namespace {

double applied(TCalcOperation operation, double cell, double value) {
    switch (operation) {
        case TCalcOperation::Replace: return value;
        case TCalcOperation::Add: return cell + value;
        case TCalcOperation::Subtract: return cell - value;
        case TCalcOperation::Multiply: return cell * value;
        case TCalcOperation::Divide: return cell / value;
    }
    return cell;
}

template <class F>
void forEachSelected(const IEditableGrid& grid, F&& f) {
    // Both edges are inclusive, so a rectangle whose right is below its left visits nothing.
    const GridRect s = grid.selectionRect();
    for (int column = s.left; column <= s.right; ++column)
        for (int row = s.top; row <= s.bottom; ++row) f(column, row);
}

void checkCellsHoldNumbers(const IEditableGrid& grid) {
    forEachSelected(grid, [&](int column, int row) {
        if (std::isnan(grid.cell(column, row)))
            throw Error("The selection holds a cell without a number (column " + std::to_string(column + 1) + ", row " +
                        std::to_string(row) + "); no cell was changed.");
    });
}

}  // namespace

bool calcOperationOfTag(int tag, TCalcOperation& operation) {
    // The range test relies on the enumerators running without gaps from Replace to Divide. A
    // refused tag leaves operation untouched.
    if (tag < static_cast<int>(TCalcOperation::Replace) || tag > static_cast<int>(TCalcOperation::Divide)) return false;
    operation = static_cast<TCalcOperation>(tag);
    return true;
}

void applyCalcOperation(IEditableGrid& grid, TCalcOperation operation, double value) {
    if (operation == TCalcOperation::Divide && value == 0.0) throw Error("Division by zero: no cell was changed.");
    // Replace ignores the old number, so it can also fill cells that hold NaN.
    if (operation != TCalcOperation::Replace) checkCellsHoldNumbers(grid);
    forEachSelected(grid, [&](int column, int row) {
        grid.setCell(column, row, applied(operation, grid.cell(column, row), value));
    });
}

}  // namespace velkor
