// A standard-spectra database file (zlib stream) as it lies on disk. A refused file leaves the
// database as it was; a database read is asked for spectra and written and read again to the
// same stream.

#include "base/error.h"
#include "fuzz/support/nss_fuzz_common.h"

namespace velkor::fuzz {

std::int64_t bytesPerInputByte() { return nssBytesPerInputByte; }

void fuzzOne(std::span<const std::uint8_t> data) { fuzzNssFile(data); }

std::vector<Seed> seeds() { return {{"database", nssSeedFile()}, {"empty", nssEmptyFile()}}; }

}  // namespace velkor::fuzz
