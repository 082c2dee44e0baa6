/*
 * Sizes the viewer's window of rows and maps a grid row back to its table row for the cell text.
 */
#include "shell/npa_view_rows.h"

#include <algorithm>

#include "base/number_text.h"

namespace velkor {

TNPAviewRows npaViewRows(int gridHeight, int rowHeight, int tableRows, int position) {
    const int fit = rowHeight > 0 ? gridHeight / rowHeight : 0;
    // Height 100 with rows of 20 fits 5, so 4 below the header; position 48 of 50 leaves 2.
    const int shown = std::max(0, std::min(fit - 1, tableRows - position));
    return {shown, std::max(shown + 1, 2)};
}

std::string npaViewCellText(const TNPA& table, int position, int column, int k) {
    const int row = position + k - 1;
    if (k < 1 || row < 0 || row >= table.rows()) return {};
    if (column == 0) return std::to_string(row);
    if (column >= table.cols()) return {};
    return floatToStrF(table.value(column, row), 2);
}

}  // namespace velkor
