/*
 * Checks a meter that turns a row's place in a range into a percentage and reports whether it
 * grew, so that a bar moves only then.
 */
#include "shell/progress_meter.h"

#include <gtest/gtest.h>

namespace velkor {
namespace {

TEST(ProgressMeter, AFillMovesTheBarAtMostOneHundredTimesAndStopsAtOneHundred) {
    ProgressMeter meter;
    int moves = 0;
    for (int row = 0; row <= 100000; ++row) moves += meter.step(row, 0, 100000) ? 1 : 0;
    EXPECT_EQ(meter.percent(), 100);  // the formula reaches 101 at the end
    EXPECT_LE(moves, 100);
    EXPECT_GE(moves, 99);
}

TEST(ProgressMeter, OnlyAGrowingPercentageMovesTheBar) {
    ProgressMeter meter;
    EXPECT_TRUE(meter.step(50, 0, 100));
    // The formula adds one: row 50 of 100 gives 51, row 0 gives 1.
    EXPECT_EQ(meter.percent(), 51);
    EXPECT_FALSE(meter.step(10, 0, 100));
    EXPECT_FALSE(meter.step(5, 0, 5 - 5));  // an empty range is ignored
    meter.reset();
    EXPECT_TRUE(meter.step(0, 0, 100));
    EXPECT_EQ(meter.percent(), 1);
}

}  // namespace
}  // namespace velkor
