#pragma once
// The floor of an import: its files read once through the readers' own source, every word
// summed (what md5sum costs, less the hash), in MB of file a second.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/file_io.h"

namespace velkor::bench {

// A sum of every 8-byte word of the files, read in 4 MB blocks; answers the bytes read.
inline double readFilesOnce(const std::vector<std::string>& files, std::uint64_t& sum) {
    constexpr std::size_t kBlock = 4u << 20;
    double bytes = 0;
    for (const std::string& path : files) {
        FileByteSource source(path);
        for (std::size_t pos = 0; pos < source.size(); pos += kBlock) {
            const std::size_t n = std::min(kBlock, source.size() - pos);
            const std::uint8_t* p = source.view(pos, n);
            std::size_t k = 0;
            for (std::uint64_t word = 0; k + 8 <= n; k += 8) {
                std::memcpy(&word, p + k, 8);
                sum += word;
            }
            for (; k < n; ++k) sum += p[k];
        }
        bytes += static_cast<double>(source.size());
    }
    return bytes;
}

// The whole file read with read() into memory allocated for it (never touched before): the floor
// of a load. True when all `size` bytes were read.
inline bool readIntoFreshMemory(const std::string& path, std::size_t size) {
    const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size]);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t got = 0;
    while (fd >= 0 && got < size) {
        const ssize_t n = ::read(fd, copy.get() + got, size - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (fd >= 0) ::close(fd);
    benchmark::DoNotOptimize(copy.get()[size / 2]);
    return got == size;
}

}  // namespace velkor::bench
