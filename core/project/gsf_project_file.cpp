// The GSF project file: the project grid, the project part of every version the suite has
// written, and the calibration stream that ends the file.

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/environment.h"
#include "base/error.h"
#include "base/file_io.h"
#include "core/project/gsf_project.h"
#include "core/calibration/calibration_json.h"
#include "core/calibration/ncf_file.h"
#include "base/text_codec.h"

namespace velkor {
namespace {

// Versions of the project part and what each added.
constexpr std::int32_t kFirstWithCalibration = 1235;
constexpr std::int32_t kFirstWithResultTables = 1236;
constexpr std::int32_t kFirstWithThreeBackgrounds = 1237;
constexpr std::int32_t kFirstWithFullBackgrounds = 1238;
constexpr std::int32_t kFirstWithLog = 1239;
constexpr std::int32_t kFirstWithOxideFlag = 1240;
constexpr std::int32_t kLastWithCalibrationBeforeTables = 1241;
// No writer of the suite ever gave the project part a smaller number.
constexpr std::int32_t kOldestKnownVersion = 1000;
// Old files of this detector stored the cosmic counts in the last channel of a 256-channel spectrum.
constexpr const char* kCosmicsRepairDetector = "SBC164";
constexpr int kCosmicsChannel = 255;
// A grid stream takes at least its version, text length and the two counts.
constexpr std::size_t kSmallestGridStream = 2 + 4 + 8;

}  // namespace

// Reads the sections in file order into a project that nobody else sees yet.
class GsfReader {
public:
    GsfReader(TGSF& project, ByteReader& stream) : p_(project), s_(stream) {}

    void run() {
        p_.TNPA::serializeFromStream(s_);
        if (s_.remaining() < 4) throw StreamError("cannot read objectversion in Unit_GSF");
        const std::int32_t v = s_.readI32();
        checkVersion(v);

        p_._concInPPM = readFlag("concentration unit flag");
        p_._asOxides = v >= kFirstWithOxideFlag ? readFlag("oxide flag") : false;
        readBackgrounds(v);

        checkSpectraVersion(v);
        p_.GammaSpectra->serializeFromStream(s_, p_.profile_);
        if (p_.GammaSpectra->count() != p_.rows())
            throw StreamError(fmt::format("Amount of spectra in this GSF differs from the rowcount: {}",
                                          static_cast<std::int64_t>(p_.rows()) - p_.GammaSpectra->count()));
        p_._output->TNPA::serializeFromStream(s_);
        noteWarnings(*p_._output, "Output table");
        if (v >= kFirstWithLog) p_._projectLog->serializeFromStream(s_);

        // An old file that ends after its calibration is complete: no result tables, no repair.
        if (v >= kFirstWithCalibration && v <= kLastWithCalibrationBeforeTables) {
            readCalibration();
            if (s_.atEnd()) return;
        }
        if (v >= kFirstWithResultTables) readResultTables();
        if (v >= TGSF::kObjectVersion) readCalibration();
        if (v <= kFirstWithOxideFlag && p_.getDetectorID() == kCosmicsRepairDetector) repairCosmics();
        if (!s_.atEnd())
            p_._projectLog->Log(
                1, "unit_gsf",
                fmt::format("The file holds {} bytes after its last section; they were not read", s_.remaining()));
    }

private:
    void checkVersion(std::int32_t v) {
        // A file zeroed by a power loss reads as an empty grid followed by version 0.
        const std::size_t read = s_.position();
        if (v == 0 && p_.cols() == 0 && p_.rows() == 0 && read <= kSmallestGridStream + 4) {
            const auto head = s_.peek(0, read);
            if (std::all_of(head.begin(), head.end(), [](std::uint8_t b) { return b == 0; }))
                throw Error(
                    "The file holds zero bytes where its project begins: it is damaged, as a power loss "
                    "during a save leaves a file");
        }
        // Sections a newer writer may have added would be read at the wrong offsets.
        if (v > TGSF::kObjectVersion) throw Error(newerVersionMessage());
        if (v < kOldestKnownVersion)
            throw Error(fmt::format("Project version {} is older than any known version ({} to {})", v,
                                    kOldestKnownVersion, TGSF::kObjectVersion));
    }

