/*
 * Takes a file's modification time from stat, which follows symbolic links, and rebuilds it as a
 * TDateTime from local calendar fields.
 */
#include "base/file_date.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/error.h"

namespace velkor {

TDateTime fileModifiedLocal(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw Error(fmt::format("Cannot read the date of {}: {}", path, std::strerror(errno)));
    std::tm local{};
    localtime_r(&st.st_mtim.tv_sec, &local);
    // tm counts years from 1900 and months from 0; the division truncates, so 999,999,999 ns gives
    // 999 ms, never 1000.
    return encodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec, static_cast<int>(st.st_mtim.tv_nsec / 1000000));
}

}  // namespace velkor
