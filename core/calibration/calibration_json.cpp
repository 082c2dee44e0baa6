/*
 * Converts detector calibrations to JSON record text and back, in the dialects of three builds.
 * Both directions pass through CalibrationRecord, so the text code does not touch TGammaTools
 * until a record is copied from or applied to one. Writing picks one of two forms by profile.
 * Reading first brings the text to parseable JSON, by escaping, deciphering or repairing it as the
 * build requires, and then hands the object to readRecord, where ReadRules sets how strict the
 * build is. A refused record raises Error, while text that never becomes JSON gives an empty
 * optional in the Parser and Nasvd readers.
 */
#include "core/calibration/calibration_json.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/error.h"
#include "core/calibration/gamma_tools.h"
#include "base/json_writer.h"
#include "base/number_text.h"
#include "core/calibration/text_cipher.h"
#include "base/text_codec.h"

namespace velkor {
namespace {

using Json = nlohmann::ordered_json;

// ---- writing ----------------------------------------------------------------------------------

// The main program's form: a decimal text of the Single value.
void appendDecimal(std::string& out, float v) {
    // The quotes are added without escaping, which suits a number's text; free text has to go
    // through appendJsonString instead.
    out.push_back('"');
    out += floatToStr(v);
    out.push_back('"');
}

void appendDecimals(std::string& out, const float* v, std::size_t n) {
    out.push_back('[');
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out.push_back(',');
        appendDecimal(out, v[i]);
    }
    out.push_back(']');
}

void appendStrings(std::string& out, const TStringList& items) {
    out.push_back('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out.push_back(',');
        appendJsonString(out, items[i]);
    }
    out.push_back(']');
}

// Writes the comma between members as well. It is left out only while the text holds nothing but
// the opening brace (size 1), so the text must start with "{" and each value must be complete
// before the next key. The key is not escaped and has to be a plain literal.
void appendKey(std::string& out, const char* key) {
    if (out.size() > 1) out.push_back(',');
    out.push_back('"');
    out += key;
    out += "\":";
}

// A date-time as a JSON number that reads back to the same double.
void appendDateTime(std::string& out, double v) {
    if (std::isfinite(v)) out += fmt::format("{}", v);
    else appendJsonStringAscii(out, floatToStr(v));
}

// Builds the text by hand because this form mixes quoted decimals with bare integers. The member
// order is the same as in buildParserForm; readRecord looks members up by name and does not depend
// on it. The reserve is only an estimate that saves reallocations.
std::string buildMainForm(const CalibrationRecord& r) {
    std::string out = "{";
    out.reserve(64 + r.nuclideSpectra.size() * 300 * 20);
    appendKey(out, "FDetectorID");
    appendJsonString(out, r.detectorID);
    appendKey(out, "FNcfGUID");
    appendJsonString(out, r.guid);
    appendKey(out, "FCalibrationData");
    appendStrings(out, r.calibrationData);
    appendKey(out, "FMCAChannels");
    out += std::to_string(r.mcaChannels);
    appendKey(out, "FStabPar");
    appendDecimals(out, r.stabPar.data(), r.stabPar.size());
    appendKey(out, "FAnalysisWindow");
    // The window limits are integers but are quoted here, unlike the other integers of this form.
    // toInt reads them back through its text branch.
    out += fmt::format("[\"{}\",\"{}\"]", r.lld, r.uld);
    appendKey(out, "FExpiryDate");
    appendDateTime(out, r.expiryDate);
    appendKey(out, "FNuclideNames");
    appendStrings(out, r.nuclideNames);
    appendKey(out, "FNuclideCodes");
    out.push_back('[');
    for (std::size_t i = 0; i < r.nuclideCodes.size(); ++i) {
        if (i) out.push_back(',');
        out += std::to_string(r.nuclideCodes[i]);
    }
    out.push_back(']');
    appendKey(out, "FNuclideCts");
    appendDecimals(out, r.nuclideCts.data(), r.nuclideCts.size());
    appendKey(out, "FNuclideSpectra");
    out.push_back('[');
    for (std::size_t i = 0; i < r.nuclideSpectra.size(); ++i) {
        if (i) out.push_back(',');
        out += "{\"Counts\":";
        appendDecimals(out, r.nuclideSpectra[i].data(), r.nuclideSpectra[i].size());
        out.push_back('}');
    }
    out.push_back(']');
    appendKey(out, "FLengthES");
    // Written for other readers of the record: readRecord does not look at this member and takes
    // the length from the "Counts" array itself.
    out += std::to_string(kEnergyChannels);
    appendKey(out, "FScalingFactors");
    appendDecimals(out, r.scalingFactors.data(), r.scalingFactors.size());
    appendKey(out, "FResolution");
    appendDecimals(out, r.resolution.data(), r.resolution.size());
    appendKey(out, "FDetectorType");
    out += std::to_string(r.detectorType);
    appendKey(out, "FStabInterval");
    const float interval[2] = {r.stabMin, r.stabMax};
    appendDecimals(out, interval, 2);
    appendKey(out, "FToolDiameter");
    out += std::to_string(r.toolDiameter);
    out.push_back('}');
    return out;
}

// The parser library's form: numbers as JSON numbers; a value JSON has no number for (NaN, an
// infinity) as its text, which every reader of the record takes for a number too.
Json number(double v) { return std::isfinite(v) ? Json(v) : Json(floatToStr(v)); }

// Each float is widened to a double before it is written, so 0.1f appears as 0.10000000149011612.
// The longer text is harmless: toFloat narrows it to the same float again.
Json numbers(const float* v, std::size_t n) {
    Json a = Json::array();
    for (std::size_t i = 0; i < n; ++i) a.push_back(number(v[i]));
    return a;
}

// Json is the ordered variant, so the members come out in the order they are assigned here; a
// plain nlohmann::json would sort them by name.
std::string buildParserForm(const CalibrationRecord& r) {
    Json o = Json::object();
    o["FDetectorID"] = r.detectorID;
    o["FNcfGUID"] = r.guid;
    o["FCalibrationData"] = r.calibrationData;
    o["FMCAChannels"] = r.mcaChannels;
    o["FStabPar"] = numbers(r.stabPar.data(), r.stabPar.size());
    o["FAnalysisWindow"] = Json::array({r.lld, r.uld});
    o["FExpiryDate"] = number(r.expiryDate);
    o["FNuclideNames"] = r.nuclideNames;
    o["FNuclideCodes"] = r.nuclideCodes;
    o["FNuclideCts"] = numbers(r.nuclideCts.data(), r.nuclideCts.size());
    Json spectra = Json::array();
    for (const TEnergySpectrum& s : r.nuclideSpectra) spectra.push_back(Json{{"Counts", numbers(s.data(), s.size())}});
    o["FNuclideSpectra"] = std::move(spectra);
    o["FLengthES"] = kEnergyChannels;
    o["FScalingFactors"] = numbers(r.scalingFactors.data(), r.scalingFactors.size());
    o["FResolution"] = numbers(r.resolution.data(), r.resolution.size());
    o["FDetectorType"] = r.detectorType;
    const float interval[2] = {r.stabMin, r.stabMax};
    o["FStabInterval"] = numbers(interval, 2);
    o["FToolDiameter"] = r.toolDiameter;
    // An indent of -1 gives compact text, and false leaves characters outside ASCII unescaped.
    // With the replace handler, bytes that are not valid UTF-8 become the replacement character;
    // the default handler would throw in the middle of writing.
    return o.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// ---- reading ----------------------------------------------------------------------------------

[[noreturn]] void refuse(const std::string& why) { throw Error("Invalid calibration record: " + why); }

// The rules of one build's reader.
struct ReadRules {
    bool requireScalars;  // the parser library's: the five scalars must be present
    bool integersExact;   // the parser library's: an integer given with a fraction is refused
};

// Accepts a JSON number or a text that tryStrToFloat can read, because the two written forms
// differ in just this. That lets one reader take both. Null, booleans, arrays and objects are
// refused, with `what` naming the member in the message.
double toDouble(const Json& v, const std::string& what) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        double d = 0;
        if (tryStrToFloat(v.get_ref<const std::string&>(), d)) return d;
        refuse(fmt::format("{} '{}' is not a number", what, v.get_ref<const std::string&>()));
    }
    refuse(what + " is not a number");
}

