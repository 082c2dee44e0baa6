/*
 * Pins how a calibration record is written as JSON by the Main and Parser profiles and read back
 * by the Main, Parser and Nasvd readers, plain or enciphered. A record goes through
 * buildCalibrationRecordJSON to text and returns through parseCalibrationRecord or
 * readCalibrationText; the count rate is lost on the way, so records that carry one are compared
 * after withoutCountRate. The Parser reader answers text that is no JSON with an empty result and
 * refused values with an Error, while the Main reader throws for both. The last test repeats the
 * trip with TGammaTools objects.
 */
#include "core/calibration/calibration_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "base/error.h"
#include "core/calibration/gamma_tools.h"
#include "core/calibration/text_cipher.h"
#include "support/sample_calibration.h"

using namespace velkor;
using velkor::testing::originalRecord;
using velkor::testing::originalRecordText;
using velkor::testing::sampleCalibration;

namespace {

// What survives the JSON record: everything except the typical count rate.
CalibrationRecord withoutCountRate(CalibrationRecord r) {
    // The record came in by value, so the caller's own keeps its count rate.
    r.typicalCountRate = 0;
    return r;
}

std::string mainJson(const CalibrationRecord& r) { return buildCalibrationRecordJSON(r, CoreProfile::Main); }
std::string parserJson(const CalibrationRecord& r) { return buildCalibrationRecordJSON(r, CoreProfile::Parser); }

CalibrationRecord readWith(CoreProfile profile, const std::string& text, bool enciphered = false) {
    std::optional<CalibrationRecord> r = readCalibrationText(text, enciphered, profile);
    // Turns an empty result into an exception, which fails the calling test. Tests that expect an
    // empty result therefore call readCalibrationText directly.
    if (!r) throw std::runtime_error("no calibration");
    return *r;
}

// A minimal record that every reader accepts, with `extra` members added.
std::string minimal(const std::string& extra = "") {
    // The five members here are those the Parser reader insists on. An extra member may repeat one
    // of them; the FMCAChannels and FToolDiameter cases of RefusedRecords need the repeated value
    // to be the one that is read.
    std::string s = R"({"FDetectorID":"D","FMCAChannels":512,"FExpiryDate":45000,"FDetectorType":0,"FToolDiameter":60)";
    if (!extra.empty()) s += "," + extra;
    return s + "}";
}

}  // namespace

// Crosses both written forms with the three readers. Main is told that its text is enciphered,
// whereas Parser and Nasvd get no such hint and must find out for themselves, Parser even for text
// enciphered twice.
TEST(CalibrationJson, EveryFormIsReadByEveryReader) {
    const CalibrationRecord cal = sampleCalibration();
    const CalibrationRecord expected = withoutCountRate(cal);
    for (const std::string& json : {mainJson(cal), parserJson(cal)}) {
        EXPECT_EQ(parseCalibrationRecord(json), expected);
        EXPECT_EQ(parseCalibrationRecord("[" + json + "]"), expected) << "array-wrapped";
        EXPECT_EQ(readWith(CoreProfile::Main, encipherCalibrationText(json), true), expected);
        EXPECT_EQ(readWith(CoreProfile::Parser, json), expected) << "plain";
        EXPECT_EQ(readWith(CoreProfile::Parser, "[" + json + "]"), expected);
        EXPECT_EQ(readWith(CoreProfile::Parser, encipherCalibrationText(json)), expected) << "enciphered";
        EXPECT_EQ(readWith(CoreProfile::Parser, encipherCalibrationText(encipherCalibrationText(json))), expected);
        EXPECT_EQ(readWith(CoreProfile::Nasvd, json), expected);
        EXPECT_EQ(readWith(CoreProfile::Nasvd, encipherCalibrationText(json)), expected);
    }
    // A record made with no nuclides must survive too, its nuclide lists coming back empty.
    const CalibrationRecord empty = sampleCalibration(0);
    EXPECT_EQ(parseCalibrationRecord(mainJson(empty)), withoutCountRate(empty));
}

