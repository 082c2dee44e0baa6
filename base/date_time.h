#pragma once
// TDateTime: days since 1899-12-30 00:00 as a double, the fraction being the time of day.

#include <cstdint>
#include <string>

namespace velkor {

using TDateTime = double;

constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as TDateTime
constexpr double kMsPerDay = 86400000.0;
constexpr double kSecondsPerDay = 86400.0;

// kDAQ times: milliseconds since 1970-01-01, no time-zone conversion.
inline TDateTime unixMsToDateTime(double ms) { return ms / kMsPerDay + kUnixEpochDays; }
inline double dateTimeToUnixMs(TDateTime t) { return (t - kUnixEpochDays) * kMsPerDay; }

TDateTime encodeDate(int year, int month, int day);
TDateTime encodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms = 0);
struct DateTimeParts {
    int year, month, day, hour, minute, second, ms;
};
DateTimeParts decodeDateTime(TDateTime t);

// The current local time.
TDateTime nowLocal();

// "yyyy-mm-dd hh:nn:ss", the suite's date-time text.
std::string dateTimeToText(TDateTime t);
// "yyyy-mm-dd".
std::string dateToText(TDateTime t);
// Reads "yyyy-mm-dd", "yyyy-mm-dd hh:nn", "yyyy-mm-dd hh:nn:ss" (also with 'T' and fractions of a
// second); false for anything else.
bool tryTextToDateTime(const std::string& text, TDateTime& t);

}  // namespace velkor
