// The grid calculator's operations on a small grid: every selected cell, in order, and the
// refusals that leave every cell as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "processing/grid_calculator.h"

namespace velkor {
namespace {

// A grid of 4 columns and grid rows 1..4 (row 0 is the header): cell (c, r) = 10c + r.
class SmallGrid : public IEditableGrid {
public:
    explicit SmallGrid(GridRect selection) : selection_(selection) {
        for (int c = 0; c < 4; ++c)
            for (int r = 1; r <= 4; ++r) cells_[{c, r}] = 10.0 * c + r;
    }
    GridRect selectionRect() const override { return selection_; }
    double cell(int column, int gridRow) const override {
        const auto it = cells_.find({column, gridRow});
        return it == cells_.end() ? std::numeric_limits<double>::quiet_NaN() : it->second;
    }
    void setCell(int column, int gridRow, double value) override {
        writes.push_back({column, gridRow});
        cells_[{column, gridRow}] = value;
    }

    std::vector<std::pair<int, int>> writes;

private:
    GridRect selection_;
    std::map<std::pair<int, int>, double> cells_;
};

TEST(GridCalculator, EachOperationChangesExactlyTheSelectedCells) {
    const GridRect selection{1, 2, 2, 4};  // two columns, three rows
    const struct {
        int tag;
        double value;
        double (*expected)(double);
    } cases[] = {
        {1, 0.0, [](double) { return 0.0; }},       {2, 1.5, [](double v) { return v + 1.5; }},
        {3, 1.5, [](double v) { return v - 1.5; }}, {4, -2.0, [](double v) { return v * -2.0; }},
        {5, 4.0, [](double v) { return v / 4.0; }},
    };
    for (const auto& c : cases) {
        TCalcOperation operation{};
        ASSERT_TRUE(calcOperationOfTag(c.tag, operation));
        SmallGrid grid(selection);
        const SmallGrid before(selection);
        applyCalcOperation(grid, operation, c.value);
        for (int column = 0; column < 4; ++column)
            for (int row = 1; row <= 4; ++row) {
                const bool selected = column >= 1 && column <= 2 && row >= 2;
                const double was = before.cell(column, row);
                EXPECT_DOUBLE_EQ(grid.cell(column, row), selected ? c.expected(was) : was)
                    << "tag " << c.tag << " cell " << column << "," << row;
            }
        // Column by column from the left, each from the top down.
        EXPECT_EQ(grid.writes, (std::vector<std::pair<int, int>>{{1, 2}, {1, 3}, {1, 4}, {2, 2}, {2, 3}, {2, 4}}));
    }
    TCalcOperation unused{};
    EXPECT_FALSE(calcOperationOfTag(0, unused));
    EXPECT_FALSE(calcOperationOfTag(6, unused));
}

TEST(GridCalculator, OperationsInTurnBuildOnEachOther) {
    SmallGrid grid({0, 1, 0, 1});
    applyCalcOperation(grid, TCalcOperation::Replace, 2.0);
    applyCalcOperation(grid, TCalcOperation::Multiply, 3.0);
    applyCalcOperation(grid, TCalcOperation::Subtract, 0.5);
    EXPECT_DOUBLE_EQ(grid.cell(0, 1), 5.5);
}

TEST(GridCalculator, RefusedOperationsChangeNoCell) {
    SmallGrid zero({0, 1, 1, 2});
    EXPECT_THROW(applyCalcOperation(zero, TCalcOperation::Divide, 0.0), Error);
    EXPECT_THROW(applyCalcOperation(zero, TCalcOperation::Divide, -0.0), Error);
    EXPECT_TRUE(zero.writes.empty());

    // Cells without a number: grid row 5 lies below the table; the first one met is named.
    SmallGrid beyond({2, 4, 3, 5});
    for (const auto operation :
         {TCalcOperation::Add, TCalcOperation::Subtract, TCalcOperation::Multiply, TCalcOperation::Divide}) {
        try {
            applyCalcOperation(beyond, operation, 1.0);
            ADD_FAILURE() << "not refused";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("column 3, row 5"), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(beyond.writes.empty());
    // Replacing reads no cell, so a cell that holds no number gets the value.
    beyond.setCell(2, 4, std::numeric_limits<double>::quiet_NaN());
    applyCalcOperation(beyond, TCalcOperation::Replace, 7.0);
    EXPECT_EQ(beyond.cell(2, 4), 7.0);
}

}  // namespace
}  // namespace velkor
