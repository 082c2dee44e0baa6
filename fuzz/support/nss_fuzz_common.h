#pragma once
// What the two fuzz programs of the standard-spectra database share.

#include "fuzz/support/fuzz_driver.h"

namespace velkor::fuzz {

// A zlib stream may inflate a thousandfold.
constexpr std::int64_t nssBytesPerInputByte = 4096;

// Loads the bytes as an NSS file and checks what a loaded database must do.
void fuzzNssFile(std::span<const std::uint8_t> file);
// Files written by the database's writer.
std::vector<std::uint8_t> nssSeedFile();
std::vector<std::uint8_t> nssEmptyFile();
std::vector<std::uint8_t> inflate(const std::vector<std::uint8_t>& zlibStream);

}  // namespace velkor::fuzz
