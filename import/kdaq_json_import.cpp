#include "import/kdaq_json_import.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <optional>
#include <fmt/format.h>
#include <simdjson.h>
#include <unistd.h>
#include <utility>

#include "base/error.h"
#include "base/file_io.h"
#include "base/text_codec.h"
#include "base/thread_pool.h"
#include "core/calibration/calibration_json.h"
#include "core/calibration/gamma_tools.h"
#include "core/project/gsf_project.h"
#include "import/ndl_position_records.h"
#include "import/ndl_sensor_records.h"
#include "import/ndl_spectrum_records.h"
#include "import/ndl_v2_build.h"
#include "parser/importer_json.h"
#include "parser/kdaq_line_reader.h"
#include "import/import_memory.h"

namespace velkor {
namespace {

namespace dom = simdjson::dom;
using simdjson::SUCCESS;

constexpr int kMCAChannels = 512;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A kDAQ file open for reading, line by line.
class KdaqFile {
public:
    explicit KdaqFile(const std::string& path) : name_(extractFileName(path)) {
        // A regular file only: a pipe or device named like a survey file is refused, not waited on.
        std::size_t size = 0;
        const int fd = openRegularFile(path, size);
        file_.reset(::fdopen(fd, "rb"));
        if (!file_) {
            ::close(fd);
            throw Error(fmt::format("Cannot open file \"{}\": {}", path, std::strerror(errno)));
        }
        try {
            reader_ = std::make_unique<KdaqLineReader>(file_.get(), size, kdaqMaxLineLength(nullptr));
        } catch (const Error&) {
            throw Error("Unable to read file " + name_ + ".");
        }
    }
    // The next line, NUL bytes read as blanks; false after the last line. A line longer than any
    // record is read past and given as an empty line with tooLong() set.
    bool next(std::string_view& line) {
        tooLong_ = false;
        try {
            if (!reader_->next(line)) return false;
        } catch (const KdaqLineTooLong&) {
            ++lineNr_;
            tooLong_ = true;
            line = {};
            return true;
        } catch (const Error&) {
            throw Error("Unable to read file " + name_ + ".");
        }
        ++lineNr_;
        padded_ = true;
        if (std::memchr(line.data(), '\0', line.size())) {
            padded_ = false;
            repaired_.assign(line);
            for (char& c : repaired_)
                if (c == '\0') c = ' ';
            line = repaired_;
        }
        return true;
    }
    const std::string& name() const { return name_; }
    bool tooLong() const { return tooLong_; }
    // Whether simdjson's padding stands behind the last line read.
    bool padded() const { return padded_; }
    std::int64_t lineNr() const { return lineNr_; }  // of the last line read, from 1
    double fraction() const {
        return reader_->size() > 0 ? static_cast<double>(reader_->position()) / static_cast<double>(reader_->size())
                                   : 1.0;
    }

private:
    std::string name_;
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::unique_ptr<KdaqLineReader> reader_;
    std::string repaired_;
    std::int64_t lineNr_ = 0;
    bool padded_ = true;
    bool tooLong_ = false;
};

// A line as a JSON array, used as it stands or after deciphering the whole line; its first
// element is the line's event. Text that is not valid UTF-8 is read as Windows-1252.
class LineDecoder {
public:
    // padded: simdjson's padding stands behind the line.
    bool decode(std::string_view line, bool padded, dom::element& first) {
        if (parsesToArray(line, padded, first)) return true;
        const std::string plain = decipherCalibrationText(line);
        return parsesToArray(plain, false, first);
    }

private:
    bool parsesToArray(std::string_view text, bool padded, dom::element& first) {
        dom::element root;
        simdjson::error_code error = parser_.parse(text.data(), text.size(), !padded).get(root);
        if (error == simdjson::UTF8_ERROR) {
            owned_ = cp1252ToUtf8(text);
            error = parser_.parse(owned_).get(root);
        }
        dom::array elements;
        if (error != SUCCESS || root.get_array().get(elements) != SUCCESS || elements.size() == 0) return false;
        first = elements.at(0).value_unsafe();
        return true;
    }
    dom::parser parser_;
    std::string owned_;
};

double numberOf(dom::element v, const char* key) {
    double d = 0;
    if (v[key].get_double().get(d) == SUCCESS) return d;
    return 0;
}

// A number beyond the 64-bit range (no time of any file) is -1.
std::int64_t integerOf(dom::element v, const char* key) {
    std::int64_t i = 0;
    if (v[key].get_int64().get(i) == SUCCESS) return i;
    const double d = numberOf(v, key);
    return std::fabs(d) < 9.2e18 ? static_cast<std::int64_t>(d) : -1;
}

bool present(dom::element v, const char* key) { return v[key].error() == SUCCESS; }
bool notNull(dom::element v, const char* key) {
    const auto member = v[key];
    return member.error() == SUCCESS && !member.is_null();
}

// A text member's text (a view into the parsed line); empty when it is none.
std::string_view textOf(dom::element v, const char* key) {
    std::string_view text;
    if (v[key].get_string().get(text) == SUCCESS) return text;
    return {};
}

// The calibration record of an event, plain or in "encrypted_ncf_string"; empty when it is none.
std::string calibrationRecordOf(dom::element event, std::string& detectorID) {
    if (present(event, "FDetectorID")) {
        detectorID = std::string(textOf(event, "FDetectorID"));
        return simdjson::minify(event);
    }
    std::string_view cipher;
    if (event["encrypted_ncf_string"].get_string().get(cipher) != SUCCESS) return {};
    const std::string plain = decipherCalibrationText(cipher);
    dom::parser parser;
    dom::element root;
    if (parser.parse(plain).get(root) != SUCCESS) return {};
    dom::array elements;
    if (root.get_array().get(elements) == SUCCESS) {
        if (elements.size() == 0) return {};
        root = elements.at(0).value_unsafe();
    }
    detectorID = std::string(textOf(root, "FDetectorID"));
    return simdjson::minify(root);
}

std::string calibrationInfoOf(const std::string& record) {
    try {
        return listToText(parseCalibrationRecord(record).calibrationData);
    } catch (const Error& e) {
        return e.what();
    }
}

// The records of one file: the four prototypes, reused for every record written.
class Converter {
public:
    Converter(const KdaqJsonSettings& settings, TDateTime now, TStringList& timeWarnings, NdlScratchWriter& out)
        : settings_(settings), now_(now), timeWarnings_(timeWarnings), out_(out) {
        _ndlGPS.sigmaLat = 0;
        _ndlGPS.sigmaLon = 0;
        _ndlGPS.sigmaAlt = 1.0;
        _ndlGPS.quality = gpsqNone;
        _ndlGPS.system = gpssGlonas;
    }

