#pragma once
// The benchmark process's own memory, for the memory figures the benchmarks report.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace velkor::bench {

// Resident set now.
inline double residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// Highest resident set of the process's lifetime.
inline double peakResidentBytes() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) * 1024.0;
}

}  // namespace velkor::bench
