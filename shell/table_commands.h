#pragma once
// What the main window's table commands do to the tables, without the window: tag marks over row
// ranges, deleting the tagged rows or a row range, deleting a column from the project and the
// output table together. Rows are table rows (grid row - 1). Each works on whole columns at once,
// so a command on a million rows costs one pass over each column.

#include <string>
#include <string_view>

#include "core/project/gsf_project.h"

namespace velkor {

// Rows first .. last (inclusive, clipped to the table) tagged with reason 0, or untagged.
void tagRows(TNPA& table, int first, int last);
void untagRows(TNPA& table, int first, int last);
// Every row's tag inverted, tagged ones getting reason 0.
void invertTags(TNPA& table);

// Removes the tagged rows, but never the last row left: when every row is tagged, the first one
// stays. Returns the number of rows removed.
int deleteTaggedRows(TNPA& table);

// "Removed rows <first> to <first + count> from <caption>"
std::string removedRowsLogText(int first, int count, std::string_view caption);

// Removes column `column` from `table`. When `table` is the project, the output table loses the
// column of that index too, and the other way round, but only when the header there is the same
// name (ignoring case): the output table starts with the project's columns, but need not keep
// them. Logs "<name> deleted" (sender "DeleteCol") in the project's log. Returns the name.
std::string deleteColumn(TGSF& project, TNPA& table, int column);

// "Column title " + header, the caption of the rename question.
std::string columnTitleCaption(std::string_view header);

}  // namespace velkor
