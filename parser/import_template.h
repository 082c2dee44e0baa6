#pragma once
// Import templates: which sensors and quantities of a kDAQ acquisition are imported and on which
// spectrometer the records are synchronised. Stored one per "*.parser" text file in the template
// store, the folder "Velkor" under the common program-data folder:
//   Description=<text>
//   Synchronizer=<identifier or pattern>
//   <sensor name>=<sensor JSON with "sensorMeasures">     one line per sensor

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "parser/record_quantity.h"

namespace velkor {

class TRecordTemplateQuantity : public TRecordQuantity {
public:
    bool displayData = false;  // the quantity is imported and shown

    TRecordTemplateQuantity() = default;
    // A shown copy of a quantity's fields, its sensor and unit references included.
    static std::unique_ptr<TRecordTemplateQuantity> shownCopyOf(const TRecordQuantity& quantity);
    // The quantity keys, then "displayData" (default true).
    bool readFromJSON(const TJSONValue& jsonValue) override;
    // The quantity's JSON object with "measureUnit", "measureUnitEx" and "displayData" added
    // (the unit keys only when a unit is set).
    std::string getAsTemplateJSONString() const;
};

class TImportTemplate {
public:
    std::string synchronizer;  // identifier of the synchronising spectrometer, or a pattern for it
    std::string name;          // the file name without folder and extension
    std::string description;   // one line
    // The identifiers (synchronizer and the sensors' eId) are regular expressions. Every template
    // read from a file has them; a template built in memory from the identifiers of an
    // acquisition sets it false, so that they match exactly and are written as anchored patterns.
    bool useRegEx = true;
    std::vector<std::unique_ptr<TRecordSensor>> sensors;
    std::vector<std::unique_ptr<TRecordUnit>> units;
    // Each refers to one of the template's sensors and to a unit.
    std::vector<std::unique_ptr<TRecordTemplateQuantity>> quantities;

    TImportTemplate() = default;
    TImportTemplate(const TImportTemplate&) = delete;
    TImportTemplate& operator=(const TImportTemplate&) = delete;

    // The template store, ending with "/", created with its parents when missing.
    static std::string getTemplateStore();
    // Where the common program-data folder is; the environment's rule unless set (tests pass a
    // temporary folder). An empty function restores the default.
    static void setProgramDataFolderFunction(std::function<std::string()> folder);
    // Template store + the name made safe as one file name + ".parser".
    std::string defaultFilename() const;

    // Reads a template file; a name that is no existing file is looked up in the store. False
    // when neither file exists, the file has fewer than 3 lines, or a sensor line (an empty one
    // too) is not valid JSON: the sensor lines after it are not read, what came before stays.
    // A sensor line that lacks a required key or holds an identifier pattern that does not
    // compile raises velkor::Error naming the file and the line, and leaves the template as it
    // was. Sensors are appended to those the template already holds.
    bool readFromFile(const std::string& filename);
    // Replaces the file (UTF-8, CR LF); with serialsAsRegEx every serial-numbered identifier is
    // written as the pattern of its kind.
    void writeToFile(const std::string& filename, bool serialsAsRegEx) const;

    // Parses one sensor line into the template; false, with nothing added, when its JSON text is
    // not valid. A missing "sensorConfig" or a "sensorMeasures" that is no array raises.
    bool sensorFromString(const std::string& line);
    // The sensor's template JSON text: its JSON object with "sensorMeasures" added.
    std::string sensorToString(const TRecordSensor& sensor) const;

    // A template sensor of the same classID whose eId the sensor's eId matches.
    bool hasSensor(const TRecordSensor& sensor) const;
    // The displayData of the first template quantity of the same sensor classID and label whose
    // sensor's eId the quantity's sensor eId matches; false without one.
    bool hasQuantity(const TRecordQuantity& quantity) const;
    // With useRegEx the template identifier is a pattern that must find a non-empty match in the
    // sensor identifier; without, both texts must be equal.
    bool matchesIdentifier(const std::string& sensorIdentifier, const std::string& templateIdentifier) const;

private:
    struct SensorLine {
        std::unique_ptr<TRecordSensor> sensor;
        std::vector<std::unique_ptr<TRecordTemplateQuantity>> quantities;
        std::vector<std::unique_ptr<TRecordUnit>> units;
    };
    static bool parseSensorLine(const std::string& line, SensorLine& out);
    void append(SensorLine& line);
    std::string sensorText(const TRecordSensor& sensor, const std::string& writtenEId) const;
    std::string writtenIdentifier(const std::string& identifier, bool serialsAsRegEx) const;
};

}  // namespace velkor
