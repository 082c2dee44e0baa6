/*
 * Carries out the table commands on tags, rows and columns. The tag commands share one helper that
 * clips the row range, while row deletion first collects marks and then removes all marked rows in
 * one call. Column deletion keeps the project and its output table in step and logs the change.
 */
#include "shell/table_commands.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "base/string_list.h"

namespace velkor {
namespace {

template <class Change>
void forRows(TNPA& table, int first, int last, Change change) {
    // Clipping lets callers pass loose ranges: for 5 rows, -2 to 9 becomes 0 to 4, and an empty
    // table runs no step.
    first = std::max(first, 0);
    last = std::min(last, table.rows() - 1);
    for (int row = first; row <= last; ++row) change(row);
}

// The partner table of a column deletion: the output table for the project and back.
TNPA* partnerTable(TGSF& project, const TNPA& table) {
    if (&table == &project) return &project.getOutput();
    if (&table == &project.getOutput()) return &project;
    return nullptr;
}

}  // namespace

void tagRows(TNPA& table, int first, int last) {
    forRows(table, first, last, [&](int row) { table.SetTag(row, true, 0); });
}

void untagRows(TNPA& table, int first, int last) {
    forRows(table, first, last, [&](int row) { table.ClearTag(row); });
}

void invertTags(TNPA& table) {
    forRows(table, 0, table.rows() - 1, [&](int row) { table.InvertTag(row, 0); });
}

int deleteTaggedRows(TNPA& table) {
    const int rows = table.rows();
    std::vector<std::uint8_t> marks(static_cast<std::size_t>(rows));
    int tagged = 0;
    for (int row = 0; row < rows; ++row)
        if (table.IsTagged(row)) {
            marks[static_cast<std::size_t>(row)] = 1;
            ++tagged;
        }
    // Also catches the empty table, for which marks.front() below would have no element.
    if (tagged == 0) return 0;
    // Deleting from the last row up, the first row is the one left when all are tagged.
    if (tagged == rows) {
        // With 4 rows all tagged, the marks become 0, 1, 1, 1 and the result is 3.
        marks.front() = 0;
        --tagged;
    }
    table.removeMarkedRows(marks);
    return tagged;
}

std::string removedRowsLogText(int first, int count, std::string_view caption) {
    return fmt::format("Removed rows {} to {} from {}", first, first + count, caption);
}

std::string deleteColumn(TGSF& project, TNPA& table, int column) {
    // Copied before the removal, because the partner check, the log and the result still need the
    // name.
    const std::string name = table.getHeaders().at(static_cast<std::size_t>(column));
    table.removeCol(column);
    if (TNPA* partner = partnerTable(project, table);
        partner && column < partner->cols() && sameText(partner->getHeaders()[static_cast<std::size_t>(column)], name))
        partner->removeCol(column);
    project.projectLog().Log(0, "DeleteCol", name + " deleted");
    return name;
}

std::string columnTitleCaption(std::string_view header) { return "Column title " + std::string(header); }

}  // namespace velkor