    void event(dom::element e) {
        if (textOf(e, "eID") == "MARKER") marker(e);
        if (paused_ && settings_.skipPaused) return;
        dom::element v;
        if (e["v"].get(v) != SUCCESS || !v.is_object()) return;
        const TDateTime t = kdaqTimeStamp(integerOf(e, "vT"), now_, timeWarnings_);
        if (notNull(v, "altHeight")) altimeter(v, t);
        if (present(v, "Lat") && present(v, "Lon")) gps(v, t);
        if (present(v, "Hum") && notNull(v, "Press")) fieldcube(v, t);
        const char* spectrumKey = settings_.stabilisedSpectra ? "StabSpectrum" : "Spectrum";
        if (present(v, "Realtime") && notNull(v, spectrumKey)) spectrum(v, spectrumKey, t);
    }

    // Whether the last event held a spectrum that is not a list of numbers (it wrote no record).
    bool takeBadSpectrum() { return std::exchange(badSpectrum_, false); }
    // The member of the last event's spectrum that is no number a float holds (it wrote no
    // record); null when there was none.
    const char* takeBadNumber() { return std::exchange(badNumber_, nullptr); }

    KdaqConversion result;

private:
    void marker(dom::element e) {
        dom::element v;
        if (e["v"].get(v) != SUCCESS || textOf(v, "type") != "startStop") return;
        const std::string_view value = textOf(v, "value");
        if (value == "stop") paused_ = true;
        if (value == "start") paused_ = false;
    }

