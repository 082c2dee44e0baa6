#include "base/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "base/error.h"
#include "base/text_codec.h"
#include "base/thread_pool.h"

// Files above 2 GiB, and file systems with inode numbers above 32 bits, need 64-bit file offsets
// on 32-bit hosts too (-D_FILE_OFFSET_BITS=64); without them stat and readdir fail.
static_assert(sizeof(off_t) == 8, "build with 64-bit file offsets");

namespace velkor {
namespace {

// The largest file loaded whole: on a 32-bit host a copy above 2 GiB cannot be held beside the
// program in its 4 GiB address space.
constexpr std::uint64_t kLargestWholeLoad =
    sizeof(void*) < 8 ? std::uint64_t{1} << 31 : std::numeric_limits<std::uint64_t>::max();

std::string errnoText() { return std::strerror(errno); }

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

[[noreturn]] void endedEarly(const std::string& path, std::size_t pos, std::size_t fileSize) {
    throw FileError(
        fmt::format("Cannot read file \"{}\": it ends at byte {} of the {} it had when opened; it "
                    "was changed or went away while it was read",
                    path, pos, fileSize));
}

// Reads exactly n bytes from offset pos; a file that ends first was changed while it was read.
void readExactly(int fd, const std::string& path, std::size_t pos, std::uint8_t* dest, std::size_t n,
                 std::size_t fileSize) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, dest + got, n - got, static_cast<off_t>(pos + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) throw FileError(fmt::format("Cannot read file \"{}\": {}", path, errnoText()));
        if (r == 0) endedEarly(path, pos + got, fileSize);
        got += static_cast<std::size_t>(r);
    }
}

// Hands the pieces, in order and at most IOV_MAX at a time, to transfer(batch, count), which
// returns how many of their bytes it took (0 to be called again with the same ones), until all
// are taken.
template <class Byte, class Transfer>
void transferPieces(std::span<const std::span<Byte>> pieces, Transfer&& transfer) {
    iovec batch[IOV_MAX];
    std::size_t next = 0;     // first piece not yet taken in full
    std::size_t skipped = 0;  // bytes of pieces[next] already taken
    while (next < pieces.size()) {
        int count = 0;
        for (std::size_t i = next; i < pieces.size() && count < IOV_MAX; ++i) {
            const std::size_t from = i == next ? skipped : 0;
            if (pieces[i].size() == from) continue;
            batch[count++] = {const_cast<std::uint8_t*>(pieces[i].data()) + from, pieces[i].size() - from};
        }
        if (count == 0) break;
        // Step over the pieces the call took, keeping the offset into a piece it took in part.
        std::size_t left = transfer(batch, count);
        while (next < pieces.size() && left >= pieces[next].size() - skipped) {
            left -= pieces[next].size() - skipped;
            skipped = 0;
            ++next;
        }
        skipped += left;
    }
}

[[noreturn]] void outOfMemory(const std::string& path, std::size_t bytes) {
    throw FileError(fmt::format("Not enough memory to read file \"{}\" ({} bytes)", path, bytes));
}

// A replaced file of this size or more is let go on a pool thread.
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

// The last close of a replaced file, off the caller's path; inline when the task cannot be queued.
void releaseInBackground(int fd) {
    if (fd < 0) return;
    try {
        ThreadPool::shared().post([fd] { ::close(fd); });
    } catch (const std::exception&) {
        ::close(fd);
    }
}

// The file a save replaces: the end of a chain of symbolic links, or the path itself.
std::string followLinks(const std::string& path) {
    std::string p = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::vector<char> target(static_cast<std::size_t>(std::max<off_t>(st.st_size, PATH_MAX)) + 1);
        const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
        if (n < 0) throw FileError(fmt::format("Cannot create file \"{}\": {}", path, errnoText()));
        const std::string next(target.data(), static_cast<std::size_t>(n));
        p = next.starts_with('/') ? next : extractFilePath(p) + next;
    }
    throw FileError(fmt::format("Cannot create file \"{}\": too many levels of symbolic links", path));
}

constexpr std::size_t kNameMax = NAME_MAX;

// ".<name>.<pid>-<n>.tmp", the name cut at a character boundary when the whole would be too long.
std::string temporaryName(const std::string& name, long pid, unsigned n) {
    const std::string suffix = fmt::format(".{}-{}.tmp", pid, n);
    std::size_t keep = std::min(name.size(), kNameMax - 1 - suffix.size());
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return "." + name.substr(0, keep) + suffix;
}

