#pragma once
// Splits a kDAQ file into lines (CR LF, LF or CR) without copying them: each line is a view into
// a buffer that has simdjson's padding behind it, so that it parses in place. A byte-order mark
// selects UTF-8 or UTF-16; UTF-16 files (rare) are converted as a whole. The file is only read.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

class KdaqLineReader {
public:
    // Raises velkor::Error("read") when the file cannot be read.
    KdaqLineReader(std::FILE* file, std::uint64_t fileSize);

    // Total size the positions count against (the file's, or the converted text's).
    std::uint64_t size() const { return size_; }
    std::uint64_t position() const { return consumed_; }

    // The next line without its line end; false after the last one. The view, and the padding
    // behind it, stay valid until the next call.
    bool next(std::string_view& line);

private:
    static constexpr std::size_t kChunk = 4u << 20;
    static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

    const char* nextLineFeed();
    bool take(std::string_view& line, std::size_t length, std::size_t skip);
    void fill();
    void refill();
    void convertUtf16(bool bigEndian);

    std::FILE* file_;
    std::vector<char> buffer_;
    std::size_t start_ = 0, filled_ = 0;
    std::size_t lineFeedAt_ = kUnknown;  // buffer position of the next line feed; filled_: none
    bool eof_ = false;
    std::uint64_t consumed_ = 0;
    std::unique_ptr<std::string> memory_;  // the converted text of a UTF-16 file
    std::size_t memoryAt_ = 0;
    std::uint64_t size_;
};

}  // namespace velkor
