/*
 * Turns version-1 files into one project in three passes. The first reads the headers alone and
 * merges their descriptor lists, so that a field has one index across the files. The second reads
 * every record into a flat list of timed items, with spectrum channels kept apart in one store,
 * then spreads equal times and sorts. The third moves the spectra into row order, hands them to
 * the project and walks the items once: a value goes into the open row and a valid spectrum closes
 * that row. The passes must run in this order, since each indexes by what the one before fixed.
 */
#include "import/ndl_v1_build.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/date_time.h"
#include "base/error.h"
#include "base/file_io.h"
#include "core/calibration/calibration_report.h"
#include "core/project/gsf_project.h"
#include "import/import_memory.h"

namespace velkor {

namespace {

// Stands in an item for a field that has no elements, or whose type has a known size but is not
// decoded in fieldValue.
constexpr float kNoValue = 1.0e38f;
constexpr std::size_t kItemsPerCancelCheck = 4096;
// A record's descriptor index, two reserved bytes and its time stamp, before its field's bytes.
constexpr std::size_t kRecordHeadBytes = 2 + 2 + 8;

// The time of day of a day count: 35065.25 gives 0.25.
double fraction(double v) { return v - std::trunc(v); }

TSDF_DDItem spectrumProbe() {
    TSDF_DDItem probe;
    probe.setddType(17);
    probe.setddlength(kV1SpectrumChannels);
    return probe;
}

bool isSpectrumField(const TSDF_DDItem& item) { return item.ddType() == 17 && item.ddlength() == kV1SpectrumChannels; }

// The value of a field record; false for a type whose size is not known.
bool fieldValue(const TSDF_DDItem& field, std::span<const std::uint8_t> data, double& value) {
    value = kNoValue;
    if (field.ddlength() == 0) return true;
    switch (field.ddType()) {
        case 17: value = ByteReader(data).readF32(); return true;
        case 18: {
            const double v = ByteReader(data).readF64();
            // A Gpstime field keeps only its part of a day, as the date column does: 40000.75
            // becomes 0.75.
            value = field.ddDescriptor() == "Gpstime" ? fraction(v) : v;
            return true;
        }
        // A type of known size still makes an item, holding kNoValue; an unknown size returns
        // false and the caller ends the file there.
        default: return TSDF_DDItem::elementBytes(field.ddType()) > 0;
    }
}

class FileRecordReader {
public:
    FileRecordReader(TNDF_Stream& stream, int fileIndex, const NdlV1Descriptors& descriptors, NdlV1Records& records,
                     ImportWarnings& warnings)
        : stream_(stream),
          in_(stream.reader()),
          fileIndex_(fileIndex),
          descriptors_(descriptors),
          records_(records),
          warnings_(warnings) {
        // A record names its descriptor by its place in its own file's list, so that place is
        // translated once here. A file whose first descriptor stands fifth in the union gets
        // unionOf_[0] = 4. The union must already contain this file's list, as the result is used
        // as an index later.
        for (const TSDF_DDItem& item : stream.GetDDList().items())
            unionOf_.push_back(descriptors.DDlist.ItemIndexOf(item));
    }

    void read(ProgressSink& progress, const CancelToken& cancel) {
        stream_.SkipHeader();
        records_.spectra.MCAchannels = kV1SpectrumChannels;
        reserveItems(in_.size() - in_.position());
        for (std::size_t n = 0; !in_.atEnd(); ++n) {
            if (n % kItemsPerCancelCheck == 0) {
                cancel.throwIfCancelled();
                progress.setFraction(static_cast<double>(in_.position()) / static_cast<double>(in_.size()));
            }
            const std::size_t at = in_.position();
            try {
                // False means the file is done, by an end-of-data mark or by stop(), which has
                // already given its warning.
                if (!readRecord()) break;
            } catch (const StreamError&) {
                // Only the last record can run past the end: the ones before it are whole.
                stop(fmt::format("the record at byte {} is cut short by the end of the file", at));
                break;
            }
        }
        // One warning covers all the undated records of a file, so that a damaged file does not
        // flood the list.
        if (undated_ > 0)
            warnings_.add(stream_.GetFileName(),
                          fmt::format("{} record{} whose time stamp is no date skipped (the first at byte {}: {})",
                                      undated_, undated_ == 1 ? "" : "s", firstUndatedAt_, firstUndated_));
    }

private:
    // Room for every item the rest of the file can hold (each record takes at least its head), so
    // that the list never grows by copying: the memory past the items read is never touched and
    // takes no room. Where the system refuses so large a reservation, the list grows as it reads.
    void reserveItems(std::size_t bytes) {
        std::vector<TNDL_V1DataItem>& items = records_.items;
        const std::size_t most = items.size() + bytes / kRecordHeadBytes;
        // A request above max_size() would raise length_error, which the handler below does not
        // catch, so it is turned away here. With 1,200,000 bytes left, the 12-byte head allows at
        // most 100,000 more items.
        if (most <= items.capacity() || most > items.max_size()) return;
        try {
            items.reserve(most);
        } catch (const std::bad_alloc&) {
        }
    }