TEST(CalibrationJson, WrittenForms) {
    const CalibrationRecord cal = sampleCalibration(1);
    // Parsing with ordered_json keeps the members in the order of the text, so this list checks
    // the written order and, by its length, that no other member appears.
    const std::vector<std::string> order = {
        "FDetectorID",     "FNcfGUID",      "FCalibrationData", "FMCAChannels",  "FStabPar",        "FAnalysisWindow",
        "FExpiryDate",     "FNuclideNames", "FNuclideCodes",    "FNuclideCts",   "FNuclideSpectra", "FLengthES",
        "FScalingFactors", "FResolution",   "FDetectorType",    "FStabInterval", "FToolDiameter"};
    for (CoreProfile profile : {CoreProfile::Main, CoreProfile::Parser}) {
        const std::string json = buildCalibrationRecordJSON(cal, profile);
        // The loop variable is unsigned because UTF-8 bytes from 0x80 upward could be negative as
        // plain char and would then fail the comparison.
        for (unsigned char c : json) ASSERT_GE(c, 0x20) << "compact text, control characters escaped";
        // The raw string holds a backslash and a t, not a tab: the tab must have been written as
        // its two-character escape.
        EXPECT_NE(json.find(R"("tab\there")"), std::string::npos);
        EXPECT_NE(json.find("\"\xe2\x82\xac 12\""), std::string::npos) << "other characters as they are";
        EXPECT_EQ(json.find("\\u"), std::string::npos);
        const auto j = nlohmann::ordered_json::parse(json);
        std::vector<std::string> keys;
        for (const auto& item : j.items()) keys.push_back(item.key());
        EXPECT_EQ(keys, order);
        EXPECT_EQ(j["FLengthES"], 300);
        EXPECT_EQ(j["FNuclideSpectra"][0]["Counts"].size(), 300u);
        EXPECT_EQ(j["FCalibrationData"][1], "Operator: \"J. M\xc3\xb8ller\"");
        EXPECT_FALSE(j.contains("FTypicalCountRate"));
        if (profile == CoreProfile::Main) {
            // Main writes singles as texts of 15 significant digits, so 0.1f, widened to
            // 0.10000000149011612, becomes 0.100000001490116. The window limits are texts as well,
            // but the nuclide codes stay numbers.
            EXPECT_EQ(j["FStabPar"][0], "0.100000001490116");
            EXPECT_EQ(j["FAnalysisWindow"], nlohmann::ordered_json::parse(R"(["3","280"])"));
            EXPECT_EQ(j["FNuclideCodes"][0], 19040);
        } else {
            EXPECT_TRUE(j["FStabPar"][0].is_number_float());
            EXPECT_EQ(j["FAnalysisWindow"], nlohmann::ordered_json::parse("[3,280]"));
        }
        EXPECT_TRUE(j["FExpiryDate"].is_number());
        EXPECT_DOUBLE_EQ(j["FExpiryDate"].get<double>(), cal.expiryDate);
    }
    // Values JSON has no number for are written as texts and read back.
    CalibrationRecord odd = cal;
    // JSON has no infinity, so a writer that sent these as plain numbers would lose them. Both
    // signs are tried, one in an array of fixed size and one in a list.
    odd.stabPar[0] = std::numeric_limits<float>::infinity();
    odd.nuclideCts[0] = -std::numeric_limits<float>::infinity();
    for (CoreProfile profile : {CoreProfile::Main, CoreProfile::Parser}) {
        const CalibrationRecord back = parseCalibrationRecord(buildCalibrationRecordJSON(odd, profile));
        EXPECT_EQ(back.stabPar[0], odd.stabPar[0]);
        EXPECT_EQ(back.nuclideCts[0], odd.nuclideCts[0]);
    }
}

