// A kDAQ acquisition file, imported line by line with the repairs of older layouts. The import
// never raises: every fault is a line error, and a line error names the file.

#include "core/calibration/calibration_json.h"
#include "base/error.h"
#include "tests/core/support/sample_calibration.h"
#include "fuzz/support/fuzz_driver.h"
#include "parser/import_template.h"
#include "parser/importer_json.h"
#include "parser/record_system.h"

namespace velkor::fuzz {
namespace {

// Ends every item with CRLF, the last one included, so each string passed in becomes exactly one
// line of the file. An item must not hold a line break of its own.
std::string lines(std::initializer_list<std::string> items) {
    std::string out;
    for (const auto& line : items) out += line + "\r\n";
    return out;
}

// The ~ in the raw string delimiter is needed because "count(s)" contains a parenthesis followed
// by a quote, which would end a plain raw string early. The pieces join into one line. The eID and
// the 8 channels must agree with the data line in seeds(), whose Spectrum has eight values.
const std::string kSpectrometer =
    R"~([{"classID":"Spectrometer","eID":"NaI_1234","objectVersion":"2.1","sensorConfig":{"Channels":8},)~"
    R"~("sensorMeasures":[{"measureLabel":"Spectrum","measureType":"array","measureUnit":"cnts",)~"
    R"~("measureUnitEx":"count(s)","measureAccuracy":1},{"measureLabel":"Livetime","measureType":"number",)~"
    R"~("measureUnit":"s","measureAccuracy":0.001}]}])~";
// Leaves out measureType and measureAccuracy and has a null sensorConfig, so the seeds also cover
// a sparser declaration than the spectrometer's.
const std::string kGps =
    R"~([{"classID":"GPS","eID":"GPS_0001","objectVersion":"1","sensorConfig":null,"sensorMeasures":[)~"
    R"~({"measureLabel":"Lat","measureUnit":"deg"},{"measureLabel":"Lon","measureUnit":"deg"}]}])~";

}  // namespace

void fuzzOne(std::span<const std::uint8_t> data) {
    const std::string path = scratchPath("acquisition.json");
    writeScratchFile(path, data);
    TVelkorProject project;
    project.sets.push_back(std::make_unique<TRecordSet>("Imported data.", "", nullptr, true, false, false));
    TImporterJSON importer(&project);
    importer.maxLineErrorCount = 1000;
    // The literal repeats the file name given to scratchPath above; change both together, or every
    // reported error becomes a finding.
    importer.onError = [](const void*, std::uint32_t, const std::string& message) {
        check(message.find("acquisition.json") != std::string::npos, "an import error does not name the file");
    };
    // No try block surrounds the import, so an exception that leaves it also leaves fuzzOne
    // instead of passing as a refusal.
    importer.runImport(path);
    project.sortMeasurements();
    // The text is discarded; the call only makes each imported measurement, whatever its values,
    // go through its writer.
    for (const auto& m : project.measurements) m->asJSONString();
}

std::vector<Seed> seeds() {
    const TRecordSystem system("survey-pc", "N-0042", "1.2", "3.1.0", "2.0");
    const std::string calibration = encipherCalibrationText(buildCalibrationRecordJSON(testing::sampleCalibration(0)));
    // Quotes and backslashes get a backslash so the enciphered text can stand inside a JSON
    // string: a"b becomes a\"b. The legacy seed uses the unescaped text, since there it is the
    // whole line.
    std::string escaped;
    for (char c : calibration) {
        if (c == '"' || c == '\\') escaped.push_back('\\');
        escaped.push_back(c);
    }
    const std::string calibrationLine =
        R"~([{"ncf_name":"Detector.ncf","encrypted_ncf_string":")~" + escaped + R"~("}])~";
    return {
        {"survey",
         bytesOf(
             lines({"[" + system.asJSONString() + "]", calibrationLine, kSpectrometer, kGps,
                    R"~([{"eID":"MARKER","vT":1714558800000,"v":{"type":"startStop","value":"start"}}])~",
                    R"~([{"eID":"NaI_1234","vT":1714558801000,"v":{"Spectrum":[0,5,9,3,1,0,2,1],"Livetime":0.98}}])~",
                    R"~([{"eID":"GPS_0001","vT":1714558801500,"v":{"Lat":52.1,"Lon":5.2}}])~"}))},
        // Older layouts the repairs know: the enciphered calibration as the bare first line,
        // GPS data without a declaration, external data nested in "data".
        {"legacy",
         bytesOf(lines({calibration, R"~([{"eID":"GPS","vT":1714558801000,"v":{"Lat":52.1,"Lon":5.2,"Height":40}}])~",
                        R"~([{"eID":"EXT","vT":1714558802000,"data":{"Dose":0.12,"Temp":21.5}}])~"}))},
    };
}

}  // namespace velkor::fuzz
