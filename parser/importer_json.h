#pragma once
// The importer of kDAQ JSON acquisition files: one file into the parser project. Every non-empty
// line holds one JSON array whose first element is the line's record: a marker, a measurement, a
// sensor declaration, the acquisition system or the calibration string.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <simdjson.h>

#include "parser/importer_generic.h"
#include "parser/json_value.h"
#include "parser/legacy_fixer.h"

namespace velkor {

// The longest line a valid kDAQ record can take: a measurement in which every quantity of the
// template's largest sensor (at most 64; without a template, kKdaqRecordQuantities) is an array of
// the most elements a value holds, each the longest text of a number, with room for the rest of
// the record; a declaration, system or calibration record fits in that room. A longer line is
// refused as it is read, never held.
inline constexpr std::size_t kKdaqRecordQuantities = 16;
std::size_t kdaqMaxLineLength(const TImportTemplate* importTemplate);

// The kDAQ files of a folder: every file whose name ends in ".json" (any letter case) except
// "suggestedSampleLocations.json", full paths sorted by name. velkor::Error "The selected folder
// cannot be opened!" when it is no readable folder. An entry of such a name that is no regular
// file (a folder, a pipe or device, a symbolic link that leads nowhere or round in a loop) is
// not listed, since reading it would fail or wait forever; passedOver, when given, receives one
// line per such entry, its name and why, sorted by name.
std::vector<std::string> listKDAQFiles(const std::string& folder, std::vector<std::string>* passedOver = nullptr);

// What the import of a file read of its project beyond what the file itself put there: with it, a
// file imported into a project of its own can be told apart from one whose import would have
// gone otherwise in a project that earlier files had filled.
struct TImportDependencies {
    struct Declaration {
        std::string eId;
        TRecordSensor* sensor;                                   // as added to the project; none when
                                                                 // the declaration proved faulty
        std::vector<std::pair<std::string, std::string>> units;  // the units looked up, in order
    };
    std::vector<std::string> undeclaredSensors;  // eIDs of measurements of a sensor not known
    std::vector<Declaration> declarations;       // sensors declared for the first time, in order
    int systemsRead = 0;                         // system records read into a system without host name
};

class TImporterJSON : public TImporterGeneric {
public:
    bool skipPaused = true;               // measurements between a "stop" and a "start" marker are dropped
    bool fixLegacyIssues = true;          // lines of older layouts are repaired before they are read
    std::int32_t maxLineErrorCount = 10;  // the file is abandoned at this many faulty lines
    // Faulty lines are neither reported nor counted; refusals of the whole file still are.
    bool ignoreErrors = false;
    std::int32_t fileNr = 0;  // stored into every measurement of the file
    // Keys of the calibration cipher a line that is no JSON is tried with: a file enciphered
    // line by line is recognised and skipped.
    std::vector<std::uint16_t> cipherKeys;

    TImporterJSON();
    explicit TImporterJSON(TVelkorProject* project);
    ~TImporterJSON() override;

    // Imports the file on the importer's thread (waitFor() waits for it).
    void start(const std::string& jsonFile);
    // The import itself, on the calling thread. Never raises: every failure is reported through
    // onError.
    void runImport(const std::string& jsonFile);

    // Reads one line of kDAQ JSON text into the project (the legacy fixer hands its extra lines
    // here). A faulty line is reported and counted.
    void parseJSONLine(std::string& line);

    const std::string& jsonFile() const { return jsonFile_; }
    std::int32_t faultyLineCount() const { return faultyLineCount_; }
    // Of the last import.
    const TImportDependencies& dependencies() const { return dependencies_; }

private:
    // A sensor of the project and its quantities by label, as the project's lookups find them.
    struct SensorLookup {
        TRecordSensor* sensor = nullptr;
        TTextMap<TRecordQuantity*> quantities;
        // The fields of the sensor's last measurement in their order, each with its quantity
        // (null: none of that label); the lines of a sensor mostly list their fields alike.
        std::vector<std::pair<std::string, TRecordQuantity*>> lastFields;

        // The quantity of the measurement's field at that position (0, 1, ... in turn).
        TRecordQuantity* quantity(std::size_t position, std::string_view label);
    };

    std::string jsonFile_, fileName_;
    std::uint32_t activeLineNr_ = 0;
    bool paused_ = false;
    std::int32_t faultyLineCount_ = 0;
    std::unordered_set<const TRecordQuantity*> flaggedQuantities_;  // told of a value that is no number
    TImportDependencies dependencies_;
    std::unique_ptr<TLegacyFixer> fixer_;
    simdjson::dom::parser lineParser_;   // the file's lines
    simdjson::dom::parser extraParser_;  // lines handed in while a file line is being read
    simdjson::dom::parser cipherParser_;
    JsonDocument recordDoc_;  // declarations and system records, read with all details
    TTextMap<SensorLookup> sensorLookup_;
    std::shared_ptr<TArrayMemory> arrayMemory_;  // the project's, for the file's arrays
    std::vector<float> channels_;                // an array's values while its line is read
    RecordArena recordArena_;                    // the file's measurements and values

    void readFile(std::FILE* file);
    void readLine(std::string_view line);
    void handleParsed(std::string_view line, simdjson::error_code parseError, simdjson::dom::element root);
    bool isEnciphered(std::string_view line);
    void lineError(const std::string& text);
    SensorLookup& lookupSensor(std::string_view eId);
    void readChannels(simdjson::dom::array elements);
    void flagNoNumber(const TRecordQuantity& quantity);
    TJSONValue recordOf(std::string_view line);

    bool readMarker(simdjson::dom::element e);
    bool readMeasurement(simdjson::dom::element e);
    bool readSensorDeclaration(simdjson::dom::element e, std::string_view line);
    std::vector<std::unique_ptr<TRecordQuantity>> readQuantities(const TJSONValue& record, TRecordSensor* sensor,
                                                                 TImportDependencies::Declaration& declaration);
    bool readSystem(simdjson::dom::element e, std::string_view line);
    bool readCalibration(simdjson::dom::element e);
};

}  // namespace velkor
