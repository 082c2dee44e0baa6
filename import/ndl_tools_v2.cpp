#include "import/ndl_tools_v2.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "base/bulk_memory.h"
#include "base/error.h"
#include "base/thread_pool.h"
#include "import/ndl_info_records.h"
#include "import/ndl_position_records.h"
#include "import/ndl_record_classes.h"
#include "import/ndl_record_stream.h"
#include "import/ndl_sensor_records.h"
#include "import/ndl_spectrum_records.h"

namespace velkor {

// ---------------------------------------------------------------- scratch folder and files

NdlScratchFolder::NdlScratchFolder() {
    std::error_code ec;
    std::filesystem::path root = std::filesystem::temp_directory_path(ec);
    if (ec) root = "/tmp";
    std::string pattern = (root / "velkor-ndl-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw Error(fmt::format("Cannot create a temporary folder in \"{}\": {}", root.string(), std::strerror(errno)));
    path_ = pattern;
}

NdlScratchFolder::~NdlScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

NdlScratchWriter::NdlScratchWriter(const std::string& fileName) : fileName_(fileName) {
    file_ = std::fopen(fileName.c_str(), "wb");
    if (!file_) throw Error(fmt::format("Cannot create file \"{}\": {}", fileName, std::strerror(errno)));
    buffer_.reserve(kBuffer + 65536);
}

NdlScratchWriter::NdlScratchWriter(const std::string& fileName, std::int64_t at) : fileName_(fileName), written_(at) {
    file_ = std::fopen(fileName.c_str(), "r+b");
    if (!file_) throw Error(fmt::format("Cannot open file \"{}\": {}", fileName, std::strerror(errno)));
    if (::fseeko(file_, static_cast<off_t>(at), SEEK_SET) != 0) fail(errno);
    buffer_.reserve(kBuffer + 65536);
}

NdlScratchWriter::~NdlScratchWriter() {
    stopWriter();
    if (file_) std::fclose(file_);
}

void NdlScratchWriter::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::size_t room = buffer_.size() < kBuffer ? kBuffer - buffer_.size() : 0;
        const std::size_t n = std::min(room, bytes.size());
        buffer_.writeBytes(bytes.first(n));
        bytes = bytes.subspan(n);
        flushIfFull();
    }
}

void NdlScratchWriter::close() {
    flush();
    {
        std::unique_lock lock(mutex_);
        waitForWriter(lock);
    }
    stopWriter();
    const int rc = std::fclose(file_);
    file_ = nullptr;
    if (rc != 0) fail(errno);
}

void NdlScratchWriter::flush() {
    auto& bytes = buffer_.data();
    if (bytes.empty()) return;
    std::unique_lock lock(mutex_);
    waitForWriter(lock);
    if (!writer_.joinable()) writer_ = std::thread([this] { writeInTurn(); });
    written_ += static_cast<std::int64_t>(bytes.size());
    writing_.swap(bytes);
    bytes.clear();
    if (bytes.capacity() < kBuffer + 65536) bytes.reserve(kBuffer + 65536);
    hasWork_ = true;
    changed_.notify_all();
}

void NdlScratchWriter::waitForWriter(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [&] { return !hasWork_; });
    if (writeError_ != 0) fail(writeError_);
}

void NdlScratchWriter::writeInTurn() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return hasWork_ || stopping_; });
        if (!hasWork_) return;
        lock.unlock();
        const bool written = std::fwrite(writing_.data(), 1, writing_.size(), file_) == writing_.size();
        const int error = written ? 0 : (errno != 0 ? errno : EIO);
        lock.lock();
        if (!written && writeError_ == 0) writeError_ = error;
        writing_.clear();
        hasWork_ = false;
        changed_.notify_all();
    }
}

