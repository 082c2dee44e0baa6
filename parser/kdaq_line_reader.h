#pragma once
// Splits a kDAQ file into lines (CR LF, LF or CR) without copying them: each line is a view into
// a buffer that has simdjson's padding behind it, so that it parses in place. A byte-order mark
// selects UTF-8 or UTF-16; UTF-16 files (rare) are converted as a whole. The file is only read.
// A line longer than the reader's bound is never held: it is read past and refused.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velkor {

// Raised by KdaqLineReader::next for a line longer than the bound; the reader stands at the start
// of the next line, so that reading goes on there.
class KdaqLineTooLong : public Error {
public:
    explicit KdaqLineTooLong(std::size_t bound) : Error("line too long"), bound(bound) {}
    std::size_t bound;
};

class KdaqLineReader {
public:
    // Raises velkor::Error("read") when the file cannot be read. maxLineLength: the longest line
    // taken (without its line end); the buffer never grows far beyond it.
    KdaqLineReader(std::FILE* file, std::uint64_t fileSize, std::size_t maxLineLength);

    // Total size the positions count against (the file's, or the converted text's).
    std::uint64_t size() const { return size_; }
    std::uint64_t position() const { return consumed_; }

    // The next line without its line end; false after the last one. The view, and the padding
    // behind it, stay valid until the next call. KdaqLineTooLong for a line beyond the bound.
    bool next(std::string_view& line);

private:
    // The piece read at a time; a line longer than half of it grows the buffer.
    static constexpr std::size_t kChunk = 1u << 20;
    static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

    const char* nextLineFeed();
    bool take(std::string_view& line, std::size_t length, std::size_t skip);
    void fill();
    void refill();
    void convertUtf16(bool bigEndian);
    void skipLine();

    std::FILE* file_;
    std::vector<char> buffer_;
    std::size_t start_ = 0, filled_ = 0;
    std::size_t lineFeedAt_ = kUnknown;  // buffer position of the next line feed; filled_: none
    bool eof_ = false;
    std::uint64_t consumed_ = 0;
    std::unique_ptr<std::string> memory_;  // the converted text of a UTF-16 file
    std::size_t memoryAt_ = 0;
    std::uint64_t size_;
    std::size_t maxLineLength_;
};

}  // namespace velkor