    // Returns false so that readRecord can warn and end the file in one statement.
    bool stop(const std::string& why) {
        warnings_.add(stream_.GetFileName(), why + "; the rest of the file is not read");
        return false;
    }

    // Reads one record and appends at most one item. True means go on with the next record, also
    // after one that was skipped; false ends the file.
    bool readRecord() {
        const std::size_t at = in_.position();
        const std::uint16_t local = in_.readU16();
        in_.skip(2);
        const double time = in_.readF64();
        // Tested before the descriptor index, so an end mark may carry any index. A time that is
        // not a number compares false here and goes on to the date check below, which is negated
        // in order to catch it.
        if (time < kV1EndOfData) return false;
        if (local >= unionOf_.size())
            return stop(fmt::format("the record at byte {} names descriptor {} of {}", at, local, unionOf_.size()));
        const int u = unionOf_[local];
        const TSDF_DDItem& field = descriptors_.DDlist.Item(u);
        // The bytes are taken before anything is appended to records_, so a record cut short
        // leaves no half-made item or spectrum behind.
        const auto data = in_.readSpan(static_cast<std::size_t>(field.fieldSize()));
        // A time that is no date (not a number, or past the last day) cannot be placed, but the
        // descriptor gives the record's size: only this record is lost.
        if (!(time < kV1LastDate)) {
            if (undated_++ == 0) {
                firstUndatedAt_ = at;
                firstUndated_ = fmt::format("{}", time);
            }
            return true;
        }
        TNDL_V1DataItem item{time, fileIndex_, u, {0.0}};
        if (u == descriptors_.spectrumIndex) {
            // Straight into the slot the project will keep.
            item.spectrum = static_cast<std::uint32_t>(records_.NoOfSpectraFound++);
            // Goes together with the count raised above: the first spectrum record gets number 0
            // and the first slot. The number and the slot must stay in step, as must the entry in
            // validSpectra.
            records_.spectra.AddSpectrum();
            TMCASpectrum& channels = records_.spectra.Spectrum(static_cast<int>(item.spectrum)).MCASpectrum();
            // The smaller of the two sizes bounds the copy, so neither the record's bytes nor the
            // slot is overrun.
            std::memcpy(channels.data(), data.data(), std::min(data.size(), channels.size() * sizeof(float)));
            // Checked while its channels are still at hand.
            records_.validSpectra.push_back(TGSF::checkSpectrum(channels, channels[0]));
        } else if (isSpectrumField(field)) {
            return stop(
                fmt::format("the record at byte {} holds a second spectrum (\"{}\")", at, field.ddDescriptor()));
        } else if (!fieldValue(field, data, item.value)) {
            return stop(fmt::format("the record at byte {} is of the unknown type {}", at, field.ddType()));
        }
        records_.items.push_back(item);
        return true;
    }

    TNDF_Stream& stream_;
    ByteReader& in_;
    int fileIndex_;
    const NdlV1Descriptors& descriptors_;
    NdlV1Records& records_;
    ImportWarnings& warnings_;
    std::vector<int> unionOf_;
    std::size_t undated_ = 0, firstUndatedAt_ = 0;
    std::string firstUndated_;
};

// The place of each union descriptor's column among the headers after "Date: ", -1 for none.
std::vector<int> fieldColumns(const TSDF_DDList& list, TStringList& headers) {
    // Places count from the first field column. Types 18, 5 and 17 in that order give 0, -1 and 1;
    // RowBuilder then adds its offset, which makes columns 3, -1 and 4.
    std::vector<int> place;
    for (const TSDF_DDItem& item : list.items()) {
        const bool column = item.ddType() == 17 || item.ddType() == 18 || item.ddType() == 3;
        place.push_back(column ? static_cast<int>(headers.size()) : -1);
        if (column) headers.push_back(item.ddDescriptor());
    }
    return place;
}

// Replays the sorted items against one open row, row_. Values overwrite their column in that row
// until a valid spectrum completes it; the next row starts as a copy, so each field holds its
// latest value.
class RowBuilder {
public:
    // The columns before the fields are the spectrum number, the file index and the date.
    static constexpr int kFirstFieldColumn = 3;

