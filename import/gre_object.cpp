/*
 * Turns Electromind GRE logging files into gamma-spectrum projects, and can also load one file's
 * records into memory. Either way, the first record's mode byte fixes the record size, the file
 * size gives the record count, and the same decoding helpers produce the values, spectrum and live
 * time. The project route counts the records first so that the rows exist, then reads the file in
 * pieces straight into those rows on pool threads. Invalid rows are counted for a warning once a
 * file is filled. The spectra are re-stabilised after the last row is in place, because that step
 * works on the project as a whole.
 */
#include "import/gre_object.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/bulk_memory.h"
#include "base/error.h"
#include "base/file_date.h"
#include "base/file_io.h"
#include "base/thread_pool.h"
#include "core/project/gsf_project.h"
#include "core/project/import_stabilization.h"
#include "base/step_progress.h"
#include "import/import_memory.h"

namespace velkor {

namespace {

// These sizes must add up to the record sizes in TGRE_Object: 24 header + 8 block head + 4 fill +
// 500 channel bytes + 4 trailer = 540, and 24 + 8 + 16 + 1000 + 4 = 1052.
constexpr std::size_t kTrailerSize = 4;
constexpr std::size_t kBlockHead = 8;  // time slot, total count, temperature, reserved byte
constexpr std::size_t kFill256 = 4;
constexpr std::size_t kFill512 = 16;
// Read at a time (about 2 MB of file), between two checks of the cancel and the progress.
constexpr std::size_t kRecordsPerPiece = 2048;
// Splits a full piece into 16 blocks. It also sizes the fixed array of record spans in fillRows,
// so the two uses have to change together.
constexpr std::size_t kRecordsPerBlock = 128;  // a block of the pool

// Consumes exactly kHeaderSize bytes: 4 + 2 + 4, 8 reserved, 2, then four single bytes. The last
// of them is byte 23, the mode byte that shapeOf looks at before any record is decoded.
TGREHeader readHeader(ByteReader& in) {
    TGREHeader h;
    h._depth = in.readI32();
    h._speed = in.readI16();
    h._loggingTime = in.readI32();
    in.skip(4 * sizeof(std::uint16_t));  // reserved
    h._nGamma = in.readU16();
    h._autoTemp = in.readU8();
    h._ethOffset = in.readU8();
    h._version = in.readU8();
    h._grsMod = in.readU8();
    return h;
}

// Continues where readHeader stopped and consumes kBlockHead bytes. The fill bytes that follow
// differ between the two layouts, so the caller skips them.
TGRESpectrumBlock readBlockHead(ByteReader& in) {
    TGRESpectrumBlock b;
    b._TimeSlot = in.readU16();
    b._TotalCount = in.readI32();
    b._Temp = in.readU8();
    in.skip(1);  // reserved
    return b;
}

// The record layout of a stream: the first record's spectrometer mode decides it for all.
struct GreShape {
    bool is256 = false;
    std::size_t records = 0;
    std::size_t recordSize() const { return is256 ? TGRE_Object::kRecordSize256 : TGRE_Object::kRecordSize512; }
    std::size_t perRecord() const { return is256 ? TGRE_Object::kChannels256 : TGRE_Object::kChannels512; }
};

// Decides the layout and counts the whole records. A stream shorter than one header cannot be
// asked for its mode byte; it keeps the 512 layout, counts 0 records and ends in the error below.
GreShape shapeOf(const ByteReader& stream, const std::string& fileName) {
    GreShape shape;
    shape.is256 = stream.size() >= TGRE_Object::kHeaderSize && stream.peek(TGRE_Object::kHeaderSize - 1, 1)[0] == 1;
    // Needs is256 set first, since recordSize depends on it. The division drops a partial record:
    // 1100 bytes of 540-byte records give 2 records, and the last 20 bytes are ignored.
    shape.records = stream.size() / shape.recordSize();
    if (shape.records == 0)
        throw Error(fmt::format("{} holds no complete GRE record: {} bytes, a record takes {}", fileName, stream.size(),
                                shape.recordSize()));
    return shape;
}

GreShape shapeOfFile(const std::string& fileName) {
    FileByteSource source(fileName);
    return shapeOf(ByteReader(source), fileName);
}

std::array<double, TGRE_Object::kColumnCount> valuesOf(const TGREHeader& h, const TGRESpectrumBlock& b) {
    return {h._depth / 1000.0,    h._speed / 100.0,    h._loggingTime / 1000.0, double(h._nGamma), double(h._autoTemp),
            double(h._ethOffset), double(b._TimeSlot), double(b._TotalCount),   double(b._Temp)};
}

// The record's spectrum on the 512 channels of `spectrum` (see TGRE_Object::getRecordSpectrum).
void spectrumOf(std::span<const std::uint16_t> d, bool is256, const TGREHeader& h, const TGRESpectrumBlock& b,
                std::span<float> spectrum, float& liveTime, TDateTime& timeOfDay, bool NoChanRedistribution) {
    // Zeroing comes first because no branch below writes all 512 channels. It also means that d
    // must not point into the memory of spectrum.
    std::fill(spectrum.begin(), spectrum.end(), 0.0f);
    if (!is256 || NoChanRedistribution) {
        for (std::size_t i = 0; i < d.size(); ++i) spectrum[i] = d[i];
    } else {
        spectrum[0] = d[0];
        // Source channel i is centred on target 2i, with a quarter on each neighbour, so an odd
        // target collects from two sources. With d[10] = 100 and d[11] = 40, channel 20 gets 50
        // and channel 21 gets 25 + 10 = 35. The last source channel, 249, lands on 497 and 498,
        // the highest channel written.
        for (std::size_t i = 1; i < d.size(); ++i) {
            spectrum[2 * i] = 0.5f * d[i];
            spectrum[2 * i - 1] = 0.25f * d[i - 1] + 0.25f * d[i];
        }
    }
    // Has to follow the copying or spreading above, which writes a count into channel 1. It
    // applies to 250-channel records with or without redistribution.
    if (is256) spectrum[1] = 0.5f;
    timeOfDay = h._loggingTime / kMsPerDay;
    liveTime = b._TimeSlot / 1000.0f;
    // A time slot of 0 counts as one second, so the live time is above 0 until the dead time is
    // subtracted.
    if (liveTime == 0.0f) liveTime = 1.0f;
    // Replaces the count of channel 0 with the uncorrected live time; the corrected one is kept
    // apart from the channels.
    spectrum[0] = liveTime;
}

// Can return zero or less. At 5.6e-6 s per count, 1 s with 20000 counts leaves 0.888 s, while
// about 178,600 counts use up the whole second. Callers must be ready for that; fillRow marks such
// a row invalid.
float correctedOf(const TGRESpectrumBlock& b, float liveTime, double deadTimePerCount) {
    const double counts = static_cast<float>(b._TotalCount);
    return static_cast<float>(liveTime - deadTimePerCount * counts);
}

// The rows first .. first + count - 1 of the project that are not valid.
int invalidRows(const TGSF& project, int first, int count) {
    int invalid = 0;
    for (int r = first; r < first + count; ++r) invalid += project.IsValid(r) ? 0 : 1;
    return invalid;
}

// Adds one warning per file with the number of rows, and none when the count is 0. It reads the
// validity flags, so it has to run after fillRows has filled the same range.
void warnInvalidRows(const TGSF& project, int first, int count, const std::string& file, ImportWarnings& warnings) {
    if (const int invalid = invalidRows(project, first, count); invalid > 0)
        warnings.add(file, fmt::format("{} records with a live time of 0 s or less marked invalid", invalid));
}

// Where a file's records go in the project and how their spectra are made.
struct RowPlacement {
    // Project row of the file's record 0; record k goes to firstRow + k.
    int firstRow = 0;
    // 0 for a single file, 1 for the folder import, where column 0 holds the file index.
    int firstColumn = 0;  // of the nine values
    // A whole number of days, to which the record's time of day is added to make the time stamp.
    TDateTime fileDay = 0;
    double deadTimePerCount = TGRE_Object::kDeadTimePerCount;
    bool NoChanRedistribution = false;
};

// One record's row: its nine values and its spectrum, written into the project's own channels.
void fillRow(std::span<const std::uint8_t> record, const GreShape& shape, TGSF& project, int row,
             const RowPlacement& at) {
    ByteReader in(record);
    const TGREHeader h = readHeader(in);
    const TGRESpectrumBlock b = readBlockHead(in);
    in.skip(shape.is256 ? kFill256 : kFill512);
    // Sized for the larger layout so that one local array serves both; d covers just the 250 or
    // 500 channels in use. The counts need this copy because the record lies in the same memory
    // that spectrumOf clears.
    std::array<std::uint16_t, TGRE_Object::kChannels512> counts{};
    const std::span<std::uint16_t> d(counts.data(), shape.perRecord());
    in.readBytes(d.data(), d.size_bytes());
    const auto values = valuesOf(h, b);
    for (int c = 0; c < TGRE_Object::kColumnCount; ++c)
        project.setValue(at.firstColumn + c, row, values[static_cast<std::size_t>(c)]);
    TGammaSpectrum& s = project.spectrum(row);
    float t = 0;
    TDateTime timeOfDay = 0;
    spectrumOf(d, shape.is256, h, b, s.MCASpectrum().span(), t, timeOfDay, at.NoChanRedistribution);
    // Uses t as spectrumOf returned it, after a zero time slot has become 1 s.
    const float liveTime = correctedOf(b, t, at.deadTimePerCount);
    s.TimeStamp = timeOfDay + at.fileDay;
    s._liveTime = liveTime;
    s.setStabilization(-1.0f, false);
    // The flag is only ever cleared here, so a row that passes keeps the state it already had.
    if (!TGSF::checkSpectrum(s.MCASpectrum(), liveTime)) project.SetValid(row, false);
}

// Fills the rows of the file's records (shape.records of them, as counted before the project was
// made), a piece of the file at a time, its records on the pool's threads; a row whose corrected
// live time is not above 0 (or whose spectrum fails the core's check otherwise) is marked invalid.
// Each record is read straight into the end of its row's channels, which hold more bytes than a
// record: fillRow takes everything from the record before it writes the spectrum over it, so the
// import holds no copy of the file.
void fillRows(const std::string& file, const GreShape& shape, TGSF& project, const RowPlacement& at,
              ProgressSink& progress, const CancelToken& cancel) {
    FileByteSource source(file);
    const ByteReader in(source);
    const std::size_t size = shape.recordSize();
    // Gives the last `size` bytes of a row's channel memory as the read target. With 512 floats
    // there are 2048 bytes, so a 1052-byte record starts at byte 996 and a 540-byte one at byte
    // 1508.
    const auto recordIn = [&](int row) {
        TMCASpectrum& channels = project.spectrum(row).MCASpectrum();
        const std::size_t room = channels.size() * sizeof(float);
        // The sizes are unsigned, so without this check room - size would wrap round to a huge
        // offset.
        if (room < size) throw Error(fmt::format("GRE row {} has no room for its record", row));
        return std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(channels.data()) + (room - size), size);
    };
    for (std::size_t first = 0; first < shape.records; first += kRecordsPerPiece) {
        cancel.throwIfCancelled();
        progress.setFraction(static_cast<double>(first) / static_cast<double>(shape.records));
        // The last piece may be shorter: 5000 records are read as 2048, 2048 and 904.
        const std::size_t n = std::min(kRecordsPerPiece, shape.records - first);
        // b and e count within the piece, so the record number in the file is first + k and the
        // row is that plus at.firstRow. Blocks cover different rows, so the threads do not write
        // to the same spectrum. A block may hold at most kRecordsPerBlock records, the size of the
        // array.
        const auto fill = [&](std::size_t b, std::size_t e) {
            std::array<std::span<std::uint8_t>, kRecordsPerBlock> records;
            for (std::size_t k = b; k < e; ++k) records[k - b] = recordIn(at.firstRow + static_cast<int>(first + k));
            // One contiguous stretch of the file is scattered over the rows' buffers. For first =
            // 2048 and b = 128 with 540-byte records it starts at byte 2176 * 540 = 1,175,040.
            in.readPiecesAt((first + b) * size, std::span(records.data(), e - b));
            for (std::size_t k = b; k < e; ++k)
                fillRow(records[k - b], shape, project, at.firstRow + static_cast<int>(first + k), at);
        };
        // Each block reads its own records: a file source copies on several threads at once.
        parallelFor(n, kRecordsPerBlock, fill, &cancel);
    }
}

// Changes the project in place. Both imports share the limits passed here and differ only in
// stabCounts.
void restabilise(TGSF& project, int stabCounts, ProgressSink& progress, const CancelToken& cancel) {
    StepProgress step(progress);
    project.RedoStabilization(stabCounts, kImportStabLLD, kImportStabChi2, kImportMinElapsedLifetime, false, step,
                              cancel);
}

constexpr const char* kCreatedLog = "Created GSF from GRE data and used calibration data from ";

}  // namespace