// The writer's process id when entry is a temporary file of a save of name, else -1.
long temporaryWriter(std::string_view entry, const std::string& name) {
    if (!entry.starts_with('.') || !entry.ends_with(".tmp")) return -1;
    const std::string_view body = entry.substr(1, entry.size() - 5);
    const auto dot = body.rfind('.');
    if (dot == std::string_view::npos) return -1;
    const std::string_view tag = body.substr(dot + 1), namePart = body.substr(0, dot);
    const auto dash = tag.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == tag.size()) return -1;
    const auto digits = [](std::string_view t) {
        return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(tag.substr(0, dash)) || !digits(tag.substr(dash + 1)) || dash > 9) return -1;
    const bool whole = namePart == name;
    const bool shortened = namePart.size() < name.size() && std::string_view(name).starts_with(namePart) &&
                           1 + name.size() + (entry.size() - 1 - namePart.size()) > kNameMax;
    if (!whole && !shortened) return -1;
    return std::stol(std::string(tag.substr(0, dash)));
}

// Removes the temporary files of earlier saves of the target whose writing process has ended.
void removeStaleTemporaries(const std::string& target) {
    const std::string folder = extractFilePath(target), name = extractFileName(target);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    const long self = static_cast<long>(::getpid());
    while (const dirent* e = ::readdir(dir)) {
        const long pid = temporaryWriter(e->d_name, name);
        if (pid <= 0 || pid == self) continue;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) ::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
}

}  // namespace

// Opened without blocking, so that a FIFO is refused instead of waiting for a writer, and
// checked before anything is read from it.
int openRegularFile(const std::string& path, std::size_t& size) {
    Fd f;
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (f.fd < 0) throw FileError(fmt::format("Cannot open file \"{}\": {}", path, errnoText()));
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) throw FileError(fmt::format("Cannot read file \"{}\": {}", path, errnoText()));
    if (S_ISDIR(st.st_mode)) throw FileError(fmt::format("Cannot open file \"{}\": it is a folder", path));
    if (!S_ISREG(st.st_mode)) throw FileError(fmt::format("Cannot open file \"{}\": it is not a regular file", path));
    if (static_cast<std::uint64_t>(st.st_size) > std::numeric_limits<std::size_t>::max())
        throw FileError(fmt::format("Cannot open file \"{}\": its {} bytes are more than a 32-bit program can address",
                                    path, st.st_size));
    const int flags = ::fcntl(f.fd, F_GETFL);
    if (flags >= 0) ::fcntl(f.fd, F_SETFL, flags & ~O_NONBLOCK);
    size = static_cast<std::size_t>(st.st_size);
    return std::exchange(f.fd, -1);
}

std::vector<std::uint8_t> readWholeFile(const std::string& path) {
    Fd f;
    std::size_t size = 0;
    f.fd = openRegularFile(path, size);
    if (size > kLargestWholeLoad)
        throw FileError(
            fmt::format("Cannot read file \"{}\": its {} bytes are more than a 32-bit program can load "
                        "(at most {})",
                        path, size, kLargestWholeLoad));
    std::vector<std::uint8_t> out;
    try {
        out.resize(size);
    } catch (const std::bad_alloc&) {
        outOfMemory(path, size);
    }
    readExactly(f.fd, path, 0, out.data(), size, size);
    return out;
}