    // valid: per spectrum record whether its spectrum passes the core's check; the project's
    // spectra already stand in row order.
    RowBuilder(TGSF& project, const NdlV1Records& records, const std::vector<bool>& valid,
               const NdlV1Descriptors& descriptors, const std::vector<int>& places)
        : project_(project),
          records_(records),
          valid_(valid),
          spectrumIndex_(descriptors.spectrumIndex),
          rowCount_(project.rows()) {
        for (int p : places) column_.push_back(p < 0 ? -1 : p + kFirstFieldColumn);
    }

    // Returns the number of rows completed, which is the number of valid spectra met.
    int build(ProgressSink& progress, const CancelToken& cancel) {
        std::size_t n = 0;
        for (const TNDL_V1DataItem& item : records_.items) {
            if (++n % kItemsPerCancelCheck == 0) cancel.throwIfCancelled();
            if (item.unionIndex == spectrumIndex_) takeSpectrum(item, progress);
            else takeValue(item);
        }
        return row_;
    }

private:
    void takeSpectrum(const TNDL_V1DataItem& item, ProgressSink& progress) {
        // An invalid spectrum leaves the row open: the values gathered so far stay in it and go
        // with the next valid spectrum.
        if (valid_[item.spectrum]) {
            // This is the item's own spectrum only because placeInRowOrder put the valid ones
            // first, in item order, and row_ moves on for valid ones alone.
            TGammaSpectrum& s = project_.spectrum(row_);
            // Channel 0 holds the live time, which also fills the spectrum field's own column
            // below.
            const float live = s.MCASpectrum()[0];
            s.TimeStamp = item.time;
            s._liveTime = live;
            s.setStabilization(-1.0f, false);
            project_.setValue(column_[static_cast<std::size_t>(spectrumIndex_)], row_, live);
            project_.setValue(2, row_, fraction(item.time));
            project_.setValue(1, row_, item.fileIndex);
            if (++row_ < rowCount_) copyRowForward();
        }
        progress.setFraction(static_cast<double>(row_) / rowCount_);
    }

    void takeValue(const TNDL_V1DataItem& item) {
        const int c = column_[static_cast<std::size_t>(item.unionIndex)];
        // Once the last row is complete, later values have no spectrum to belong to and are
        // dropped.
        if (c >= 0 && row_ < rowCount_) project_.setValue(c, row_, item.value);
    }

    void copyRowForward() {
        const auto r = static_cast<std::size_t>(row_);
        for (int c = 0; c < project_.cols(); ++c) {
            auto column = project_.getColumn(c);
            column[r] = column[r - 1];
        }
    }