    void write(TNDL_Base& record, TDateTime t) {
        record.setTimeStamp(t);
        record.serializeToStream(out_.out());
        out_.flushIfFull();
    }

    void altimeter(dom::element v, TDateTime t) {
        _ndlALT.AltHeight_m = numberOf(v, "altHeight");
        _ndlALT.AltHeight_ft = numberOf(v, "altHeightft");
        write(_ndlALT, t);
    }

    // A position whose latitude or longitude is null (or no number) is no fix: the record keeps
    // the last fix's coordinates, and before the first fix none is written.
    void gps(dom::element v, TDateTime t) {
        double lat = 0, lon = 0;
        if (v["Lat"].get_double().get(lat) == SUCCESS && v["Lon"].get_double().get(lon) == SUCCESS) {
            _ndlGPS.lat = lat;
            _ndlGPS.lon = lon;
            hasFix_ = true;
        } else {
            ++result.positionsWithoutFix;
            if (!hasFix_) return;
        }
        _ndlGPS.alt = numberOf(v, "Height");
        _ndlGPS.fixTime = kdaqTimeStamp(integerOf(v, "Date"), now_, timeWarnings_);
        _ndlGPS.dop = static_cast<float>(numberOf(v, "gDOP"));
        write(_ndlGPS, t);
    }

    void fieldcube(dom::element v, TDateTime t) {
        _ndlPTH.pressure = numberOf(v, "Press");
        _ndlPTH.temperature = numberOf(v, "Temp");
        _ndlPTH.humidity = numberOf(v, "Hum");
        write(_ndlPTH, t);
    }

    // The counts straight into the spectrum record; false when an element is no number (the
    // record is then not written). The loop over every count of the survey: its calls into the
    // parser are inlined whatever else this file holds (left to the compiler, an unrelated change
    // in this file once turned the reading of each count into a call).
    __attribute__((flatten)) bool readChannels(dom::array counts) {
        std::vector<float>& channels = _ndlSpectrum.spectrum;
        channels.resize(counts.size());
        std::size_t c = 0;
        for (const dom::element x : counts) {
            std::int64_t i = 0;
            double d = 0;
            if (x.get_int64().get(i) == SUCCESS) {
                channels[c++] = static_cast<float>(i);  // every 64-bit whole number is within a float's range
                continue;
            }
            if (x.get_double().get(d) != SUCCESS || !(std::fabs(d) <= FLT_MAX)) return false;
            channels[c++] = static_cast<float>(d);
        }
        return true;
    }

    // A member that a float holds: a number within its range (whole: its whole part, as a count
    // is read), or 0 when the member is missing or null; false for anything else.
    static bool floatOf(dom::element v, const char* key, bool whole, float& out) {
        out = 0;
        const auto member = v[key];
        if (member.error() != SUCCESS || member.is_null()) return true;
        std::int64_t i = 0;
        if (whole && member.get_int64().get(i) == SUCCESS) {
            out = static_cast<float>(i);
            return true;
        }
        double d = 0;
        if (member.get_double().get(d) != SUCCESS) return false;
        if (whole) {
            if (!(std::fabs(d) < 9.2e18)) return false;
            out = static_cast<float>(static_cast<std::int64_t>(d));
            return true;
        }
        if (!(std::fabs(d) <= FLT_MAX)) return false;
        out = static_cast<float>(d);
        return true;
    }

