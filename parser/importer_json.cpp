#include "parser/importer_json.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "base/date_time.h"
#include "base/error.h"
#include "base/file_io.h"
#include "core/calibration/text_cipher.h"
#include "base/text_codec.h"
#include "parser/kdaq_line_reader.h"

namespace velkor {
namespace {

using simdjson::SUCCESS;
namespace dom = simdjson::dom;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

constexpr std::size_t kArrayElements = UINT16_MAX;  // the most elements a value holds
constexpr std::size_t kNumberText = 25;             // "-2.2250738585072014e-308" and a comma
constexpr std::size_t kMemberRoom = 256;            // a quantity's label, quotes, colon, brackets
constexpr std::size_t kRecordRoom = 4u << 20;       // the rest of a record, or a whole declaration
constexpr std::size_t kMostQuantities = 64;         // of a template sensor counted, so that the
                                                    // bound stays one a 32-bit process can hold
constexpr std::int64_t kLastMs = 253402300799999;   // 9999-12-31 23:59:59.999

// A value as the files hold values: a number that a float holds, as spectra are.
double scalarOf(dom::element value) {
    const double d = value.get_double().value_unsafe();
    if (!(std::fabs(d) <= FLT_MAX)) throw Error("Invalid data");
    return d;
}

}  // namespace

namespace {

// Why an entry named like a kDAQ file is not one, "" for a regular file (or a link to one).
std::string notAKdaqFile(const std::filesystem::directory_entry& entry) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = entry.status(error);
    if (error) {
        if (error == std::errc::too_many_symbolic_link_levels) return "a symbolic link that leads round in a loop";
        if (entry.is_symlink(error)) return "a symbolic link to nothing";
        return "cannot be read (" + error.message() + ")";
    }
    switch (status.type()) {
        case fs::file_type::regular: return {};
        case fs::file_type::directory: return "a folder";
        case fs::file_type::fifo: return "a named pipe";
        case fs::file_type::socket: return "a socket";
        case fs::file_type::block:
        case fs::file_type::character: return "a device";
        case fs::file_type::not_found: return "a symbolic link to nothing";
        default: return "no regular file";
    }
}

}  // namespace

std::size_t kdaqMaxLineLength(const TImportTemplate* importTemplate) {
    std::size_t quantities = kKdaqRecordQuantities;
    if (importTemplate) {
        quantities = 1;
        for (const auto& sensor : importTemplate->sensors) {
            std::size_t n = 0;
            for (const auto& q : importTemplate->quantities) n += q->sensor == sensor.get();
            quantities = std::max(quantities, n);
        }
        quantities = std::min(quantities, kMostQuantities);
    }
    return kRecordRoom + quantities * (kArrayElements * kNumberText + kMemberRoom);
}

std::vector<std::string> listKDAQFiles(const std::string& folder, std::vector<std::string>* passedOver) {
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) throw Error("The selected folder cannot be opened!");
    std::vector<std::string> names, skipped;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 5 || name == "suggestedSampleLocations.json") continue;
        std::string ext = name.substr(name.size() - 5);
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".json") continue;
        if (const std::string why = notAKdaqFile(entry); !why.empty()) {
            skipped.push_back(name + ": " + why);
            continue;
        }
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    const std::string base = includeTrailingPathDelimiter(folder);
    for (auto& name : names) name = base + name;
    if (passedOver) {
        std::sort(skipped.begin(), skipped.end());
        *passedOver = std::move(skipped);
    }
    return names;
}

TImporterJSON::TImporterJSON() : cipherKeys{calibrationCipherKey().startKey()} {}

TImporterJSON::TImporterJSON(TVelkorProject* project) : TImporterJSON() { velkorProject = project; }

TImporterJSON::~TImporterJSON() { stopThread(); }

void TImporterJSON::start(const std::string& jsonFile) {
    jsonFile_ = jsonFile;
    startThread([this, jsonFile] { runImport(jsonFile); });
}

