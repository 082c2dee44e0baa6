#pragma once
// Whole-file reads and atomic writes. A save goes to a temporary file beside the target and is
// renamed into place, so a failed write never destroys the previous file.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// Raises velkor::Error naming the file when it cannot be opened or read. Never writes.
std::vector<std::uint8_t> readWholeFile(const std::string& path);
// A text file decoded to UTF-8 (BOM stripped, Windows-1252 when not valid UTF-8).
std::string readTextFile(const std::string& path);

// Writes the bytes to "<path>.tmp<random>" beside the target, flushes it to disk and renames it
// over the target. Raises velkor::Error naming the file on failure; the target is then unchanged.
void writeFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes);
void writeFileAtomic(const std::string& path, std::string_view bytes);

// The same in pieces, for files too large to build in memory first: write() appends to the
// temporary file, commit() flushes it to disk and renames it over the target. Without commit()
// the temporary file is removed and the target stays as it was.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const std::string& path);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void write(std::span<const std::uint8_t> bytes);
    // Appends the pieces in order with as few system calls as they allow, without copying them
    // together first.
    void write(std::span<const std::span<const std::uint8_t>> pieces);
    void commit();

private:
    [[noreturn]] void fail(const char* what);
    // Starts the disk writes of what was appended so far, so that commit() waits for less.
    void startWriteback();

    std::string path_, tmp_;
    int fd_ = -1;
    bool done_ = false;
    std::uint64_t written_ = 0, writebackStarted_ = 0;
};

bool fileExists(const std::string& path);
bool directoryExists(const std::string& path);

// Path helpers in the original's terms.
std::string extractFileName(const std::string& path);   // after the last '/'
std::string extractFilePath(const std::string& path);   // up to and including the last '/'
std::string extractFileExt(const std::string& path);    // from the last '.' of the name, with the dot
std::string changeFileExt(const std::string& path, const std::string& ext);
std::string includeTrailingPathDelimiter(const std::string& path);

// A name from data made safe as one file name: path separators, control characters and the
// characters no file system accepts become '_'; "." and ".." and empty names become "_".
std::string safeFileName(std::string_view name);

}  // namespace velkor
