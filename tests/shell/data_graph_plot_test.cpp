/*
 * Tests the calculations behind the data graph, without drawing anything: choice of columns, z
 * range, sampling, colours, polygon selection, tagging, titles and zoom. Expected values are
 * written out or computed by a plain loop in the test. samplePoints thins a table into a normal
 * and a tagged set whose points keep their row numbers; rowsInsidePolygon returns such row
 * numbers, and setTags takes row numbers to change the table. Several tables are long, so that
 * results which depend on row order are checked far beyond the first rows.
 */
#include "shell/data_graph_plot.h"
// Test labels: threads

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>

namespace velkor {
namespace {

TNPA tableOf(const TStringList& headers, int rows) {
    TNPA t;
    t.Initialize(headers, rows);
    return t;
}

TEST(DataGraphPlot, PreselectsColumnsByTheirHeaders) {
    struct Case {
        TStringList headers;
        // An expected -1 means that no column is found, and -2 that the test leaves this axis
        // unchecked.
        int x, y, z;
    };
    const Case cases[] = {
        {{"Spectrum No", "Longitude", "Latitude", "Total count"}, 1, 2, 3},  // containment, case ignored
        {{"Time", "X_metric", "Y_metric", "K cps"}, 1, 2, 3},
        {{"Rate", "Counts", "cps"}, -2, -2, 2},  // "total" absent: "cps" comes before "counts"
        {{}, -1, -1, -1},
    };
    for (const Case& c : cases) {
        const AxisColumns a = preselectedColumns(c.headers);
        if (c.x >= -1) {
            EXPECT_EQ(a.x, c.x);
        }
        if (c.y >= -1) {
            EXPECT_EQ(a.y, c.y);
        }
        EXPECT_EQ(a.z, c.z);
    }
}

TEST(DataGraphPlot, ZRangeIsMinMaxOrMeanAndSigmasInSinglePrecision) {
    TNPA t = tableOf({"A", "B"}, 6);
    const double values[] = {3.1, -2.0, 7.25, 0.5, 11.0, 4.4};
    for (int r = 0; r < 6; ++r) t.setValue(1, r, values[r]);
    const double mean = std::accumulate(std::begin(values), std::end(values), 0.0) / 6;
    double ss = 0;
    for (double v : values) ss += (v - mean) * (v - mean);
    const double sd = std::sqrt(ss / 5);  // sample standard deviation
    EXPECT_EQ(zRangeOf(t, 1, 0).low, -2.0);
    EXPECT_EQ(zRangeOf(t, 1, 0).high, 11.0);
    // Method k spans k sample deviations on each side of the mean. Here the mean is about 4.042
    // and the deviation 4.664, so k = 1 gives roughly -0.62 to 8.71. The tolerance grows with k
    // because the rounding error of the deviation is multiplied by k.
    for (int k = 1; k <= 4; ++k) {
        const ZRange r = zRangeOf(t, 1, k);
        EXPECT_NEAR(r.low, mean - k * sd, 1e-6 * k) << k;
        EXPECT_NEAR(r.high, mean + k * sd, 1e-6 * k) << k;
        // Mean and deviation are rounded to single precision first.
        EXPECT_EQ(static_cast<float>((r.high + r.low) / 2), static_cast<float>(mean));
    }
    // Columns the table does not have, and an empty table, give no range.
    for (const int column : {-1, 2}) EXPECT_EQ(zRangeOf(t, column, 0).high, 0.0);
    EXPECT_EQ(zRangeOf(tableOf({"A"}, 0), 0, 1).low, 0.0);
}

TEST(DataGraphPlot, SamplingTakesEveryStepthRowAndSplitsByTag) {
    // The steps equal rows / maxPoints + 1 in integer division: 1000000 / 500000 + 1 = 3, and
    // 499999 / 500000 + 1 = 1. A table with exactly maxPoints rows is therefore already thinned to
    // every second row.
    EXPECT_EQ(samplingStep(1000000, 500000), 3);
    EXPECT_EQ(samplingStep(500000, 500000), 2);
    EXPECT_EQ(samplingStep(499999, 500000), 1);
    EXPECT_EQ(samplingStep(10, 0), 11) << "no points asked for: the first row only";

    TNPA t = tableOf({"X", "Y", "Z"}, 1000000);
    for (int r = 0; r < t.rows(); ++r) {
        t.setValue(0, r, r);
        t.setValue(1, r, -r);
        t.setValue(2, r, 0.5 * r);
    }
    for (int r : {3, 6, 7, 999999}) t.SetTag(r, true, 0);
    const DataGraphPoints p = samplePoints(t, 0, 1, 2, 500000);
    // Step 3 visits rows 0, 3, 6 and so on up to 999999, which makes 333334 rows. Tagged row 7
    // lies between two steps and appears in neither set.
    EXPECT_EQ(p.tagged.rows, (std::vector<int>{3, 6, 999999}));
    ASSERT_EQ(p.normal.size() + p.tagged.size(), 333334u);
    EXPECT_EQ(p.normal.rows[0], 0);
    // Rows 3 and 6 went to the tagged set, so 9 follows 0 here; likewise the last normal row is
    // 999996, because 999999 is tagged.
    EXPECT_EQ(p.normal.rows[1], 9);
    EXPECT_EQ(p.normal.rows.back(), 999996);
    for (std::size_t i = 0; i < p.normal.size(); i += 9973) {
        const int r = p.normal.rows[i];
        ASSERT_EQ(r % 3, 0);
        // Whole numbers and halves of this size are exact in a float, so the cast loses nothing.
        EXPECT_EQ(p.normal.x[i], static_cast<float>(r));
        EXPECT_EQ(p.normal.y[i], static_cast<float>(-r));
        EXPECT_EQ(p.normal.z[i], static_cast<float>(0.5 * r));
    }
}

// Rows tagged in runs and singly all over a long table land in the two sets in row order, at
// every sampling step, as one walk over the rows puts them.
TEST(DataGraphPlot, SampledSetsHoldTheRowsAsOneWalkOverTheTableFindsThem) {
    TNPA t = tableOf({"X", "Y", "Z"}, 250007);
    std::mt19937 random(7);
    for (int r = 0; r < t.rows(); ++r) {
        t.setValue(0, r, r * 0.5);
        t.setValue(1, r, std::uniform_real_distribution<double>(-1e6, 1e6)(random));
        t.setValue(2, r, r % 1013);
        // Tags every 11th row singly, and whole runs: 40000 to 79999, 120000 to 159999 and 200000
        // to 239999.
        if (r % 11 == 0 || (r / 40000) % 2 == 1) t.SetTag(r, true, 0);
    }
    // With 250007 rows these limits give the steps 1, 2, 3 and 35716. The last one picks 7 rows,
    // from 0 to 214296.
    for (const int maxPoints : {500000, 250007, 100000, 7}) {
        SCOPED_TRACE(maxPoints);
        const int step = samplingStep(t.rows(), maxPoints);
        // The reference is built row by row. x and y go in as stored, and z is rounded to float.
        DataGraphPoints expected;
        for (int r = 0; r < t.rows(); r += step)
            (t.IsTagged(r) ? expected.tagged : expected.normal)
                .add(t.value(0, r), t.value(1, r), static_cast<float>(t.value(2, r)), r);
        const DataGraphPoints p = samplePoints(t, 0, 1, 2, maxPoints);
        for (const auto& [got, want] : {std::pair{&p.normal, &expected.normal}, {&p.tagged, &expected.tagged}}) {
            EXPECT_EQ(got->rows, want->rows);
            EXPECT_EQ(got->x, want->x);
            EXPECT_EQ(got->y, want->y);
            EXPECT_EQ(got->z, want->z);
        }
    }
}

TEST(DataGraphPlot, TheMinMaxRangeOfALongColumnIsItsLeastAndGreatestValue) {
    // The extremes far into the column, values that are not numbers skipped, and of two equal
    // least values (0 and -0) the first.
    constexpr int kRows = 300000;
    TNPA t = tableOf({"Z"}, kRows);
    // These values run from 5 to 14.76, so the 0 and the 99.5 planted below are the true extremes.
    for (int r = 0; r < kRows; ++r) t.setValue(0, r, 5.0 + (r % 977) * 0.01);
    t.setValue(0, 10, std::nan(""));
    t.setValue(0, 250001, 0.0);
    t.setValue(0, 260002, -0.0);
    t.setValue(0, 270003, 99.5);
    t.setValue(0, kRows - 1, std::nan(""));
    const ZRange r = zRangeOf(t, 0, static_cast<int>(ZRangeMethod::MinMax));
    EXPECT_EQ(r.low, t.getMin(0, 0, -1));
    // 0 and -0 compare equal, so EXPECT_EQ cannot tell which of the two was taken; the sign bit
    // can. Row 250001 holds 0 and the later row 260002 holds -0.
    EXPECT_FALSE(std::signbit(r.low)) << "the first of the least values";
    EXPECT_EQ(r.high, 99.5);
    EXPECT_EQ(r.high, t.getMax(0, 0, -1));
}

// One-second records plotted against their time (day numbers near 42826) and UTM northings of
// seven digits keep every position as stored: as Singles they fall onto a few values.
TEST(DataGraphPlot, PositionsAreTheStoredValues) {
    TNPA t = tableOf({"Time", "Y_metric", "Z"}, 5370);
    for (int r = 0; r < t.rows(); ++r) {
        // One second is about 0.0000116 day, but floats near 42826 lie 1/256 day apart, which is
        // 337.5 seconds. All 5370 records would fall onto some 16 positions.
        t.setValue(0, r, 42826.5 + r / 86400.0);
        // Floats of this size are 0.5 apart, so steps of 0.1 would merge as well.
        t.setValue(1, r, 7512345.25 + 0.1 * r);
        t.setValue(2, r, r);
    }
    const DataGraphPoints p = samplePoints(t, 0, 1, 2, 500000);
    ASSERT_EQ(p.normal.size(), 5370u);
    for (std::size_t i = 0; i < p.normal.size(); ++i) {
        ASSERT_EQ(p.normal.x[i], t.value(0, static_cast<int>(i))) << i;
        ASSERT_EQ(p.normal.y[i], t.value(1, static_cast<int>(i))) << i;
    }
    // Strictly rising times prove that no two records share a position.
    for (std::size_t i = 1; i < p.normal.size(); ++i) ASSERT_LT(p.normal.x[i - 1], p.normal.x[i]) << i;
}

TEST(DataGraphPlot, ColoursRunBlueYellowRedAndClampToTheBounds) {
    const std::vector<float> z{-5, 0, 5, 10, 20};
    // The bounds are 0 and 10: -5 is clamped to blue, the midpoint 5 is yellow and 20 is clamped
    // to red.
    EXPECT_EQ(rampColors(z, 0, 10), (std::vector<TColor>{kColorBlue, kColorBlue, kColorYellow, kColorRed, kColorRed}));
    EXPECT_EQ(rampColors(z, 3, 3), std::vector<TColor>(5, kColorYellow)) << "equal bounds: all yellow";
}

// Winding number of the polygon around the point, in double: an independent inside test.
bool insideByWinding(double x, double y, const std::vector<TFloatPoint>& poly) {
    double angle = 0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const TFloatPoint& a = poly[i];
        // The modulo joins the last vertex to the first and so closes the polygon.
        const TFloatPoint& b = poly[(i + 1) % poly.size()];
        // atan2 jumps at the negative x axis, so the difference is brought back into -pi to pi.
        // Going from 170 to -170 degrees gives -340 at first, and 20 after one turn is added.
        double d = std::atan2(b.Y - y, b.X - x) - std::atan2(a.Y - y, a.X - x);
        while (d > M_PI) d -= 2 * M_PI;
        while (d < -M_PI) d += 2 * M_PI;
        angle += d;
    }
    // The angles add up to a full turn of either sign for a point inside and to zero outside, so
    // pi separates the two whichever way the vertices run.
    return std::abs(angle) > M_PI;
}

TEST(DataGraphPlot, PolygonFindsExactlyThePointsInsideAsABruteForceDoes) {
    // A concave survey block (an L with a notch) and 20,000 scattered points.
    const std::vector<TFloatPoint> poly{{0, 0}, {10, 0}, {10, 3}, {4, 3}, {4, 6}, {7, 8}, {0, 10}};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-2.0f, 12.0f);
    PlotPoints points;
    // Row numbers start at 100, so a result made of point indexes instead of rows would not match.
    for (int i = 0; i < 20000; ++i) points.add(coord(rng), coord(rng), 0, 100 + i);
    std::vector<int> expected;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (insideByWinding(points.x[i], points.y[i], poly)) expected.push_back(points.rows[i]);
    // Guards against a comparison of nearly empty lists. The polygon covers 60 of the 196 square
    // units, so about 6100 of the 20000 points should be inside.
    ASSERT_GT(expected.size(), 4000u);
    EXPECT_EQ(rowsInsidePolygon(points, poly), expected);
    // Fewer than three vertices enclose nothing.
    EXPECT_TRUE(rowsInsidePolygon(points, std::vector<TFloatPoint>(poly.begin(), poly.begin() + 2)).empty());
}

