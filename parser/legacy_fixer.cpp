/*
 * Turns lines of older kDAQ JSON into lines that declare their sensors and name their quantities.
 * parseLine parses one line, tries the calibration cipher if the first line is no JSON, and gives
 * the first array element to fixRecord. That method recognises borehole, external and GPS records
 * by MSGUID and eID, builds a replacement line where one is needed and feeds sensor declarations
 * to the parser function. Feeding happens before fixRecord returns, so a declaration arrives ahead
 * of the line that needs it. Rewritten records and built-in declarations are tied together by eID
 * and quantity label, so both sides must change together.
 */
#include "parser/legacy_fixer.h"

#include <optional>

#include "base/error.h"
#include "core/calibration/text_cipher.h"
#include "base/text_codec.h"
#include "parser/json_value.h"
#include "parser/json_writer.h"

namespace velkor {
namespace {

// Compared exactly, letter case included, with the record's MSGUID. A match feeds the spectrometer
// declaration but does not by itself change the line.
constexpr std::string_view kBoreholeGuid = "A3B10F94-9390-420C-8273-0500E07F1E2C";

// One quantity of a built-in declaration; an empty text or number is a member left out, except
// the unit texts marked present.
struct BuiltInMeasure {
    const char* label;
    const char* descriptor;
    const char* type;
    // Null leaves the member out, while an empty text is written as an empty member, as for A1 and
    // Q.
    const char* unit;
    const char* unitEx;  // null: no member
    // The limits, resolution, accuracy and method are JSON number texts written without quotes.
    // They are tested by their first character, so a value to be left out must be "" and not null.
    const char* low;
    const char* high;
    const char* resolution;
    const char* accuracy;
    const char* syncMethod;
};

// Returns the quantities as one JSON array, in the order given. Each object is written straight
// into out, so its writer must be closed before the next comma or the final bracket is appended.
std::string measuresText(std::initializer_list<BuiltInMeasure> measures) {
    std::string out = "[";
    bool first = true;
    for (const auto& m : measures) {
        if (!first) out.push_back(',');
        first = false;
        JsonObjectWriter w(out);
        w.text("measureLabel", m.label).text("measureDescriptor", m.descriptor).text("measureType", m.type);
        if (m.unit) w.text("measureUnit", m.unit);
        if (m.unitEx) w.text("measureUnitEx", m.unitEx);
        // The text goes out as spelled, so "1e-07" or "4294967295" is not reformatted by a number
        // conversion. Q has the low limit "0" and the high limit "", and so gets measureLow but no
        // measureHigh.
        if (*m.low) w.raw("measureLow", m.low);
        if (*m.high) w.raw("measureHigh", m.high);
        if (*m.resolution) w.raw("measureResolution", m.resolution);
        if (*m.accuracy) w.raw("measureAccuracy", m.accuracy);
        if (*m.syncMethod) w.raw("synchronisation_method", m.syncMethod);
        w.close();
    }
    out.push_back(']');
    return out;
}

// Declares the sensor STABSPECTRO, to which rewriteBorehole assigns its measurements. The labels
// K40, U238, Th232 and Cs137 and their forms with a leading s must equal the member names written
// there, or the values would have no declared quantity.
std::string buildSpectrometerDeclaration() {
    constexpr const char* mca =
        R"({"Serial":2878,"Firmware":"18.02","Hardware":"14.00","Highvoltage":0,"Channels":512,)"
        R"("Polarity":"poNegative","Gain":"34.5000","Shapingtime":"1.0","Flattoptime":"1.2"})";
    // The same mca object fills two members. The four braces at the end close Cs137, Windows,
    // VelkorConfig and the whole configuration; an added member must keep them balanced, because
    // the text is inserted raw.
    const std::string config = std::string(R"({"MCAconfig":)") + mca + R"(,"SpectrumParserconfig":)" + mca +
                               R"(,"VelkorConfig":{"Showhints":false,"IncludeOriginalSpectrum":false,)"
                               R"("NCFfolder":"/config/NCF/","NCFfile":"Example detector.ncf","Fitmode":1,)"
                               R"("Processingmode":1,"Smartfit":3,"Repeatedfit":3,"Conditionalfit":[0,0,0,0],)"
                               R"("Windows":{"K40":{"LLD":1370,"ULD":1570},"U238":{"LLD":1660,"ULD":1860},)"
                               R"("Th232":{"LLD":2410,"ULD":2810},"Cs137":{"LLD":560,"ULD":760}}}})";
    constexpr const char* bq = "Bequerelperkilogram";
    const std::string measures = measuresText({
        {"Depth", "Depthofmeasurement", "number", "s", "meter(m)", "0", "4294967295", "0.01", "0.01", ""},
        {"Livetime", "Timethesensoractuallymeasured", "number", "s", "second(s)", "0", "4294967295", "0.001", "0.001",
         ""},
        {"Realtime", "Timethemeasurementtook", "number", "s", "second(s)", "0", "4294967295", "0.001", "0.001", ""},
        {"Total", "Totalcountsinsidethespectrum", "number", "cnts", "count(s)", "0", "4294967295", "1", "1", ""},
        {"Cosmics", "Detectedcountsabovethelastchannel", "number", "cnts", "count(s)", "0", "4294967295", "1", "1", ""},
        {"K40", "Activityconcentrationsforpotassium-40", "array", "Bq/kg", bq, "", "", "0.001", "0.001", "0"},
        {"sK40", "Uncertaintyofactivityconcentrationsforpotassium-40", "array", "Bq/kg", bq, "", "", "0.001", "0.001",
         "0"},
        {"U238", "Activityconcentrationsforuranium-238", "array", "Bq/kg", bq, "", "", "0.001", "0.001", "0"},
        {"sU238", "Uncertaintyofactivityconcentrationsforuranium-238", "array", "Bq/kg", bq, "", "", "0.001", "0.001",
         "0"},
        {"Th232", "Activityconcentrationsforthorium-232", "array", "Bq/kg", bq, "", "", "0.001", "0.001", "0"},
        {"sTh232", "Uncertaintyofactivityconcentrationsforthorium-232", "array", "Bq/kg", bq, "", "", "0.001", "0.001",
         "0"},
        {"Cs137", "Activityconcentrationsforcesium-137", "array", "Bq/kg", bq, "", "", "0.001", "0.001", "0"},
        {"sCs137", "Uncertaintyofactivityconcentrationsforcesium-137", "array", "Bq/kg", bq, "", "", "0.001", "0.001",
         "0"},
        {"A1", "A1stabilizationparameter", "number", "", "", "", "", "0.01", "0.01", ""},
        {"Q", "Qualityoffitindication", "number", "", "", "0", "", "0.001", "0.001", ""},
        {"StabSpectrum", "Astabilizedgamma-rayspectrum", "array", "cnts", "count(s)", "0", "4294967295", "0.001",
         "0.001", ""},
    });
    // The object is wrapped in an array because a kDAQ line is an array whose first element is the
    // record, the form parseLine also expects.
    std::string out = "[";
    JsonObjectWriter w(out);
    w.text("objectVersion", "1.0").text("eID", "STABSPECTRO").text("classID", "Velkor");
    w.raw("sensorConfig", config).raw("sensorMeasures", measures);
    w.close();
    out.push_back(']');
    return out;
}

// Declares GPS_external, the eID fixRecord looks for. Its label "Lat" is also the quantity
// fixRecord asks the project for, so renaming it here alone would have the declaration fed again
// for later GPS records.
std::string buildGpsDeclaration() {
    const std::string measures = measuresText({
        {"Date", "Date from the GPS", "number", "UTM", "Milliseconds since 1970", "", "", "", "", ""},
        {"Lat", "Latitude = Geographic coordinate that specifies the north-south position seen from the equator",
         "number", "degree", "degree as seen from the equator", "", "", "1e-07", "1e-07", ""},
        {"Lon",
         "Longitude = Geographic coordinate that specifies the east-west position seen from the Royal Observatory, "
         "Greenwich, England",
         "number", "degree", "degree as seen from Greenwich", "", "", "1e-07", "1e-07", ""},
        {"Height", "Altitude above the ground", "number", "meter", "Meter above the ground", "", "", "0.001", "0.001",
         ""},
        {"HeightMSL", "Height above mean sea level", "number", "meter", "Meter above mean sea level", "", "", "0.001",
         "0.001", ""},
        {"noSat", "Number of sats used in fix", "number", "", nullptr, "", "", "1", "1", ""},
        {"hDOP", "horizontal dillution of precision", "number", "", nullptr, "", "", "0.01", "0.01", ""},
    });
    std::string out = "[";
    JsonObjectWriter w(out);
    w.text("classID", "GPS").text("eID", "GPS_external").integer("objectVersion", 1);
    w.raw("sensorConfig", R"({"Enabled":true,"ID":"GPS","eID":"GPS_external","interval":200,)"
                          R"("port":"External-serial","type":"External-Serial"})");
    w.raw("sensorMeasures", measures);
    w.close();
    out.push_back(']');
    return out;
}

// Appends the quoted name and the colon; the caller adds the comma before it and the value after
// it. Escaping keeps the line valid when a name holds a quote or a backslash.
void appendMemberName(std::string& out, std::string_view name) {
    out.push_back('"');
    appendJsonEscaped(out, name, true);
    out += "\":";
}

// The first element of a line already known to be a non-empty JSON array.
TJSONValue firstElement(JsonDocument& doc, std::string_view line) {
    // The document belongs to the caller, so it outlives the value returned from it. Text that
    // does not parse raises an error here, and so does an empty array below.
    doc.parseOrThrow(line);
    const auto elements = doc.root().elements();
    if (elements.empty()) throw Error("Invalid data");
    return elements.front();
}

// The borehole record as a measurement of the built-in spectrometer.
std::string rewriteBorehole(std::string_view line) {
    JsonDocument doc;
    const TJSONValue e = firstElement(doc, line);
    const auto v = e.find("v");
    if (!v || !v->isObject()) throw Error("Invalid data");
    const auto a = v->find("AConc"), s = v->find("SConc");
    if (!a || !s || !a->isArray() || !s->isArray()) throw Error("Invalid data");
    const auto aConc = a->elements(), sConc = s->elements();
    // A fourth concentration is optional and further ones are ignored. Five values in AConc give
    // count 4 and need at least four in SConc; three in AConc give count 3, and a fourth in SConc
    // is then dropped.
    const std::size_t count = aConc.size() > 3 ? 4 : 3;
    if (aConc.size() < 3 || sConc.size() < count) throw Error("Invalid data");
    // The elements to be used are checked before any output is built, so a damaged record raises
    // an error instead of giving a half-written line.
    for (std::size_t i = 0; i < count; ++i)
        if (!aConc[i].isNumber() || !sConc[i].isNumber()) throw Error("Invalid data");

    // A size above 1 means that a member already follows the opening brace and a comma is due. The
    // members other than the two arrays are copied first, in their old order.
    std::string newV = "{";
    for (const auto& [name, value] : v->members()) {
        if (name == "AConc" || name == "SConc") continue;
        if (newV.size() > 1) newV.push_back(',');
        appendMemberName(newV, name);
        value.writeCompact(newV);
    }
    // The position in the arrays decides the nuclide, so this order is part of the record format.
    // AConc [400,30,25] with SConc [8,2,1] becomes
    // "K40":400,"sK40":8,"U238":30,"sU238":2,"Th232":25,"sTh232":1.
    static constexpr const char* nuclides[] = {"K40", "U238", "Th232", "Cs137"};
    for (std::size_t i = 0; i < count; ++i) {
        if (newV.size() > 1) newV.push_back(',');
        appendMemberName(newV, nuclides[i]);
        aConc[i].writeCompact(newV);
        newV.push_back(',');
        appendMemberName(newV, std::string("s") + nuclides[i]);
        sConc[i].writeCompact(newV);
    }
    newV.push_back('}');

    std::string out = "[{";
    bool vWritten = false;
    for (const auto& [name, value] : e.members()) {
        // The old eID is dropped because the new one is appended at the end; keeping both would
        // give the record two members of that name.
        if (name == "eID") continue;
        if (out.size() > 2) out.push_back(',');
        appendMemberName(out, name);
        if (name == "v" && !vWritten) {
            out += newV;
            vWritten = true;
        } else {
            value.writeCompact(out);
        }
    }
    if (out.size() > 2) out.push_back(',');
    out += R"("eID":"STABSPECTRO"}])";
    return out;
}

}  // namespace

// The key list starts with the start key of the calibration cipher. It is a public member, so
// further keys can be added before the first line is parsed.
TLegacyFixer::TLegacyFixer(TParserFunction parserFunction)
    : cipherKeys{calibrationCipherKey().startKey()}, parserFunction_(std::move(parserFunction)) {}

// The text is built at the first call and kept until the program ends, so the reference stays
// valid. Initialisation of a local static is thread-safe, so simultaneous first calls share one
// build.
const std::string& TLegacyFixer::spectrometerDeclaration() {
    static const std::string text = buildSpectrometerDeclaration();
    return text;
}

const std::string& TLegacyFixer::gpsDeclaration() {
    static const std::string text = buildGpsDeclaration();
    return text;
}

// Each name becomes a quantity of type number, whatever its value is in the record; repeated names
// are not merged, and an empty list gives an empty sensorMeasures array.
std::string TLegacyFixer::externalDeclaration(const std::vector<std::string>& memberNames) {
    std::string measures = "[";
    for (const auto& name : memberNames) {
        if (measures.size() > 1) measures.push_back(',');
        JsonObjectWriter w(measures);
        w.text("measureDescriptor", "External")
            .text("measureLabel", name)
            .text("measureType", "number")
            .text("measureUnit", "unknown")
            .text("measureUnitEx", "unknown")
            .raw("measureAccuracy", "1e-07");
        w.close();
    }
    measures.push_back(']');
    std::string out = "[";
    JsonObjectWriter w(out);
    w.text("classID", "External").text("eID", "JSON_external").integer("objectVersion", 1);
    w.raw("sensorConfig", R"({"Generator":"kDAQ parser"})").raw("sensorMeasures", measures);
    w.close();
    out.push_back(']');
    return out;
}

void TLegacyFixer::feed(const std::string& line) {
    if (!parserFunction_) return;
    // The parser function may change the line it receives, and the built-in declarations are
    // shared constants, so it gets a copy.
    std::string copy = line;
    parserFunction_(copy);
}

bool TLegacyFixer::fixEncipheredCalibration(std::string_view line, std::string& replacement) const {
    const TCipherKey values = calibrationCipherKey();
    // A parser of its own is used because the method is const and because another parse with
    // parser_ would invalidate elements still held from it.
    simdjson::dom::parser parser;
    for (const std::uint16_t key : cipherKeys) {
        // The cipher works on single cp1252 bytes while the line is UTF-8, so the text is
        // converted before deciphering and back again for the JSON parser. A key that does not
        // yield JSON just leads to the next one.
        const std::string plain = cp1252ToUtf8(decryptString(utf8ToCp1252(line), key, values));
        simdjson::dom::element root;
        if (parser.parse(plain).get(root) != simdjson::SUCCESS) continue;
        simdjson::dom::array elements;
        if (root.get_array().get(elements) != simdjson::SUCCESS || elements.size() != 1) continue;
        simdjson::dom::element record;
        // The deciphered text counts as a calibration when it is an array of exactly one object
        // that has FToolDiameter. An element that is no object fails the same lookup.
        if (elements.at(0).get(record) != simdjson::SUCCESS || record["FToolDiameter"].error() != simdjson::SUCCESS)
            continue;
        replacement = "[";
        JsonObjectWriter w(replacement);
        // The line is stored still enciphered, under encrypted_ncf_string; the deciphered text
        // serves for recognition only.
        w.text("ncf_name", "Unknown").text("encrypted_ncf_string", line);
        w.close();
        replacement.push_back(']');
        return true;
    }
    return false;
}

bool TLegacyFixer::fixRecord(std::string_view line, simdjson::dom::element record, std::string& replacement) {
    // Everything is read from the parsed record before any line is handed on.
    std::string_view msguid, eId;
    // A missing member or one that is no string becomes an empty text, which matches none of the
    // identifiers below.
    if (record["MSGUID"].get_string().get(msguid) != simdjson::SUCCESS) msguid = {};
    if (record["eID"].get_string().get(eId) != simdjson::SUCCESS) eId = {};
    const bool hasClassID = record["classID"].error() == simdjson::SUCCESS;
    simdjson::dom::element v;
    const bool hasV = record["v"].get(v) == simdjson::SUCCESS;
    const bool vIsObject = hasV && v.is_object();
    const bool boreholeDeclaration = msguid == kBoreholeGuid;
    const bool borehole = eId == "BoreHoleMeasurement";
    const bool external = eId == "JSON_external";
    // A record with a classID is a declaration itself and must not trigger another one. The
    // built-in GPS declaration carries a classID for the same test.
    const bool gps = !hasClassID && eId == "GPS_external";

    if (boreholeDeclaration) feed(spectrometerDeclaration());
    bool replaced = false;
    if (borehole) {
        replacement = rewriteBorehole(line);
        replaced = true;
    } else if (external && hasV && !vIsObject) {
        // Only a v that is present but no object is refused. An external record without v, such as
        // the declaration fed below, passes unchanged.
        throw Error("Invalid data");
    } else if (external && vIsObject) {
        JsonDocument doc;
        const TJSONValue e = firstElement(doc, line);
        const TJSONValue ev = e.require("v");
        std::vector<std::pair<std::string_view, TJSONValue>> members;
        // The first object named data is dissolved and its members follow the others, so
        // {"data":{"b":2},"a":1} becomes {"a":1,"b":2}. A data member that is no object stays an
        // ordinary member.
        std::optional<TJSONValue> nested;
        for (const auto& member : ev.members()) {
            if (member.first == "data" && member.second.isObject() && !nested) nested = member.second;
            else members.push_back(member);
        }
        if (nested)
            for (const auto& member : nested->members()) members.push_back(member);
        if (!externalDeclarationFed_) {
            // The flag is set before feeding, so a parser function that leads back into this
            // method cannot cause a second declaration. The quantities come from the first
            // external record this instance sees.
            externalDeclarationFed_ = true;
            std::vector<std::string> names;
            names.reserve(members.size());
            for (const auto& member : members) names.emplace_back(member.first);
            feed(externalDeclaration(names));
        }
        replacement = "[{";
        bool vWritten = false;
        for (const auto& [name, value] : e.members()) {
            if (replacement.size() > 2) replacement.push_back(',');
            appendMemberName(replacement, name);
            if (name == "v" && !vWritten) {
                vWritten = true;
                replacement.push_back('{');
                for (std::size_t i = 0; i < members.size(); ++i) {
                    if (i) replacement.push_back(',');
                    appendMemberName(replacement, members[i].first);
                    members[i].second.writeCompact(replacement);
                }
                replacement.push_back('}');
            } else {
                value.writeCompact(replacement);
            }
        }
        replacement += "}]";
        replaced = true;
    }
    // The GPS line itself is never replaced. With a project, the declaration is fed until Lat is
    // found there; without one, it is fed for each such record.
    if (gps && (!velkorProject || !velkorProject->getQuantity("GPS_external", "Lat", false))) feed(gpsDeclaration());
    return replaced;
}

void TLegacyFixer::parseLine(std::string& line, std::int32_t lineNr) {
    simdjson::dom::element root;
    bool parsed = parser_.parse(line).get(root) == simdjson::SUCCESS;
    if (!parsed && lineNr == 0) {
        std::string replacement;
        if (fixEncipheredCalibration(line, replacement)) {
            line = std::move(replacement);
            // The record handed to fixRecord must come from the new text, so the replaced line is
            // parsed again. Lines that still do not parse are left as they are.
            parsed = parser_.parse(line).get(root) == simdjson::SUCCESS;
        }
    }
    if (!parsed) return;
    simdjson::dom::array elements;
    if (root.get_array().get(elements) != simdjson::SUCCESS || elements.size() == 0) return;
    std::string replacement;
    // The size check above makes the unchecked access valid. The line is overwritten only after
    // fixRecord returns, because that method reads the old text through a view.
    if (fixRecord(line, elements.at(0).value_unsafe(), replacement)) line = std::move(replacement);
}

}  // namespace velkor