std::string readTextFile(const std::string& path) {
    const auto bytes = readWholeFile(path);
    return decodeTextFileBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// ---------------------------------------------------------------- buffered file source

namespace {
constexpr std::size_t kWindowBytes = 1 << 20;
// The first window: a reader that takes a header through views and its records straight from
// the file keeps no more. Each later refill doubles the window up to kWindowBytes.
constexpr std::size_t kFirstWindowBytes = 64 << 10;
}  // namespace

FileByteSource::FileByteSource(const std::string& path) : path_(path) {
    fd_ = openRegularFile(path, size_);
    // Loads read front to back: a wider read-ahead keeps the disk ahead of them. Only a hint.
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

FileByteSource::~FileByteSource() { ::close(fd_); }

void FileByteSource::readAt(std::size_t pos, std::uint8_t* dest, std::size_t n) {
    readExactly(fd_, path_, pos, dest, n, size_);
}

const std::uint8_t* FileByteSource::view(std::size_t pos, std::size_t n) {
    if (pos >= windowStart_ && pos + n <= windowEnd_) return window_.get() + (pos - windowStart_);
    if (pos > size_ || n > size_ - pos) throw StreamError(fmt::format("Read beyond the end of file \"{}\"", path_));
    const std::size_t wide = capacity_ == 0 ? kFirstWindowBytes : std::min(2 * capacity_, kWindowBytes);
    const std::size_t want = std::max(n, std::min(wide, size_ - pos));
    if (want > capacity_) {
        window_.reset();
        capacity_ = windowStart_ = windowEnd_ = 0;
        try {
            window_.reset(new std::uint8_t[want]);
        } catch (const std::bad_alloc&) {
            outOfMemory(path_, want);
        }
        capacity_ = want;
    }
    windowStart_ = windowEnd_ = 0;
    readAt(pos, window_.get(), want);
    windowStart_ = pos;
    windowEnd_ = pos + want;
    return window_.get();
}

void FileByteSource::copy(std::size_t pos, void* dest, std::size_t n) {
    auto* out = static_cast<std::uint8_t*>(dest);
    // What the window already holds, then the rest straight from the file when it is large.
    if (pos >= windowStart_ && pos < windowEnd_) {
        const std::size_t held = std::min(n, windowEnd_ - pos);
        std::memcpy(out, window_.get() + (pos - windowStart_), held);
        pos += held;
        out += held;
        n -= held;
    }
    if (n == 0) return;
    if (n >= kWindowBytes / 2) {
        if (pos > size_ || n > size_ - pos) throw StreamError(fmt::format("Read beyond the end of file \"{}\"", path_));
        readAt(pos, out, n);
    } else {
        std::memcpy(out, view(pos, n), n);
    }
}

void FileByteSource::copyPieces(std::size_t pos, std::span<const std::span<std::uint8_t>> pieces) {
    std::size_t total = 0;
    for (const auto& piece : pieces) total += piece.size();
    if (pos > size_ || total > size_ - pos) throw StreamError(fmt::format("Read beyond the end of file \"{}\"", path_));
    transferPieces(pieces, [&](const iovec* batch, int count) -> std::size_t {
        const ssize_t r = ::preadv(fd_, batch, count, static_cast<off_t>(pos));
        if (r < 0 && errno == EINTR) return 0;
        if (r < 0) throw FileError(fmt::format("Cannot read file \"{}\": {}", path_, errnoText()));
        if (r == 0) endedEarly(path_, pos, size_);
        pos += static_cast<std::size_t>(r);
        return static_cast<std::size_t>(r);
    });
}

// ---------------------------------------------------------------- atomic writes

AtomicFileWriter::AtomicFileWriter(const std::string& path) : path_(path), target_(followLinks(path)) {
    static std::atomic<unsigned> serial{0};
    removeStaleTemporaries(target_);
    const std::string folder = extractFilePath(target_), name = extractFileName(target_);
    const long pid = static_cast<long>(::getpid());
    do {
        tmp_ = folder + temporaryName(name, pid, serial.fetch_add(1));
        fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd_ < 0 && errno == EEXIST);
    if (fd_ < 0) throw FileError(fmt::format("Cannot create file \"{}\": {}", path_, errnoText()));
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd_, st.st_mode & 07777) != 0)
        fail("create");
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
    throw FileError(fmt::format("Cannot {} file \"{}\": {}", what, path_, why));
}

void AtomicFileWriter::write(std::span<const std::uint8_t> bytes) {
    const std::span<const std::uint8_t> one[] = {bytes};
    write(one);
}

void AtomicFileWriter::write(std::span<const std::span<const std::uint8_t>> pieces) {
    if (fd_ < 0) throw FileError(fmt::format("Cannot write file \"{}\": already closed", path_));
    transferPieces(pieces, [&](const iovec* batch, int count) -> std::size_t {
        const ssize_t n = ::writev(fd_, batch, count);
        if (n < 0) {
            if (errno == EINTR) return 0;
            fail("write");
        }
        written_ += static_cast<std::uint64_t>(n);
        return static_cast<std::size_t>(n);
    });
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

namespace {
thread_local BeforeReplacing* innermostBeforeReplacing = nullptr;
}  // namespace

BeforeReplacing::BeforeReplacing(const std::string& path, std::function<void()> action)
    : target_(followLinks(path)), action_(std::move(action)), outer_(innermostBeforeReplacing) {
    innermostBeforeReplacing = this;
}

BeforeReplacing::~BeforeReplacing() { innermostBeforeReplacing = outer_; }

void BeforeReplacing::runFor(const std::string& target) {
    // In the order the actions were registered.
    std::vector<BeforeReplacing*> chain;
    for (BeforeReplacing* b = innermostBeforeReplacing; b; b = b->outer_) chain.push_back(b);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if ((*it)->target_ == target && (*it)->action_) (*it)->action_();
}

void AtomicFileWriter::commit() {
    if (fd_ < 0) throw FileError(fmt::format("Cannot write file \"{}\": already closed", path_));
    if (::fsync(fd_) != 0) fail("write");
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail("write");
    try {
        BeforeReplacing::runFor(target_);
    } catch (...) {
        ::unlink(tmp_.c_str());
        done_ = true;
        throw;
    }
    const int previous = holdLargePreviousFile(target_);
    if (::rename(tmp_.c_str(), target_.c_str()) != 0) {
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
    writeFileAtomic(path,
                    std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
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
        if (b < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
            c == '|' || b == 0x7F)
            out.push_back('_');
        else out.push_back(c);
    }
    if (out.empty() || out == "." || out == "..") return "_";
    return out;
}

}  // namespace velkor
