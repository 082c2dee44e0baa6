#pragma once
// TNDL_ToolsV2: the toolbox through which the imports handle NDL version-2 files. It knows every
// record class by its class GUID (a prototype per class, parsed from generic records), lists the
// records of a set of files into a scratch file with a time-sorted index, synchronises them onto
// the records of one kind, and probes files for their format version and spectrometer serial.
//
// Scratch files live in an NdlScratchFolder: a private folder made by mkdtemp and removed with
// everything in it when the folder object goes, on every path out of an import.
//
// One toolbox belongs to one thread; its prototypes change with every parse. The blocks of the
// synchronisation that run on the pool only look up classes (createFromBase), which changes
// nothing, so the records they hand over may be parsed on the calling thread meanwhile.

#include <cstdint>
#include <cstdio>
#include <climits>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "base/progress.h"
#include "base/string_list.h"
#include "import/ndl_record.h"

namespace velkor {

// One listed record: its time stamp, class, input file (index into the file list) and its byte
// offset in the scratch file.
struct TNDL_V2listItem {
    double timeStamp = 0;
    TGUID classId;
    std::int32_t fileIndex = 0;
    std::uint32_t length = 0;  // of the record's bytes at position (0: not known)
    std::int64_t position = 0;
};
using TNDL_V2list = std::vector<TNDL_V2listItem>;

// The bytes a listing's offsets address: its files end to end, each of the size it had when it
// was listed (empty sizes: their sizes now). A file cut shorter since is refused, and so is one
// of its listed size written again since (its time of change differs); one that grew is read up
// to its listed size.
struct NdlListing {
    TStringList files;
    std::vector<std::uint64_t> sizes;
    std::vector<std::int64_t> modified;  // each file's time of change when listed, ns (empty: not checked)
};

// What the synchronisation takes of the listing's index, so that the index itself need not be
// kept until the records are synchronised: for each record of the sync kind (in index order) its
// place in the index, its offset in the listing and its time stamp, and for each other kind found
// the offsets of its nearest earlier and later record (kNone for none).
struct NdlSyncPlan {
    static constexpr std::int64_t kNone = INT64_MIN;
    std::size_t kinds = 0;   // the other kinds, in the order of the kinds found
    std::size_t items = 0;   // of the whole index
    bool inOnePass = false;  // a kind whose load keeps earlier values: the blocks run in turn
    std::vector<std::size_t> syncItems;
    std::vector<std::int64_t> syncPositions;
    std::vector<double> syncTimes;
    std::vector<std::int64_t> earlier, later;  // syncItems.size() x kinds
    std::size_t longestRecord = 0;             // bytes of the index's longest record (0: not known)

