/*
 * Converts between calendar fields, the day-count double and text. Encoding and decoding both go
 * through a count of days from 1970-01-01, shifted by kUnixEpochDays, and the two civil-date
 * helpers undo each other. The text functions build on these: printing decodes first, and parsing
 * checks its fields before it encodes them.
 */
#include "base/date_time.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include <fmt/format.h>

namespace velkor {
namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as the last months of the year before, which puts the leap day at
    // the end of the counted year.
    y -= m <= 2;
    // Rounds down for negative years too, so that yoe stays within 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and
    // doe 135080; 4 * 146097 + 135080 is 719468, so the result is 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365, so that the last day of a leap year does not
    // run into the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

}  // namespace

TDateTime encodeDate(int year, int month, int day) {
    return static_cast<double>(daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day))) +
           kUnixEpochDays;
}

TDateTime encodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms) {
    return encodeDate(year, month, day) + (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + ms) / kMsPerDay;
}

DateTimeParts decodeDateTime(TDateTime t) {
    // Times outside the years 1 to 9999 (corrupt stamps of a file) decode as the nearest end of
    // that range: their day count does not fit an integer.
    constexpr double kFirstDay = -693593.0, kAfterLastDay = 2958466.0;  // 0001-01-01, 10000-01-01
    // NaN decodes as day 0, 1899-12-30. The upper bound is the last double below the year 10000.
    t = std::isnan(t) ? 0.0 : std::clamp(t, kFirstDay, std::nextafter(kAfterLastDay, 0.0));
    // Round to whole milliseconds first so that 23:59:59.9995 does not print as 24:00:00.
    const double totalMs = std::min(std::nearbyint(t * kMsPerDay), kAfterLastDay * kMsPerDay - 1.0);
    // Rounds down, so that the time of day counts forward before day 0 as well: -0.25 is day -1 at
    // 18:00.
    auto days = static_cast<std::int64_t>(std::floor(totalMs / kMsPerDay));
    auto msOfDay = static_cast<std::int64_t>(totalMs - static_cast<double>(days) * kMsPerDay);
    if (msOfDay < 0) {
        msOfDay += 86400000;
        --days;
    }
    DateTimeParts p{};
    civilFromDays(days - static_cast<std::int64_t>(kUnixEpochDays), p.year, p.month, p.day);
    p.hour = static_cast<int>(msOfDay / 3600000);
    p.minute = static_cast<int>(msOfDay / 60000 % 60);
    p.second = static_cast<int>(msOfDay / 1000 % 60);
    p.ms = static_cast<int>(msOfDay % 1000);
    return p;
}

TDateTime nowLocal() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&secs, &local);
    // Taken from the same reading of the clock as the seconds, so the two cannot belong to
    // different seconds.
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return encodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec, static_cast<int>(ms));
}

std::string dateTimeToText(TDateTime t) {
    // Tested before decoding, which would turn these values into a real date.
    if (!std::isfinite(t)) return "";
    const DateTimeParts p = decodeDateTime(t);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", p.year, p.month, p.day, p.hour, p.minute, p.second);
}

std::string dateToText(TDateTime t) {
    if (!std::isfinite(t)) return "";
    const DateTimeParts p = decodeDateTime(t);
    return fmt::format("{:04}-{:02}-{:02}", p.year, p.month, p.day);
}

bool tryTextToDateTime(const std::string& text, TDateTime& t) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, consumed = 0;
    double s = 0;
    const char* c = text.c_str();
    // %n stores how many characters were read and does not add to the result, so 3 means all three
    // fields were found.
    if (std::sscanf(c, "%4d-%2d-%2d%n", &y, &mo, &d, &consumed) != 3) return false;
    const char* rest = c + consumed;
    if (*rest == ' ' || *rest == 'T') {
        int n2 = 0;
        if (std::sscanf(rest + 1, "%2d:%2d%n", &h, &mi, &n2) != 2) return false;
        rest += 1 + n2;
        if (*rest == ':') {
            int n3 = 0;
            if (std::sscanf(rest + 1, "%lf%n", &s, &n3) != 1) return false;
            rest += 1 + n3;
        }
    }
    // Text left over after the last field refuses the whole; t is written only on success.
    if (*rest != '\0') return false;
    // Seconds may reach 60, as in a leap second: 23:59:60 becomes midnight of the next day.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s < 0 || s >= 61) return false;
    t = encodeDate(y, mo, d) + (h * 3600.0 + mi * 60.0 + s) / kSecondsPerDay;
    return true;
}

}  // namespace velkor
