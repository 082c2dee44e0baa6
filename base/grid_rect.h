#pragma once
// A selected rectangle of a table grid, in grid coordinates (inclusive): row 0 is the header row,
// so grid row r shows table row r - 1.

namespace velkor {

struct GridRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const GridRect&) const = default;
};

}  // namespace velkor
