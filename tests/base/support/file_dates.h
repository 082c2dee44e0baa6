#pragma once
// Sets a file's last-modification time to a local wall-clock time, so that tests of imports that
// read file dates give the same results in every time zone.

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <stdexcept>
#include <string>

namespace velkor::test {

inline void setFileModifiedLocal(const std::string& path, int year, int month, int day, int hour, int minute,
                                 int second = 0) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    const timespec when{std::mktime(&local), 0};
    const timespec times[2] = {when, when};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("cannot date " + path);
}

}  // namespace velkor::test
