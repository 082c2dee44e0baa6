/*
 * Checks the conversions between day numbers, calendar fields, Unix milliseconds and text. A day
 * number counts days from 1899-12-30 and carries the time of day as its fraction.
 */
#include "base/date_time.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>

using namespace velkor;

TEST(DateTime, DaysSince1899) {
    EXPECT_EQ(encodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(encodeDate(1970, 1, 1), kUnixEpochDays);
    EXPECT_EQ(encodeDateTime(2024, 1, 1, 12, 0, 0), 45292.5);
    EXPECT_EQ(encodeDate(1899, 12, 29), -1.0);
}

TEST(DateTime, KdaqMillisecondsConvertWithoutTimeZone) {
    // 2024-01-01 12:00:00 UTC
    EXPECT_DOUBLE_EQ(unixMsToDateTime(1704110400000.0), 45292.5);
    // 1704110400000 / 86400000 is 19723.5 days after 1970-01-01, which is itself day 25569;
    // together that is 45292.5.
    EXPECT_DOUBLE_EQ(dateTimeToUnixMs(45292.5), 1704110400000.0);
}

TEST(DateTime, TextsAreIso) {
    EXPECT_EQ(dateTimeToText(encodeDateTime(2023, 7, 4, 9, 5, 7)), "2023-07-04 09:05:07");
    // The fraction .75 is 18:00, and the date text must not round it up to the next day.
    EXPECT_EQ(dateToText(45292.75), "2024-01-01");
    // 23:59:59.9996 rounds to the next day's midnight, never to "24:00:00"
    EXPECT_EQ(dateTimeToText(45292.0 + 86399.9996 / 86400.0), "2024-01-02 00:00:00");
    const auto p = decodeDateTime(encodeDateTime(2020, 2, 29, 23, 59, 58, 250));
    EXPECT_EQ(p.year, 2020);
    EXPECT_EQ(p.month, 2);
    EXPECT_EQ(p.day, 29);
    // The milliseconds come back whole although they are held as a tiny fraction of a day in a
    // double.
    EXPECT_EQ(p.ms, 250);
}

TEST(DateTime, StampsBeyondTheCalendarDecodeAsItsEnds) {
    struct Case {
        double t;
        const char* text;
    };
    // 2958466 is the day after 9999-12-31, the first one too late. NaN has no place in the order
    // and decodes as day 0.
    const Case cases[] = {
        {1e300, "9999-12-31 23:59:59"},
        {2958466.0, "9999-12-31 23:59:59"},
        {-1e300, "0001-01-01 00:00:00"},
        {-std::numeric_limits<double>::infinity(), "0001-01-01 00:00:00"},
        {std::numeric_limits<double>::quiet_NaN(), "1899-12-30 00:00:00"},
    };
    for (const Case& c : cases) {
        const auto p = decodeDateTime(c.t);
        EXPECT_EQ(
            fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", p.year, p.month, p.day, p.hour, p.minute, p.second),
            c.text)
            << c.t;
    }
    EXPECT_EQ(dateToText(1e30), "9999-12-31");
}

TEST(DateTime, TextParsing) {
    TDateTime t = 0;
    EXPECT_TRUE(tryTextToDateTime("2024-01-01 12:00:00", t));
    EXPECT_DOUBLE_EQ(t, 45292.5);
    EXPECT_TRUE(tryTextToDateTime("2024-01-01T06:00", t));
    EXPECT_DOUBLE_EQ(t, 45292.25);
    EXPECT_TRUE(tryTextToDateTime("2024-01-01", t));
    // The month, the hour and trailing text each make a whole text invalid.
    for (const char* bad : {"", "2024-13-01", "2024-01-01 25:00", "yesterday", "2024-01-01 12:00:00 x"})
        EXPECT_FALSE(tryTextToDateTime(bad, t)) << bad;
}

// The limits are years wide, so the machine's time zone does not matter.
TEST(DateTime, NowIsPlausible) {
    const TDateTime now = nowLocal();
    EXPECT_GT(now, encodeDate(2020, 1, 1));
    EXPECT_LT(now, encodeDate(2100, 1, 1));
}
