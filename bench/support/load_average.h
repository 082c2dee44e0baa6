#pragma once
// The machine's load, reported beside the figures of a benchmark run on a machine shared with
// other work.

#include <fstream>

namespace velkor::bench {

// The load average over the last minute (0 where the system does not tell it).
inline double loadAverage() {
    double one = 0;
    std::ifstream("/proc/loadavg") >> one;
    return one;
}

}  // namespace velkor::bench
