// Titles and axis ranges of the spectrum charts and the rows of the project-log grid.

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "processing/spectrum_display.h"

namespace velkor {
namespace {

TEST(SpectrumDisplay, TitlesOfOneRecordARangeAndACaption) {
    EXPECT_EQ(activeSpectrumTitle(7, 1, ""), "Spectrum number 7");
    EXPECT_EQ(activeSpectrumTitle(10, 5, ""), "Spectra summed from 10 to 15");
    EXPECT_EQ(activeSpectrumTitle(4, 0, ""), "Spectra summed from 4 to 4");
    // A non-empty caption replaces the generated title whatever the range is: neither 4 nor 3
    // shows up in the text.
    EXPECT_EQ(activeSpectrumTitle(4, 3, "background spectrum"), "background spectrum");
}

TEST(SpectrumDisplay, ViewerYRangesSpanTheChosenFactorAndStayPositive) {
    // ymax and scaling are list positions, not values. The lower end is the maximum divided by the
    // chosen factor: position 3 is 1,000 and scaling 2 is 10,000, so min is 1000 / 10,000 = 0.1.
    // dataMax counts only at ymax 0.
    const struct {
        int ymax, scaling;
        double dataMax, min, max;
    } cases[] = {
        {3, 2, 0, 0.1, 1000},    // "1,000" with "10,000"
        {0, 0, 5000, 50, 5000},  // automatic maximum, factor 100
        {7, 3, 0, 100, 1e7},     // the empty last item, factor 100,000
        {0, 2, 0, 0.1, 1},       // nothing to show: a range a log axis can take
        {0, 2, -3, 0.1, 1},
    };
    for (const auto& c : cases) {
        const AxisRange r = viewerYRange(c.ymax, c.scaling, c.dataMax);
        EXPECT_DOUBLE_EQ(r.min, c.min) << c.ymax << "/" << c.scaling;
        EXPECT_DOUBLE_EQ(r.max, c.max) << c.ymax << "/" << c.scaling;
    }
}

TEST(SpectrumDisplay, SimpleViewRangeFromTheLargestValue) {
    const std::vector<double> counts = {3, 2000, 7};
    EXPECT_DOUBLE_EQ(simpleViewYRange(counts, 1000).min, 2);
    EXPECT_DOUBLE_EQ(simpleViewYRange(counts, 1000).max, 2000);
    // Zeros, negatives and an empty vector all lack a positive maximum, so dividing by the factor
    // would give no usable log axis; each must fall back to 0.1 to 1.
    for (const auto& values : {std::vector<double>(300, 0.0), std::vector<double>(300, -5.0), std::vector<double>{}}) {
        const AxisRange r = simpleViewYRange(values, 1000);
        EXPECT_DOUBLE_EQ(r.min, 0.1);
        EXPECT_DOUBLE_EQ(r.max, 1);
    }
}

TEST(SpectrumDisplay, SimpleViewPointsLeaveOutWhatALogAxisCannotShow) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> values = {0.406f, 0.0f, -0.2f, 3.0f, nan, 1e-6f};
    // x is the original index times the step of 10, so dropped values leave gaps instead of
    // shifting later points: 3.0 at index 3 lands on 30.
    const auto log = simpleViewPoints(values, 0, 10, true);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].x, 0);
    EXPECT_EQ(log[0].y, 0.406f);
    EXPECT_EQ(log[1].x, 30);
    EXPECT_EQ(log[2].x, 50);
    EXPECT_EQ(log[2].y, 1e-6f);
    const auto linear = simpleViewPoints(values, 0, 10, false);
    // A linear axis can take zero and negatives, so just the NaN goes: 6 - 1 = 5 points.
    ASSERT_EQ(linear.size(), 5u);
    EXPECT_EQ(linear[2].y, -0.2f);
}

TEST(ProjectLogRows, NewestFirstWithKindUserAndTheTextCut) {
    TProjectLog log([] { return std::string("ann@ws1"); });
    log.Log(0, "import", "first");
    // 120 characters go in and 100 come out, all 60 x and the first 40 y; using two letters shows
    // that the tail is what gets cut.
    log.Log(2, "fit", std::string(60, 'x') + std::string(60, 'y'));
    log.Log(7, "odd", "\xc3\xa9t\xc3\xa9");
    const auto rows = projectLogRows(log);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].kind, "Unknown event");
    EXPECT_EQ(rows[1].kind, "Error");
    EXPECT_EQ(rows[2].kind, "Notification");
    EXPECT_EQ(rows[2].text, "first");
    EXPECT_EQ(rows[2].sender, "import");
    EXPECT_EQ(rows[2].user, "ann@ws1");
    EXPECT_EQ(rows[1].text, std::string(60, 'x') + std::string(40, 'y'));
    EXPECT_EQ(rows[0].text, "\xc3\xa9t\xc3\xa9");
    // The cut counts UTF-8 characters, not bytes: two characters are three bytes here, and a byte
    // count would split the accented letter.
    EXPECT_EQ(firstCharacters("\xc3\xa9t\xc3\xa9", 2), "\xc3\xa9t");
    EXPECT_TRUE(projectLogRows(TProjectLog()).empty());
}

}  // namespace
}  // namespace velkor
