/*
 * Converts the inclusive grid rows of a selection into a start and a count of records: rows 3 to 5
 * give first 2 and count 3.
 */
#include "shell/record_range.h"

namespace velkor {

RecordRange selectedRecords(const GridRect& selection) {
    return {selection.top - 1, selection.bottom - selection.top + 1};
}

RecordRange selectedRecordsOrAll(const GridRect& selection, int rowCount) {
    if (selection.top == selection.bottom) return {0, rowCount};
    return selectedRecords(selection);
}

bool largeEnoughForCosmics(const GridRect& selection) { return selection.bottom - selection.top + 1 >= kMinCosmicRows; }

}  // namespace velkor