// The original text has raw control characters inside its strings, which strict JSON forbids, so
// the readers must tolerate them there. Each way in is tried, since plain and enciphered text take
// different routes before the parse.
TEST(CalibrationJson, RawControlCharactersOfTheOriginalsCopiesAreRead) {
    const std::string original = originalRecordText();
    const CalibrationRecord expected = originalRecord();
    EXPECT_EQ(parseCalibrationRecord(original), expected);
    EXPECT_EQ(parseCalibrationRecord("[" + original + "]"), expected);
    // Enciphers the raw text directly with the start key of the calibration cipher, so that the
    // control characters are still in it after deciphering.
    const std::string enciphered = encryptString(original, calibrationCipherKey().startKey());
    EXPECT_EQ(readWith(CoreProfile::Main, enciphered, true), expected);
    for (CoreProfile profile : {CoreProfile::Parser, CoreProfile::Nasvd}) {
        EXPECT_EQ(readWith(profile, original), expected) << "plain";
        EXPECT_EQ(readWith(profile, enciphered), expected) << "enciphered";
    }
    // Outside strings a control character is still no JSON.
    EXPECT_THROW(parseCalibrationRecord(minimal("\x01\"FDetectorType\":1")), Error);
}

TEST(CalibrationJson, MainReaderValueRules) {
    // Numbers may stand as texts and texts may mix with numbers in one array. The lower-case
    // fdetectorid comes after the proper name and must not replace it.
    const CalibrationRecord r = parseCalibrationRecord(
        R"({"FDetectorID":"X","FMCAChannels":2.5,"FDetectorType":"3.5","FToolDiameter":"42","fdetectorid":"lower",)"
        R"("FStabPar":[0.5,"1.25","-1E-7"],"FAnalysisWindow":[2,"279"],"FExpiryDate":"45000.25",)"
        R"("FNuclideNames":["K"],"FNuclideCodes":["19040"],"FNuclideCts":[7],)"
        R"("FNuclideSpectra":[{"Counts":[1,2,3]}]})");
    EXPECT_EQ(r.detectorID, "X") << "member names are case-sensitive";
    // Together with the next line this fixes the rounding: 2.5 goes down to 2 and 3.5 goes up to
    // 4, each to the even neighbour. Rounding halves up would give 3 for the first.
    EXPECT_EQ(r.mcaChannels, 2) << "halves to even";
    EXPECT_EQ(r.detectorType, 4);
    EXPECT_EQ(r.toolDiameter, 42);
    EXPECT_EQ(r.stabPar, (std::array<float, 3>{0.5f, 1.25f, -1e-7f}));
    EXPECT_EQ(r.lld, 2);
    EXPECT_EQ(r.uld, 279);
    EXPECT_DOUBLE_EQ(r.expiryDate, 45000.25);
    EXPECT_EQ(r.nuclideCodes, std::vector<std::int32_t>{19040});
    // A short spectrum is filled with zeros; missing arrays take the defaults of the oldest files.
    TEnergySpectrum s{};
    s[0] = 1, s[1] = 2, s[2] = 3;
    EXPECT_EQ(r.nuclideSpectra, std::vector<TEnergySpectrum>{s});
    EXPECT_EQ(r.scalingFactors, TSingleArray{1.0f});
    EXPECT_EQ(r.resolution, (std::array<float, 3>{-1, -1, -1}));
    EXPECT_EQ(r.stabMin, -1);
    EXPECT_EQ(r.stabMax, -1);
    EXPECT_EQ(r.guid, "");

    // Missing scalars read as "" and 0; values after the 300th are ignored; spectrum k is element
    // k of the array, an element without "Counts" being a zero spectrum.
    std::string counts;
    // Builds 310 counts whose values equal their positions, so element 299 must read 299 and the
    // values 300 to 309 must be dropped without an error.
    for (int i = 0; i < 310; ++i) counts += (i ? "," : "") + std::to_string(i);
    const CalibrationRecord sparse = parseCalibrationRecord(
        R"({"FNuclideNames":["a","b"],"FNuclideCodes":[1,2],"FNuclideCts":[1,2],"FScalingFactors":[1,2],)"
        R"("FNuclideSpectra":[{},{"Counts":[)" +
        counts + "]}]}");
    EXPECT_EQ(sparse.detectorID, "");
    EXPECT_EQ(sparse.mcaChannels, 0);
    ASSERT_EQ(sparse.nuclideSpectra.size(), 2u);
    EXPECT_EQ(sparse.nuclideSpectra[0], TEnergySpectrum{});
    EXPECT_EQ(sparse.nuclideSpectra[1][299], 299.0f);
}

