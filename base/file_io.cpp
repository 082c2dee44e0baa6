#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/error.h"
#include "base/text_codec.h"

namespace velkor {
namespace {

std::string errnoText() { return std::strerror(errno); }

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// A replaced file of this size or more is let go on a thread of its own.
constexpr off_t kLargePreviousFile = 16 << 20;

// The file the rename is about to replace, held open when it is large: the rename then only
// unlinks it, and the freeing of its blocks, which can take longer than writing the new file,
// waits for the last close. -1 when there is no such file.
int holdLargePreviousFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kLargePreviousFile) return fd;
    ::close(fd);
    return -1;
}

// The last close of a replaced file, off the caller's path; inline when no thread can be started.
void releaseInBackground(int fd) {
    if (fd < 0) return;
    try {
        std::thread([fd] { ::close(fd); }).detach();
    } catch (const std::system_error&) {
        ::close(fd);
    }
}

}  // namespace

std::vector<std::uint8_t> readWholeFile(const std::string& path) {
    Fd f;
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (f.fd < 0) throw Error(fmt::format("Cannot open file \"{}\": {}", path, errnoText()));
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) throw Error(fmt::format("Cannot read file \"{}\": {}", path, errnoText()));
    if (S_ISDIR(st.st_mode)) throw Error(fmt::format("Cannot open file \"{}\": it is a folder", path));
    std::vector<std::uint8_t> out;
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (true) {
        if (got == out.size()) out.resize(out.size() + 65536 + out.size() / 2);
        const ssize_t n = ::read(f.fd, out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error(fmt::format("Cannot read file \"{}\": {}", path, errnoText()));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

std::string readTextFile(const std::string& path) {
    const auto bytes = readWholeFile(path);
    return decodeTextFileBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

AtomicFileWriter::AtomicFileWriter(const std::string& path) : path_(path) {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    tmp_ = fmt::format("{}.tmp{:08x}", path, static_cast<std::uint32_t>(rng()));
    fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) throw Error(fmt::format("Cannot create file \"{}\": {}", path_, errnoText()));
}

AtomicFileWriter::~AtomicFileWriter() {
    if (fd_ >= 0) ::close(fd_);
    if (!done_) ::unlink(tmp_.c_str());
}

void AtomicFileWriter::fail(const char* what) {
    const std::string why = errnoText();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ::unlink(tmp_.c_str());
    done_ = true;
    throw Error(fmt::format("Cannot {} file \"{}\": {}", what, path_, why));
}

void AtomicFileWriter::write(std::span<const std::uint8_t> bytes) {
    const std::span<const std::uint8_t> one[] = {bytes};
    write(one);
}

void AtomicFileWriter::write(std::span<const std::span<const std::uint8_t>> pieces) {
    if (fd_ < 0) throw Error(fmt::format("Cannot write file \"{}\": already closed", path_));
    iovec batch[IOV_MAX];
    std::size_t next = 0;      // first piece not yet in a batch
    std::size_t skipped = 0;   // bytes of pieces[next] written by a short write
    while (next < pieces.size()) {
        int count = 0;
        for (std::size_t i = next; i < pieces.size() && count < IOV_MAX; ++i) {
            const std::size_t from = i == next ? skipped : 0;
            if (pieces[i].size() == from) continue;
            batch[count++] = {const_cast<std::uint8_t*>(pieces[i].data()) + from, pieces[i].size() - from};
        }
        if (count == 0) break;
        const ssize_t n = ::writev(fd_, batch, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write");
        }
        written_ += static_cast<std::uint64_t>(n);
        // Step over the pieces the call took, keeping the offset into a piece it took in part.
        auto left = static_cast<std::size_t>(n);
        while (next < pieces.size() && left >= pieces[next].size() - skipped) {
            left -= pieces[next].size() - skipped;
            skipped = 0;
            ++next;
        }
        skipped += left;
    }
    startWriteback();
}

void AtomicFileWriter::startWriteback() {
#ifdef __linux__
    // In steps of a few megabytes: the disk then works while the caller builds the next part.
    constexpr std::uint64_t kStep = 8u << 20;
    if (written_ - writebackStarted_ < kStep) return;
    // Only a hint: a failure here leaves the whole flush to commit(), which reports errors.
    ::sync_file_range(fd_, static_cast<off_t>(writebackStarted_), static_cast<off_t>(written_ - writebackStarted_),
                      SYNC_FILE_RANGE_WRITE);
    writebackStarted_ = written_;
#endif
}

void AtomicFileWriter::commit() {
    if (fd_ < 0) throw Error(fmt::format("Cannot write file \"{}\": already closed", path_));
    if (::fsync(fd_) != 0) fail("write");
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail("write");
    const int previous = holdLargePreviousFile(path_);
    if (::rename(tmp_.c_str(), path_.c_str()) != 0) {
        if (previous >= 0) ::close(previous);
        fail("write");
    }
    done_ = true;
    releaseInBackground(previous);
}

void writeFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes) {
    AtomicFileWriter out(path);
    out.write(bytes);
    out.commit();
}

void writeFileAtomic(const std::string& path, std::string_view bytes) {
    writeFileAtomic(path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                        bytes.size()));
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool directoryExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string extractFileName(const std::string& path) {
    const auto p = path.find_last_of('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}

std::string extractFilePath(const std::string& path) {
    const auto p = path.find_last_of('/');
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

std::string extractFileExt(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot);
}

std::string changeFileExt(const std::string& path, const std::string& ext) {
    const std::string old = extractFileExt(path);
    return path.substr(0, path.size() - old.size()) + ext;
}

std::string includeTrailingPathDelimiter(const std::string& path) {
    if (!path.empty() && path.back() == '/') return path;
    return path + "/";
}

std::string safeFileName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
            c == '>' || c == '|' || b == 0x7F)
            out.push_back('_');
        else
            out.push_back(c);
    }
    if (out.empty() || out == "." || out == "..") return "_";
    return out;
}

}  // namespace velkor