void NdlScratchWriter::stopWriter() {
    if (!writer_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    writer_.join();
}

void NdlScratchWriter::fail(int error) const {
    throw Error(fmt::format("Cannot write file \"{}\": {}", fileName_, std::strerror(error)));
}

namespace {

template <class Record>
void addPrototype(std::vector<std::pair<TGUID, std::unique_ptr<TNDL_Base>>>& out) {
    out.emplace_back(Record::kClassId, std::make_unique<Record>());
}

// A file's time of last change in nanoseconds (0 where it cannot be had: then the size check
// alone holds).
std::int64_t changeTime(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}
std::int64_t changeTime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Every file of a listing stays open while its records are read where they lie. Where the soft
// limit of open files is lower than that needs beside the program's own, it is raised towards the
// hard limit; a file that still cannot be opened is an error that names it.
void allowOpenFiles(std::size_t files) {
    constexpr rlim_t kProgramsOwn = 256;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    const rlim_t wanted = static_cast<rlim_t>(files) + kProgramsOwn;
    if (limit.rlim_cur >= wanted) return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// The listing, read at the offsets of its index from any thread (pread): its files end to end.
// A file shorter than when it was listed (removed or cut by another program) is an error.
class ListingFile {
public:
    explicit ListingFile(const NdlListing& listing) : name_(listToCommaText(listing.files)) {
        allowOpenFiles(listing.files.size());
        try {
            for (std::size_t i = 0; i < listing.files.size(); ++i) {
                std::size_t now = 0;
                const int fd = openRegularFile(listing.files[i], now);
                const std::size_t length = i < listing.sizes.size() ? static_cast<std::size_t>(listing.sizes[i]) : now;
                pieces_.push_back({listing.files[i], fd, size_, length});
                if (now < length)
                    throw FileError(
                        fmt::format("Cannot read file \"{}\": it was cut short after it was read", listing.files[i]));
                if (now == length && i < listing.modified.size() && listing.modified[i] != 0 &&
                    changeTime(fd) != listing.modified[i])
                    throw FileError(fmt::format("Cannot read file \"{}\": it was written again after it was read",
                                                listing.files[i]));
                size_ += length;
            }
        } catch (...) {
            closeAll();
            throw;
        }
    }
    ~ListingFile() { closeAll(); }
    ListingFile(const ListingFile&) = delete;
    ListingFile& operator=(const ListingFile&) = delete;

    std::size_t size() const { return size_; }
    const std::string& name() const { return name_; }
    void read(std::size_t pos, std::uint8_t* dest, std::size_t n) const {
        // The piece that holds pos: the last one that starts at or before it.
        auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), pos,
                                      [](std::size_t p, const Piece& f) { return p < f.start; });
        while (n > 0) {
            if (piece == pieces_.begin() || pos >= size_)
                throw FileError(fmt::format("Read beyond the end of file \"{}\"", name_));
            const Piece& f = *(piece - 1);
            const std::size_t inPiece = pos - f.start;
            if (inPiece >= f.length) {
                ++piece;
                continue;
            }
            const std::size_t take = std::min(n, f.length - inPiece);
            readFrom(f, inPiece, dest, take);
            pos += take;
            dest += take;
            n -= take;
            ++piece;
        }
    }

private:
    struct Piece {
        std::string name;
        int fd;
        std::size_t start;   // where the file's bytes begin in the listing
        std::size_t length;  // its bytes listed
    };
    static void readFrom(const Piece& f, std::size_t pos, std::uint8_t* dest, std::size_t n) {
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(f.fd, dest + got, n - got, static_cast<off_t>(pos + got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0)
                throw FileError(fmt::format("Cannot read file \"{}\": {}", f.name,
                                            r < 0 ? std::strerror(errno) : "it was cut short while it was read"));
            got += static_cast<std::size_t>(r);
        }
    }
    void closeAll() {
        for (const Piece& f : pieces_)
            if (f.fd >= 0) ::close(f.fd);
        pieces_.clear();
    }

    std::string name_;
    std::vector<Piece> pieces_;
    std::size_t size_ = 0;
};

// One thread's view of the listing for a block of sync records: the stretches of the file that
// hold the block's records, read at once (records less than the longest record apart share a
// stretch), and a window at a record that reaches past them. The neighbours of a sync record lie near it
// in time, which is near it in the file only while the files do not overlap in time; a kind
// met once (a sensor's description) lies far before the rest.
class ListingWindow final : public ByteSource {
public:
    static constexpr std::size_t kWindow = 64 * 1024;

    // `longestRecord`: the bytes of the listing's longest record (0: not known, a window is read
    // past each record).
    ListingWindow(const ListingFile& file, std::size_t longestRecord)
        : file_(file), reach_(longestRecord > 0 ? longestRecord : kWindow) {}

    std::size_t size() const override { return file_.size(); }
    // Reads the stretches that hold records at the offsets (sorted here), each from its first
    // offset to the length of the longest record past its last, cut at the listing's end. A
    // record that reaches past them is read on its own (view).
    void loadRecords(std::vector<std::size_t>& offsets) {
        std::sort(offsets.begin(), offsets.end());
        stretches_.clear();
        std::size_t total = 0;
        for (const std::size_t p : offsets) {
            if (p >= file_.size()) continue;
            const std::size_t end = std::min(file_.size(), p + reach_);
            if (!stretches_.empty() && p <= stretches_.back().start + stretches_.back().length) {
                Stretch& s = stretches_.back();
                total += end - (s.start + s.length);
                s.length = end - s.start;
                continue;
            }
            stretches_.push_back({p, end - p, total});
            total += end - p;
        }
        reserve(stretchBytes_, stretchCapacity_, total);
        for (const Stretch& s : stretches_) file_.read(s.start, stretchBytes_.get() + s.offset, s.length);
        last_ = 0;
    }
    const std::uint8_t* view(std::size_t pos, std::size_t n) override {
        if (const std::uint8_t* p = inStretches(pos, n)) return p;
        if (pos >= windowStart_ && pos - windowStart_ <= windowLength_ && n <= windowLength_ - (pos - windowStart_))
            return window_.get() + (pos - windowStart_);
        if (pos > file_.size() || n > file_.size() - pos)
            throw StreamError(fmt::format("Read beyond the end of file \"{}\"", file_.name()));
        windowLength_ = 0;
        const std::size_t length = std::min(std::max(n, kWindow), file_.size() - pos);
        reserve(window_, windowCapacity_, length);
        file_.read(pos, window_.get(), length);
        windowStart_ = pos;
        windowLength_ = length;
        return window_.get();
    }
    void copy(std::size_t pos, void* dest, std::size_t n) override {
        if (n > 0) std::memcpy(dest, view(pos, n), n);
    }

private:
    struct Stretch {
        std::size_t start, length, offset;  // in the file, its bytes, where it lies in the buffer
    };
    static void reserve(std::unique_ptr<std::uint8_t[]>& buffer, std::size_t& capacity, std::size_t n) {
        if (n <= capacity) return;
        buffer = std::make_unique_for_overwrite<std::uint8_t[]>(n);
        capacity = n;
    }
    const std::uint8_t* inStretches(std::size_t pos, std::size_t n) {
        const auto holds = [&](const Stretch& s) {
            return pos >= s.start && pos - s.start <= s.length && n <= s.length - (pos - s.start);
        };
        if (last_ < stretches_.size() && holds(stretches_[last_]))
            return stretchBytes_.get() + stretches_[last_].offset + (pos - stretches_[last_].start);
        for (std::size_t i = 0; i < stretches_.size(); ++i)
            if (holds(stretches_[i])) {
                last_ = i;
                return stretchBytes_.get() + stretches_[i].offset + (pos - stretches_[i].start);
            }
        return nullptr;
    }

    const ListingFile& file_;
    const std::size_t reach_;  // past a record's offset, that the stretch holding it reaches
    std::vector<Stretch> stretches_;
    std::unique_ptr<std::uint8_t[]> stretchBytes_;
    std::size_t stretchCapacity_ = 0;
    std::size_t last_ = 0;
    std::unique_ptr<std::uint8_t[]> window_;
    std::size_t windowCapacity_ = 0;
    std::size_t windowStart_ = 0;
    std::size_t windowLength_ = 0;
};

// The record at the offset of the listing, read into the carrier.
void readAt(NdlRecordStream& listing, std::int64_t position, TNDL_Base& carrier) {
    listing.seek(position < 0 ? listing.size() : static_cast<std::size_t>(position));
    listing.next(carrier);
}

}  // namespace

