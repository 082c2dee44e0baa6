#include "shell/selection_statistics.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/number_text.h"
#include "core/grid/data_grid.h"

namespace velkor {
namespace {

// Two columns: the record number and sin(0.7 r) * 1000 + r / 1000 over 20 rows.
TNPA waveTable() {
    TNPA t;
    t.Initialize({"Spectrum No", "Wave"}, 20);
    for (int r = 0; r < 20; ++r) {
        t.setValue(0, r, r);
        t.setValue(1, r, std::sin(r * 0.7) * 1000 + r * 0.001);
    }
    return t;
}

double numberAfterColon(const std::string& line) { return strToFloat(line.substr(line.find(':') + 1)); }

TEST(SelectionStatistics, StatusTellsTheSelectedGridRows) {
    EXPECT_EQ(selectionStatusText({1, 4, 1, 4}), "No selection");
    EXPECT_EQ(selectionStatusText({0, 3, 2, 7}), "Selection: 3 to 7");
    EXPECT_TRUE(isColumnRangeSelection({1, 3, 1, 7}));
    EXPECT_FALSE(isColumnRangeSelection({1, 3, 2, 7}));  // two columns
    EXPECT_FALSE(isColumnRangeSelection({1, 3, 1, 3}));  // one row
}

TEST(SelectionStatistics, NumbersInTheGeneralFormWithThreeExponentDigits) {
    struct Case {
        double v;
        const char* text;
    };
    const Case cases[] = {
        {123.25, "123.25"},     {1.5e-7, "1.5E-007"}, {-2.5e-12, "-2.5E-012"}, {1e20, "1E020"}, {0.1 + 0.2, "0.3"},
        {1.5e-300, "1.5E-300"}, {NAN, "NAN"},         {-INFINITY, "-INF"},
    };
    for (const Case& c : cases) EXPECT_EQ(statisticsNumberText(c.v), c.text) << c.v;
}

// Grid rows 3 to 7 are table rows 2 to 6; the reference figures are numpy's mean, std(ddof=1),
// min and max of v[2:7] and of the whole column.
TEST(SelectionStatistics, RangeLinesCoverTheTableRowsOfTheSelectedGridRows) {
    const TNPA t = waveTable();
    const TStringList lines = rangeStatisticsLines(t, {1, 3, 1, 7});
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Averages for Wave");
    EXPECT_EQ(lines[1], "Range from 3 to 7");
    EXPECT_EQ(lines[2].substr(0, 9), "Average: ");
    EXPECT_EQ(lines[3].substr(0, 9), "StdDev : ");
    EXPECT_EQ(lines[4].substr(0, 9), "Min    : ");
    EXPECT_EQ(lines[5].substr(0, 9), "Max    : ");
    const double expected[] = {192.2616493380063, 794.7211723167703, -871.5697724135877, 985.4517299884601};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(numberAfterColon(lines[2 + i]), expected[i], 1e-11) << lines[2 + i];
}

TEST(SelectionStatistics, ColumnStatisticsForTheInfoBoxAndTheClipboard) {
    const TNPA t = waveTable();
    const TStringList info = columnStatisticsLines(t, 1);
    ASSERT_EQ(info.size(), 5u);
    EXPECT_EQ(info[0], "Statistics for column Wave");
    const TStringList clip = columnStatisticsValues(t, 1);
    ASSERT_EQ(clip.size(), 5u);
    EXPECT_EQ(clip[0], "Wave");
    const double expected[] = {34.367288287731505, 703.5734190247175, -982.4456126243327, 988.1792338770001};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(numberAfterColon(info[1 + i]), expected[i], 1e-11);
        EXPECT_NEAR(strToFloat(clip[1 + i]), expected[i], 1e-11);
    }
}

// A selection reaching past the last row (a grid that still shows the rows of a longer table)
// covers the rows that exist instead of raising.
TEST(SelectionStatistics, RowsBeyondTheTableAreLeftOut) {
    const TNPA t = waveTable();
    const TStringList lines = rangeStatisticsLines(t, {0, 19, 0, 40});
    EXPECT_EQ(lines[1], "Range from 19 to 40");
    EXPECT_EQ(numberAfterColon(lines[2]), 18.5);
    EXPECT_EQ(numberAfterColon(lines[5]), 19);
}

}  // namespace
}  // namespace velkor