void TImporterJSON::runImport(const std::string& jsonFile) {
    try {
        jsonFile_ = jsonFile;
        fileName_ = extractFileName(jsonFile);
        activeLineNr_ = 0;
        paused_ = false;
        faultyLineCount_ = 0;
        flaggedQuantities_.clear();
        dependencies_ = {};
        sensorLookup_.clear();
        if (!velkorProject) throw Error("Failed to import, as no project was given.");
        arrayMemory_ = velkorProject->arrayMemory();
        if (!targetSet) {
            if (velkorProject->sets.empty()) throw Error("Failed to import, as the project does not contain any sets.");
            targetSet = velkorProject->sets.back().get();
        }
        if (terminated()) return;
        if (!fileExists(jsonFile)) {
            reportError(0, "File " + fileName_ + " does not exist.");
            return;
        }
        // A regular file only: a pipe or device named like a kDAQ file is refused, not waited on.
        std::unique_ptr<std::FILE, FileCloser> file;
        try {
            std::size_t size = 0;
            const int fd = openRegularFile(jsonFile, size);
            file.reset(::fdopen(fd, "rb"));
            if (!file) ::close(fd);
        } catch (const Error&) {
        }
        if (!file) {
            reportError(0, "Unable to open file " + fileName_ + ".");
            return;
        }
        readFile(file.get());
    } catch (const Error& e) {
        reportError(activeLineNr_, e.what());
    } catch (const std::exception& e) {
        reportError(activeLineNr_, std::string("Unexpected error: ") + e.what());
    } catch (...) {
        reportError(activeLineNr_, "Unexpected error.");
    }
    fixer_.reset();
    arrayMemory_.reset();
    recordArena_.leaveBlock();
}