// ---------------------------------------------------------------- factory

TNDL_ToolsV2::TNDL_ToolsV2() : base_(std::make_unique<TNDL_Base>()) {
    std::vector<std::pair<TGUID, std::unique_ptr<TNDL_Base>>> p;
    // The order in which classes are tested.
    addPrototype<TNDL_spectrumNorrik>(p);
    addPrototype<TNDL_spectrumSkytem>(p);
    addPrototype<TNDL_spectrumOrdane>(p);
    addPrototype<TNDL_adcQmca>(p);
    addPrototype<TNDL_fieldcube>(p);
    addPrototype<TNDL_positionGPS>(p);
    addPrototype<TNDL_positionEchoSounder>(p);
    addPrototype<TNDL_satInfo>(p);
    addPrototype<TNDL_marker>(p);
    addPrototype<TNDL_tickCount>(p);
    addPrototype<TNDL_GPRTraceZonde>(p);
    addPrototype<TNDL_IMUData>(p);
    addPrototype<TNDL_xSensData>(p);
    addPrototype<TNDL_Winch>(p);
    addPrototype<TNDL_pressure>(p);
    addPrototype<TNDL_audio>(p);
    addPrototype<TNDL_sensorInfo>(p);
    addPrototype<TNDL_Altimeter>(p);
    for (auto& [id, record] : p) prototypes_.push_back({id, std::move(record)});
}

TNDL_ToolsV2::~TNDL_ToolsV2() = default;

std::unique_ptr<TNDL_Base> TNDL_ToolsV2::createFromGUID(const TGUID& classID) const {
    for (const Prototype& p : prototypes_)
        if (p.classId == classID) return createNdlRecord(classID);
    return std::make_unique<TNDL_Base>();
}

std::unique_ptr<TNDL_Base> TNDL_ToolsV2::createFromBase(TNDL_Base& base) const {
    for (const Prototype& p : prototypes_)
        if (p.classId == base.classId()) {
            auto record = createNdlRecord(p.classId);
            record->loadFromBase(base);
            return record;
        }
    return base.clone();
}

TNDL_Base& TNDL_ToolsV2::serializeFromBase(TNDL_Base& base) {
    for (Prototype& p : prototypes_)
        if (p.classId == base.classId()) {
            p.record->loadFromBase(base);
            return *p.record;
        }
    base_->loadFromBase(base);
    return *base_;
}

std::string TNDL_ToolsV2::get_NDLobjectDescription(TNDL_Base& base) { return serializeFromBase(base).objDescriptor(); }
std::string TNDL_ToolsV2::get_Mnemonic(TNDL_Base& base) { return serializeFromBase(base).Mnemonic(); }

bool TNDL_ToolsV2::IsSpectrumClass(const TGUID& classID) {
    return classID == TNDL_spectrumNorrik::kClassId || classID == TNDL_spectrumSkytem::kClassId ||
           classID == TNDL_spectrumOrdane::kClassId;
}

