#pragma once
// The search for line ends in large texts.

#include <cstdint>
#include <cstring>

namespace velkor {

// True when one of the eight bytes at p is a CR or an LF: the line scans skip eight bytes at a
// time while it is false.
inline bool holdsLineBreak(const char* p) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    const auto zeroByte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    return (zeroByte(w ^ (kOnes * '\n')) | zeroByte(w ^ (kOnes * '\r'))) != 0;
}

}  // namespace velkor