TEST(DataGraphPlot, SetTagsChangesOnlyRowsThatDifferAndCountsThem) {
    TNPA t = tableOf({"A"}, 5);
    t.SetTag(1, true, 4);
    // Rows 0 and 3 change, row 1 is tagged already, and 7 and -1 are outside the five rows and are
    // skipped, hence 2.
    EXPECT_EQ(setTags(t, std::vector<int>{0, 1, 3, 7, -1}, true), 2);
    EXPECT_TRUE(t.IsTagged(0) && t.IsTagged(1) && t.IsTagged(3));
    EXPECT_EQ(t.GetReason(1), 4) << "an already tagged row keeps its reasons";
    // Row 2 was never tagged, so clearing rows 1 and 2 changes one row.
    EXPECT_EQ(setTags(t, std::vector<int>{1, 2}, false), 1);
    EXPECT_FALSE(t.IsTagged(1));
}

TEST(DataGraphPlot, TitlesAndAxisLabelDecimals) {
    EXPECT_EQ(plotTitle(true, "/surveys/run 1.gsf", "Total count"), "Input data: run 1.gsf colours from [Total count]");
    // An empty path leaves an empty name between its two spaces, hence the double space.
    EXPECT_EQ(plotTitle(false, "", "K"), "Processed data  colours from [K]");
    // The decimals change where the rounded decimal logarithm does: between 3.17 and 3.1, and
    // between 0.32 and 0.31. Zero and negative ranges have no logarithm and get 2.
    const std::pair<double, int> cases[] = {{1e6, 0},  {31.7, 0}, {3.17, 0}, {3.1, 2}, {1, 2},
                                            {0.32, 2}, {0.31, 3}, {0.01, 4}, {0, 2},   {-1, 2}};
    for (auto [range, decimals] : cases) EXPECT_EQ(axisLabelDecimals(range), decimals) << range;
}

TEST(DataGraphPlot, ZoomKeepsTheCentre) {
    // The width is multiplied by 100 / percent, so 110 turns 11 into 10 around the centre 5.5,
    // giving 0.5 to 10.5. A percentage below 100 widens the view: 9 becomes 10 at 90.
    const ViewRange in = zoomedRange({0, 11, 100, 111}, 110);
    EXPECT_DOUBLE_EQ(in.xmin, 0.5);
    EXPECT_DOUBLE_EQ(in.xmax, 10.5);
    EXPECT_DOUBLE_EQ(in.ymax - in.ymin, 10);
    const ViewRange out = zoomedRange({0, 9, 0, 9}, 90);
    EXPECT_DOUBLE_EQ(out.xmax - out.xmin, 10);
}

}  // namespace
}  // namespace velkor