int TNDL_ToolsV2::locateFirstSpectrumRecordInList(const TNDL_V2list& objList) {
    const auto it = std::find_if(objList.begin(), objList.end(),
                                 [](const TNDL_V2listItem& item) { return IsSpectrumClass(item.classId); });
    return it == objList.end() ? -1 : static_cast<int>(it - objList.begin());
}

int TNDL_ToolsV2::getTotalNoOfSpectraInList(const TNDL_V2list& objList) {
    return static_cast<int>(std::count_if(objList.begin(), objList.end(),
                                          [](const TNDL_V2listItem& item) { return IsSpectrumClass(item.classId); }));
}

// ---------------------------------------------------------------- probes

std::uint16_t TNDL_ToolsV2::check_NDLversion(const std::string& NDLFilename) {
    FileByteSource file(NDLFilename);
    if (file.size() < 2) throw Error(fmt::format("The file \"{}\" is too short to be an NDL file", NDLFilename));
    const std::uint8_t* bytes = file.view(0, 2);
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

int TNDL_ToolsV2::check_NDLversions(const TStringList& NDL_files, const TNDL_WarningNotifier& warning) {
    if (NDL_files.empty()) throw Error("check_NDLversions: no files given");
    int first = -2;
    for (const std::string& name : NDL_files) {
        // Opened regular files only, so that a pipe or device named like a logger file is
        // refused at once instead of waited on.
        if (FileByteSource(name).size() == 0) {
            if (warning) warning(name + " is empty - skipped");
            continue;
        }
        const int version = check_NDLversion(name);
        if (first == -2) first = version;
        else if (version != first) return -1;
    }
    if (first == -2) throw Error("The NDL files hold no data: every one of them is empty");
    return first;
}

std::uint32_t TNDL_ToolsV2::getSerialNumber(const std::string& NDLFileName) {
    FileByteSource file(NDLFileName);
    NdlRecordStream stream(file, NDLFileName);
    TNDL_Base carrier;
    while (stream.next(carrier)) {
        if (!carrier.isEqualClass(TNDL_sensorInfo::kClassId)) continue;
        auto& info = static_cast<TNDL_sensorInfo&>(serializeFromBase(carrier));
        return info.serialNumber;
    }
    return 0;
}

// ---------------------------------------------------------------- listing

namespace {

// The records of one file that their class refused, told once for the file.
struct FaultyRecords {
    int count = 0;
    std::string first;

    void add(const char* why) {
        if (count++ == 0) first = why;
    }
    void report(const std::string& fileName, const TNDL_WarningNotifier& warning) const {
        if (count == 0 || !warning) return;
        warning(fmt::format("{} holds {} faulty record{}, skipped (the first: {})", fileName, count,
                            count == 1 ? "" : "s", first));
    }
};

// Sorts the index by time, items of equal times (and those whose time is no number) in their
// order: the order of a stable sort, in place (an index nearly in order item by item, any other
// as a permutation of item numbers), so that no second index of fresh memory is filled as a
// merge buffer.
void sortByTime(TNDL_V2list& list) {
    // Each item as its time's place in the order and its number: the times as unsigned keys that
    // order as the doubles do (minus zero as zero, every time that is no number last and equal),
    // sorted with the number deciding ties, which is the order of a stable sort by time.
    struct Key {
        std::uint64_t time;
        std::size_t item;
    };
    auto timeKey = [](double t) -> std::uint64_t {
        if (std::isnan(t)) return UINT64_MAX;
        if (t == 0) t = 0.0;
        const auto bits = std::bit_cast<std::uint64_t>(t);
        return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
    };
    // An index in order but for records written a little out of turn (a logger's files usually
    // are) takes no keys: each item moves back past the later-stamped ones before it, which keeps
    // items of equal times in their order. Past a move per item the rest is left to the keys; what
    // was moved keeps equal times in their order too, so the keys' ties still go by position.
    std::size_t moves = list.size();
    bool sorted = true;
    for (std::size_t i = 1; i < list.size() && sorted; ++i) {
        const std::uint64_t key = timeKey(list[i].timeStamp);
        if (key >= timeKey(list[i - 1].timeStamp)) continue;
        const TNDL_V2listItem item = list[i];
        std::size_t j = i;
        for (; j > 0 && timeKey(list[j - 1].timeStamp) > key; --j) {
            if (moves == 0) {
                sorted = false;
                break;
            }
            --moves;
            list[j] = list[j - 1];
        }
        list[j] = item;
    }
    if (sorted) return;
    std::vector<Key> keys;
    resizeLarge(keys, list.size());
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = {timeKey(list[i].timeStamp), i};
    std::sort(keys.begin(), keys.end(),
              [](const Key& a, const Key& b) { return a.time != b.time ? a.time < b.time : a.item < b.item; });
    // Item keys[i].item goes to place i, one cycle of the permutation at a time.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].item == i) continue;
        const TNDL_V2listItem first = list[i];
        std::size_t j = i;
        while (keys[j].item != i) {
            const std::size_t next = keys[j].item;
            list[j] = list[next];
            keys[j].item = j;
            j = next;
        }
        list[j] = first;
        keys[j].item = j;
    }
}

}  // namespace