    void spectrum(dom::element v, const char* key, TDateTime t) {
        dom::array counts;
        if (v[key].get_array().get(counts) != SUCCESS || !readChannels(counts)) {
            badSpectrum_ = true;
            return;
        }
        float realTime = 0, liveTime = 0, cosmics = 0;
        struct Member {
            const char* key;
            bool whole;
            float* value;
        };
        for (const Member m : {Member{"Realtime", false, &realTime}, Member{"Livetime", false, &liveTime},
                               Member{"Cosmics", true, &cosmics}}) {
            if (!floatOf(v, m.key, m.whole, *m.value)) {
                badNumber_ = m.key;
                return;
            }
        }
        std::vector<float>& channels = _ndlSpectrum.spectrum;
        if (settings_.stabilisedSpectra) {
            channels.resize(kMCAChannels, 0.0f);
            result.containsStabSpectra = true;
        } else if (channels.size() != kMCAChannels) {
            // The record holds the channels as recorded, so that its sums are the recorded
            // spectrum's; the project's 512 channels are made when the rows are filled.
            result.originalSpectrumChannels = static_cast<int>(channels.size());
        }
        _ndlSpectrum.realTime = realTime;
        _ndlSpectrum.liveTime = liveTime;
        _ndlSpectrum.cosmics = cosmics;
        _ndlSpectrum.wallClock = t;
        write(_ndlSpectrum, t);
    }