// ---------------------------------------------------------------- TGRE_Object

void TGRE_Object::readRecords(ByteReader& stream, const std::string& fileName) {
    _header.clear();
    _blocks.clear();
    _channels.clear();
    stream.seek(0);
    const GreShape shape = shapeOf(stream, fileName);
    const bool is256 = shape.is256;
    const std::size_t records = shape.records;
    const std::size_t perRecord = shape.perRecord();
    // The records are collected in local vectors and moved into the members after the last read,
    // so an exception on the way leaves the object without records instead of half filled.
    std::vector<TGREHeader> headers(records);
    std::vector<TGRESpectrumBlock> blocks(records);
    std::vector<std::uint16_t> channels;
    resizeLarge(channels, records * perRecord);
    for (std::size_t r = 0; r < records; ++r) {
        headers[r] = readHeader(stream);
        blocks[r] = readBlockHead(stream);
        stream.skip(is256 ? kFill256 : kFill512);
        stream.readBytes(channels.data() + r * perRecord, perRecord * sizeof(std::uint16_t));
        // The trailer is skipped, not decoded, but the skip is needed to put the stream at the
        // next record's header.
        stream.skip(kTrailerSize);
    }
    _header = std::move(headers);
    _blocks = std::move(blocks);
    _channels = std::move(channels);
    _is256 = is256;
}