// What the listing of one file found: the index of its records (their offsets in the bytes
// listed for the file), the classes first met in it with the kind each would add, and its
// warnings, in reading order.
struct TNDL_ToolsV2::FileListing {
    TNDL_V2list items;
    std::vector<std::pair<TGUID, NdlKind>> firstOfClass;
    std::vector<std::string> warnings;
    std::uint64_t size = 0;  // of the file as read
};

namespace {

// Raised by a file listed on its own that holds records whose listing depends on the files
// before it (xSens records are kept by their count over all files) or that leave the toolbox in
// a state the later steps see (a version-1 QMCA record carries values forward): the files are then
// listed one after the other.
struct ListedInTurnOnly {};

// A record's length as the index keeps it; one too long to keep counts as not known.
std::uint32_t recordLength(std::int64_t bytes) {
    return bytes > 0 && bytes <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(bytes) : 0;
}

}  // namespace

void TNDL_ToolsV2::listFile(const std::string& fileName, std::int32_t fileIndex, NdlScratchWriter* out,
                            int* xsensCountdown, FileListing& listing, ProgressSink* progress,
                            const CancelToken& cancel) {
    FileByteSource file(fileName);
    NdlRecordStream stream(file, fileName);
    const std::size_t size = file.size();
    listing.size = size;
    // Room for the most records the file can hold (48 bytes is about the least a record takes);
    // only what is written becomes resident, on huge pages where the system grants them.
    listing.items.reserve(size / 48);
    adviseHugePages(listing.items.data(), listing.items.capacity() * sizeof(TNDL_V2listItem));
    FaultyRecords faulty;
    auto carrier = std::make_unique<TNDL_Base>();
    std::vector<TGUID> classesSeen;
    const std::int64_t start = out ? out->position() : 0;
    // How far the file is read, told every so many records (each telling reads the clock) and
    // at its end.
    auto tell = [&] {
        if (progress && size > 0)
            progress->setFraction(static_cast<double>(stream.position()) / static_cast<double>(size));
    };
    for (std::size_t read = 0;; ++read) {
        if ((read & 0x3F) == 0) tell();
        const auto at = static_cast<std::int64_t>(stream.position());
        try {
            if (!stream.next(*carrier)) {
                tell();
                break;
            }
        } catch (const Error&) {
            tell();
            listing.warnings.push_back(fileName + " appears to be corrupt - will try to load good part");
            break;
        }
        if (carrier->classId().Data1 == TNDL_xSensData::kClassId.Data1) {
            if (!xsensCountdown) throw ListedInTurnOnly{};
            if (--*xsensCountdown != 0) continue;
            *xsensCountdown = kXSensKeepEvery;
        }
        if (!xsensCountdown && carrier->classId().Data1 == TNDL_adcQmca::kClassId.Data1) throw ListedInTurnOnly{};
        if ((listing.items.size() & 0xFFF) == 0) cancel.throwIfCancelled();
        // The record's class reads its data now, so that a record it refuses never reaches
        // the synchronisation or the rows; its frame was sound, so the next one follows.
        try {
            serializeFromBase(*carrier);
        } catch (const Error& e) {
            faulty.add(e.what());
            continue;
        }
        if (out) {
            const std::int64_t from = out->position();
            carrier->serializeToStream(out->out());
            listing.items.push_back({carrier->timeStamp(), carrier->classId(), fileIndex,
                                     recordLength(out->position() - from), from - start});
            out->flushIfFull();
        } else {
            listing.items.push_back({carrier->timeStamp(), carrier->classId(), fileIndex,
                                     recordLength(static_cast<std::int64_t>(stream.position()) - at), at});
        }
        // A class's description is its own: each class is looked at once.
        if (std::find(classesSeen.begin(), classesSeen.end(), carrier->classId()) != classesSeen.end()) continue;
        classesSeen.push_back(carrier->classId());
        std::string description = get_NDLobjectDescription(*carrier);
        const TGUID classId = carrier->classId();
        listing.firstOfClass.push_back({classId, NdlKind{std::move(description), std::move(carrier)}});
        carrier = std::make_unique<TNDL_Base>();
    }
    faulty.report(fileName, [&](const std::string& w) { listing.warnings.push_back(w); });
}

TNDL_V2list TNDL_ToolsV2::listAndSortNDL(const TStringList& files, const std::string& Tempfilename,
                                         NdlKindList& objectsFound, const TNDL_WarningNotifier& warning,
                                         ProgressSink& progress, const CancelToken& cancel, unsigned threads) {
    return listRecords(files, &Tempfilename, nullptr, objectsFound, warning, progress, cancel, threads);
}

TNDL_V2list TNDL_ToolsV2::listAndSortInPlace(const TStringList& files, NdlListing& listed, NdlKindList& objectsFound,
                                             const TNDL_WarningNotifier& warning, ProgressSink& progress,
                                             const CancelToken& cancel, unsigned threads) {
    return listRecords(files, nullptr, &listed, objectsFound, warning, progress, cancel, threads);
}