float toFloat(const Json& v, const std::string& what) { return static_cast<float>(toDouble(v, what)); }

std::int32_t toInt(const Json& v, const std::string& what, const ReadRules& rules) {
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max())
            return static_cast<std::int32_t>(i);
        refuse(what + " is out of range");
    }
    const double d = toDouble(v, what);
    // This test has to come before the cast: converting a NaN or a double outside the int32 range
    // to an integer is undefined behaviour.
    if (!std::isfinite(d) || std::fabs(d) > 2147483647.0) refuse(what + " is not an integer");
    if (rules.integersExact && d != std::trunc(d)) refuse(what + " is not an integer");
    return static_cast<std::int32_t>(roundHalfEven(d));
}

// Lenient on purpose of type only: null reads as an empty text and a number as its JSON spelling,
// so a detector ID given as 1234 becomes "1234". Booleans, arrays and objects are refused.
std::string toText(const Json& v, const std::string& what) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return {};
    if (v.is_number()) return v.dump();
    refuse(what + " is not a text");
}

const Json* member(const Json& o, const char* name) {
    const auto it = o.find(name);
    return it == o.end() ? nullptr : &*it;
}

// A missing member; null counts as missing.
const Json* present(const Json& o, const char* name) {
    const Json* v = member(o, name);
    return v && !v->is_null() ? v : nullptr;
}

