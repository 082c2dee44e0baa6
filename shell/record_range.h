#pragma once
// The records a command works on, taken from the raw-data grid's selection. Grid row 0 is the
// header row, so grid row r shows project record r - 1.

#include "base/grid_rect.h"

namespace velkor {

struct RecordRange {
    int first = 0;
    int count = 0;
    bool operator==(const RecordRange&) const = default;
};

// first = top - 1, count = bottom - top + 1.
RecordRange selectedRecords(const GridRect& selection);
// The same, except that a single selected row stands for all `rowCount` records.
RecordRange selectedRecordsOrAll(const GridRect& selection, int rowCount);

inline constexpr int kMinCosmicRows = 4;
// True when the selection spans enough rows to estimate a cosmic spectrum from.
bool largeEnoughForCosmics(const GridRect& selection);

}  // namespace velkor
