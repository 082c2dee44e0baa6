/*
 * Checks an estimate of the remaining time against a clock the test moves by hand: numbers are in
 * days, texts in whole seconds.
 */
#include "base/time_left.h"

#include <gtest/gtest.h>

#include <memory>

using namespace velkor;

TEST(TTimeleft, EstimatesTheRestFromTheTimePassed) {
    auto now = std::make_shared<double>(1000.0);
    TTimeleft t([now] { return *now; });
    EXPECT_EQ(t.TimeLeftAsString(50), "0");
    *now += 60;
    EXPECT_DOUBLE_EQ(t.timePassed(), 60.0 / 86400);
    struct Case {
        float percent;
        const char* seconds;
    };
    // After 60 s the rest is 60 * (100 - p) / p: 25 gives 180 and 7 gives 797. Percentages below 1
    // count as 1, hence 5940.
    const Case cases[] = {
        {50, "60"}, {25, "180"}, {100, "0"}, {0, "5940"}, {-3, "5940"}, {0.5f, "5940"}, {80, "15"}, {7, "797"},
    };
    for (const auto& c : cases) EXPECT_EQ(t.TimeLeftAsString(c.percent), c.seconds) << c.percent;
    EXPECT_DOUBLE_EQ(t.estimatedTimeLeft(50), 60.0 / 86400);

    t.reset();
    *now += 10;
    EXPECT_EQ(t.TimeLeftAsString(50), "10");
}

TEST(TTimeleft, RunsOnTheSteadyClockByDefault) {
    TTimeleft t;
    EXPECT_GE(t.timePassed(), 0.0);
    EXPECT_LT(t.timePassed(), 1.0);
}
