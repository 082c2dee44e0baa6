#include "import/sdf_import.h"

#include <fmt/format.h>

#include <array>
#include <cstring>

#include "base/error.h"
#include "base/file_io.h"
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

// False when the value does not lie inside the record (a code read wider than its size).
bool decode(const Field& f, std::span<const std::uint8_t> record, double& value) {
    static constexpr std::array<std::size_t, 4> kWidth = {4, 4, 8, 0};
    value = -1.0;
    if (f.pos + kWidth[static_cast<std::size_t>(f.kind)] > record.size()) return false;
    const std::uint8_t* p = record.data() + f.pos;
    switch (f.kind) {
        case FieldKind::Int32: value = load<std::int32_t>(p); break;
        case FieldKind::Float32: value = load<float>(p); break;
        case FieldKind::Float64: value = load<double>(p); break;
        case FieldKind::None: break;
    }
    return true;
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
class RecordReader {
public:
    RecordReader(TSDF_Stream& stream, TGSF& project, int spectrumField)
        : stream_(stream),
          project_(project),
          spectrumPos_(static_cast<std::size_t>(stream.GetDDList().GetPos(spectrumField))) {
        const TSDF_DDList& list = stream.GetDDList();
        for (int j = 1; j < list.Count(); ++j) {
            fields_.push_back({static_cast<std::size_t>(list.GetPos(j)), kindOf(list.GetType(j))});
            columns_.push_back(project.getColumn(j - 1));
        }
    }

    int read(std::int64_t records, ProgressSink& progress, const CancelToken& cancel) {
        const auto size = static_cast<std::size_t>(stream_.GetDataSize());
        int row = 0;
        for (std::int64_t i = 0; i < records; ++i) {
            if (static_cast<std::size_t>(i) % kRecordsPerCancelCheck == 0) {
                cancel.throwIfCancelled();
                progress.setFraction(static_cast<double>(i) / static_cast<double>(records));
            }
            if (take(stream_.reader().readSpan(size), row)) ++row;
        }
        return row;
    }

private:
    bool take(std::span<const std::uint8_t> record, int row) {
        bool whole = true;
        const auto r = static_cast<std::size_t>(row);
        for (std::size_t k = 0; k < fields_.size(); ++k) whole &= decode(fields_[k], record, columns_[k][r]);
        std::memcpy(spectrum_.data(), record.data() + spectrumPos_, sizeof spectrum_);
        if (!whole || !TGSF::checkSpectrum(spectrum_, spectrum_[0])) return false;
        const double acquired = columns_.size() > 1 ? columns_[1][r] : 0.0;
        project_.setSpectrum(row, spectrum_, spectrum_[0], acquired);
        return true;
    }

    TSDF_Stream& stream_;
    TGSF& project_;
    std::size_t spectrumPos_;
    std::vector<Field> fields_;
    std::vector<std::span<double>> columns_;
    std::array<float, kSpectrumChannels> spectrum_{};
};

}  // namespace

std::string sdfProjectFileName(const std::string& sdfFile) { return changeFileExt(sdfFile, ".gsf"); }

std::unique_ptr<TGSF> buildFromSDF(TSDF_Stream& stream, const std::string& calibrationFile, ImportWarnings& warnings,
                                   ProgressSink& progress, const CancelToken& cancel) {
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
    auto project = std::make_unique<TGSF>();
    project->initializeForImport(calibrationFile, headers, static_cast<int>(records));
    project->log(0, "Created GSF from SDF files. Calibration data from " + getFileBaseName(calibrationFile));

    stream.SkipHeader();
    const int rows = RecordReader(stream, *project, spectrumField).read(records, progress, cancel);
    if (rows < records) {
        warnings.add(stream.GetFileName(), fmt::format("Found {} rows containing corrupt data", records - rows));
        project->removeRow(rows, static_cast<int>(records - rows));
    }
    return project;
}

std::unique_ptr<TGSF> importSDF(const std::string& sdfFile, const SdfImportOptions& options, ImportWarnings& warnings,
                                ProgressSink& progress, const CancelToken& cancel) try {
    progress.start("Importing " + sdfFile);
    TSDF_Stream stream(sdfFile);
    auto project = buildFromSDF(stream, options.calibrationFile, warnings, progress, cancel);
    if (options.interpolate) project->interpolateOldSDF();
    progress.start("Energy-stabilizing all spectra");
    StepProgress stabilisation(progress);
    project->RedoStabilization(kImportStabCounts, kImportStabLLD, kImportStabChi2, kImportMinElapsedLifetime, false,
                               stabilisation, cancel);
    project->setFileName(sdfProjectFileName(sdfFile));
    progress.done();
    return project;
} catch (...) {
    rethrowNamingFiles({sdfFile});
}

}  // namespace velkor