// Each text must raise Error, not some other exception type, both when parsed directly and when
// deciphered first. The nuclide cases hold that names, codes, counts and spectra must agree in
// number, a missing list counting as a disagreement.
TEST(CalibrationJson, RefusedRecords) {
    struct Case {
        std::string text, why;
    };
    const std::vector<Case> cases = {
        {"", "empty"},
        {"{\"FDetectorID\":", "not JSON"},
        {"[]", "empty array"},
        {"[1]", "no object"},
        {"\"text\"", "a string"},
        {minimal(R"("FStabPar":["1,5","1","0"])"), "decimal comma"},
        {minimal(R"("FStabPar":["1","0"])"), "two stabilisation parameters"},
        {minimal(R"("FMCAChannels":{})"), "an object for a number"},
        {minimal(R"("FToolDiameter":1e12)"), "integer out of range"},
        {minimal(
             R"("FNuclideSpectra":[{"Counts":[1]}],"FNuclideNames":["a","b"],"FNuclideCodes":[1],"FNuclideCts":[1])"),
         "more names than spectra"},
        {minimal(R"("FNuclideSpectra":[{"Counts":[1]}],"FNuclideNames":["a"],"FNuclideCts":[1])"), "codes missing"},
        {minimal(R"("FNuclideCodes":[1])"), "codes without spectra"},
        {minimal(R"("FNuclideSpectra":[{"Counts":["x"]}],"FNuclideNames":["a"],"FNuclideCodes":[1],"FNuclideCts":[1])"),
         "a count that is no number"},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(parseCalibrationRecord(c.text), Error) << c.why;
        EXPECT_THROW(readCalibrationText(encipherCalibrationText(c.text), true, CoreProfile::Main), Error) << c.why;
    }
    // The message must quote the offending value, so that a user can find the decimal comma in the
    // file. Were nothing thrown, this block would pass silently; the table above already covers
    // that the text is refused.
    try {
        parseCalibrationRecord(minimal(R"("FStabPar":["1,5","1","0"])"));
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("'1,5'"), std::string::npos) << e.what();
    }
}

// The Parser reader is stricter than Main: the loop removes one scalar at a time and shows that
// the same text fails here but passes parseCalibrationRecord. A window limit of 2.5 is refused,
// although Main rounds a fraction to an integer.
TEST(CalibrationJson, ParserReaderRules) {
    EXPECT_NO_THROW(readWith(CoreProfile::Parser, minimal()));
    // The five scalars are required; integers take no fraction.
    for (const char* name : {"FDetectorID", "FMCAChannels", "FExpiryDate", "FDetectorType", "FToolDiameter"}) {
        nlohmann::ordered_json j = nlohmann::ordered_json::parse(minimal());
        j.erase(name);
        EXPECT_THROW(readCalibrationText(j.dump(), false, CoreProfile::Parser), Error) << name;
        EXPECT_NO_THROW(parseCalibrationRecord(j.dump())) << name;
    }
    EXPECT_THROW(readCalibrationText(minimal(R"("FAnalysisWindow":[2.5,3])"), false, CoreProfile::Parser), Error);
    EXPECT_THROW(readCalibrationText(minimal(R"("FStabPar":["1,5","1","0"])"), false, CoreProfile::Parser), Error);
    // Text that is no JSON plain, enciphered once or twice gives no calibration.
    EXPECT_FALSE(readCalibrationText("no calibration", false, CoreProfile::Parser));
    EXPECT_FALSE(readCalibrationText("", false, CoreProfile::Parser));
    // The array itself is well formed; the x after it makes the whole text invalid, so a parse
    // that stopped at the closing bracket would wrongly succeed.
    EXPECT_FALSE(readCalibrationText("[{}, {}]x", false, CoreProfile::Parser));
    EXPECT_FALSE(readCalibrationText("no calibration", true, CoreProfile::Nasvd));
}