// With a listing file, the records are copied into it and the offsets are the listing's; in
// place, they are those of the files laid end to end.
TNDL_V2list TNDL_ToolsV2::listRecords(const TStringList& files, const std::string* Tempfilename, NdlListing* inPlace,
                                      NdlKindList& objectsFound, const TNDL_WarningNotifier& warning,
                                      ProgressSink& progress, const CancelToken& cancel, unsigned threads) {
    std::vector<std::uint64_t> sizes;
    std::vector<std::int64_t> modified;
    TNDL_V2list list;
    NdlKindList kinds;
    std::vector<TGUID> classesSeen;
    std::vector<std::string> warnings;
    // A file's listing joins the whole: its offsets moved past the bytes before it, its kinds
    // added where the files before did not have them.
    auto join = [&](FileListing& part, std::int64_t offset) {
        for (TNDL_V2listItem& item : part.items) item.position += offset;
        // The first file's index becomes the whole one's, not copied.
        if (list.empty()) list = std::move(part.items);
        else list.insert(list.end(), part.items.begin(), part.items.end());
        for (auto& first : part.firstOfClass) {
            const auto classId = first.first;
            NdlKind& kind = first.second;
            if (std::find(classesSeen.begin(), classesSeen.end(), classId) != classesSeen.end()) continue;
            classesSeen.push_back(classId);
            const bool known = std::any_of(kinds.begin(), kinds.end(),
                                           [&](const NdlKind& k) { return sameText(k.description, kind.description); });
            if (!known) kinds.push_back(std::move(kind));
        }
        warnings.insert(warnings.end(), part.warnings.begin(), part.warnings.end());
        modified.push_back(changeTime(files[sizes.size()]));
        sizes.push_back(part.size);
    };
    auto tell = [&] {
        if (warning)
            for (const std::string& w : warnings) warning(w);
        warnings.clear();
    };
    const std::size_t n = files.size();
    bool listed = false;
    withThreads(threads, [&](ThreadPool& pool) {
        if (n < 2 || pool.helperCount() == 0) return;
        // Each file is listed on its own, with a toolbox of its own, into the listing from where the
        // bytes of the files before it end (a file's records take no more bytes listed than in the
        // file), and joined in file order as they come, so that the index, the kinds and the
        // warnings are those of the files read one after the other. Between the files' records the
        // listing may hold bytes no entry of the index points to.
        std::vector<std::int64_t> base(n + 1, 0);
        try {
            for (std::size_t i = 0; i < n; ++i)
                base[i + 1] = base[i] + static_cast<std::int64_t>(FileByteSource(files[i]).size());
        } catch (const Error&) {
            return;  // a file that cannot be read is told when its turn comes
        }
        if (Tempfilename) NdlScratchWriter(*Tempfilename).close();
        try {
            parallelForOrdered<FileListing>(
                pool, n,
                [&](std::size_t i) {
                    cancel.throwIfCancelled();
                    FileListing listing;
                    TNDL_ToolsV2 tools;
                    if (!Tempfilename) {
                        tools.listFile(files[i], static_cast<std::int32_t>(i), nullptr, nullptr, listing, nullptr,
                                       cancel);
                        // A file whose size changed since it was taken: listed in turn.
                        if (static_cast<std::int64_t>(listing.size) != base[i + 1] - base[i]) throw ListedInTurnOnly{};
                        return listing;
                    }
                    NdlScratchWriter out(*Tempfilename, base[i]);
                    tools.listFile(files[i], static_cast<std::int32_t>(i), &out, nullptr, listing, nullptr, cancel);
                    // A file that grew since its size was taken: listed in turn.
                    if (out.position() > base[i + 1]) throw ListedInTurnOnly{};
                    out.close();
                    return listing;
                },
                [&](std::size_t i, FileListing& listing) {
                    progress.start(fmt::format("Parsing file: {} of {}", i, n));
                    progress.setFraction(static_cast<double>(i + 1) / static_cast<double>(n));
                    join(listing, base[i]);
                },
                &cancel);
        } catch (const ListedInTurnOnly&) {
            // Nothing of this pass is kept, its warnings not told.
            list.clear();
            kinds.clear();
            classesSeen.clear();
            warnings.clear();
            sizes.clear();
            modified.clear();
            return;
        } catch (...) {
            // The files joined before the failure are told, as when they are listed in turn.
            tell();
            throw;
        }
        tell();
        listed = true;
    });
    if (!listed) {
        std::optional<NdlScratchWriter> out;
        if (Tempfilename) out.emplace(*Tempfilename);
        std::int64_t laidAt = 0;  // where the file's bytes begin, laid after those before it
        int xsensCountdown = kXSensKeepEvery;
        for (std::size_t i = 0; i < n; ++i) {
            cancel.throwIfCancelled();
            progress.start(fmt::format("Parsing file: {} of {}", i, n));
            if (n > 1) progress.setFraction(static_cast<double>(i + 1) / static_cast<double>(n));
            FileListing part;
            const std::int64_t offset = out ? out->position() : laidAt;
            listFile(files[i], static_cast<std::int32_t>(i), out ? &*out : nullptr, &xsensCountdown, part,
                     n == 1 ? &progress : nullptr, cancel);
            laidAt += static_cast<std::int64_t>(part.size);
            join(part, offset);
            tell();
        }
        if (out) out->close();
    }
    sortByTime(list);
    objectsFound = std::move(kinds);
    if (inPlace) *inPlace = NdlListing{files, std::move(sizes), std::move(modified)};
    return list;
}