    TGSF& project_;
    const NdlV1Records& records_;
    const std::vector<bool>& valid_;
    int spectrumIndex_;
    int rowCount_;
    std::vector<int> column_;
    int row_ = 0;
};

// The spectra moved into row order: the valid ones in the order of their items, then the others
// (their rows are removed at the end). Spectra already in place, as in files written in time
// order, are not touched; each other one is copied once.
void placeInRowOrder(NdlV1Records& records, int spectrumIndex, const CancelToken& cancel) {
    // Moves channels only; time stamps and live times are set afterwards by RowBuilder. From here
    // on an item's spectrum number no longer gives its place in the store, but it still indexes
    // validSpectra, which stays in reading order.
    TGammaSpectra& spectra = records.spectra;
    const auto count = static_cast<std::size_t>(spectra.count());
    const auto channels = [&](std::size_t i) -> TMCASpectrum& {
        return spectra.Spectrum(static_cast<int>(i)).MCASpectrum();
    };
    if (records.validSpectra.size() != count)
        throw Error(fmt::format("{} checked spectra for {} spectra", records.validSpectra.size(), count));
    const std::vector<bool>& valid = records.validSpectra;
    std::vector<bool> seen(count);
    // Per row, the spectrum record whose spectrum it takes.
    std::vector<std::uint32_t> source, invalid;
    source.reserve(count);
    std::size_t n = 0;
    for (const TNDL_V1DataItem& item : records.items) {
        if (++n % kItemsPerCancelCheck == 0) cancel.throwIfCancelled();
        // The number shares its bytes with a field's value, so it may be read only after this
        // test.
        if (item.unionIndex != spectrumIndex) continue;
        if (item.spectrum >= count || seen[item.spectrum])
            throw Error(fmt::format("NDL spectrum record {} is not one of the {} spectra read", item.spectrum, count));
        seen[item.spectrum] = true;
        (valid[item.spectrum] ? source : invalid).push_back(item.spectrum);
    }
    source.insert(source.end(), invalid.begin(), invalid.end());
    // All numbers are in range and none repeats, so a matching count proves a permutation. The
    // loop below relies on that to come back to its start.
    if (source.size() != count) throw Error(fmt::format("{} spectrum records for {} spectra", source.size(), count));
    // Each cycle of the permutation through one spare spectrum.
    std::vector<float> spare;
    std::vector<bool> placed(count);
    for (std::size_t start = 0; start < source.size(); ++start) {
        if (placed[start] || source[start] == start) continue;
        if (n++ % kItemsPerCancelCheck == 0) cancel.throwIfCancelled();
        const TMCASpectrum& first = channels(start);
        spare.assign(first.begin(), first.end());
        std::size_t row = start;
        // Each row is overwritten only after its own content has been copied away. With source 2,
        // 0, 1: spectrum 0 is set aside, row 0 takes 2, row 2 takes 1, and row 1 takes the spare.
        for (std::size_t from = source[row]; from != start; row = from, from = source[row]) {
            const TMCASpectrum& values = channels(from);
            std::copy(values.begin(), values.end(), channels(row).begin());
            placed[row] = true;
        }
        std::copy(spare.begin(), spare.end(), channels(row).begin());
        placed[row] = true;
    }
}

}  // namespace

NdlV1Descriptors readVersion1Descriptors(const TStringList& files, ImportWarnings& warnings, ProgressSink& progress,
                                         const CancelToken& cancel) {
    NdlV1Descriptors out;
    for (std::size_t i = 0; i < files.size(); ++i) {
        cancel.throwIfCancelled();
        try {
            TNDF_Stream stream(files[i]);
            stream.ReadHeader();
            out.DDlist.Union(stream.GetDDList());
            // Added only once header and union have both succeeded, so a file lands in exactly one
            // of the two lists.
            out.readable.push_back(files[i]);
        } catch (const Error& e) {
            out.unreadable.push_back(files[i]);
            warnings.add(e.what());
        }
        progress.setFraction(static_cast<double>(i + 1) / static_cast<double>(files.size()));
    }
    // Located after the last file, when the union is complete. The probe has only a type and a
    // length, so the field's name plays no part in the request.
    out.spectrumIndex = out.DDlist.ItemLocate(spectrumProbe(), kCompareTypeAndLength);
    return out;
}

void readVersion1File(TNDF_Stream& stream, int fileIndex, const NdlV1Descriptors& descriptors, NdlV1Records& records,
                      ImportWarnings& warnings, ProgressSink& progress, const CancelToken& cancel) {
    try {
        FileRecordReader(stream, fileIndex, descriptors, records, warnings).read(progress, cancel);
    } catch (const Cancelled&) {
        throw;
    } catch (const StreamError& e) {
        // Cut records are handled inside read(); what arrives here failed outside a record, and it
        // ends the import instead of just this file.
        throw Error(sdfFileError(e.what(), stream.GetFileName()));
    }
}

void spreadEqualTimes(std::vector<TNDL_V1DataItem>& items) {
    std::size_t runStart = 0;
    double runTime = 0.0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Compares with the run's original time, not with the previous item, whose time may
        // already have been moved. Three items at time t become t, t + 10 ms and t + 20 ms. A time
        // that is not a number differs even from itself and starts its own run.
        if (i == 0 || items[i].time != runTime) {
            runStart = i;
            runTime = items[i].time;
            continue;
        }
        items[i].time += static_cast<double>(i - runStart) * kV1TimeSpread;
    }
}