// The repair has to follow the strings while it scans, escapes included. In the case with q the
// escaped quote does not end the string, but the quote after the two backslashes does, and the
// comma after r then gets its 0. Just the first gap is filled, so b keeps its gap in the first
// case, and a name followed by the end of the text is left alone.
TEST(CalibrationJson, NasvdRepairsTheFirstEmptyNumber) {
    struct Case {
        const char* text;
        const char* repaired;
    };
    // Only a missing value after a name is repaired, never ":," inside a string.
    const Case cases[] = {
        {R"({"a":,"b":,"c":1})", R"({"a":0,"b":,"c":1})"},
        {"{}", "{}"},
        {R"({"FCalibrationData":["site:,line 7"],"FMCAChannels":,"x":1})",
         R"({"FCalibrationData":["site:,line 7"],"FMCAChannels":0,"x":1})"},
        {R"({"FDetectorID":"N:,1","FToolDiameter":40})", R"({"FDetectorID":"N:,1","FToolDiameter":40})"},
        {R"({"a:,b":1,"c":,"d":2})", R"({"a:,b":1,"c":0,"d":2})"},
        {R"({"q":"say \":, \\","r":,"s":1})", R"({"q":"say \":, \\","r":0,"s":1})"},
        {R"({"a":1,"b":)", R"({"a":1,"b":)"},
    };
    for (const Case& c : cases) EXPECT_EQ(repairJSON(c.text), c.repaired) << c.text;
    // Plain text that is no JSON is taken to be enciphered; the repair follows the deciphering.
    const std::string broken = R"({"FDetectorID":"N","FMCAChannels":,"FToolDiameter":40})";
    // No repair is tried on plain text, so the gap after FMCAChannels makes this an empty result;
    // the same text enciphered is read on the next line.
    EXPECT_FALSE(readCalibrationText(broken, false, CoreProfile::Nasvd));
    const CalibrationRecord r = readWith(CoreProfile::Nasvd, encipherCalibrationText(broken));
    EXPECT_EQ(r.detectorID, "N");
    EXPECT_EQ(r.mcaChannels, 0);
    EXPECT_EQ(r.toolDiameter, 40);
    // A metadata line holding ":," stays as it was and the empty number after it is repaired.
    const CalibrationRecord withText = readWith(
        CoreProfile::Nasvd,
        encipherCalibrationText(
            R"({"FDetectorID":"N","FCalibrationData":["Ran at site:,line 7"],"FMCAChannels":,"FToolDiameter":40})"));
    EXPECT_EQ(withText.calibrationData, (TStringList{"Ran at site:,line 7"}));
    EXPECT_EQ(withText.mcaChannels, 0);
}

// Follows a record into a TGammaTools object, out as text and back into a new object, for each
// writing profile and each reader. The object takes the profile of its reader, not that of its
// writer, and has a fit engine afterwards.
TEST(CalibrationJson, CalibrationForms) {
    const CalibrationRecord cal = sampleCalibration(2);
    for (CoreProfile profile : {CoreProfile::Main, CoreProfile::Parser}) {
        TGammaTools c(profile);
        applyCalibrationRecord(c, cal);
        EXPECT_EQ(buildCalibrationJSON(c), buildCalibrationRecordJSON(cal, profile));
        EXPECT_EQ(toJSON(c, false), buildCalibrationJSON(c));
        EXPECT_EQ(decipherCalibrationText(toJSON(c, true)), buildCalibrationJSON(c));
        // Each build's text is read by the other's reader.
        for (CoreProfile reader : {CoreProfile::Main, CoreProfile::Parser, CoreProfile::Nasvd}) {
            const std::unique_ptr<TGammaTools> back = fromJSON(toJSON(c, true), true, reader);
            ASSERT_TRUE(back);
            // The count rate is not in the JSON, so the object read back holds 0 for it and the
            // expected record must be stripped likewise.
            EXPECT_EQ(calibrationRecordOf(*back), withoutCountRate(cal));
            EXPECT_TRUE(back->hasFitEngine());
            EXPECT_EQ(back->profile(), reader);
        }
        EXPECT_EQ(calibrationRecordOf(*parseCalibrationJSON(buildCalibrationJSON(c))), withoutCountRate(cal));
    }
    EXPECT_THROW(parseCalibrationJSON("[]"), Error);
    // Without a profile argument text that cannot be deciphered to JSON throws; with the Parser
    // profile the same text gives a null pointer, which callers must check.
    EXPECT_THROW(fromJSON("not enciphered", true), Error);
    EXPECT_EQ(fromJSON("not enciphered", true, CoreProfile::Parser), nullptr);
}