// Gives null for a missing or null member, and refuses one of another type. Callers therefore have
// to tell "absent" from "empty array" themselves.
const Json* arrayMember(const Json& o, const char* name) {
    const Json* v = present(o, name);
    if (v && !v->is_array()) refuse(std::string(name) + " is not an array");
    return v;
}

// Used for the five members that the strict rules require. Since it builds on present, an explicit
// null also counts as missing and is refused under requireScalars; under the lenient rules the
// record keeps its default.
const Json* scalar(const Json& o, const char* name, const ReadRules& rules) {
    const Json* v = present(o, name);
    if (!v && rules.requireScalars) refuse(std::string("the member ") + name + " is missing");
    return v;
}

// A missing array leaves `out` untouched, so the caller must put the default there first. A
// present one must hold exactly N values; a shorter or longer array is refused, not padded or cut.
template <std::size_t N>
void readFixed(const Json& o, const char* name, std::array<float, N>& out) {
    const Json* a = arrayMember(o, name);
    if (!a) return;
    if (a->size() != N) refuse(fmt::format("{} holds {} values instead of {}", name, a->size(), N));
    for (std::size_t i = 0; i < N; ++i) out[i] = toFloat((*a)[i], name);
}

TStringList readStrings(const Json& a, const char* name) {
    TStringList out;
    out.reserve(a.size());
    for (const Json& v : a) out.push_back(toText(v, name));
    return out;
}

