#pragma once
// SEG-2 seismic files, read for their descriptor blocks: the text strings of the file and of
// each trace, and each trace's samples when they are 32-bit floats. Nothing of a SEG-2 file goes
// into a project yet; the import dialog shows the strings.
//
// Layout (little-endian). File descriptor, 32 bytes: u16 size of the trace pointer sub-block at
// byte 4, u16 trace count N at byte 6. The sub-block follows, starting with N u32 offsets of the
// trace descriptors. The file's string block runs from the end of the sub-block to the first
// trace. Trace descriptor, 32 bytes at its offset: i16 block size (32 plus its string block) at
// byte 2, u32 data size at byte 4, u8 data format code at byte 12 (4: 32-bit floats); its string
// block follows the 32 bytes, its data block follows the string block.
//
// Every offset and size is checked against the file before anything is read: a file descriptor
// or pointer sub-block that does not fit refuses the file, and so do traces whose blocks do not
// fit, all of them named in one message. Traces whose blocks overlap (pointers to one trace)
// refuse the file as well, so that a read never holds more than the file's size.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/byte_stream.h"
#include "base/progress.h"
#include "base/string_list.h"

namespace velkor {

struct Seg2Trace {
    TStringList strings;
    std::uint8_t formatCode = 0;
    std::uint32_t dataSize = 0;
    std::vector<float> samples;  // dataSize / 4 values when formatCode is 4, else empty
};

struct Seg2File {
    TStringList fileStrings;  // empty for a file without traces (it has no string block)
    std::vector<Seg2Trace> traces;
};

constexpr std::uint8_t kSeg2FloatFormat = 4;

// The strings of a string block. Each entry starts with a u16 n, its length in bytes including
// those two; n = 0 ends the list. The text is the n - 3 bytes after the length (the entry's last
// byte is its terminator), up to a terminating zero within them, in Windows-1252; an entry
// shorter than 4 bytes is an empty string; an entry reaching past the block ends the list.
TStringList parseSeg2Strings(std::span<const std::uint8_t> block);

// The whole stream read as a SEG-2 file; fileName names it in the errors (velkor::Error).
Seg2File readSeg2(ByteReader& in, const std::string& fileName, ProgressSink& progress, const CancelToken& cancel);
// The file read read-only, a window at a time.
Seg2File readSeg2File(const std::string& path, ProgressSink& progress, const CancelToken& cancel);

// The strings of the file and of each trace as one text, a headed section for each.
std::string seg2DescriptorText(const Seg2File& file);

}  // namespace velkor
