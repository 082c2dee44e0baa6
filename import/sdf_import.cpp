#include "import/sdf_import.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>

#include "base/error.h"
#include "base/file_io.h"
#include "base/thread_pool.h"
#include "core/calibration/calibration_report.h"
#include "core/project/gsf_project.h"
#include "core/project/import_stabilization.h"
#include "base/step_progress.h"
#include "import/import_memory.h"

namespace velkor {

namespace {

constexpr int kSpectrumChannels = 512;
constexpr std::size_t kRecordsPerCancelCheck = 1024;

// How a field's value is taken from a record.
enum class FieldKind { Int32, Float32, Float64, None };

FieldKind kindOf(std::int32_t type) {
    switch (type) {
        case 0:
        case 20: return FieldKind::Int32;
        case 17: return FieldKind::Float32;
        case 18: return FieldKind::Float64;
        default: return FieldKind::None;
    }
}

struct Field {
    std::size_t pos;
    FieldKind kind;
};

template <class T>
T load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The value of a field from the bytes at p (as many as its kind reads).
double decode(const Field& f, const std::uint8_t* p) {
    switch (f.kind) {
        case FieldKind::Int32: return load<std::int32_t>(p);
        case FieldKind::Float32: return load<float>(p);
        case FieldKind::Float64: return load<double>(p);
        case FieldKind::None: break;
    }
    return -1.0;
}

// Refuses a header whose records cannot hold their fields.
void checkRecordLayout(TSDF_Stream& stream) {
    const std::int64_t fields = stream.GetDDList().recordSize();
    if (stream.GetDataSize() <= 0 || fields > stream.GetDataSize())
        throw Error(sdfFileError(fmt::format("The records of the SDF file are {} bytes long, their fields {} bytes",
                                             stream.GetDataSize(), fields),
                                 stream.GetFileName()));
}

// Reads the records into the rows, each valid one into the next row; the number of rows filled.
// The file is read a piece of records at a time straight into place: each record's spectrum into
// the channels of the row it goes to, the rest of the record (the other fields) into a small
// buffer for the piece, so that the import holds no copy of the file beside the project.
class RecordReader {
public:
    // `records`: the whole records the file holds after its header.
    RecordReader(TSDF_Stream& stream, TGSF& project, int spectrumField, std::int64_t records)
        : stream_(stream),
          project_(project),
          size_(static_cast<std::size_t>(stream.GetDataSize())),
          spectrumPos_(static_cast<std::size_t>(stream.GetDDList().GetPos(spectrumField))) {
        const TSDF_DDList& list = stream.GetDDList();
        for (int j = 1; j < list.Count(); ++j) {
            fields_.push_back({static_cast<std::size_t>(list.GetPos(j)), kindOf(list.GetType(j))});
            columns_.push_back(project.getColumn(j - 1));
        }
        // The header check made sure that the record holds its fields, the spectrum among them.
        otherBytes_ = size_ - kSpectrumBytes;
        // Never more records a piece than the file holds: the buffer then takes at most the file's
        // bytes, whatever record length a header declares.
        perPiece_ = std::min(
            std::clamp<std::size_t>(kPieceBytes / std::max<std::size_t>(otherBytes_, 1), 1, kRecordsPerCancelCheck),
            static_cast<std::size_t>(std::max<std::int64_t>(records, 0)));
        others_.resize(perPiece_ * otherBytes_);
        pieces_.reserve(3 * perPiece_);
    }

    // rowMade is told of each row once it is filled, in order.
    int read(std::int64_t records, ProgressSink& progress, const CancelToken& cancel,
             const std::function<void(int row)>& rowMade) {
        const std::size_t first = stream_.reader().position();
        const auto count = static_cast<std::size_t>(records);
        int row = 0;
        for (std::size_t i = 0; i < count;) {
            cancel.throwIfCancelled();
            progress.setFraction(static_cast<double>(i) / static_cast<double>(count));
            const std::size_t n = std::min(perPiece_, count - i);
            // Record k of the piece into the row it goes to when every record before it is valid.
            const int pieceRow = row;
            pieces_.clear();
            for (std::size_t k = 0; k < n; ++k) {
                std::uint8_t* other = others_.data() + k * otherBytes_;
                pieces_.emplace_back(other, spectrumPos_);
                pieces_.emplace_back(channelBytes(pieceRow + static_cast<int>(k)), kSpectrumBytes);
                pieces_.emplace_back(other + spectrumPos_, otherBytes_ - spectrumPos_);
            }
            stream_.reader().readPiecesAt(first + i * size_, pieces_);
            for (std::size_t k = 0; k < n; ++k)
                if (take(others_.data() + k * otherBytes_, pieceRow + static_cast<int>(k), row)) {
                    if (rowMade) rowMade(row);
                    ++row;
                }
            i += n;
        }
        return row;
    }

private:
    static constexpr std::size_t kSpectrumBytes = kSpectrumChannels * sizeof(float);
    // The buffer of a piece's other fields.
    static constexpr std::size_t kPieceBytes = std::size_t{64} << 10;

    std::uint8_t* channelBytes(int row) {
        TMCASpectrum& channels = project_.spectrum(row).MCASpectrum();
        if (channels.size() != static_cast<std::size_t>(kSpectrumChannels))
            throw Error(fmt::format("SDF row {} does not hold {} channels", row, kSpectrumChannels));
        return reinterpret_cast<std::uint8_t*>(channels.data());
    }

