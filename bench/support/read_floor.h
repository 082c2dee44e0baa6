#pragma once
// The floor of an import: its files read once through the readers' own source, every word
// summed (what md5sum costs, less the hash), in MB of file a second.

#include <cstdint>
#include <cstring>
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

}  // namespace velkor::bench