// Reads the scalars and fixed arrays first, then the spectra, and last the per-spectrum arrays,
// whose required length is only known once the spectra are read. The first violation raises Error
// through refuse, so a partly filled record never reaches the caller.
CalibrationRecord readRecord(const Json& o, const ReadRules& rules) {
    if (!o.is_object()) refuse("the text holds no calibration object");
    CalibrationRecord r;
    // These -1 values are the defaults for a missing resolution and interval. They must be set
    // before the readFixed calls below, which overwrite them only when the member is present.
    r.resolution = {-1, -1, -1};
    r.stabMin = r.stabMax = -1;

    if (const Json* v = scalar(o, "FDetectorID", rules)) r.detectorID = toText(*v, "FDetectorID");
    if (const Json* v = present(o, "FNcfGUID")) r.guid = toText(*v, "FNcfGUID");
    if (const Json* v = arrayMember(o, "FCalibrationData")) r.calibrationData = readStrings(*v, "FCalibrationData");
    if (const Json* v = scalar(o, "FMCAChannels", rules)) r.mcaChannels = toInt(*v, "FMCAChannels", rules);
    readFixed(o, "FStabPar", r.stabPar);
    if (const Json* a = arrayMember(o, "FAnalysisWindow")) {
        if (a->size() != 2) refuse(fmt::format("FAnalysisWindow holds {} values instead of 2", a->size()));
        r.lld = toInt((*a)[0], "FAnalysisWindow", rules);
        r.uld = toInt((*a)[1], "FAnalysisWindow", rules);
    }
    if (const Json* v = scalar(o, "FExpiryDate", rules)) r.expiryDate = toDouble(*v, "FExpiryDate");
    if (const Json* v = scalar(o, "FDetectorType", rules)) r.detectorType = toInt(*v, "FDetectorType", rules);
    if (const Json* v = scalar(o, "FToolDiameter", rules)) r.toolDiameter = toInt(*v, "FToolDiameter", rules);
    readFixed(o, "FResolution", r.resolution);
    // readFixed needs an array, so the two limits go through a temporary that starts with the -1
    // defaults and is copied back afterwards.
    std::array<float, 2> interval{r.stabMin, r.stabMax};
    readFixed(o, "FStabInterval", interval);
    r.stabMin = interval[0];
    r.stabMax = interval[1];

    // Standard spectrum k is element k of "FNuclideSpectra" that has "Counts"; others are zeros.
    if (const Json* a = arrayMember(o, "FNuclideSpectra")) {
        for (std::size_t k = 0; k < a->size(); ++k) {
            const Json& e = (*a)[k];
            const Json* counts = e.is_object() ? arrayMember(e, "Counts") : nullptr;
            if (!counts) continue;
            // The list grows only on an element with "Counts", and the resize fills skipped
            // positions with zero spectra. With "Counts" in elements 0 and 2 of four, the result
            // has 3 spectra: element 1 is zeros and the trailing element 3 is not counted.
            r.nuclideSpectra.resize(k + 1, TEnergySpectrum{});
            TEnergySpectrum& s = r.nuclideSpectra[k];
            const std::size_t n = std::min<std::size_t>(counts->size(), kEnergyChannels);
            for (std::size_t i = 0; i < n; ++i) s[i] = toFloat((*counts)[i], "Counts");
        }
    }
    const std::size_t n = r.nuclideSpectra.size();
    // Reads an array that must have one entry for each of the n spectra. A missing array counts as
    // 0 entries and is refused, since n is above 0 wherever this is called.
    auto perSpectrum = [&](const char* name, auto read) {
        const Json* a = arrayMember(o, name);
        if (!a || a->size() != n)
            refuse(fmt::format("{} holds {} entries for {} standard spectra", name, a ? a->size() : 0, n));
        for (const Json& v : *a) read(v);
    };
    if (n == 0) {
        // Without spectra every per-spectrum array must be empty or missing.
        for (const char* name : {"FNuclideNames", "FNuclideCodes", "FNuclideCts", "FScalingFactors"})
            if (const Json* a = arrayMember(o, name); a && !a->empty())
                refuse(fmt::format("{} holds {} entries for 0 standard spectra", name, a->size()));
        return r;
    }
    perSpectrum("FNuclideNames", [&](const Json& v) { r.nuclideNames.push_back(toText(v, "FNuclideNames")); });
    perSpectrum("FNuclideCodes", [&](const Json& v) { r.nuclideCodes.push_back(toInt(v, "FNuclideCodes", rules)); });
    perSpectrum("FNuclideCts", [&](const Json& v) { r.nuclideCts.push_back(toFloat(v, "FNuclideCts")); });
    // The presence test comes first because perSpectrum would refuse a missing array, and this one
    // is optional. When present it must still match the number of spectra.
    if (arrayMember(o, "FScalingFactors"))
        perSpectrum("FScalingFactors",
                    [&](const Json& v) { r.scalingFactors.push_back(toFloat(v, "FScalingFactors")); });
    else r.scalingFactors.assign(n, 1.0f);
    return r;
}

// The original program escapes only '"', '\\' and NUL, so its records carry tabs, line breaks and
// other control characters raw inside strings, where JSON allows none: they are escaped here.
std::string escapeRawControlCharacters(std::string_view text) {
    // Follows the quotes to know whether a character stands inside a string. Control characters
    // outside strings are left as they are, because line breaks and tabs are legal JSON whitespace
    // there.
    std::string out;
    out.reserve(text.size());
    bool inString = false, afterBackslash = false;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (inString && c < 0x20) {
            appendJsonEscaped(out, std::string_view(&ch, 1));
            afterBackslash = false;
            continue;
        }
        out.push_back(ch);
        if (!inString) inString = c == '"';
        else if (afterBackslash) afterBackslash = false;
        else if (c == '\\') afterBackslash = true;
        else if (c == '"') inString = false;
    }
    return out;
}

