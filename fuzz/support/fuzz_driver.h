#pragma once
// The shared part of every fuzz program. A program is one file that defines the two functions
// below; the driver hands each input to fuzzOne, accepts a velkor::Error as the reader's clear
// refusal and treats everything else as a finding: an uncaught exception of another type, a
// sanitizer report, a timeout, a leak, a failed check, or a load whose memory peak is far beyond
// what the input's size can justify.
//
// With VELKOR_FUZZ_WRITE_SEEDS=<folder> in the environment a program writes its seeds, made by
// the project's own writers, into the folder and exits.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_stream.h"

namespace velkor::fuzz {

struct Seed {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// ---- defined by each program ----
std::vector<Seed> seeds();
void fuzzOne(std::span<const std::uint8_t> data);

// Memory a load may take per input byte on top of a fixed allowance; a program whose format
// legitimately expands (compressed streams) defines its own.
std::int64_t bytesPerInputByte();

// ---- helpers ----
// Reports the problem as a finding: prints it and aborts, so that libFuzzer keeps the input.
[[noreturn]] void finding(std::string_view what);
inline void check(bool ok, std::string_view what) {
    if (!ok) finding(what);
}

// A path inside this process's own scratch folder (memory-backed where the system has one).
std::string scratchPath(std::string_view name);
// Replaces the file with the bytes, plainly (no flush to disk: the folder is scratch space).
void writeScratchFile(const std::string& path, std::span<const std::uint8_t> bytes);
// The bytes of a file, for seeds made by writers that only write files.
std::vector<std::uint8_t> fileBytes(const std::string& path);

inline std::string_view asText(std::span<const std::uint8_t> data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}
inline std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }
inline Seed seedOf(std::string name, ByteWriter& w) { return {std::move(name), w.take()}; }

}  // namespace velkor::fuzz