void TGRE_Object::readRecords(const std::string& fileName) {
    FileByteSource source(fileName);
    ByteReader reader(source);
    readRecords(reader, fileName);
}

// The order is tied to valuesOf and the number of names to kColumnCount; a change to one needs the
// other two changed as well.
TStringList TGRE_Object::getColumnHeaders() {
    return {"Depth (m)", "Speed (m/min)", "Logging time (s)", "Nat Gamma", "Temp Comp", "ETH", "Acq Time",
            "TC",        "Temp"};
}

// The span points into _channels, so it is valid only until the next readRecords or the end of
// this object.
std::span<const std::uint16_t> TGRE_Object::channels(int record) const {
    const std::size_t perRecord = _is256 ? kChannels256 : kChannels512;
    const std::size_t r = static_cast<std::size_t>(record);
    if (record < 0 || r >= _header.size())
        throw Error(fmt::format("GRE record {} out of range 0 to {}", record, recordCount() - 1));
    return std::span<const std::uint16_t>(_channels).subspan(r * perRecord, perRecord);
}

// A record number out of range raises std::out_of_range from the vectors' at(), not the
// velkor::Error that channels() raises.
std::array<double, TGRE_Object::kColumnCount> TGRE_Object::columnValues(int record) const {
    return valuesOf(header(record), block(record));
}

