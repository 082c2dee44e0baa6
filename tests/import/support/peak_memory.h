#pragma once
// The peak resident memory of the test process, for tests that prove that a read holds little:
// the peak is set back to what is resident now, the read runs, and the growth of the peak is
// what the read held at most (Linux's VmHWM, reset through /proc/self/clear_refs).

#include <cstddef>
#include <fstream>
#include <string>

namespace velkor::test {

// A figure of /proc/self/status in bytes ("VmHWM", "VmRSS"); 0 when it is missing.
inline std::size_t processMemory(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
    return 0;
}

class PeakMemory {
public:
    PeakMemory() {
        std::ofstream("/proc/self/clear_refs") << "5";
        start_ = processMemory("VmHWM");
    }
    // How far the peak rose since the object was made.
    std::size_t growth() const {
        const std::size_t peak = processMemory("VmHWM");
        return peak > start_ ? peak - start_ : 0;
    }

private:
    std::size_t start_ = 0;
};

}  // namespace velkor::test
