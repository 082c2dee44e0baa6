#pragma once
// What the table corrections share: the check of a column choice before a run, and the walk
// over a table's rows in blocks with progress and cancel between them.

#include <functional>
#include <string_view>

#include "base/progress.h"
#include "core/grid/data_grid.h"

namespace velkor {

// Raises velkor::Error "No column chosen for <choice>" unless column is one of the table's.
void requireColumn(const TNPA& table, int column, std::string_view choice);

// Calls body(first, last) for consecutive row ranges [first, last) covering 0 .. rows - 1,
// reporting the fraction done and polling cancel (velkor::Cancelled) between the ranges.
void forEachRowBlock(int rows, ProgressSink& progress, const CancelToken& cancel,
                     const std::function<void(int first, int last)>& body);

// The column named exactly so (letter case ignored), added (filled with -1) when missing.
int columnNamed(TNPA& table, const std::string& header);

}  // namespace velkor