// ---------------------------------------------------------------- synchronisation

namespace {

// Sync records per block of the synchronisation.
constexpr std::size_t kSyncGrain = 32;

// What one block of the synchronisation works with: its window on the listing, the carrier,
// two records per other kind (earlier and later, reloaded for each neighbour) and the stream it
// writes. A block's slot serves the next block but `window` (ThreadPool::parallelForOrdered).
struct SyncBlock {
    SyncBlock(const ListingFile& file, std::size_t longestRecord, std::size_t kinds)
        : listing(file, longestRecord), slots(2 * kinds) {}
    ListingWindow listing;
    TNDL_Base carrier;
    std::vector<std::unique_ptr<TNDL_Base>> slots;
    std::vector<std::size_t> offsets;  // of the block's records in the listing
    ByteWriter out;
};

// Whether a record of the class keeps values of the record loaded into it before (a version-1
// QMCA record sets one of its voltages and carries the others forward). Such a kind is
// synchronised in one pass over the sync records, its two records reloaded all the way through.
bool loadKeepsEarlierValues(std::uint32_t classWord) { return classWord == TNDL_adcQmca::kClassId.Data1; }

}  // namespace

// For every sync item and every other kind: the nearest earlier and later item of the kind,
// found in one pass each way.
NdlSyncPlan TNDL_ToolsV2::planSync(const TNDL_V2list& objList, const NdlKindList& objectsFound,
                                   const TGUID& syncObjID) {
    const std::uint32_t syncWord = syncObjID.Data1;
    std::vector<std::uint32_t> kindWords;  // first GUID word of each other kind
    for (const NdlKind& k : objectsFound)
        if (k.record->classId().Data1 != syncWord) kindWords.push_back(k.record->classId().Data1);
    NdlSyncPlan plan;
    plan.kinds = kindWords.size();
    plan.items = objList.size();
    plan.inOnePass = std::any_of(kindWords.begin(), kindWords.end(), loadKeepsEarlierValues);
    const auto syncCount = static_cast<std::size_t>(std::count_if(
        objList.begin(), objList.end(), [&](const TNDL_V2listItem& item) { return item.classId.Data1 == syncWord; }));
    plan.syncItems.reserve(syncCount);
    plan.syncPositions.reserve(syncCount);
    plan.syncTimes.reserve(syncCount);
    bool lengthsKnown = true;
    std::size_t longest = 0;
    for (std::size_t i = 0; i < objList.size(); ++i) {
        lengthsKnown = lengthsKnown && objList[i].length > 0;
        longest = std::max<std::size_t>(longest, objList[i].length);
        if (objList[i].classId.Data1 == syncWord) {
            plan.syncItems.push_back(i);
            plan.syncPositions.push_back(objList[i].position);
            plan.syncTimes.push_back(objList[i].timeStamp);
        }
    }
    plan.longestRecord = lengthsKnown ? longest : 0;
    const std::size_t K = kindWords.size();
    const std::size_t S = plan.syncItems.size();
    auto kindOf = [&](std::uint32_t word) -> int {
        for (std::size_t k = 0; k < K; ++k)
            if (kindWords[k] == word) return static_cast<int>(k);
        return -1;
    };
    // Walks the index one way, noting for each sync item the offset of the last item of each kind
    // passed.
    auto sweep = [&](std::vector<std::int64_t>& table, bool backwards) {
        table.assign(S * K, NdlSyncPlan::kNone);
        std::vector<std::int64_t> last(K, NdlSyncPlan::kNone);
        std::size_t s = backwards ? S : 0;
        const std::size_t n = objList.size();
        for (std::size_t step = 0; step < n; ++step) {
            const std::size_t i = backwards ? n - 1 - step : step;
            const int k = kindOf(objList[i].classId.Data1);
            if (k >= 0) {
                last[static_cast<std::size_t>(k)] = objList[i].position;
                continue;
            }
            const bool isSync = backwards ? (s > 0 && plan.syncItems[s - 1] == i) : (s < S && plan.syncItems[s] == i);
            if (!isSync) continue;
            const std::size_t row = backwards ? --s : s++;
            std::copy(last.begin(), last.end(), table.begin() + static_cast<std::ptrdiff_t>(row * K));
        }
    };
    sweep(plan.earlier, false);
    sweep(plan.later, true);
    return plan;
}

// A block a thread in flight and one more: the blocks' streams and windows live beside the
// project the records are pasted into, and the pool's threads make them faster than the calling
// thread pastes them, so more would only hold memory.
std::size_t TNDL_ToolsV2::syncWindow(const NdlSyncPlan& plan) {
    return plan.inOnePass ? 1 : ThreadPool::shared().helperCount() + 2;
}

void TNDL_ToolsV2::synchronise(const NdlListing& listing, const NdlSyncPlan& plan, const NdlSyncConsumer& consume,
                               ProgressSink& progress, const CancelToken& cancel) const {
    synchronise(
        listing, plan, {}, [&](std::size_t, std::span<const std::uint8_t> records) { consume(records); }, progress,
        cancel);
}