// For callers that have another way to try: a failed parse gives nothing instead of an exception.
// The last argument turns nlohmann's exceptions off, and a failure then shows as a discarded
// value.
std::optional<Json> tryParse(std::string_view utf8) {
    const std::string text = escapeRawControlCharacters(utf8);
    Json j = Json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

// For plain text where a failed parse is final. The library's exception is turned into
// velkor::Error, so callers have one type to catch, and its message with the position is kept.
Json parseOrRefuse(std::string_view utf8) {
    const std::string text = escapeRawControlCharacters(utf8);
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        refuse(std::string("the text is not JSON (") + e.what() + ")");
    }
}

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    return s;
}

// The object of a parsed record text: the value itself, or the one element of an array.
const Json& recordObject(const Json& j) {
    // Stricter than parseCalibrationRecord, which takes element 0 of a longer array: here an array
    // must hold exactly one element. Whether that element is an object is checked in readRecord.
    if (!j.is_array()) return j;
    if (j.size() != 1) refuse("the text holds no calibration object");
    return j[0];
}

// The `enciphered` flag plays no part here; whether the text parses decides. The loop runs only
// while there is no JSON: the first pass deciphers the given text, the second deciphers the first
// result.
std::optional<CalibrationRecord> readParserForm(std::string_view text) {
    std::optional<Json> j = tryParse(text);
    std::string deciphered;
    for (int attempt = 0; !j && attempt < 2; ++attempt) {
        deciphered = decipherCalibrationText(attempt == 0 ? text : std::string_view(deciphered));
        j = tryParse(deciphered);
    }
    if (!j) return std::nullopt;
    return readRecord(recordObject(*j), ReadRules{true, true});
}

// The repair comes after deciphering because it looks for quotes and ":," in plain JSON. The
// second parse decides: if it fails the result is empty, but a record that parses and breaks a
// rule still raises.
std::optional<CalibrationRecord> readNasvdForm(std::string_view text) {
    std::string t(text);
    if (!tryParse(t)) t = decipherCalibrationText(t);
    t = repairJSON(t);
    const std::optional<Json> j = tryParse(t);
    if (!j) return std::nullopt;
    return readRecord(recordObject(*j), ReadRules{false, false});
}

}  // namespace

std::string buildCalibrationRecordJSON(const CalibrationRecord& record, CoreProfile profile) {
    // The NASVD tool writes the main program's form; it only reads its own.
    return profileFacts(profile).calibrationTextForm == CalibrationTextForm::Parser ? buildParserForm(record)
                                                                                    : buildMainForm(record);
}

CalibrationRecord parseCalibrationRecord(std::string_view utf8) {
    // A bare object is wrapped in brackets so that both accepted shapes become an array and the
    // code below needs only element 0. Leading blanks are skipped just for the test of the first
    // character; the text is parsed with them.
    const Json j = parseOrRefuse(trimLeft(utf8).starts_with('[') ? std::string(utf8) : "[" + std::string(utf8) + "]");
    if (!j.is_array() || j.empty()) refuse("the text holds no calibration object");
    return readRecord(j[0], ReadRules{false, false});
}

// The Parser and Nasvd branches find out for themselves whether the text is enciphered. Only the
// Main path trusts the flag, and it never gives an empty optional: it returns a record or raises.
std::optional<CalibrationRecord> readCalibrationText(std::string_view text, bool enciphered, CoreProfile profile) {
    switch (profileFacts(profile).calibrationTextForm) {
        case CalibrationTextForm::Parser: return readParserForm(text);
        case CalibrationTextForm::Nasvd: return readNasvdForm(text);
        case CalibrationTextForm::Main: break;
    }
    return parseCalibrationRecord(enciphered ? decipherCalibrationText(text) : std::string(text));
}

// The conversion comes before the encryption, so the cipher works on one byte per character.
// decipherCalibrationText must use the same key and start key, and turns its result back into
// UTF-8 because the JSON parser expects that.
std::string encipherCalibrationText(std::string_view json) {
    const TCipherKey key = calibrationCipherKey();
    return encryptString(utf8ToCp1252(json), key.startKey(), key);
}

std::string decipherCalibrationText(std::string_view cipherText) {
    const TCipherKey key = calibrationCipherKey();
    return cp1252ToUtf8(decryptString(utf8ToCp1252(cipherText), key.startKey(), key));
}