void TGRE_Object::getRecordSpectrum(int record, Spectrum& spectrum, float& liveTime, TDateTime& timeOfDay,
                                    bool NoChanRedistribution) const {
    spectrumOf(channels(record), _is256, header(record), block(record), spectrum, liveTime, timeOfDay,
               NoChanRedistribution);
}

// Expects the live time from getRecordSpectrum, before any correction; passing a corrected one
// would subtract the dead time twice.
float TGRE_Object::correctedLiveTime(int record, float liveTime, double deadTimePerCount) const {
    return correctedOf(block(record), liveTime, deadTimePerCount);
}

// Fills the rows only. The warning about invalid rows, the project's file name and the
// re-stabilisation are left to importGREFile.
std::unique_ptr<TGSF> TGRE_Object::ConvertToGSF(const std::string& GREFilename, const std::string& NCFFilename,
                                                bool NoChanRedistribution, ProgressSink& progress,
                                                const CancelToken& cancel) {
    const TDateTime fileDay = greFileDay(GREFilename);
    const GreShape shape = shapeOfFile(GREFilename);
    auto project = std::make_unique<TGSF>();
    project->initializeForImport(NCFFilename, getColumnHeaders(), static_cast<int>(shape.records));
    fillRows(GREFilename, shape, *project, {0, 0, fileDay, kDeadTimePerCount, NoChanRedistribution}, progress, cancel);
    return project;
}

// ---------------------------------------------------------------- the imports