    const KdaqJsonSettings& settings_;
    TDateTime now_;
    TStringList& timeWarnings_;
    NdlScratchWriter& out_;
    TNDL_Altimeter _ndlALT;
    TNDL_fieldcube _ndlPTH;
    TNDL_positionGPS _ndlGPS;
    TNDL_spectrumNorrik _ndlSpectrum;
    bool paused_ = false;
    bool badSpectrum_ = false;
    const char* badNumber_ = nullptr;
    bool hasFix_ = false;
};

void reportLine(ImportWarnings& warnings, const KdaqFile& file, const std::string& problem) {
    warnings.add(file.name(), fmt::format("line {} {} and was passed over", file.lineNr(), problem));
}

// The JSON files as the user chose them, for the error that names them.
TStringList jsonPaths(const std::vector<KdaqJsonFile>& files) {
    TStringList paths;
    for (const KdaqJsonFile& f : files) paths.push_back(f.path);
    return paths;
}

}  // namespace

KdaqJsonFile scanKdaqJsonFile(const std::string& path) {
    KdaqJsonFile entry{path, {}, {}, kNoNCFData};
    KdaqFile file(path);
    LineDecoder decoder;
    std::string_view line;
    dom::element event;
    while (file.next(line)) {
        if (line.empty() || !decoder.decode(line, file.padded(), event)) continue;
        std::string detectorID;
        std::string record = calibrationRecordOf(event, detectorID);
        if (record.empty()) continue;
        entry.detectorID = std::move(detectorID);
        entry.calibrationInfo = calibrationInfoOf(record);
        entry.calibrationRecord = std::move(record);
        break;
    }
    return entry;
}

void checkDetectorIDs(const std::vector<KdaqJsonFile>& files) {
    for (const KdaqJsonFile& f : files)
        if (f.detectorID != files.front().detectorID) throw Error(kDifferentDetectorIDs);
}

std::unique_ptr<TGammaTools> calibrationOfFiles(const std::vector<KdaqJsonFile>& files) {
    for (auto f = files.rbegin(); f != files.rend(); ++f)
        if (!f->calibrationRecord.empty()) return parseCalibrationJSON(f->calibrationRecord);
    return nullptr;
}

TDateTime kdaqTimeStamp(std::int64_t ms, TDateTime now, TStringList& timeWarnings) {
    const TDateTime t = unixMsToDateTime(static_cast<double>(ms));
    if (ms >= 0 && t - now <= 1.0) return t;
    timeWarnings.push_back("WARNING: corrupt timestamps found in your data " + std::to_string(ms));
    return -1.0;
}

KdaqConversion convertJSONtoNDL(const std::string& jsonFile, const std::string& ndlFile,
                                const KdaqJsonSettings& settings, TDateTime now, TStringList& timeWarnings,
                                ImportWarnings& warnings, ProgressSink& progress, const CancelToken& cancel) {
    KdaqFile file(jsonFile);
    progress.start("Reading: " + file.name());
    NdlScratchWriter out(ndlFile);
    Converter converter(settings, now, timeWarnings, out);
    LineDecoder decoder;
    std::string_view line;
    dom::element event;
    while (file.next(line)) {
        cancel.throwIfCancelled();
        if (file.tooLong()) reportLine(warnings, file, "is longer than any valid record");
        if (line.empty()) continue;
        if (!decoder.decode(line, file.padded(), event)) {
            reportLine(warnings, file, "is no JSON array");
            continue;
        }
        const std::size_t corruptTimes = timeWarnings.size();
        converter.event(event);
        if (timeWarnings.size() > corruptTimes)
            warnings.add(file.name(), fmt::format("line {} has a time before 1970 or more than a day ahead, taken as "
                                                  "none",
                                                  file.lineNr()));
        if (converter.takeBadSpectrum()) reportLine(warnings, file, "has a spectrum that is not a list of counts");
        if (const char* member = converter.takeBadNumber())
            reportLine(warnings, file, fmt::format("has a spectrum whose {} is no number a float holds", member));
        progress.setFraction(file.fraction());
    }
    out.close();
    if (const int n = converter.result.positionsWithoutFix; n > 0)
        warnings.add(file.name(), fmt::format("{} position{} without latitude or longitude (null) kept the previous "
                                              "fix",
                                              n, n == 1 ? "" : "s"));
    return converter.result;
}

// ---------------------------------------------------------------- the import

KdaqJsonImport::KdaqJsonImport(std::vector<KdaqJsonFile> files, KdaqJsonSettings settings,
                               std::unique_ptr<TGammaTools> calibration, std::string ncfFilename)
    : files_(std::move(files)),
      settings_(settings),
      calibration_(std::move(calibration)),
      ncfFilename_(std::move(ncfFilename)) {
    if (!calibration_) throw Error("The import has no calibration");
}

KdaqJsonImport::~KdaqJsonImport() = default;

void KdaqJsonImport::takeConversion(const KdaqConversion& c) {
    if (settings_.stabilisedSpectra && !c.containsStabSpectra) throw Error(kMissingStabSpectra);
    containsStabSpectra_ = c.containsStabSpectra;
    if (c.originalSpectrumChannels != 0) originalSpectrumChannels_ = c.originalSpectrumChannels;
}

bool KdaqJsonImport::prepare(ImportWarnings& warnings, ProgressSink& progress, const CancelToken& cancel) try {
    const TDateTime now = nowLocal();
    ndlFiles_.clear();
    for (std::size_t k = 0; k < files_.size(); ++k) ndlFiles_.push_back(scratch_.file(std::to_string(k) + ".ndl"));
    withThreads(settings_.threads, [&](ThreadPool& team) {
        if (team.helperCount() == 0 || files_.size() < 2) {
            for (std::size_t k = 0; k < files_.size(); ++k)
                takeConversion(convertJSONtoNDL(files_[k].path, ndlFiles_[k], settings_, now, timeWarnings_, warnings,
                                                progress, cancel));
            return;
        }
        // Each file is converted on its own, its warnings kept apart and taken in file order, so
        // that the records and the warnings are those of the files converted one after another.
        struct Converted {
            KdaqConversion conversion;
            TStringList timeWarnings;
            ImportWarnings warnings;
        };
        progress.start("Reading: " + extractFileName(files_.front().path));
        parallelForOrdered<Converted>(
            team, files_.size(),
            [&](std::size_t k) {
                Converted out;
                out.conversion = convertJSONtoNDL(files_[k].path, ndlFiles_[k], settings_, now, out.timeWarnings,
                                                  out.warnings, silentProgress(), cancel);
                return out;
            },
            [&](std::size_t k, Converted& out) {
                timeWarnings_.insert(timeWarnings_.end(), out.timeWarnings.begin(), out.timeWarnings.end());
                for (const std::string& w : out.warnings.items()) warnings.add(w);
                takeConversion(out.conversion);
                progress.setFraction(static_cast<double>(k + 1) / static_cast<double>(files_.size()));
            },
            &cancel);
    });
    NdlV2BuildOptions o;
    o.inform = [this](const std::string& text) { informed_.push_back(text); };
    prepared_ = prepareVersion2(ndlFiles_, o, warnings, progress, cancel);
    return prepared_ != nullptr;
} catch (...) {
    rethrowNamingFiles(jsonPaths(files_));
}

const NdlKindList& KdaqJsonImport::kinds() const {
    static const NdlKindList none;
    return prepared_ ? prepared_->kinds : none;
}

TStringList KdaqJsonImport::createdLog() const {
    TStringList paths;
    for (const KdaqJsonFile& f : files_) paths.push_back(f.path);
    return {"Created GSF from JSON files. Calibration data from " + ncfFilename_,
            containsStabSpectra_ && settings_.stabilisedSpectra
                ? "used the energy stabilized spectra, so no stabilization is applied during import of this data"
                : "used the raw MCA spectra, stabilization is applied during import of this data",
            "JSON Data from " + listToCommaText(paths)};
}

void KdaqJsonImport::prepareStabilisation(TGSF& project) const {
    if (containsStabSpectra_ && settings_.stabilisedSpectra) {
        project.gammaTools().setStabPar(0, 0.0f);
        project.gammaTools().setStabPar(2, 0.0f);
    }
}

void KdaqJsonImport::logImport(TGSF& project) const {
    std::string text = "imported data from \r\n";
    for (const KdaqJsonFile& f : files_) text += f.path + "\r\n";
    project.log(0, text, kImportJSONSender);
    if (originalSpectrumChannels_ != 0)
        project.log(0,
                    fmt::format("Original data contained {} channels. Velkor reduced these to 512 channels",
                                originalSpectrumChannels_),
                    kImportJSONSender);
}

std::unique_ptr<TGSF> KdaqJsonImport::finish(const TStringList& chosen, ImportWarnings& warnings,
                                             ProgressSink& progress, const CancelToken& cancel) try {
    if (!prepared_) throw Error("The import was not prepared");
    NdlV2BuildOptions o;
    o.calibration = calibration_.get();
    o.unixTimeColumn = true;
    o.createdLog = createdLog();
    // Kept here, so that the re-stabilisation of the rows pasted ends before it goes.
    auto project = std::make_unique<TGSF>();
    pasteVersion2Stabilised(
        *project, *prepared_, ndlFiles_, chosen, o, settings_.threads,
        [this](TGSF& made) { prepareStabilisation(made); }, warnings, progress, cancel);
    prepared_.reset();
    project->setFileName(changeFileExt(files_.front().path, ".gsf"));
    logImport(*project);
    return project;
} catch (...) {
    rethrowNamingFiles(jsonPaths(files_));
}

std::unique_ptr<TGSF> importKdaqJson(KdaqJsonImport& import, const KdaqLayoutChooser& chooseLayout,
                                     ImportWarnings& warnings, ProgressSink& progress, const CancelToken& cancel) {
    if (!import.prepare(warnings, progress, cancel)) return nullptr;
    const std::optional<TStringList> chosen = chooseLayout(import.kinds());
    if (!chosen) return nullptr;
    return import.finish(*chosen, warnings, progress, cancel);
}

}  // namespace velkor