    // Every writer of an older project layout wrote spectra blocks this program knows: a newer
    // block version behind an older project version is a misread, the file damaged or laid out
    // otherwise than its version says, and no sign of a newer program.
    void checkSpectraVersion(std::int32_t v) {
        if (v >= TGSF::kObjectVersion || s_.remaining() < 4) return;
        const auto b = s_.peek(s_.position(), 4);
        const std::int32_t spectra = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
            (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
        if (spectra > TGammaSpectra::kObjectVersion)
            throw Error(fmt::format(
                "The file is damaged or of an unknown layout: its project version {} is followed by a spectra "
                "block of version {}, which no program writing that version wrote",
                v, spectra));
    }

    bool readFlag(const char* what) {
        if (s_.remaining() < 4) throw StreamError(fmt::format("Stream read error in Unit_GSF: no {}", what));
        return s_.readBool32();
    }

    void readBackgrounds(std::int32_t v) {
        p_.BGSpectrum.fill(0.0f);
        p_.CosmicBG.fill(0.0f);
        p_.CarrierBG.fill(0.0f);
        // Before 1238 a background held the first 75 elements (300 bytes).
        const std::size_t elements = v >= kFirstWithFullBackgrounds ? kEnergyChannels : 75;
        auto read = [&](TEnergySpectrum& spectrum, const char* what) {
            if (s_.remaining() < elements * sizeof(float))
                throw StreamError(fmt::format("Stream read error in Unit_GSF: the {} ends after {} of {} bytes", what,
                                              s_.remaining(), elements * sizeof(float)));
            s_.readFloats(std::span<float>(spectrum.data(), elements));
        };
        read(p_.BGSpectrum, "background spectrum");
        if (v >= kFirstWithThreeBackgrounds) {
            read(p_.CosmicBG, "cosmic background spectrum");
            read(p_.CarrierBG, "carrier background spectrum");
        }
    }

    void readCalibration() { p_._gammaTools->serializeFromStream(s_); }

    void readResultTables() {
        if (s_.remaining() < 4) throw StreamError("Stream read error in Unit_GSF: no result table names");
        const std::int32_t n = s_.readI32();
        if (n < 0 || static_cast<std::size_t>(n) > s_.remaining())
            throw StreamError(
                fmt::format("Stream read error in Unit_GSF: result table names of {} bytes with {} "
                            "bytes left",
                            n, s_.remaining()));
        const auto bytes = s_.readSpan(static_cast<std::size_t>(n));
        TStringList names =
            textToList(cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
        if (names.size() > s_.remaining() / kSmallestGridStream)
            throw StreamError(fmt::format("Stream read error in Unit_GSF: {} result tables with {} bytes left",
                                          names.size(), s_.remaining()));
        std::vector<std::unique_ptr<TNPA>> tables;
        tables.reserve(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            auto table = std::make_unique<TNPA>();
            table->serializeFromStream(s_);
            noteWarnings(*table, "Result table \"" + names[i] + "\"");
            tables.push_back(std::move(table));
        }
        p_._outputEX = std::move(names);
        p_._outputEXTables = std::move(tables);
    }

    // The project's load warnings gather those of its tables.
    void noteWarnings(const TNPA& table, const std::string& name) {
        for (const std::string& w : table.loadWarnings()) p_.LoadWarnings.push_back(name + ": " + w);
    }

    // The column may be missing and the spectra may be shorter: then nothing is repaired.
    void repairCosmics() {
        const int column = p_.HeaderToColumnIndex("Cosmics");
        const int channels = p_.GammaSpectra->MCAchannels;
        bool longEnough = true;
        for (int r = 0; r < p_.rows() && longEnough; ++r) longEnough = p_.spectrum(r).getLength() > kCosmicsChannel;
        if (column < 0 || !longEnough) {
            p_._projectLog->Log(1, "unit_gsf",
                                fmt::format("Cosmics of a Terratec data project file not fixed: {}",
                                            column < 0 ? std::string("no column \"Cosmics\"")
                                                       : fmt::format("spectra of {} channels", channels)));
            return;
        }
        auto cells = p_.getColumn(column);
        for (int r = 0; r < p_.rows(); ++r)
            cells[static_cast<std::size_t>(r)] = p_.spectrum(r).MCASpectrum()[kCosmicsChannel];
        p_._projectLog->Log(0, "unit_gsf", "Just fixed cosmics on a Terratec data project file");
    }

    TGSF& p_;
    ByteReader& s_;
};

void TGSF::serializeToStream(ByteWriter& stream) const { writeProject(stream, profile_, {}); }

void TGSF::serializeToStream(ByteWriter& stream, CoreProfile writeProfile) const {
    writeProject(stream, writeProfile, {});
}

void TGSF::Save() { Save(silentProgress(), CancelToken::none()); }

void TGSF::Save(ProgressSink& progress, const CancelToken& cancel) {
    if (Filename.empty()) throw Error("Cannot save the grid: no file name");
    const double estimate = static_cast<double>(fileSizeEstimate());
    std::size_t bytes = 0;
    // Polled between sections and blocks of records, before each write.
    const auto wrote = [&](std::size_t n) {
        cancel.throwIfCancelled();
        bytes += n;
        progress.setFraction(std::min(0.99, static_cast<double>(bytes) / estimate));
    };
    AtomicFileWriter file(Filename);
    ByteWriter stream;
    const auto written = [&](ByteWriter& w) {
        wrote(w.size());
        file.write(w.data());
        w.data().clear();
    };
    // The grid's cells and the spectra, nearly all of the file, go from their own memory to the file.
    const auto gathered = [&](std::span<const std::span<const std::uint8_t>> pieces) {
        std::size_t n = 0;
        for (const auto& piece : pieces) n += piece.size();
        wrote(n);
        file.write(pieces);
    };
    writeProject(stream, profile_, written, gathered);
    written(stream);
    cancel.throwIfCancelled();
    file.commit();
    progress.setFraction(1.0);
}

std::size_t TGSF::fileSizeEstimate() const {
    std::size_t estimate = 4096 + 3 * sizeof(TEnergySpectrum);
    for (int i = 0; i < GammaSpectra->count(); ++i) estimate += GammaSpectra->Spectrum(i).recordBytes();
    auto gridBytes = [](const TNPA& t) {
        return static_cast<std::size_t>(t.cols()) * static_cast<std::size_t>(t.rows()) * sizeof(double) +
               static_cast<std::size_t>(t.rows()) * sizeof(TTag_Record) + 32 * static_cast<std::size_t>(t.cols());
    };
    estimate += gridBytes(*this) + gridBytes(*_output);
    for (const auto& t : _outputEXTables) estimate += gridBytes(*t);
    estimate += static_cast<std::size_t>(_gammaTools->getNoOfSS()) * (sizeof(TEnergySpectrum) * 3 + 64);
    return estimate;
}

void TGSF::writeProject(ByteWriter& stream, CoreProfile writeProfile, const std::function<void(ByteWriter&)>& written,
                        const TGammaSpectra::GatheredHook& gathered) const {
    const auto section = [&] {
        if (written) written(stream);
    };
    if (GammaSpectra->count() != rows())
        throw Error(
            fmt::format("Error in TGSF.serializeToStream: {} spectra for {} rows", GammaSpectra->count(), rows()));
    // One allocation for the whole file: the spectra and the grid are nearly all of it.
    if (!written) stream.reserve(stream.size() + fileSizeEstimate());

    // The grid's cells, like the spectra, go from their own memory to the file.
    if (written && gathered) TNPA::serializeToStream(stream, written, gathered);
    else TNPA::serializeToStream(stream);
    section();
    stream.writeI32(kObjectVersion);
    stream.writeBool32(_concInPPM);
    stream.writeBool32(_asOxides);
    stream.writeFloats(BGSpectrum);
    stream.writeFloats(CosmicBG);
    stream.writeFloats(CarrierBG);
    if (written && gathered) GammaSpectra->serializeToStream(stream, writeProfile, written, gathered);
    else GammaSpectra->serializeToStream(stream, writeProfile, written);
    section();
    _output->serializeToStream(stream);
    _projectLog->serializetoStream(stream, writeProfile);
    section();

    const std::string names = utf8ToCp1252(listToText(_outputEX));
    if (names.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw Error("Error in TGSF.serializeToStream: result table names too long");
    stream.writeI32(static_cast<std::int32_t>(names.size()));
    stream.writeBytes(names.data(), names.size());
    for (const auto& table : _outputEXTables) {
        table->serializeToStream(stream);
        section();
    }

    writeCalibrationStream(stream, calibrationRecordOf(*_gammaTools), writeProfile);
}

void TGSF::serializeFromStream(ByteReader& stream) {
    TGSF read(profile_);
    read.Filename = Filename;
    GsfReader(read, stream).run();
    adoptReadProject(std::move(read));
}

void TGSF::adoptReadProject(TGSF&& read) {
    Headers = std::move(read.Headers);
    Data = std::move(read.Data);
    Tags = std::move(read.Tags);
    _concInPPM = read._concInPPM;
    _asOxides = read._asOxides;
    BGSpectrum = read.BGSpectrum;
    CosmicBG = read.CosmicBG;
    CarrierBG = read.CarrierBG;
    GammaSpectra = std::move(read.GammaSpectra);
    _output = std::move(read._output);
    _projectLog = std::move(read._projectLog);
    _outputEX = std::move(read._outputEX);
    _outputEXTables = std::move(read._outputEXTables);
    _gammaTools = std::move(read._gammaTools);
    LoadWarnings = std::move(read.LoadWarnings);
}

}  // namespace velkor