    // The value of a field of the record whose spectrum was read into `spectrum` and the rest into
    // `other`; false, with the value -1, when the value does not lie inside the record (a code
    // read wider than its size).
    bool decodeField(const Field& f, const std::uint8_t* other, const std::uint8_t* spectrum, double& value) const {
        static constexpr std::array<std::size_t, 4> kWidth = {4, 4, 8, 0};
        const std::size_t width = kWidth[static_cast<std::size_t>(f.kind)];
        value = -1.0;
        if (f.pos + width > size_) return false;
        std::array<std::uint8_t, 8> bytes{};
        for (std::size_t j = 0; j < width; ++j) {
            const std::size_t at = f.pos + j;
            bytes[j] = at < spectrumPos_                    ? other[at]
                       : at < spectrumPos_ + kSpectrumBytes ? spectrum[at - spectrumPos_]
                                                            : other[at - kSpectrumBytes];
        }
        value = decode(f, bytes.data());
        return true;
    }

    // The record whose spectrum was read into row readInto, as row `row` (readInto or earlier).
    bool take(const std::uint8_t* other, int readInto, int row) {
        const auto r = static_cast<std::size_t>(row);
        std::uint8_t* spectrum = channelBytes(readInto);
        bool whole = true;
        for (std::size_t k = 0; k < fields_.size(); ++k)
            whole &= decodeField(fields_[k], other, spectrum, columns_[k][r]);
        const std::span<const float> values(reinterpret_cast<const float*>(spectrum), kSpectrumChannels);
        if (!whole || !TGSF::checkSpectrum(values, values[0])) return false;
        if (readInto != row) std::memcpy(channelBytes(row), spectrum, kSpectrumBytes);
        const double acquired = columns_.size() > 1 ? columns_[1][r] : 0.0;
        TGammaSpectrum& s = project_.spectrum(row);
        s.TimeStamp = acquired;
        s._liveTime = s.MCASpectrum()[0];
        s.setStabilization(-1.0f, false);
        return true;
    }

    TSDF_Stream& stream_;
    TGSF& project_;
    std::size_t size_;
    std::size_t spectrumPos_;
    std::size_t otherBytes_ = 0, perPiece_ = 1;
    std::vector<Field> fields_;
    std::vector<std::span<double>> columns_;
    std::vector<std::uint8_t> others_;
    std::vector<std::span<std::uint8_t>> pieces_;
};

// buildFromSDF into `project`, a new one. rowMade, when given, is told of each row as soon as it
// is filled (rows in order from 0), so that work on the rows made (the import's
// re-stabilisation) goes on while the next are read; a row told is not changed afterwards, and
// the rows after the last one told are removed at the end. The caller keeps the project, so that
// such work ends before it goes, also when the build fails.
void buildFromSDF(TGSF& project, TSDF_Stream& stream, const std::string& calibrationFile, ImportWarnings& warnings,
                  ProgressSink& progress, const CancelToken& cancel, const std::function<void(int row)>& rowMade) {
    stream.ReadHeader();
    const TSDF_DDList& list = stream.GetDDList();
    TSDF_DDItem probe;
    probe.setddType(17);
    probe.setddlength(kSpectrumChannels);
    const int spectrumField = list.ItemLocate(probe, kCompareTypeAndLength);
    if (spectrumField < 0) throw Error(kNoSpectrumField + stream.GetFileName());
    checkRecordLayout(stream);

    TStringList headers;
    for (int j = 1; j < list.Count(); ++j) headers.push_back(list.GetDescriptor(j));
    const std::int64_t records =
        static_cast<std::int64_t>(stream.fileSize() - static_cast<std::size_t>(stream.GetHeaderSize())) /
        stream.GetDataSize();
    project.initializeForImport(calibrationFile, headers, static_cast<int>(records));
    project.log(0, "Created GSF from SDF files. Calibration data from " + getFileBaseName(calibrationFile));

    stream.SkipHeader();
    const int rows = RecordReader(stream, project, spectrumField, records).read(records, progress, cancel, rowMade);
    if (rows < records) {
        warnings.add(stream.GetFileName(), fmt::format("Found {} rows containing corrupt data", records - rows));
        project.removeRow(rows, static_cast<int>(records - rows));
    }
}

}  // namespace

std::string sdfProjectFileName(const std::string& sdfFile) { return changeFileExt(sdfFile, ".gsf"); }

std::unique_ptr<TGSF> buildFromSDF(TSDF_Stream& stream, const std::string& calibrationFile, ImportWarnings& warnings,
                                   ProgressSink& progress, const CancelToken& cancel) {
    auto project = std::make_unique<TGSF>();
    buildFromSDF(*project, stream, calibrationFile, warnings, progress, cancel, {});
    return project;
}

std::unique_ptr<TGSF> importSDF(const std::string& sdfFile, const SdfImportOptions& options, ImportWarnings& warnings,
                                ProgressSink& progress, const CancelToken& cancel) try {
    progress.start("Importing " + sdfFile);
    TSDF_Stream stream(sdfFile);
    auto project = std::make_unique<TGSF>();
    withThreads(options.threads, [&](ThreadPool& team) {
        // The rows are re-stabilised as they are read (the gap filling touches only the columns).
        std::optional<ImportStabilization> stabilisation;
        buildFromSDF(*project, stream, options.calibrationFile, warnings, progress, cancel, [&](int row) {
            if (!stabilisation) stabilisation.emplace(*project, team, cancel, ImportRows::OnItsThread);
            stabilisation->rowMade(row);
        });
        if (options.interpolate) project->interpolateOldSDF();
        progress.start("Energy-stabilizing all spectra");
        StepProgress step(progress);
        if (stabilisation) stabilisation->finish(step);
        else
            project->RedoStabilization(kImportStabCounts, kImportStabLLD, kImportStabChi2, kImportMinElapsedLifetime,
                                       false, step, cancel);
    });
    project->setFileName(sdfProjectFileName(sdfFile));
    progress.done();
    return project;
} catch (...) {
    rethrowNamingFiles({sdfFile});
}

}  // namespace velkor