void TImporterJSON::readFile(std::FILE* file) {
    std::unique_ptr<KdaqLineReader> reader;
    try {
        struct stat st {};
        const auto fileSize = ::fstat(fileno(file), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
        reader = std::make_unique<KdaqLineReader>(file, fileSize, kdaqMaxLineLength(importTemplate));
    } catch (const Error&) {
        throw Error("Unable to open file " + fileName_ + ".");
    }
    fixer_ = std::make_unique<TLegacyFixer>([this](std::string& line) { parseJSONLine(line); });
    fixer_->velkorProject = velkorProject;
    const double size = static_cast<double>(reader->size());
    std::string_view line;
    while (!terminated()) {
        try {
            if (!reader->next(line)) break;
        } catch (const KdaqLineTooLong& e) {
            lineError("Line longer than any valid record (over " + std::to_string(e.bound) + " bytes)");
            ++activeLineNr_;
            continue;
        } catch (const Error&) {
            throw Error("Unable to read file " + fileName_ + ".");
        }
        if (line.empty()) continue;
        readLine(line);
        ++activeLineNr_;
        if (size > 0) reportProgress(static_cast<double>(reader->position()) / size);
    }
    fixer_.reset();
}

// The line parsed once, repaired when it has an older layout, and read.
void TImporterJSON::readLine(std::string_view line) {
    std::string owned;
    dom::element root;
    auto parse = [&] { return lineParser_.parse(line.data(), line.size(), false).get(root); };
    simdjson::error_code error = parse();
    if (error == simdjson::UTF8_ERROR) {
        // Text files that are no valid UTF-8 are read as Windows-1252.
        owned = cp1252ToUtf8(line);
        line = owned;
        error = lineParser_.parse(owned).get(root);
    }
    if (fixLegacyIssues) {
        std::string replacement;
        bool replaced = false;
        try {
            if (error != SUCCESS) {
                if (activeLineNr_ == 0) replaced = fixer_->fixEncipheredCalibration(line, replacement);
            } else if (root.is_array() && root.get_array().value_unsafe().size() > 0) {
                replaced = fixer_->fixRecord(line, root.get_array().value_unsafe().at(0).value_unsafe(), replacement);
            }
        } catch (const std::exception&) {
            lineError("Invalid data");
            return;
        }
        if (replaced) {
            owned = std::move(replacement);
            line = owned;
            error = lineParser_.parse(owned).get(root);
        }
    }
    handleParsed(line, error, root);
}

void TImporterJSON::parseJSONLine(std::string& line) {
    dom::element root;
    const simdjson::error_code error = extraParser_.parse(line).get(root);
    handleParsed(line, error, root);
}

void TImporterJSON::handleParsed(std::string_view line, simdjson::error_code parseError, dom::element root) {
    try {
        if (parseError != SUCCESS) {
            if (isEnciphered(line)) {
                reportError(0, "The file " + fileName_ + " is encrypted and will be skipped.");
                terminate();
            } else {
                lineError("Invalid data");
            }
            return;
        }
        dom::array elements;
        if (root.get_array().get(elements) != SUCCESS || elements.size() == 0) {
            lineError("Invalid data");
            return;
        }
        const dom::element e = elements.at(0).value_unsafe();
        if (readMarker(e) || readMeasurement(e) || readSensorDeclaration(e, line) || readSystem(e, line) ||
            readCalibration(e))
            return;
        lineError("Unknown data");
    } catch (const std::exception&) {
        lineError("Invalid data");
    }
}

// Cipher text consists of the cipher's code characters only and deciphers to a line of the file
// format: a JSON array.
bool TImporterJSON::isEnciphered(std::string_view line) {
    const TCipherKey values = calibrationCipherKey();
    if (line.empty()) return false;
    for (const char c : line)
        if (!values.isCode(c)) return false;
    for (const std::uint16_t key : cipherKeys) {
        const std::string plain = cp1252ToUtf8(decryptString(utf8ToCp1252(line), key, values));
        dom::element root;
        if (cipherParser_.parse(plain).get(root) == SUCCESS && root.is_array()) return true;
    }
    return false;
}

void TImporterJSON::lineError(const std::string& text) {
    if (ignoreErrors) return;
    reportError(activeLineNr_, text + " on line " + std::to_string(activeLineNr_ + 1) + " of file " + fileName_ + ".");
    if (++faultyLineCount_ >= maxLineErrorCount) {
        reportError(activeLineNr_, std::to_string(faultyLineCount_) + " errors encountered in file " + fileName_ +
                                       ", further processing is aborted.");
        terminate();
    }
}

TJSONValue TImporterJSON::recordOf(std::string_view line) {
    recordDoc_.parseOrThrow(line);
    const TJSONValue root = recordDoc_.root();
    if (!root.isArray() || root.size() == 0) throw Error("Invalid data");
    return root.elements().front();
}

TRecordQuantity* TImporterJSON::SensorLookup::quantity(std::size_t position, std::string_view label) {
    if (position < lastFields.size() && lastFields[position].first == label) return lastFields[position].second;
    const auto q = quantities.find(label);
    TRecordQuantity* found = q == quantities.end() ? nullptr : q->second;
    if (position < lastFields.size()) lastFields[position] = {std::string(label), found};
    else if (position == lastFields.size()) lastFields.emplace_back(std::string(label), found);
    return found;
}

TImporterJSON::SensorLookup& TImporterJSON::lookupSensor(std::string_view eId) {
    if (const auto it = sensorLookup_.find(eId); it != sensorLookup_.end()) return it->second;
    SensorLookup entry;
    const std::string id(eId);
    entry.sensor = velkorProject->getSensor(id, false);
    if (entry.sensor) entry.quantities = velkorProject->quantitiesByLabel(*entry.sensor);
    else dependencies_.undeclaredSensors.push_back(id);
    return sensorLookup_.emplace(id, std::move(entry)).first->second;
}

bool TImporterJSON::readMarker(dom::element e) {
    std::string_view eId;
    if (e["eID"].get_string().get(eId) != SUCCESS || eId != "MARKER") return false;
    dom::element v;
    if (e["v"].get(v) == SUCCESS) {
        std::string_view type, value;
        if (v["type"].get_string().get(type) != SUCCESS) throw Error("Invalid data");
        if (type == "startStop") {
            if (v["value"].get_string().get(value) != SUCCESS) throw Error("Invalid data");
            if (value == "stop") paused_ = true;
            if (value == "start") paused_ = false;
        }
    }
    return true;
}

bool TImporterJSON::readMeasurement(dom::element e) {
    dom::element v;
    if (e["v"].get(v) != SUCCESS) return false;
    if (v.is_array()) return true;
    dom::object values;
    if (v.get_object().get(values) != SUCCESS) return false;
    if (skipPaused && paused_) return true;

    std::int64_t vT = 0;
    // A measurement without its time in whole milliseconds cannot be placed, nor one before 1970
    // or after the last day a date holds.
    if (e["vT"].get_int64().get(vT) != SUCCESS || vT <= 0 || vT > kLastMs) {
        lineError("Invalid timestamp");
        return true;
    }
    std::string_view eId;
    if (e["eID"].get_string().get(eId) != SUCCESS) throw Error("Invalid data");
    SensorLookup& sensor = lookupSensor(eId);
    if (!sensor.sensor) return true;

    std::unique_ptr<TRecordMeasurement> m(new (recordArena_) TRecordMeasurement());
    m->data = TRecordDataList(FirstInArenaAllocator<std::unique_ptr<TRecordData>>(recordArena_));
    m->data.reserve(values.size());
    std::int64_t id = -1;
    if (e["id"].get_int64().get(id) != SUCCESS || id < INT32_MIN || id > INT32_MAX) id = -1;
    m->id = static_cast<std::int32_t>(id);
    m->timestamp = unixMsToDateTime(static_cast<double>(vT));
    m->fileNr = fileNr;
    std::size_t position = 0;
    for (const auto field : values) {
        TRecordQuantity* quantity = sensor.quantity(position++, field.key);
        if (!quantity) continue;
        const dom::element value = field.value;
        if (value.is_array()) {
            readChannels(value.get_array().value_unsafe());
            std::unique_ptr<TRecordDataArray> a(new (recordArena_) TRecordDataArray(quantity, targetSet, arrayMemory_));
            a->setElements(channels_);
            m->data.push_back(std::move(a));
        } else if (value.is_number()) {
            m->data.push_back(
                std::unique_ptr<TRecordData>(new (recordArena_) TRecordData(quantity, targetSet, scalarOf(value))));
        } else if (!value.is_null()) {
            flagNoNumber(*quantity);
        }
    }
    if (!m->data.empty()) velkorProject->measurements.push_back(std::move(m));
    return true;
}

// A value that is no number is left out; the first of each quantity in a file is told of, so that
// a file whose values are all text says so once, not on every line.
void TImporterJSON::flagNoNumber(const TRecordQuantity& quantity) {
    if (ignoreErrors || !flaggedQuantities_.insert(&quantity).second) return;
    reportError(activeLineNr_, "Value of " + quantity.qLabel + " is no number, left out, on line " +
                                   std::to_string(activeLineNr_ + 1) + " of file " + fileName_ + ".");
}

// An array's values as 32-bit floats; each must be a number that a float holds.
void TImporterJSON::readChannels(dom::array elements) {
    if (elements.size() > UINT16_MAX) throw Error("Invalid data");
    channels_.resize(elements.size());
    float* out = channels_.data();
    for (const dom::element x : elements) {
        double d = 0;
        if (x.get_double().get(d) != SUCCESS) throw Error("Invalid data");
        *out++ = static_cast<float>(d);
    }
    bool infinite = false;
    for (const float f : channels_) infinite |= std::isinf(f);
    if (infinite) throw Error("Invalid data");
}

bool TImporterJSON::readSensorDeclaration(dom::element e, std::string_view line) {
    if (e["classID"].error() != SUCCESS) return false;
    const TJSONValue record = recordOf(line);
    if (record.readText("eID", "") == "SPECTRO_sum") return true;
    auto sensor = TRecordGeneric::createFromJSON<TRecordSensor>(record);
    // A sensor is declared once for the whole import; repeats change nothing.
    if (velkorProject->getSensor(sensor->eId, false)) return true;
    if (importTemplate && !importTemplate->hasSensor(*sensor)) return true;
    TImportDependencies::Declaration declaration{sensor->eId, nullptr, {}};
    std::vector<std::unique_ptr<TRecordQuantity>> kept;
    try {
        kept = readQuantities(record, sensor.get(), declaration);
    } catch (...) {
        // The units it looked up stay in the project.
        dependencies_.declarations.push_back(std::move(declaration));
        throw;
    }
    declaration.sensor = sensor.get();
    velkorProject->sensors.push_back(std::move(sensor));
    for (auto& q : kept) velkorProject->quantities.push_back(std::move(q));
    dependencies_.declarations.push_back(std::move(declaration));
    sensorLookup_.clear();
    return true;
}

std::vector<std::unique_ptr<TRecordQuantity>> TImporterJSON::readQuantities(
    const TJSONValue& record, TRecordSensor* sensor, TImportDependencies::Declaration& declaration) {
    std::vector<std::unique_ptr<TRecordQuantity>> kept;
    const auto measures = record.find("sensorMeasures");
    if (!measures) return kept;
    if (!measures->isArray()) throw Error("Invalid data");
    for (const TJSONValue& entry : measures->elements()) {
        auto& names = declaration.units.emplace_back(entry.readText("measureUnit", "Unknown"),
                                                     entry.readText("measureUnitEx", ""));
        TRecordUnit* unit = velkorProject->getUnit(names.first, names.second, true);
        auto q = std::make_unique<TRecordQuantity>();
        q->sensor = sensor;
        q->readFromJSON(entry);
        q->synchronisationMethod = smInterpolate;
        q->qUnit = unit;
        if (!importTemplate || importTemplate->hasQuantity(*q)) kept.push_back(std::move(q));
    }
    return kept;
}

bool TImporterJSON::readSystem(dom::element e, std::string_view line) {
    if (e["Hostname"].error() != SUCCESS) return false;
    const TJSONValue record = recordOf(line);
    TRecordSystem& system = velkorProject->system();
    if (system.hostName.empty()) {
        ++dependencies_.systemsRead;
        system.readFromJSON(record);
        return true;
    }
    TRecordSystem other;
    other.readFromJSON(record);
    if (!other.isIdentical(system)) {
        reportError(0, "The file " + fileName_ + " contains data from a different system. Mixing data is not allowed.");
        terminate();
    }
    return true;
}

bool TImporterJSON::readCalibration(dom::element e) {
    dom::element value;
    if (e["encrypted_ncf_string"].get(value) != SUCCESS) return false;
    std::string_view text;
    if (value.get_string().get(text) != SUCCESS) throw Error("Invalid data");
    velkorProject->addNCFString(std::string(text), false);
    return true;
}

}  // namespace velkor
