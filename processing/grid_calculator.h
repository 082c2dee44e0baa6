#pragma once
// The grid calculator's operations: one value applied to every selected cell of a grid.

#include "base/editable_grid.h"

namespace velkor {

// The operations by the tag of their button ("R", "+", "-", "x", "/").
enum class TCalcOperation : int { Replace = 1, Add = 2, Subtract = 3, Multiply = 4, Divide = 5 };

// The operation of a button tag; false for a tag that names none.
bool calcOperationOfTag(int tag, TCalcOperation& operation);

// Sets every cell of the grid's selection, column by column from the left and within a column
// from the top down, to the operation of its number and value. Checked before any cell changes,
// so a refused operation changes nothing (velkor::Error): a division by zero, and an operation
// that reads the cells while a selected cell holds no number.
void applyCalcOperation(IEditableGrid& grid, TCalcOperation operation, double value);

}  // namespace velkor