void TNDL_ToolsV2::synchronise(const NdlListing& listing, const NdlSyncPlan& plan, const NdlSyncBlockWork& prepare,
                               const NdlSyncBlockWork& consume, ProgressSink& progress,
                               const CancelToken& cancel) const {
    const ListingFile file(listing);
    const std::size_t K = plan.kinds;
    const std::size_t S = plan.syncRecords();
    constexpr std::int64_t kNone = NdlSyncPlan::kNone;
    // With a kind whose load keeps earlier values, a pool of one thread runs each block and
    // hands it over in turn on this thread, every block with the same records.
    ThreadPool serial(1);
    ThreadPool& pool = plan.inOnePass ? serial : ThreadPool::shared();
    const std::size_t window = syncWindow(plan);
    std::vector<std::unique_ptr<SyncBlock>> blocks;
    for (std::size_t w = 0; w < window; ++w) blocks.push_back(std::make_unique<SyncBlock>(file, plan.longestRecord, K));
    auto slotOf = [&](std::size_t begin) { return (begin / kSyncGrain) % window; };
    auto blockOf = [&](std::size_t begin) -> SyncBlock& { return *blocks[slotOf(begin)]; };

    // The sync records [begin, end) and their neighbours into the block's stream, in the order of
    // the sync records. Records of an unknown class are copies of their carrier.
    auto synchroniseBlock = [&](std::size_t begin, std::size_t end) {
        SyncBlock& b = blockOf(begin);
        b.out.data().clear();
        b.offsets.clear();
        auto take = [&](std::int64_t p) {
            if (p >= 0) b.offsets.push_back(static_cast<std::size_t>(p));
        };
        for (std::size_t s = begin; s < end; ++s) {
            take(plan.syncPositions[s]);
            for (std::size_t k = 0; k < K; ++k) {
                take(plan.earlier[s * K + k]);
                take(plan.later[s * K + k]);
            }
        }
        b.listing.loadRecords(b.offsets);
        NdlRecordStream records(b.listing, file.name());
        auto neighbour = [&](std::int64_t position, std::size_t slot) -> TNDL_Base& {
            readAt(records, position, b.carrier);
            auto& record = b.slots[slot];
            if (record && record->classId() == b.carrier.classId() && typeid(*record) != typeid(TNDL_Base))
                record->loadFromBase(b.carrier);
            else record = createFromBase(b.carrier);
            return *record;
        };
        for (std::size_t s = begin; s < end; ++s) {
            for (std::size_t k = 0; k < K; ++k) {
                const std::int64_t before = plan.earlier[s * K + k], after = plan.later[s * K + k];
                if (before == kNone && after == kNone) continue;
                if (before == kNone || after == kNone) {
                    neighbour(before == kNone ? after : before, 2 * k).serializeToStream(b.out);
                    continue;
                }
                TNDL_Base& earlierRecord = neighbour(before, 2 * k);
                TNDL_Base& laterRecord = neighbour(after, 2 * k + 1);
                auto averaged = laterRecord.getAverageRecord(earlierRecord, plan.syncTimes[s]);
                (averaged ? *averaged : laterRecord).serializeToStream(b.out);
            }
            readAt(records, plan.syncPositions[s], b.carrier);
            b.carrier.serializeToStream(b.out);
        }
        if (prepare) prepare(slotOf(begin), std::span<const std::uint8_t>(b.out.data().data(), b.out.size()));
    };
    auto handOver = [&](std::size_t begin, std::size_t end) {
        progress.setFraction(static_cast<double>(plan.syncItems[end - 1]) / static_cast<double>(plan.items));
        const std::vector<std::uint8_t>& bytes = blockOf(begin).out.data();
        consume(slotOf(begin), std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    };
    pool.parallelForOrdered(S, kSyncGrain, window, synchroniseBlock, handOver, &cancel);
}

std::unique_ptr<FileByteSource> TNDL_ToolsV2::semi_Sync(const std::string& tempFilename, const TNDL_V2list& objList,
                                                        const NdlKindList& objectsFound, const TGUID& syncObjID,
                                                        ProgressSink& progress, const CancelToken& cancel) {
    const std::string bakName = tempFilename + ".bak";
    std::error_code ec;
    std::filesystem::rename(tempFilename, bakName, ec);
    if (ec) throw Error(fmt::format("Cannot rename \"{}\": {}", tempFilename, ec.message()));
    {
        NdlScratchWriter out(tempFilename);
        synchronise(
            NdlListing{{bakName}, {}, {}}, planSync(objList, objectsFound, syncObjID),
            [&](std::span<const std::uint8_t> records) { out.write(records); }, progress, cancel);
        out.close();
    }
    std::filesystem::remove(bakName, ec);
    // The blocks' streams and windows grew on the pool's threads, in the C library's arenas of
    // those threads, which keep what was freed there: give it back to the system, so that the
    // project the records go to next does not come on top of it.
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    return std::make_unique<FileByteSource>(tempFilename);
}

}  // namespace velkor