std::string repairJSON(std::string_view text) {
    std::string out(text);
    // ":," inside a string (a name or a metadata line) is text, not a missing number.
    bool inString = false;
    // Stopping at the last character but one keeps out[i + 1] in range; a ":," pair cannot start
    // at the last character anyway. Texts of one character or none come back unchanged.
    for (std::size_t i = 0; i + 1 < out.size(); ++i) {
        const char ch = out[i];
        if (inString) {
            if (ch == '\\') ++i;  // the escaped character cannot end the string
            else if (ch == '"') inString = false;
        } else if (ch == '"') {
            inString = true;
        } else if (ch == ':' && out[i + 1] == ',') {
            // Turns {"a":,"b":1} into {"a":0,"b":1}. The break ends the scan, so a second empty
            // number stays as it is and the parse that follows fails.
            out.insert(i + 1, "0");
            break;
        }
    }
    return out;
}

// Copies each value, so the record stays valid when the calibration changes or goes away. The
// typical count rate is copied too, although neither JSON form writes it; a record read from text
// therefore has 0 there.
CalibrationRecord calibrationRecordOf(const TGammaTools& c) {
    CalibrationRecord r;
    r.detectorID = c.FDetectorID;
    r.guid = c.FNcfGUID;
    r.calibrationData = c.FCalibrationData;
    r.mcaChannels = c.FMCAChannels;
    r.stabPar = c.FStabPar;
    r.lld = c.FAnalysisWindow.LLD;
    r.uld = c.FAnalysisWindow.ULD;
    r.expiryDate = c.FExpiryDate;
    r.nuclideNames = c.FNuclideNames;
    r.nuclideCodes = c.FNuclideCodes;
    r.nuclideCts = c.FNuclideCts;
    r.nuclideSpectra = c.FNuclideSpectra;
    r.scalingFactors = c.FScalingFactors;
    r.resolution = c.FResolution;
    r.detectorType = c.FDetectorType;
    r.typicalCountRate = c.FTypicalCountRate;
    r.stabMin = c.FStabInterval.Min;
    r.stabMax = c.FStabInterval.Max;
    r.toolDiameter = c.FToolDiameter;
    return r;
}

// A new field of CalibrationRecord has to be added both here and in calibrationRecordOf, or it is
// lost between the two. The GUID is set separately because it is not among SetNCFdata's arguments.
void applyCalibrationRecord(TGammaTools& c, const CalibrationRecord& r) {
    c.SetNCFdata(r.detectorID, r.calibrationData, r.mcaChannels, r.stabPar, TAnalysisWindow{r.lld, r.uld}, r.expiryDate,
                 r.nuclideNames, r.nuclideCodes, r.nuclideCts, r.nuclideSpectra, r.scalingFactors, r.resolution,
                 r.detectorType, r.typicalCountRate, r.toolDiameter, TSTabInterval{r.stabMin, r.stabMax});
    c.FNcfGUID = r.guid;
}

// The profile stored in the calibration picks the form, so a calibration made for the Parser build
// is written in that build's form whoever calls this.
std::string buildCalibrationJSON(const TGammaTools& calibration) {
    return buildCalibrationRecordJSON(calibrationRecordOf(calibration), calibration.profile());
}

namespace {

std::unique_ptr<TGammaTools> calibrationFrom(const CalibrationRecord& record, CoreProfile profile) {
    auto c = std::make_unique<TGammaTools>(profile);
    applyCalibrationRecord(*c, record);
    return c;
}

}  // namespace

std::unique_ptr<TGammaTools> parseCalibrationJSON(std::string_view text, CoreProfile profile) {
    // The profile only goes into the new calibration. The text is read by the main program's
    // lenient rules whatever the profile is; fromJSON is the one that reads by profile.
    return calibrationFrom(parseCalibrationRecord(text), profile);
}

std::string toJSON(const TGammaTools& calibration, bool encipher) {
    const std::string json = buildCalibrationJSON(calibration);
    return encipher ? encipherCalibrationText(json) : json;
}

std::unique_ptr<TGammaTools> fromJSON(std::string_view text, bool enciphered, CoreProfile profile) {
    // A null result means only that the text never became JSON. Errors for a refused record pass
    // through, so callers have to handle both outcomes.
    const std::optional<CalibrationRecord> record = readCalibrationText(text, enciphered, profile);
    return record ? calibrationFrom(*record, profile) : nullptr;
}

}  // namespace velkor
