/*
 * Checks how values are sorted into histogram bars and how far apart the bar labels stand. Asking
 * for n bins gives n + 1 bars when the values differ, placed from the smallest value to the
 * largest. Fixed cases pin down ties and odd input, and a large random sample is recounted by a
 * slow direct method.
 */
#include "shell/histogram_bins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace velkor {
namespace {

TEST(HistogramBins, BarsSitAtTheBinCentresOfTheSpecifiedCases) {
    struct Case {
        std::vector<double> values;
        int bins;
        std::vector<double> x, counts;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, std::vector<double>(11, 1)},
        {{0, 10}, 1, {0, 10}, {1, 1}},
        // Halves go to the even bar: 0.5 to 0, 1.5 to 2, 2.5 to 2.
        {{0, 0.5, 1.5, 2.5, 4}, 4, {0, 1, 2, 3, 4}, {2, 0, 2, 0, 1}},
        // All values equal: one bar at the value holding every row.
        {{3.5, 3.5, 3.5}, 10, {3.5}, {3}},
        // Values that are not numbers are left out.
        {{nan, 0, 2, nan, std::numeric_limits<double>::infinity()}, 2, {0, 1, 2}, {1, 0, 1}},
        {{}, 10, {}, {}},
    };
    for (const Case& c : cases) {
        const HistogramBars bars = histogramOf(c.values, c.bins);
        EXPECT_EQ(bars.x, c.x);
        EXPECT_EQ(bars.counts, c.counts);
    }
}

TEST(HistogramBins, CountsEveryValueInTheNearestBarAsABruteForceDoes) {
    // A fixed seed gives the same sample on each run.
    std::mt19937 rng(3);
    std::normal_distribution<double> dose(80.0, 15.0);
    std::vector<double> values(50000);
    for (double& v : values) v = dose(rng);
    const double min = *std::min_element(values.begin(), values.end());
    const double max = *std::max_element(values.begin(), values.end());
    for (const int n : {1, 7, 100}) {
        const HistogramBars bars = histogramOf(values, n);
        ASSERT_EQ(bars.counts.size(), static_cast<std::size_t>(n + 1));
        // Bar i gets the values within half a bin width of its position.
        const double width = (max - min) / n;
        for (int i = 0; i <= n; ++i) {
            double expected = 0;
            // The strict comparison leaves out a value exactly between two bars, where the rule
            // for halves decides; drawn doubles hardly ever land there.
            for (double v : values) expected += std::abs(v - (min + i * width)) < width / 2 ? 1 : 0;
            EXPECT_EQ(bars.counts[static_cast<std::size_t>(i)], expected) << n << " bins, bar " << i;
            EXPECT_DOUBLE_EQ(bars.x[static_cast<std::size_t>(i)], min + width * i);
        }
    }
}

TEST(HistogramBins, LabelStepsShowNoMoreLabelsThanFit) {
    struct Case {
        std::size_t bars;
        int fit, step;
    };
    // Among steps such as 1, 2, 5, 10 and 20, the smallest that fits is expected: 101 bars at step
    // 10 need 11 labels, so room for 11 gives 10 and room for 10 gives 20.
    const Case cases[] = {
        {11, 20, 1},  {101, 12, 10}, {101, 11, 10}, {101, 10, 20}, {101, 30, 5},
        {101, 51, 2}, {101, 0, 200}, {1, 1, 1},     {0, 5, 1},     {1001, 9, 200},
    };
    for (const Case& c : cases) {
        const int step = histogramLabelStep(c.bars, c.fit);
        EXPECT_EQ(step, c.step) << c.bars << " bars, " << c.fit << " fit";
        // With no room at all no step can fit, since the first bar still counts as one label.
        if (c.fit > 0) {
            EXPECT_LE((c.bars + step - 1) / step, static_cast<std::size_t>(c.fit));
        }
    }
}

}  // namespace
}  // namespace velkor
