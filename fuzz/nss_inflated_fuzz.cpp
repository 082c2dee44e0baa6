// A standard-spectra database whose inflated contents are the input: the program compresses
// them as the writer does, so every input is a sound zlib stream and the fuzzing reaches the
// layout inside it.

#include <zlib.h>

#include "base/error.h"
#include "fuzz/support/nss_fuzz_common.h"

namespace velkor::fuzz {

std::int64_t bytesPerInputByte() { return nssBytesPerInputByte; }

void fuzzOne(std::span<const std::uint8_t> data) {
    uLongf packedSize = compressBound(data.size());
    std::vector<std::uint8_t> packed(packedSize);
    check(compress2(packed.data(), &packedSize, data.data(), data.size(), Z_DEFAULT_COMPRESSION) == Z_OK,
          "zlib refused to compress");
    packed.resize(packedSize);
    fuzzNssFile(packed);
}

std::vector<Seed> seeds() { return {{"database", inflate(nssSeedFile())}, {"empty", inflate(nssEmptyFile())}}; }

}  // namespace velkor::fuzz
