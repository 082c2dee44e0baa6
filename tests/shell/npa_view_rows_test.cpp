#include "shell/npa_view_rows.h"

#include <gtest/gtest.h>

namespace velkor {
namespace {

TEST(NpaViewRows, TheGridHoldsTheRowsThatFitFromThePosition) {
    const struct {
        int height, tableRows, position, shown, gridRows;
    } cases[] = {
        {220, 1, 0, 1, 2},                            // 10 rows fit, the table has one
        {220, 100, 0, 9, 10},                         // the header row takes one of the 10
        {220, 100, 95, 5, 6},  {220, 100, 99, 1, 2},  // the last row in grid row 1
        {220, 100, 100, 0, 2},                        // the position after it: grid row 1 stays empty
        {30, 100, 0, 0, 2},                           // no whole data row fits
        {220, 0, 0, 0, 2},
    };
    for (const auto& c : cases) {
        const TNPAviewRows rows = npaViewRows(c.height, 22, c.tableRows, c.position);
        EXPECT_EQ(rows.shown, c.shown) << c.height << " " << c.tableRows << " " << c.position;
        EXPECT_EQ(rows.gridRows, c.gridRows) << c.height << " " << c.tableRows << " " << c.position;
    }
}

TEST(NpaViewRows, CellsShowTheRowIndexThenTheValuesOfColumnOneOnwards) {
    TNPA table;
    table.Initialize({"Spectrum No", "K", "U"}, 3);
    table.setValue(0, 2, 77);
    table.setValue(1, 2, 2.5);
    table.setValue(2, 2, -3.14159);
    EXPECT_EQ(npaViewCellText(table, 2, 0, 1), "2");
    EXPECT_EQ(npaViewCellText(table, 2, 1, 1), "2.50");
    EXPECT_EQ(npaViewCellText(table, 2, 2, 1), "-3.14");
    EXPECT_EQ(npaViewCellText(table, 2, 3, 1), "");  // the last grid column
    EXPECT_EQ(npaViewCellText(table, 2, 0, 2), "");  // no table row 3
}

}  // namespace
}  // namespace velkor