TDateTime greFileDay(const std::string& fileName) { return std::floor(fileModifiedLocal(fileName)); }

// The slash has to go first so that the extension is applied to the folder's own name:
// "/data/run7/" gives "/data/run7.gsf". The loop stops at one character, so "/" alone is not
// emptied.
std::string greProjectFileName(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return changeFileExt(p, ".gsf");
}

// The function-level try covers the whole body. When the handler runs, the unfinished project is
// already destroyed, but the parameters are still in scope, so the files can be named in the
// error.
std::unique_ptr<TGSF> importGREFiles(const std::string& folder, const std::vector<std::string>& files,
                                     const GreImportSettings& settings, ImportWarnings& warnings,
                                     ProgressSink& progress, const CancelToken& cancel) try {
    if (files.empty()) throw Error("No GRE files given");
    progress.start("Processing input files");
    // Each file's records counted first; they are read once the project has their rows.
    std::vector<GreShape> shapes(files.size());
    std::vector<TDateTime> days(files.size());
    int total = 0;
    // This pass only sizes the files, so one that is missing or holds no complete record stops the
    // import before the project is created.
    for (std::size_t i = 0; i < files.size(); ++i) {
        cancel.throwIfCancelled();
        days[i] = greFileDay(files[i]);
        shapes[i] = shapeOfFile(files[i]);
        // Compares with the room left below the int limit instead of adding first, because the sum
        // itself could overflow. Rows are numbered with int.
        if (shapes[i].records > static_cast<std::size_t>(std::numeric_limits<int>::max() - total))
            throw Error(fmt::format("{}: too many GRE records for one project", files[i]));
        total += static_cast<int>(shapes[i].records);
    }
    TStringList headers = TGRE_Object::getColumnHeaders();
    // Moves the nine value columns one place to the right, which is why the placement below passes
    // 1 as its first column.
    headers.insert(headers.begin(), "FileIndex");
    auto project = std::make_unique<TGSF>();
    project->initializeForImport(settings.calibrationFile, headers, total);
    int firstRow = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const int count = static_cast<int>(shapes[i].records);
        // The index is the zero-based position in the list, the same number the log line below
        // pairs with the file's name.
        std::fill_n(project->getColumn(0).begin() + firstRow, count, static_cast<double>(i));
        // Gets the silent progress because fillRows reports each file from 0 up, which would make
        // the overall bar jump back at every file.
        fillRows(files[i], shapes[i], *project,
                 {firstRow, 1, days[i], settings.deadTimePerCount, settings.NoChanRedistribution}, silentProgress(),
                 cancel);
        warnInvalidRows(*project, firstRow, count, files[i], warnings);
        project->log(0, fmt::format("FileIndex {}: {}", i, files[i]));
        firstRow += count;
        // total cannot be 0 here, since the list is not empty and shapeOf rejects a file without
        // records. With files of 300 and 100 records the bar stands at 0.75 after the first.
        progress.setFraction(static_cast<double>(firstRow) / total);
    }
    project->setFileName(greProjectFileName(folder));
    progress.start("Running stabilization update");
    // The folder import passes its own count here, so changing kImportStabCounts affects the
    // single-file import but not this one.
    restabilise(*project, 100000, progress, cancel);
    project->log(0, kCreatedLog + settings.calibrationFile);
    progress.done();
    return project;
} catch (...) {
    rethrowNamingFiles(files);
}

std::unique_ptr<TGSF> importGREFile(const std::string& file, const std::string& calibrationFile,
                                    bool NoChanRedistribution, ImportWarnings& warnings, ProgressSink& progress,
                                    const CancelToken& cancel) try {
    progress.start("Importing " + file);
    // Only needed to call ConvertToGSF; the records go into the project and this object stays
    // empty.
    TGRE_Object gre;
    auto project = gre.ConvertToGSF(file, calibrationFile, NoChanRedistribution, progress, cancel);
    // The project holds just this file, so the check covers all its rows.
    warnInvalidRows(*project, 0, project->rows(), file, warnings);
    project->setFileName(greProjectFileName(file));
    progress.start("Energy-stabilizing all spectra");
    restabilise(*project, kImportStabCounts, progress, cancel);
    project->log(0, kCreatedLog + calibrationFile);
    progress.done();
    return project;
} catch (...) {
    rethrowNamingFiles({file});
}

}  // namespace velkor
