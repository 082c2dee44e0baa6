#include "shell/calculator_grid.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velkor {
namespace {

TNPA smallTable() {
    TNPA table;
    table.Initialize({"A", "B", "C"}, 3);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) table.setValue(c, r, 10.0 * c + r + 1.0 / 3.0);
    return table;
}

TEST(CalculatorGrid, ReadsFullNumbersAndCommitsOnlyTheSelectedChanges) {
    TNPA table = smallTable();
    CalculatorGrid grid(table, {1, 2, 2, 3});  // columns 1-2 of table rows 1-2
    EXPECT_EQ(grid.cell(1, 2), 11.0 + 1.0 / 3.0);
    EXPECT_TRUE(std::isnan(grid.cell(3, 1)));
    EXPECT_TRUE(std::isnan(grid.cell(0, 0)));  // the header row

    grid.setCell(1, 2, -5.0);
    grid.setCell(0, 1, 99.0);  // outside the selection
    grid.setCell(7, 1, 99.0);  // outside the table
    EXPECT_EQ(grid.cell(1, 2), -5.0);
    EXPECT_EQ(table.value(1, 1), 11.0 + 1.0 / 3.0);  // the table waits for the commit

    EXPECT_TRUE(grid.commit(table));
    EXPECT_EQ(table.value(1, 1), -5.0);
    EXPECT_EQ(table.value(0, 0), 1.0 / 3.0);
    EXPECT_FALSE(grid.hasChanges());
}

}  // namespace
}  // namespace velkor