    std::size_t syncRecords() const { return syncItems.size(); }
};

// What a step skipped without stopping ("<file> appears to be corrupt - ...").
using TNDL_WarningNotifier = std::function<void(const std::string& text)>;

// A record kind met while listing: its description and the first record of the kind as read.
struct NdlKind {
    std::string description;
    std::unique_ptr<TNDL_Base> record;
};
using NdlKindList = std::vector<NdlKind>;

// A private scratch folder under the system's temporary folder (TMPDIR), removed with its
// contents when the object goes.
class NdlScratchFolder {
public:
    NdlScratchFolder();
    ~NdlScratchFolder();
    NdlScratchFolder(const NdlScratchFolder&) = delete;
    NdlScratchFolder& operator=(const NdlScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A scratch file written through a 1 MiB buffer; any failure is an error naming the file. A full
// buffer is written by a thread of the writer's own (started with the first one, joined by
// close and the destructor) while the next one fills; the bytes reach the file in order.
class NdlScratchWriter {
public:
    static constexpr std::size_t kBuffer = 1048576;

    explicit NdlScratchWriter(const std::string& fileName);
    // Writes into the file (which must exist) from byte `at` on, leaving the rest of it as it is;
    // position() counts from the file's start.
    NdlScratchWriter(const std::string& fileName, std::int64_t at);
    ~NdlScratchWriter();
    NdlScratchWriter(const NdlScratchWriter&) = delete;
    NdlScratchWriter& operator=(const NdlScratchWriter&) = delete;

    std::int64_t position() const { return written_ + static_cast<std::int64_t>(buffer_.size()); }
    ByteWriter& out() { return buffer_; }
    void append(std::span<const std::uint8_t> bytes) { buffer_.writeBytes(bytes); }
    void flushIfFull() {
        if (buffer_.size() >= kBuffer) flush();
    }
    // Appends the bytes, a buffer at a time.
    void write(std::span<const std::uint8_t> bytes);
    // Writes what is left and closes the file; an error when any write failed.
    void close();

private:
    void flush();
    void writeInTurn();
    // Waits until the writing thread has no buffer; an error when its last write failed.
    void waitForWriter(std::unique_lock<std::mutex>& lock);
    void stopWriter();
    [[noreturn]] void fail(int error) const;

    std::string fileName_;
    std::FILE* file_ = nullptr;
    ByteWriter buffer_;
    std::int64_t written_ = 0;
    // The buffer being written and the thread that writes it.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::uint8_t> writing_;
    bool hasWork_ = false;
    bool stopping_ = false;
    int writeError_ = 0;
    std::thread writer_;
};

class TNDL_ToolsV2 {
public:
    static constexpr const char* kCodeVersion = "NDL version 2 - code version 1.0";
    static constexpr int kXSensKeepEvery = 25;

    TNDL_ToolsV2();
    ~TNDL_ToolsV2();
    TNDL_ToolsV2(const TNDL_ToolsV2&) = delete;
    TNDL_ToolsV2& operator=(const TNDL_ToolsV2&) = delete;

    // A new, empty record of the class; a carrier (TNDL_Base) for a class nobody knows.
    std::unique_ptr<TNDL_Base> createFromGUID(const TGUID& classID) const;
    // A new record of base's class filled from it; a record of an unknown class is a copy of the
    // carrier with its data, so that it writes back whole.
    std::unique_ptr<TNDL_Base> createFromBase(TNDL_Base& base) const;
    // The class's prototype (or the catch-all) loaded from base; overwritten by the next parse
    // of the same class.
    TNDL_Base& serializeFromBase(TNDL_Base& base);
    std::string get_NDLobjectDescription(TNDL_Base& base);
    std::string get_Mnemonic(TNDL_Base& base);
    static std::uint16_t get_DeviceID(const TNDL_Base& base) { return base.deviceID(); }
    static TGUID getGUID(const TNDL_V2listItem& item) { return item.classId; }

    static bool IsSpectrumClass(const TGUID& classID);
    static int locateFirstSpectrumRecordInList(const TNDL_V2list& objList);
    static int getTotalNoOfSpectraInList(const TNDL_V2list& objList);

    // The file's first 16-bit word; an error for a file shorter than two bytes.
    static std::uint16_t check_NDLversion(const std::string& NDLFilename);
    // The common first word of all files, -1 when two differ. Empty files hold no record and
    // have no say (each is told to warning); an error when no file holds anything.
    static int check_NDLversions(const TStringList& NDL_files, const TNDL_WarningNotifier& warning = nullptr);
    // serialNumber of the file's first sensor-info record, 0 when it has none.
    std::uint32_t getSerialNumber(const std::string& NDLFileName);

    // Lists every record of the files into Tempfilename (written in reading order) and returns
    // the index sorted by time (stable; time stamps that are no number last). Every 25th xSens
    // record of the whole listing is kept, the others dropped. A record that cannot be read
    // ends its file with a warning; the records before it stay listed. A record whose frame is
    // sound but whose class refuses its data (a negative channel count) is left out, each
    // file's such records told in one warning. Several files are listed on `threads` threads (0:
    // the process's pool), each on its own from where the bytes of the files before it end (the
    // listing may then hold bytes between them that no entry points to), with the same index,
    // kinds and warnings; files with xSens or version-1 QMCA records are listed one after the
    // other.
    TNDL_V2list listAndSortNDL(const TStringList& files, const std::string& Tempfilename, NdlKindList& objectsFound,
                               const TNDL_WarningNotifier& warning, ProgressSink& progress = silentProgress(),
                               const CancelToken& cancel = CancelToken::none(), unsigned threads = 0);

    // For each record of the sync kind in index order: one record of each other kind found (in
    // the order of objectsFound) taken from its nearest earlier and later neighbours, averaged
    // when both exist, then the sync record itself. The listing is moved to Tempfilename + ".bak"
    // while the synchronised stream is written under Tempfilename; the copy is removed at the
    // end. Returns the synchronised stream, read from its file. The sync records are taken in
    // blocks on the process's pool and their streams written in order, so the stream does not
    // depend on the number of threads.
    std::unique_ptr<FileByteSource> semi_Sync(const std::string& tempFilename, const TNDL_V2list& objList,
                                              const NdlKindList& objectsFound, const TGUID& syncObjID,
                                              ProgressSink& progress = silentProgress(),
                                              const CancelToken& cancel = CancelToken::none());

    // The plan of semi_Sync for the index: the sync records of syncObjID and their neighbours.
    static NdlSyncPlan planSync(const TNDL_V2list& objList, const NdlKindList& objectsFound, const TGUID& syncObjID);
    // The synchronised stream of semi_Sync, read from the listing (which stays as it is) and handed
    // to consume a block of sync records at a time, in order, on the calling thread; the bytes
    // handed over are those semi_Sync writes, and they live until consume returns.
    using NdlSyncConsumer = std::function<void(std::span<const std::uint8_t> records)>;
    void synchronise(const NdlListing& listing, const NdlSyncPlan& plan, const NdlSyncConsumer& consume,
                     ProgressSink& progress = silentProgress(), const CancelToken& cancel = CancelToken::none()) const;
    // The same, each block first made ready by the pool's thread that made it: prepare(slot,
    // records) there, then consume(slot, records) on the calling thread, in order. The slot (below
    // syncWindow(plan)) is the block's own from its prepare to the end of its consume. With a kind
    // whose load keeps earlier values (plan.inOnePass) every block is prepared and consumed in turn
    // on the calling thread, in one slot.
    using NdlSyncBlockWork = std::function<void(std::size_t slot, std::span<const std::uint8_t> records)>;
    static std::size_t syncWindow(const NdlSyncPlan& plan);
    void synchronise(const NdlListing& listing, const NdlSyncPlan& plan, const NdlSyncBlockWork& prepare,
                     const NdlSyncBlockWork& consume, ProgressSink& progress, const CancelToken& cancel) const;

    // listAndSortNDL without the listing's copy: the offsets of the index address the records
    // where they are, in the files laid end to end (`listed`: the files and their sizes as read),
    // with the same records, kinds and warnings in the same order.
    TNDL_V2list listAndSortInPlace(const TStringList& files, NdlListing& listed, NdlKindList& objectsFound,
                                   const TNDL_WarningNotifier& warning, ProgressSink& progress = silentProgress(),
                                   const CancelToken& cancel = CancelToken::none(), unsigned threads = 0);

private:
    struct FileListing;
    TNDL_V2list listRecords(const TStringList& files, const std::string* Tempfilename, NdlListing* inPlace,
                            NdlKindList& objectsFound, const TNDL_WarningNotifier& warning, ProgressSink& progress,
                            const CancelToken& cancel, unsigned threads);
    // The records of one file listed into out (their offsets in the index from where out stood;
    // without out, their offsets in the file), the classes first met and the warnings into listing. xsensCountdown: the count of the
    // listing over all files; without one, an xSens or version-1 QMCA record raises (the file is
    // listed on its own). progress, when given, is told how far the file is read.
    void listFile(const std::string& fileName, std::int32_t fileIndex, NdlScratchWriter* out, int* xsensCountdown,
                  FileListing& listing, ProgressSink* progress, const CancelToken& cancel);

    struct Prototype {
        TGUID classId;
        std::unique_ptr<TNDL_Base> record;
    };
    std::vector<Prototype> prototypes_;  // in the order of the class tests
    std::unique_ptr<TNDL_Base> base_;
};

}  // namespace velkor
