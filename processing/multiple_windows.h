#pragma once
// A user's list of energy windows (limits in keV) applied to a fit engine as its analysis
// windows, so that a full-spectrum fit uses only the elements inside them.

#include <string>
#include <utility>
#include <vector>

#include "core/fit/fit_engine.h"

namespace velkor {

// One row of the list as the grid holds it: its name and its two limits as typed.
struct TWindowRow {
    std::string name, lld, uld;
};

// The element bounds (both included) of every row that adds elements, in row order: upper :=
// ULD div 10, at most 299; lower := LLD div 10, at least 0, then at most upper - 1. A row whose
// upper element is below 1 adds nothing. Cells are whole numbers (empty: 0, decimals rounded);
// raises velkor::Error "Cell does not contain integer value" for a cell that holds no number.
std::vector<std::pair<int, int>> windowElements(const std::vector<TWindowRow>& rows);

// Replaces the engine's analysis windows by the rows' windows. Every row is read before the
// engine changes: a refused list leaves it as it was.
void applyWindows(TFitEngine& engine, const std::vector<TWindowRow>& rows);

}  // namespace velkor
