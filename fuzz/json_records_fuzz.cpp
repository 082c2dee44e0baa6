// The parser library's JSON: the document reader, its compact writer, and every record reader.
// The compact text of a parsed value parses to the same text; a record read from any value
// writes valid JSON that reads back to the same record text.

#include <string>
#include <type_traits>

#include "base/error.h"
#include "fuzz/support/fuzz_driver.h"
#include "parser/import_template.h"
#include "parser/json_value.h"
#include "parser/record_data.h"
#include "parser/record_measurement.h"
#include "parser/record_set.h"
#include "parser/record_system.h"

namespace velkor::fuzz {
namespace {

// Reads the value into a fresh R; a record it accepts must survive its own writer.
template <class R>
void recordRoundTrip(const TJSONValue& value, const char* name) {
    R record;
    try {
        record.readFromJSON(value);
    } catch (const Error&) {
        return;  // a required key missing or of the wrong kind
    }
    // A unit's id is written only when it is not negative, and a unit without one is refused:
    // one read with a negative id does not come back, as the file format has it.
    if constexpr (std::is_same_v<R, TRecordUnit>)
        if (record.id < 0) return;
    const std::string written = record.asJSONString();
    JsonDocument doc;
    if (!doc.parse(written)) finding(std::string(name) + " writes invalid JSON: " + written);
    R again;
    try {
        again.readFromJSON(doc.root());
    } catch (const Error& e) {
        finding(std::string(name) + " refuses its own text " + written + ": " + e.what());
    }
    const std::string rewritten = again.asJSONString();
    if (rewritten != written) finding(std::string(name) + " reads back differently: " + written + " -> " + rewritten);
}

void readAsRecords(const TJSONValue& v) {
    recordRoundTrip<TRecordSensor>(v, "TRecordSensor");
    recordRoundTrip<TRecordQuantity>(v, "TRecordQuantity");
    recordRoundTrip<TRecordTemplateQuantity>(v, "TRecordTemplateQuantity");
    recordRoundTrip<TRecordUnit>(v, "TRecordUnit");
    recordRoundTrip<TRecordSet>(v, "TRecordSet");
    recordRoundTrip<TRecordSystem>(v, "TRecordSystem");
    recordRoundTrip<TRecordMeasurement>(v, "TRecordMeasurement");
    recordRoundTrip<TRecordData>(v, "TRecordData");
    recordRoundTrip<TRecordDataArray>(v, "TRecordDataArray");
}

}  // namespace

void fuzzOne(std::span<const std::uint8_t> data) {
    JsonDocument doc;
    if (!doc.parse(asText(data))) return;
    const TJSONValue root = doc.root();

    const std::string compact = root.compactText();
    JsonDocument again;
    if (!again.parse(compact)) finding("the compact text of a parsed value is not valid JSON: " + compact);
    check(again.root().compactText() == compact, "compact text parsed again changed");

    readAsRecords(root);
    // A line holds one record; files of records hold arrays of them.
    if (root.isArray())
        for (const TJSONValue& element : root.elements()) readAsRecords(element);
}

std::vector<Seed> seeds() {
    TRecordSensor sensor("NaI_1234", "Detector", "1", "Spectrometer", R"({"Channels":512,"Gain":"34.5"})");
    sensor.id = 3;
    TRecordUnit unit("cps", "counts per second");
    unit.id = 1;
    TRecordQuantity quantity(&sensor, "Spectrum", "array", "raw \"spectrum\"", &unit, 0, 65535, 1, 0.001f, smClosest);
    quantity.id = 4;
    TRecordTemplateQuantity shown;
    shown.qLabel = "Livetime";
    shown.qUnit = &unit;
    shown.displayData = true;
    TRecordSet set("Imported data.", "from \xc3\xa9t\xc3\xa9 files", nullptr, true, false, false);
    TRecordSystem system("host", "N-17", "2", "1.4", "0.9");
    TRecordMeasurement measurement(45000.123456);
    TRecordData value(&quantity, &set, 1.2345e-3);
    TRecordDataArray spectrum(4, &quantity, &set, 2.5);
    spectrum.setValue(2, 1e30f);

    const std::string records[] = {sensor.asJSONString(),           unit.asJSONString(),  quantity.asJSONString(),
                                   shown.getAsTemplateJSONString(), set.asJSONString(),   system.asJSONString(),
                                   measurement.asJSONString(),      value.asJSONString(), spectrum.asJSONString()};
    const char* names[] = {"sensor", "unit",        "quantity", "template_quantity", "set",
                           "system", "measurement", "value",    "array_value"};
    std::vector<Seed> out;
    std::string all = "[";
    for (std::size_t i = 0; i < std::size(records); ++i) {
        out.push_back({names[i], bytesOf(records[i])});
        all += (i ? "," : "") + records[i];
    }
    out.push_back({"records", bytesOf(all + "]")});
    return out;
}

}  // namespace velkor::fuzz