void sortByTime(std::vector<TNDL_V1DataItem>& items) {
    const auto earlier = [](const TNDL_V1DataItem& a, const TNDL_V1DataItem& b) {
        // A plain less-than would treat such a time as equal to every other, which breaks the
        // ordering the sort requires.
        if (std::isnan(a.time)) return false;
        return std::isnan(b.time) || a.time < b.time;
    };
    // Files written in time order are in order already: the sort's buffer of half the items is
    // then not needed.
    if (std::is_sorted(items.begin(), items.end(), earlier)) return;
    // Stability keeps the reading order of equal times, which decides whether a value falls before
    // or after a spectrum and so in which row it lands.
    std::stable_sort(items.begin(), items.end(), earlier);
}

NdlV1Records readVersion1Records(TGSF& project, const NdlV1Descriptors& descriptors, ImportWarnings& warnings,
                                 ProgressSink& progress, const CancelToken& cancel) {
    NdlV1Records records;
    for (std::size_t i = 0; i < descriptors.readable.size(); ++i) {
        const std::string& file = descriptors.readable[i];
        // The index counts readable files only: when the first of three inputs is unreadable, the
        // second gets 0.
        project.log(0, fmt::format("NDL file index {} corresponds to {}", i, file));
        TNDF_Stream stream(file);
        // The header must be read first, because the record reader builds its index table from the
        // stream's descriptor list.
        stream.ReadHeader();
        readVersion1File(stream, static_cast<int>(i), descriptors, records, warnings, progress, cancel);
    }
    // Spreading comes before sorting, as a run means neighbours in reading order. It works over
    // all files at once, so a run may continue from one file into the next.
    spreadEqualTimes(records.items);
    sortByTime(records.items);
    return records;
}

void buildFromVersion1(TGSF& project, NdlV1Records& records, const NdlV1Descriptors& descriptors,
                       const std::string& calibrationFile, ImportWarnings& warnings, ProgressSink& progress,
                       const CancelToken& cancel) {
    TStringList headers;
    const std::vector<int> places = fieldColumns(descriptors.DDlist, headers);
    // The items must already be sorted: the first one is taken as the earliest.
    const std::string date = records.items.empty() ? std::string() : dateToText(records.items.front().time);
    headers.insert(headers.begin(), "Date: " + date);
    const int rows = records.items.empty() ? 0 : records.NoOfSpectraFound;
    if (rows > 0) placeInRowOrder(records, descriptors.spectrumIndex, cancel);
    // The project keeps the spectra where they were read; a calibration that cannot be read leaves
    // both as they were.
    TGammaSpectra& spectra = project.getSpectra();
    TGammaSpectra before = std::move(spectra);
    if (rows > 0) spectra = std::move(records.spectra);
    try {
        project.initializeForImport(calibrationFile, headers, rows);
    } catch (...) {
        // The read spectra go back to the records before the old ones return to the project; the
        // other order would overwrite them.
        if (rows > 0) records.spectra = std::move(spectra);
        spectra = std::move(before);
        throw;
    }
    project.log(0, "Created GSF from NDL files. Calibration data from " + getFileBaseName(calibrationFile));
    // These two insertions move the date from column 0 to 2 and the first field from 1 to 3, where
    // RowBuilder writes.
    project.InsertCol(0, "Spectrum No");
    project.InsertCol(1, "NDL#");
    if (rows == 0) return;
    const int filled = RowBuilder(project, records, records.validSpectra, descriptors, places).build(progress, cancel);
    if (filled < rows) {
        // The rows of invalid spectra all stand at the end: with 10 read and 7 valid, rows 7 to 9
        // go and 3 are reported.
        project.removeRow(filled, rows - filled);
        warnings.add(fmt::format("{} bad spectra skipped", rows - filled));
    }
}

std::unique_ptr<TGSF> importVersion1(const TStringList& files, const std::string& calibrationFile,
                                     NdlV1Descriptors& descriptors, ImportWarnings& warnings, ProgressSink& progress,
                                     const CancelToken& cancel) try {
    progress.start("Parsing NDL files...");
    // Filled before the check below can throw, so the caller has the list of unreadable files even
    // when no spectrum field is found.
    descriptors = readVersion1Descriptors(files, warnings, progress, cancel);
    if (descriptors.spectrumIndex < 0) throw Error(kNoSpectraInNdl);
    auto project = std::make_unique<TGSF>();
    progress.start("Sorting data...");
    NdlV1Records records = readVersion1Records(*project, descriptors, warnings, progress, cancel);
    progress.start("Synchronizing data...");
    buildFromVersion1(*project, records, descriptors, calibrationFile, warnings, progress, cancel);
    return project;
} catch (...) {
    rethrowNamingFiles(files);
}

}  // namespace velkor
