/*
 * Reads, writes and applies import templates. A sensor line is parsed into a SensorLine of its own
 * and moved into the template only once it is accepted, so a line that raises adds nothing.
 * Writing goes the other way: each sensor's JSON gets its quantities added and its identifier
 * turned into the pattern to be stored. Matching compares classID first, then the identifier, as a
 * pattern or as plain text depending on useRegEx. Quantities point to sensors and units owned by
 * the same template.
 */
#include "parser/import_template.h"

#include "base/environment.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "base/error.h"
#include "base/file_io.h"
#include "base/string_list.h"
#include "parser/identifier_pattern.h"
#include "parser/json_writer.h"

namespace velkor {
namespace {

// Guards programDataFolder.
std::mutex folderMutex;
std::function<std::string()> programDataFolder;

// The platform rule: PROGRAMDATA when set, else the per-user data folder.
std::string fileLineError(const std::string& path, std::size_t line, const std::string& problem) {
    return "Template file \"" + path + "\", line " + std::to_string(line) + ": " + problem;
}

// A file line holds one line: line breaks inside a text would split it.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

// Every "eID":"<serial-numbered identifier>" in the text, wherever it occurs, as the pattern of
// its serial numbers.
std::string rewriteSerialEIds(const std::string& text) {
    static constexpr std::string_view kKey = "\"eID\":\"";
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const auto at = text.find(kKey, pos);
        if (at == std::string::npos) break;
        const auto start = at + kKey.size();
        // The value ends at the first quote, even an escaped one; a value cut there ends in a
        // backslash, not in four digits, and so is copied unchanged.
        const auto end = text.find('"', start);
        if (end == std::string::npos) break;
        const std::string_view value(text.data() + start, end - start);
        out.append(text, pos, start - pos);
        out += serialNumberPattern(value);
        // Continues at the closing quote, which is copied with the next piece.
        pos = end;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

}  // namespace

// ---- TRecordTemplateQuantity ----

std::unique_ptr<TRecordTemplateQuantity> TRecordTemplateQuantity::shownCopyOf(const TRecordQuantity& quantity) {
    auto copy = std::make_unique<TRecordTemplateQuantity>();
    quantity.copyFieldsTo(*copy);
    copy->displayData = true;
    return copy;
}

bool TRecordTemplateQuantity::readFromJSON(const TJSONValue& v) {
    const bool result = TRecordQuantity::readFromJSON(v);
    displayData = v.readBool("displayData", true);
    return result;
}

std::string TRecordTemplateQuantity::getAsTemplateJSONString() const {
    // openJSONObject leaves the object open, so each piece added starts with a comma and the last
    // one brings the closing brace.
    std::string out = openJSONObject();
    if (qUnit) {
        out += ",\"measureUnit\":\"";
        appendJsonEscaped(out, qUnit->uLabel);
        out += "\",\"measureUnitEx\":\"";
        appendJsonEscaped(out, qUnit->uLabelEx);
        out += "\"";
    }
    out += displayData ? ",\"displayData\":true}" : ",\"displayData\":false}";
    return out;
}

// ---- store ----

void TImportTemplate::setProgramDataFolderFunction(std::function<std::string()> folder) {
    std::lock_guard lock(folderMutex);
    programDataFolder = std::move(folder);
}

std::string TImportTemplate::getTemplateStore() {
    // The function is copied under the lock and called outside it, so it may itself call
    // setProgramDataFolderFunction without a deadlock.
    std::function<std::string()> folder;
    {
        std::lock_guard lock(folderMutex);
        folder = programDataFolder;
    }
    if (!folder) return getProgramDataFolder();
    const std::string store = includeTrailingPathDelimiter(folder()) + "Velkor/";
    std::error_code ec;
    std::filesystem::create_directories(store, ec);
    // Whether the folder exists decides, not the error code, which only supplies the reason for
    // the message.
    if (!directoryExists(store)) throw Error("Cannot create the template folder \"" + store + "\": " + ec.message());
    return store;
}

std::string TImportTemplate::defaultFilename() const { return getTemplateStore() + safeFileName(name) + ".parser"; }

// ---- reading ----

bool TImportTemplate::parseSensorLine(const std::string& line, SensorLine& out) {
    // Only the first "=" separates the name; a line without one is taken as JSON from its start.
    const auto eq = line.find('=');
    const std::string_view json =
        eq == std::string::npos ? std::string_view(line) : std::string_view(line).substr(eq + 1);
    JsonDocument doc;
    if (!doc.parse(json)) return false;
    const TJSONValue v = doc.root();
    out.sensor = std::make_unique<TRecordSensor>();
    out.sensor->readFromJSON(v);
    if (const auto measures = v.find("sensorMeasures")) {
        if (!measures->isArray()) throw Error("\"sensorMeasures\" does not hold an array.");
        for (const auto& element : measures->elements()) {
            auto q = std::make_unique<TRecordTemplateQuantity>();
            // A plain pointer to an object owned by the SensorLine. It stays valid through the
            // later moves, since moving a unique_ptr does not move the object it owns. The same
            // holds for qUnit.
            q->sensor = out.sensor.get();
            q->readFromJSON(element);
            // Every template quantity has a unit of its own.
            auto unit = std::make_unique<TRecordUnit>(element.readText("measureUnit", "Unknown"),
                                                      element.readText("measureUnitEx", "Unknown"));
            q->qUnit = unit.get();
            out.quantities.push_back(std::move(q));
            out.units.push_back(std::move(unit));
        }
    }
    return true;
}

// Takes everything out of the line, so each line can be appended only once.
void TImportTemplate::append(SensorLine& line) {
    sensors.push_back(std::move(line.sensor));
    for (auto& q : line.quantities) quantities.push_back(std::move(q));
    for (auto& u : line.units) units.push_back(std::move(u));
}

bool TImportTemplate::sensorFromString(const std::string& line) {
    SensorLine parsed;
    if (!parseSensorLine(line, parsed)) return false;
    append(parsed);
    return true;
}

bool TImportTemplate::readFromFile(const std::string& filename) {
    std::string path = filename;
    if (!fileExists(path)) path = getTemplateStore() + safeFileName(filename) + ".parser";
    if (!fileExists(path)) return false;

    const TStringList lines = textToList(readTextFile(path));
    // Starting from the present values keeps them when the file lacks the line.
    std::string newDescription = description, newSynchronizer = synchronizer;
    std::size_t synchronizerLine = 0;
    // Collected aside until the whole file has been checked: an Error from any line then leaves
    // the template untouched.
    std::vector<SensorLine> parsed;
    // A sensor line that is no JSON (an empty one too) refuses the file and ends the reading of
    // sensor lines; the sensors before it are kept.
    bool ok = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // Both header lines are recognised anywhere in the file, even after a refused sensor line;
        // the last one of each kind wins.
        if (line.rfind("Description=", 0) == 0) {
            newDescription = line.substr(12);
        } else if (line.rfind("Synchronizer=", 0) == 0) {
            newSynchronizer = line.substr(13);
            synchronizerLine = i + 1;
        } else if (ok) {
            SensorLine s;
            try {
                ok = parseSensorLine(line, s);
                if (!ok) continue;
                // Compiling the pattern now reports a bad one with its file and line, instead of
                // during a later match.
                if (useRegEx) checkIdentifierPattern(s.sensor->eId);
            } catch (const Error& e) {
                throw Error(fileLineError(path, i + 1, e.what()));
            }
            parsed.push_back(std::move(s));
        }
    }
    if (useRegEx && synchronizerLine > 0) {
        try {
            checkIdentifierPattern(newSynchronizer);
        } catch (const Error& e) {
            throw Error(fileLineError(path, synchronizerLine, e.what()));
        }
    }
    name = changeFileExt(extractFileName(path), "");
    description = std::move(newDescription);
    synchronizer = std::move(newSynchronizer);
    for (auto& s : parsed) append(s);
    // The template has been changed by now even when this is false: a list of two header lines
    // alone returns false with both values taken over.
    return ok && lines.size() >= 3;
}

// ---- writing ----

std::string TImportTemplate::sensorText(const TRecordSensor& sensor, const std::string& writtenEId) const {
    std::string out;
    if (writtenEId == sensor.eId) {
        out = sensor.asJSONString();
    } else {
        // The sensor is const, so a different identifier is written through a temporary copy of
        // its fields.
        TRecordSensor shown;
        shown.id = sensor.id;
        shown.classID = sensor.classID;
        shown.eId = writtenEId;
        shown.objectVersion = sensor.objectVersion;
        shown.sensorConfig = sensor.sensorConfig;
        out = shown.asJSONString();
    }
    out.pop_back();  // the closing brace
    out += ",\"sensorMeasures\":[";
    bool first = true;
    for (const auto& q : quantities) {
        // Compared by address: the sensor must be the template's own object, as an equal copy
        // would get an empty "sensorMeasures".
        if (q->sensor != &sensor) continue;
        if (!first) out.push_back(',');
        first = false;
        out += q->getAsTemplateJSONString();
    }
    out += "]}";
    return out;
}

std::string TImportTemplate::sensorToString(const TRecordSensor& sensor) const {
    return sensorText(sensor, sensor.eId);
}

std::string TImportTemplate::writtenIdentifier(const std::string& identifier, bool serialsAsRegEx) const {
    // Comes before the literal form. With useRegEx false, "NaI_1234" is written as
    // "^NaI_[0-9]{4}$" when serialsAsRegEx is set and as "^NaI_1234$" when not. An empty
    // identifier stays empty.
    if (serialsAsRegEx && isSerialNumbered(identifier)) return serialNumberPattern(identifier);
    if (!useRegEx && !identifier.empty()) return literalIdentifierPattern(identifier);
    return identifier;
}

void TImportTemplate::writeToFile(const std::string& filename, bool serialsAsRegEx) const {
    TStringList lines;
    lines.push_back("Description=" + oneLine(description));
    lines.push_back("Synchronizer=" + oneLine(writtenIdentifier(synchronizer, serialsAsRegEx)));
    for (const auto& s : sensors) {
        std::string text = sensorText(*s, writtenIdentifier(s->eId, serialsAsRegEx));
        // Reaches the other "eID" values inside the line. The sensor's own, if already rewritten,
        // ends in "{4}$", no longer counts as serial-numbered and is left alone.
        if (serialsAsRegEx) text = rewriteSerialEIds(text);
        lines.push_back(s->name + "=" + text);
    }
    writeFileAtomic(filename, listToText(lines));
}

// ---- matching ----

bool TImportTemplate::matchesIdentifier(const std::string& sensorIdentifier,
                                        const std::string& templateIdentifier) const {
    if (!useRegEx) return sensorIdentifier == templateIdentifier;
    return identifierPatternMatches(templateIdentifier, sensorIdentifier);
}

bool TImportTemplate::hasSensor(const TRecordSensor& sensor) const {
    // An Error from matching a pattern passes through to the caller.
    for (const auto& s : sensors)
        if (s->classID == sensor.classID && matchesIdentifier(sensor.eId, s->eId)) return true;
    return false;
}

bool TImportTemplate::hasQuantity(const TRecordQuantity& quantity) const {
    if (!quantity.sensor) return false;
    for (const auto& q : quantities) {
        if (!q->sensor || q->sensor->classID != quantity.sensor->classID || q->qLabel != quantity.qLabel) continue;
        // The first match decides, even with displayData false, so the order of the quantities
        // matters: a narrow pattern has effect only before a wider one that also matches.
        if (matchesIdentifier(quantity.sensor->eId, q->sensor->eId)) return q->displayData;
    }
    return false;
}

}  // namespace velkor
