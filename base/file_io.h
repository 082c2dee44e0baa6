#pragma once
// Whole-file reads and atomic writes. A save goes to a temporary file beside the target and is
// renamed into place, so a failed write never destroys the previous file.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_stream.h"
#include "base/error.h"

namespace velkor {

// A file that cannot be opened, read or written; the text names the file and the reason.
class FileError : public Error {
public:
    explicit FileError(const std::string& text) : Error(text) {}
};

// Loads read regular files only: a folder, FIFO or device is refused without waiting on it. A
// file that ends before the size it had when opened is an error, as is a failed read or a
// failed allocation; each raises velkor::Error naming the file. Loads never write.
std::vector<std::uint8_t> readWholeFile(const std::string& path);
// The read-only descriptor of a regular file, refused by those rules; size is its size when
// opened. The caller closes it.
int openRegularFile(const std::string& path, std::size_t& size);
// A text file decoded to UTF-8 (BOM stripped, Windows-1252 when not valid UTF-8).
std::string readTextFile(const std::string& path);

// A regular file read through a window of a megabyte or so: a load over it holds little more
// than what it builds. Large copies go from the file to their destination directly.
class FileByteSource final : public ByteSource {
public:
    explicit FileByteSource(const std::string& path);
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    const std::string& path() const { return path_; }
    std::size_t size() const override { return size_; }
    const std::uint8_t* view(std::size_t pos, std::size_t n) override;
    void copy(std::size_t pos, void* dest, std::size_t n) override;
    // Straight from the file (the window is left alone), so threads may read beside each other.
    bool copiesConcurrently() const override { return true; }
    void copyPieces(std::size_t pos, std::span<const std::span<std::uint8_t>> pieces) override;

private:
    void readAt(std::size_t pos, std::uint8_t* dest, std::size_t n);

    std::string path_;
    int fd_ = -1;
    std::size_t size_ = 0;
    std::unique_ptr<std::uint8_t[]> window_;
    std::size_t capacity_ = 0, windowStart_ = 0, windowEnd_ = 0;
};

// Saves replace the file a symbolic link points to (the link stays) and keep the replaced
// file's permission bits. The temporary file is hidden beside the target and named after it
// and the writing process (".<name>.<pid>-<n>.tmp", the name shortened to keep within the
// file system's name limit); a save removes the temporaries of its target that earlier,
// ended processes left behind. A hard link to the target keeps the old content: the new file
// is a new inode.
//
// Writes the bytes to a temporary file beside the target, flushes it to disk and renames it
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

    std::string path_, target_, tmp_;
    int fd_ = -1;
    bool done_ = false;
    std::uint64_t written_ = 0, writebackStarted_ = 0;
};

// While the object lives, a save on this thread that is about to replace path (a symbolic link
// followed) runs action first, once the new content is complete on disk and just before the
// rename that puts it in place. An exception from action fails the save and leaves the file as it
// was. For saves that must move another file into place before the new one (a project's backup).
class BeforeReplacing {
public:
    BeforeReplacing(const std::string& path, std::function<void()> action);
    ~BeforeReplacing();
    BeforeReplacing(const BeforeReplacing&) = delete;
    BeforeReplacing& operator=(const BeforeReplacing&) = delete;

    // Runs the actions registered on this thread for target (a path with its links followed), in
    // the order they were registered.
    static void runFor(const std::string& target);

private:
    std::string target_;
    std::function<void()> action_;
    BeforeReplacing* outer_;
};

bool fileExists(const std::string& path);
bool directoryExists(const std::string& path);

// Path helpers in the original's terms.
std::string extractFileName(const std::string& path);  // after the last '/'
std::string extractFilePath(const std::string& path);  // up to and including the last '/'
std::string extractFileExt(const std::string& path);   // from the last '.' of the name, with the dot
std::string changeFileExt(const std::string& path, const std::string& ext);
std::string includeTrailingPathDelimiter(const std::string& path);

// A name from data made safe as one file name: path separators, control characters and the
// characters no file system accepts become '_'; "." and ".." and empty names become "_".
std::string safeFileName(std::string_view name);

}  // namespace velkor
