// The main program's kDAQ JSON import: the conversion of events into NDL records and whole
// generated survey folders into a project.
// Test labels: threads

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "base/date_time.h"
#include "base/file_io.h"
#include "core/calibration/calibration_json.h"
#include "core/calibration/gamma_tools.h"
#include "core/project/gsf_project.h"
#include "import/kdaq_json_import.h"
#include "import/ndl_layout.h"
#include "import/ndl_position_records.h"
#include "import/ndl_record_stream.h"
#include "import/ndl_sensor_records.h"
#include "import/ndl_spectrum_records.h"
#include "import/ndl_v2_build.h"
#include "parser/importer_json.h"
#include "parser/support/kdaq_generator.h"
#include "parser/support/survey_folder.h"
#include "tests/base/support/callback_progress.h"
#include "tests/base/support/error_text.h"
#include "tests/base/support/temp_folder.h"
#include "tests/import/support/ndl_fixture.h"
#include "tests/import/support/project_bytes.h"

using namespace velkor;

namespace {

// Feeds JSON event lines to the conversion and to the whole-folder import, and compares the
// records, project rows and warnings with values worked out here. Small builders splice together
// one-line JSON arrays; the first fixture writes them to a temporary file, converts it to an NDL
// file and reads the records back. The second fixture goes through the import's own order: scan
// the files, check their detector IDs, take the calibration, then run with a callback that
// supplies the column headers. The last tests compare thread counts and a step-by-step run, then
// break off imports in mid-paste.
constexpr std::int64_t kT0 = test::kSurveyStartMs;

// Channel c holds c % 7 + 1, so the counts run 1 to 7 and start again: channel 8 holds 2. The
// members in extra are spliced in just before "Spectrum", so a non-empty extra has to end with a
// comma.
std::string spectrumLine(std::int64_t ms, int channels, const std::string& extra = "") {
    std::string counts;
    for (int c = 0; c < channels; ++c) counts += (c ? "," : "") + std::to_string(c % 7 + 1);
    return R"([{"eID":"NaI_1","vT":)" + std::to_string(ms) + R"(,"v":{)" + extra + R"("Spectrum":[)" + counts +
           R"(],"Livetime":0.95,"Realtime":1.0,"Cosmics":12}}])";
}

// The values go in as raw text between the braces, not through a JSON writer. That lets a test
// pass nulls, text in place of numbers or members that break the syntax of the line.
std::string eventLine(std::int64_t ms, const std::string& values, const std::string& eId = "SENS") {
    return R"([{"eID":")" + eId + R"(","vT":)" + std::to_string(ms) + R"(,"v":{)" + values + "}}]";
}

// The time is fixed at 1, so a start and a stop differ in nothing but their value. Which events
// count as paused therefore follows from where the marker stands in the file, not from its time.
std::string marker(const std::string& value) {
    return R"([{"eID":"MARKER","vT":1,"v":{"type":"startStop","value":")" + value + R"("}}])";
}

// Everything one conversion gives.
struct Converted {
    std::vector<std::unique_ptr<TNDL_Base>> records;
    KdaqConversion result;
    TStringList timeWarnings;
    ImportWarnings warnings;
    // The names keep the order of the records in the NDL file, so comparing this list checks the
    // order as well as the number and kind of the records.
    std::vector<std::string> classes() const {
        std::vector<std::string> out;
        for (const auto& r : records) out.push_back(test::classNameOf(*r));
        return out;
    }
};

class KdaqConversionTest : public ::testing::Test {
protected:
    // Each call uses the same two file names in the fixture's folder, which is why the expected
    // warnings begin with "in.json:". The default for now is taken anew at each call; a test that
    // depends on the limit for future times passes its own.
    Converted convert(const std::string& text, KdaqJsonSettings settings = {}, TDateTime now = nowLocal()) {
        const std::string json = folder.write("in.json", text);
        const std::string ndl = folder.file("out.ndl");
        Converted c;
        c.result = convertJSONtoNDL(json, ndl, settings, now, c.timeWarnings, c.warnings, silentProgress(),
                                    CancelToken::none());
        // The records are read back from the file on disk, so the tests see what was written
        // rather than what the converter held in memory.
        c.records = readNdlRecords(readWholeFile(ndl), ndl);
        return c;
    }
    test::TempFolder folder;
};

// One event can carry several kinds of values and then gives one record for each: altimeter,
// position, field cube, spectrum, in that order. The other cases lack a value that the record
// needs, or have it as null, and give no record at all.
TEST_F(KdaqConversionTest, EachEventGivesItsRecordsInTheFixedOrder) {
    struct Case {
        const char* what;
        std::string line;
        std::vector<std::string> classes;
    };
    const Case cases[] = {
        {"all four",
         spectrumLine(kT0, 512, R"("altHeight":12.5,"altHeightft":41.0,"Lat":52.1,"Lon":5.2,"Hum":40,"Press":1013.2,)"),
         {"TNDL_Altimeter", "TNDL_positionGPS", "TNDL_fieldcube", "TNDL_spectrumNorrik"}},
        {"null altitude", eventLine(kT0, R"("altHeight":null,"altHeightft":3)"), {}},
        {"null position", eventLine(kT0, R"("Lat":null,"Lon":null)"), {}},  // no fix yet to keep
        {"latitude alone", eventLine(kT0, R"("Lat":52.0)"), {}},
        {"null pressure", eventLine(kT0, R"("Press":null,"Hum":40)"), {}},
        {"pressure without humidity", eventLine(kT0, R"("Press":1000)"), {}},
        {"null spectrum", eventLine(kT0, R"("Realtime":1.0,"Spectrum":null)"), {}},
        {"spectrum without real time", eventLine(kT0, R"("Spectrum":[1,2,3])"), {}},
        {"no values", R"([{"eID":"X","vT":5}])", {}},
        {"declaration", R"([{"classID":"GPS","eID":"GPS_1","sensorMeasures":[]}])", {}},
    };
    for (const Case& c : cases) {
        const Converted out = convert(c.line + "\r\n");
        EXPECT_EQ(out.classes(), c.classes) << c.what;
        // Of these cases only the null position leaves a warning, since nulls in a position are
        // counted. A latitude whose longitude is absent, rather than null, gives neither a record
        // nor a warning.
        EXPECT_EQ(out.warnings.empty(), std::string_view(c.what) != "null position") << c.what;
    }
}

// The second event has both coordinates null and the third only its longitude, which makes the 2
// positions of the warning. The fix is kept as a pair: the third record shows latitude -25.4, not
// its own -25.5, so that no position mixes two places.
TEST_F(KdaqConversionTest, APositionWithoutLatitudeOrLongitudeKeepsThePreviousFix) {
    const Converted out = convert(eventLine(kT0, R"("Lat":-25.4,"Lon":131.0,"Height":300)") + "\n" +
                                  eventLine(kT0 + 1, R"("Lat":null,"Lon":null,"Height":310)") + "\n" +
                                  eventLine(kT0 + 2, R"("Lat":-25.5,"Lon":null)") + "\n" +
                                  eventLine(kT0 + 3, R"("Lat":-25.6,"Lon":131.2)") + "\n");
    ASSERT_EQ(out.records.size(), 4u);
    const double lat[] = {-25.4, -25.4, -25.4, -25.6}, lon[] = {131.0, 131.0, 131.0, 131.2};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& gps = dynamic_cast<const TNDL_positionGPS&>(*out.records[i]);
        EXPECT_EQ(gps.lat, lat[i]) << i;
        EXPECT_EQ(gps.lon, lon[i]) << i;
    }
    // Only latitude and longitude are carried over. The height comes from the event itself, 310
    // and not the 300 of the kept fix.
    EXPECT_EQ(dynamic_cast<const TNDL_positionGPS&>(*out.records[1]).alt, 310.0);
    EXPECT_EQ(out.warnings.items(),
              TStringList{"in.json: 2 positions without latitude or longitude (null) kept the previous fix"});
}

TEST_F(KdaqConversionTest, RecordsCarryTheEventsValuesAndTime) {
    const Converted out = convert(
        spectrumLine(kT0, 512,
                     R"("altHeight":12.5,"altHeightft":41.0,"Lat":52.1,"Lon":5.2,"Height":40.5,"gDOP":1.5,"Date":)" +
                         std::to_string(kT0 - 500) + R"(,"Press":1013.2,"Temp":21.5,"Hum":40,)") +
        "\n");
    ASSERT_EQ(out.records.size(), 4u);
    const TDateTime t = unixMsToDateTime(static_cast<double>(kT0));
    // All four records of the event share its "vT" time, although each is a record of its own in
    // the file.
    for (const auto& r : out.records) EXPECT_DOUBLE_EQ(r->timeStamp(), t);

    const auto& alt = dynamic_cast<const TNDL_Altimeter&>(*out.records[0]);
    EXPECT_EQ(alt.AltHeight_m, 12.5);
    EXPECT_EQ(alt.AltHeight_ft, 41.0);
    const auto& gps = dynamic_cast<const TNDL_positionGPS&>(*out.records[1]);
    EXPECT_EQ(gps.lat, 52.1);
    EXPECT_EQ(gps.lon, 5.2);
    EXPECT_EQ(gps.alt, 40.5);
    EXPECT_EQ(gps.dop, 1.5f);
    // The fix time comes from "Date", set 500 ms before the event's time here so that the two
    // cannot be mistaken for each other.
    EXPECT_DOUBLE_EQ(gps.fixTime, unixMsToDateTime(static_cast<double>(kT0 - 500)));
    // The event has no member for this field or the next two, so these are the values the
    // conversion fills in by itself.
    EXPECT_EQ(gps.sigmaAlt, 1.0);
    EXPECT_EQ(gps.system, gpssGlonas);
    EXPECT_EQ(gps.quality, gpsqNone);
    const auto& pth = dynamic_cast<const TNDL_fieldcube&>(*out.records[2]);
    EXPECT_EQ(pth.pressure, 1013.2);
    EXPECT_EQ(pth.temperature, 21.5);
    EXPECT_EQ(pth.humidity, 40.0);
    const auto& s = dynamic_cast<const TNDL_spectrumNorrik&>(*out.records[3]);
    EXPECT_EQ(s.realTime, 1.0f);
    EXPECT_EQ(s.liveTime, 0.95f);
    EXPECT_EQ(s.cosmics, 12.0f);
    EXPECT_DOUBLE_EQ(s.wallClock, t);
    ASSERT_EQ(s.spectrum.size(), 512u);
    // Channel 8 is the second of the second run of 1 to 7: 8 % 7 + 1 = 2. A spectrum shifted by
    // one channel would show 1 or 3.
    EXPECT_EQ(s.spectrum[8], 2.0f);
    // Zero stands for spectra that already have 512 channels. Other lengths are reported as they
    // are, which the next test checks.
    EXPECT_EQ(out.result.originalSpectrumChannels, 0);
}

// The lengths lie on both sides of 512 and include two that are no power of two. The conversion
// neither sums nor pads these raw spectra; it only reports their length in the result. Bringing
// them to the project's 512 channels is left to a later step.
TEST_F(KdaqConversionTest, SpectraOfOtherLengthsAreKeptAsRecorded) {
    for (const int channels : {1024, 256, 1000, 300}) {
        const Converted out = convert(spectrumLine(kT0, channels) + "\n");
        ASSERT_EQ(out.records.size(), 1u) << channels;
        const auto& s = dynamic_cast<const TNDL_spectrumNorrik&>(*out.records[0]);
        std::vector<float> source;
        // This has to follow the same formula as spectrumLine, or the comparison fails for a
        // reason that lies in the test.
        for (int c = 0; c < channels; ++c) source.push_back(static_cast<float>(c % 7 + 1));
        EXPECT_EQ(s.spectrum, source) << channels;
        EXPECT_EQ(out.result.originalSpectrumChannels, channels);
    }
}

// Four positions are written, two of them between the stop and the start marker. Skipping leaves
// the first and the last; without it all four remain. The markers add no record in either case.
TEST_F(KdaqConversionTest, PausedEventsAreSkippedOnlyWhenAsked) {
    const std::string text = eventLine(kT0, R"("Lat":1,"Lon":2)") + "\n" + marker("stop") + "\n" +
                             eventLine(kT0 + 1, R"("Lat":1,"Lon":2)") + "\n" +
                             eventLine(kT0 + 2, R"("Lat":1,"Lon":2)") + "\n" + marker("start") + "\n" +
                             eventLine(kT0 + 3, R"("Lat":1,"Lon":2)") + "\n";
    EXPECT_EQ(convert(text).records.size(), 2u);
    EXPECT_EQ(convert(text, {.skipPaused = false}).records.size(), 4u);
}

TEST_F(KdaqConversionTest, TimeStampsMoreThanADayAheadAreCorrupt) {
    // Pinning the present to the time of the survey puts the limit at exactly kT0 + 86400000 ms,
    // so the last event can sit right on it whatever the clock of the machine says.
    const TDateTime now = unixMsToDateTime(static_cast<double>(kT0));
    const std::int64_t tenDays = 10LL * 86400000;
    const Converted out = convert(eventLine(0, R"("Lat":1,"Lon":2,"Date":0)") + "\n" +
                                      eventLine(kT0 + tenDays, R"("Lat":1,"Lon":2,"Date":0)") + "\n" +
                                      eventLine(kT0 + 86400000, R"("Lat":1,"Lon":2,"Date":0)") + "\n",
                                  {}, now);
    ASSERT_EQ(out.records.size(), 3u);
    // Unix time 0 is day 25569 of a TDateTime, which counts days from 30 December 1899. A zero is
    // thus a valid time and is not treated as a missing one.
    EXPECT_EQ(out.records[0]->timeStamp(), 25569.0);
    // The event ten days ahead still gives its record, with -1 for the time that was refused. The
    // warning names the refused time in its original milliseconds.
    EXPECT_EQ(out.records[1]->timeStamp(), -1.0);
    EXPECT_DOUBLE_EQ(out.records[2]->timeStamp(), now + 1.0);  // exactly a day ahead still holds
    EXPECT_EQ(out.timeWarnings,
              TStringList{"WARNING: corrupt timestamps found in your data " + std::to_string(kT0 + tenDays)});
}

TEST_F(KdaqConversionTest, BrokenLinesArePassedOverWithTheirFileAndLineAndTheInputStaysAsItWas) {
    std::string nulLine = eventLine(kT0, R"("Lat":1,"Lon":2)");
    // The length of 2 is needed: built from the literal alone, the string would end at the first
    // NUL and nothing would be inserted.
    nulLine.insert(nulLine.find("\"Lat\""), std::string("\0\0", 2));
    const std::string enciphered = encipherCalibrationText(eventLine(kT0 + 1, R"("Lat":3,"Lon":4)"));
    const std::string text = "\xEF\xBB\xBF" + eventLine(kT0, R"("Lat":1,"Lon":2)") + "\r\n" + "\r\n" +
                             eventLine(kT0, R"("Lat":1,"Lon")") + "\r\n" + "some text\r\n" + nulLine + "\r\n" +
                             enciphered + "\r\n" + eventLine(kT0 + 2, R"("Realtime":1.0,"Spectrum":[1,"a",3])") +
                             "\r\n";
    const Converted out = convert(text);
    EXPECT_EQ(out.classes(), (std::vector<std::string>{"TNDL_positionGPS", "TNDL_positionGPS", "TNDL_positionGPS"}));
    // The third record comes from the enciphered line, the only one with latitude 3, so the line
    // was deciphered on the way.
    EXPECT_EQ(dynamic_cast<const TNDL_positionGPS&>(*out.records[2]).lat, 3.0);
    EXPECT_EQ(out.warnings.items(),
              (TStringList{"in.json: line 3 is no JSON array and was passed over",
                           "in.json: line 4 is no JSON array and was passed over",
                           "in.json: line 7 has a spectrum that is not a list of counts and was passed over"}));
    // Compared in full, with the byte order mark, the NUL bytes and the mixed content still in
    // place.
    EXPECT_EQ(folder.read("in.json"), text);
}

// Two outcomes are kept apart. A spectrum with a number that no float holds loses its whole
// record, while an event with an impossible time keeps its record and loses only the time.
TEST_F(KdaqConversionTest, NumbersBeyondTheirTypeAreNamedWithTheirLine) {
    struct Case {
        const char* what;
        std::string line;
        std::string warning;  // after "in.json: line 1 "; empty: none
        std::size_t records;
    };
    const std::string passed = " and was passed over";
    // A float ends near 3.4028e38, so 1e39 is beyond it and 3.4e38 still fits. A null live time is
    // accepted, unlike a text. In the last case character 20 of the line is the single digit after
    // "vT":, which the replacement turns into 1e300; a longer default event ID in eventLine would
    // move that place.
    const Case cases[] = {
        {"live time beyond float", eventLine(kT0, R"("Realtime":1,"Livetime":1e39,"Spectrum":[1])"),
         "has a spectrum whose Livetime is no number a float holds" + passed, 0},
        {"live time text", eventLine(kT0, R"("Realtime":1,"Livetime":"abc","Spectrum":[1])"),
         "has a spectrum whose Livetime is no number a float holds" + passed, 0},
        {"real time beyond float", eventLine(kT0, R"("Realtime":-1e39,"Livetime":1,"Spectrum":[1])"),
         "has a spectrum whose Realtime is no number a float holds" + passed, 0},
        {"cosmics text", eventLine(kT0, R"("Realtime":1,"Cosmics":"x","Spectrum":[1])"),
         "has a spectrum whose Cosmics is no number a float holds" + passed, 0},
        {"count beyond float", eventLine(kT0, R"("Realtime":1,"Spectrum":[1,1e39])"),
         "has a spectrum that is not a list of counts" + passed, 0},
        {"largest float", eventLine(kT0, R"("Realtime":1,"Livetime":3.4e38,"Spectrum":[3.4e38])"), "", 1},
        {"null live time", eventLine(kT0, R"("Realtime":1,"Livetime":null,"Spectrum":[1])"), "", 1},
        {"time before 1970", eventLine(-1000, R"("Lat":1,"Lon":2)"),
         "has a time before 1970 or more than a day ahead, taken as none", 1},
        {"time beyond 64 bits", eventLine(0, R"("Lat":1,"Lon":2)").replace(20, 1, "1e300"),
         "has a time before 1970 or more than a day ahead, taken as none", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Converted out = convert(c.line + "\n");
        EXPECT_EQ(out.records.size(), c.records);
        EXPECT_EQ(out.warnings.items(),
                  c.warning.empty() ? TStringList{} : TStringList{"in.json: line 1 " + c.warning});
        // For the spectra that are accepted, the stored numbers must be finite too. This matters
        // most for the null live time, which has no number to convert.
        for (const auto& r : out.records)
            if (const auto* s = dynamic_cast<const TNDL_spectrumNorrik*>(r.get())) {
                EXPECT_TRUE(std::isfinite(s->liveTime));
                EXPECT_TRUE(std::isfinite(s->spectrum[0]));
            }
    }
    EXPECT_EQ(convert(eventLine(-1000, R"("Lat":1,"Lon":2)") + "\n").records[0]->timeStamp(), -1.0);
}

TEST_F(KdaqConversionTest, ALineLongerThanAnyRecordIsPassedOverAsItIsRead) {
    // The line of NUL bytes is a hole of the file: no room on the disk, nor in memory as it is read.
    const std::string path = folder.file("in.json");
    const std::string first = eventLine(kT0, R"("Lat":1,"Lon":2)") + "\n";
    const std::string last = "\n" + eventLine(kT0 + 1, R"("Lat":3,"Lon":4)") + "\n";
    // One byte more than the longest line the import accepts, so the test sits just past the limit
    // and follows it if the limit changes.
    const auto length = static_cast<off_t>(kdaqMaxLineLength(nullptr) + 1);
    {
        std::ofstream out(path, std::ios::binary);
        out << first;
    }
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(first.size()) + length), 0);
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << last;
    }
    Converted c;
    // Calls the conversion directly, because convert() would write in.json anew from a string and
    // the hole would be lost.
    c.result = convertJSONtoNDL(path, folder.file("out.ndl"), {}, nowLocal(), c.timeWarnings, c.warnings,
                                silentProgress(), CancelToken::none());
    // Both neighbours of the overlong line give their record, so reading picks up again at the
    // next newline.
    EXPECT_EQ(readNdlRecords(readWholeFile(folder.file("out.ndl")), "out.ndl").size(), 2u);
    EXPECT_EQ(c.warnings.items(), TStringList{"in.json: line 2 is longer than any valid record and was passed over"});
}

TEST_F(KdaqConversionTest, StabilisedSpectraHold512ChannelsPaddedWithZeros) {
    // The two spectra differ in length and content, so the result shows which one was taken:
    // channel 2 can hold 7 only if "StabSpectrum" was read. Its three counts are followed by zeros
    // up to 512.
    const std::string line = eventLine(kT0, R"("Realtime":1.0,"Livetime":0.9,"StabSpectrum":[5,6,7],"Spectrum":[1])");
    const Converted out = convert(line + "\n", {.stabilisedSpectra = true});
    ASSERT_EQ(out.records.size(), 1u);
    const auto& s = dynamic_cast<const TNDL_spectrumNorrik&>(*out.records[0]);
    ASSERT_EQ(s.spectrum.size(), 512u);
    EXPECT_EQ(s.spectrum[2], 7.0f);
    EXPECT_EQ(s.spectrum[3], 0.0f);
    EXPECT_TRUE(out.result.containsStabSpectra);
    // Asking for stabilised spectra does not set the flag; a file that has only "Spectrum" leaves
    // it false. The import needs that to refuse such files.
    EXPECT_FALSE(convert(spectrumLine(kT0, 4) + "\n", {.stabilisedSpectra = true}).result.containsStabSpectra);
}

// ---------------------------------------------------------------- the calibration of the list

TEST(KdaqJsonFiles, TheCalibrationRecordIsFoundPlainOrEncipheredAndDetectorIDsMustMatchExactly) {
    test::TempFolder folder;
    const std::string calibration = test::surveyCalibrationText();
    // The survey's calibration text is enciphered. Deciphered, it serves both as the content of
    // the plain file and as the reference for what the scan finds.
    const std::string plainRecord = decipherCalibrationText(calibration);
    const std::string plain = folder.write("plain.json", "[" + plainRecord + "]\r\n" + marker("start") + "\r\n");
    const std::string enciphered = test::writeSurveyFolder(folder.path(), 1, 2).front();
    const std::string none = folder.write("none.json", eventLine(kT0, R"("Lat":1,"Lon":2)") + "\r\n");

    const KdaqJsonFile a = scanKdaqJsonFile(plain), b = scanKdaqJsonFile(enciphered), c = scanKdaqJsonFile(none);
    EXPECT_FALSE(a.detectorID.empty());
    EXPECT_EQ(a.detectorID, b.detectorID);
    EXPECT_EQ(a.calibrationInfo, listToText(parseCalibrationRecord(plainRecord).calibrationData));
    // A file without a calibration record is no error for the scan: the ID stays empty and the
    // information text is a fixed one.
    EXPECT_EQ(c.detectorID, "");
    EXPECT_EQ(c.calibrationInfo, kNoNCFData);

    EXPECT_NO_THROW(checkDetectorIDs({a, b}));
    // Two files that both lack an ID agree with each other. A file with an ID next to one without
    // does not, in either order, as the loop further down checks.
    EXPECT_NO_THROW(checkDetectorIDs({c, c}));
    KdaqJsonFile otherCase = b;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can hold.
    for (char& ch : otherCase.detectorID) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // If the ID had no capital letters, the lowered copy would equal it and the case below would
    // test nothing.
    ASSERT_NE(otherCase.detectorID, b.detectorID);
    // The inner catch compares the message and throws again, so EXPECT_THROW still sees the error
    // and checks its type.
    for (const auto& files : {std::vector{a, otherCase}, std::vector{a, c}, std::vector{c, a}})
        EXPECT_THROW(
            try { checkDetectorIDs(files); } catch (const Error& e) {
                EXPECT_STREQ(e.what(), kDifferentDetectorIDs);
                throw;
            },
            Error);

    EXPECT_EQ(calibrationOfFiles({c}), nullptr);
    KdaqJsonFile renamed = a;
    renamed.calibrationRecord = plainRecord;
    // The first file has no calibration, so the search has to go on to the second one. The result
    // is compared through the JSON text it builds, against the tools parsed straight from the
    // plain record.
    const auto tools = calibrationOfFiles({c, renamed});
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(buildCalibrationJSON(*tools), buildCalibrationJSON(*parseCalibrationJSON(plainRecord)));
}

// ---------------------------------------------------------------- whole folders

class KdaqJsonFolderImport : public ::testing::Test {
protected:
    // Runs the steps in the order they depend on each other: the detector IDs and the calibration
    // come from the scanned files, and the run needs both. The callback gets the kinds of data
    // found and answers with the column headers of the default layout, as no template is stored in
    // the folder. An error in any step passes through to the test.
    std::unique_ptr<TGSF> import(const std::vector<std::string>& paths, ImportWarnings& warnings,
                                 KdaqJsonSettings settings = {}) {
        std::vector<KdaqJsonFile> files;
        for (const std::string& p : paths) files.push_back(scanKdaqJsonFile(p));
        checkDetectorIDs(files);
        KdaqJsonImport run(files, settings, calibrationOfFiles(files), "");
        auto project = importKdaqJson(
            run,
            [this](const NdlKindList& kinds) -> std::optional<TStringList> {
                NdlLayoutModel m(folder.file("templates.ini"));
                m.setObjectData(kinds);
                return m.getGSFheaders();
            },
            warnings, silentProgress());
        // Copied out here because the run is a local object and its messages go with it when this
        // method returns.
        informed = run.informed();
        return project;
    }
    // Joins a hash of the content with the modification time down to the nanosecond. Writing the
    // same bytes again would leave the hash alone but change the time, so that would be noticed
    // too.
    static std::string fingerprint(const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        const std::vector<std::uint8_t> bytes = readWholeFile(path);
        return std::to_string(std::hash<std::string_view>{}(
                   std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) +
               "/" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    test::TempFolder folder;
    TStringList informed;
};

TEST_F(KdaqJsonFolderImport, AGeneratedSurveyBecomesOneRowPerSpectrumWithItsPositionsAndTheInputUntouched) {
    const std::string calibration = test::surveyCalibrationText();
    std::vector<std::string> paths;
    std::vector<test::KdaqFileBuilder> builders;
    for (int k = 0; k < 2; ++k) {
        // The builders are kept beside the files because they remember the measurements they
        // wrote, from which the expected rows are taken below.
        builders.push_back(test::surveyFile(k, 6, calibration));
        paths.push_back(folder.file("survey_" + std::to_string(k) + ".json"));
        builders.back().write(paths.back());
    }
    std::vector<std::string> before;
    for (const auto& p : paths) before.push_back(fingerprint(p));

    ImportWarnings warnings;
    const auto project = import(paths, warnings);
    ASSERT_TRUE(project);
    EXPECT_TRUE(warnings.empty()) << warnings.summary();
    for (std::size_t k = 0; k < paths.size(); ++k) EXPECT_EQ(fingerprint(paths[k]), before[k]);

    // Collected file by file, in the order of the paths. Row r of the project is later compared
    // with spectra[r], so the rows have to follow the same order across both files.
    std::vector<test::ExpectedMeasurement> spectra, fixes;
    for (const auto& b : builders)
        for (const auto& m : b.measurements) {
            if (m.eId == "NaI_1234") spectra.push_back(m);
            if (m.eId == "GPS_0001") fixes.push_back(m);
        }
    ASSERT_EQ(project->rows(), static_cast<int>(spectra.size()));
    const TStringList& headers = project->getHeaders();
    ASSERT_GE(headers.size(), 4u);
    EXPECT_EQ(headers[0], "Spectrum No");
    // The header of the time column is the date of the first spectrum, not a fixed name.
    EXPECT_EQ(headers[1], dateToText(unixMsToDateTime(static_cast<double>(spectra[0].ms))));
    EXPECT_EQ(headers[2], "UnixDateTime (ms)");
    const int latColumn = project->IndexOfHeader("Latitude_GPS");
    ASSERT_GT(latColumn, 2);
    for (int r = 0; r < project->rows(); ++r) {
        const test::ExpectedMeasurement& s = spectra[static_cast<std::size_t>(r)];
        // Milliseconds of this size are far below 2^53, so a double holds them exactly and the
        // comparison needs no tolerance.
        EXPECT_EQ(project->value(2, r), static_cast<double>(s.ms)) << r;
        EXPECT_DOUBLE_EQ(project->value(1, r), unixMsToDateTime(static_cast<double>(s.ms))) << r;
        // The recorded 1024 channels go through the same reduction as in the import before they
        // are compared with the 512 of the project.
        TMCASpectrum expected;
        toProjectChannels(s.values[0].elements, expected);
        EXPECT_EQ(project->getSpectra().Spectrum(r)._histogram, expected) << r;
        EXPECT_EQ(project->getSpectra().Spectrum(r)._liveTime, static_cast<float>(s.values[1].scalar)) << r;
        // The fixes 100 ms before and after the spectrum, averaged.
        const auto later = std::find_if(fixes.begin(), fixes.end(), [&](const auto& f) { return f.ms > s.ms; });
        // Each spectrum must have a fix on both sides, or std::prev would step before the first
        // one.
        ASSERT_TRUE(later != fixes.begin() && later != fixes.end());
        EXPECT_NEAR(project->value(latColumn, r), (later->values[1].scalar + std::prev(later)->values[1].scalar) / 2,
                    1e-8)
            << r;
    }
    // The project takes its folder and name from the first of the files, with the extension
    // changed.
    EXPECT_EQ(project->fileName(), folder.file("survey_0.gsf"));
    const TProjectLog& log = project->projectLog();
    // The entries are looked up by a piece of their text, so what follows such a piece, like the
    // source of the calibration, is not checked.
    for (const std::string& entry :
         {std::string("Created GSF from JSON files. Calibration data from "),
          std::string("used the raw MCA spectra, stabilization is applied during import of this data"),
          "imported data from \r\n" + paths[0] + "\r\n" + paths[1] + "\r\n",
          std::string("Original data contained 1024 channels. Velkor reduced these to 512 channels")})
        EXPECT_GE(log.locateEventText(entry), 0) << entry;
}

TEST_F(KdaqJsonFolderImport, SumsAreTheRecordedSpectrumsAndNullPositionsAreNoFix) {
    test::KdaqFileBuilder b(0);
    b.calibration(test::surveyCalibrationText());
    // Positions and spectra alternate every 100 ms, with the null position at 200 ms. The spectrum
    // at 300 ms thus lies between the kept fix and the real one at 400 ms, and the spectrum at 500
    // ms has no later fix at all.
    b.raw(eventLine(kT0, R"("Lat":-25.4,"Lon":131.0)", "GPS_1"));
    b.raw(spectrumLine(kT0 + 100, 256));
    b.raw(eventLine(kT0 + 200, R"("Lat":null,"Lon":null)", "GPS_1"));
    b.raw(spectrumLine(kT0 + 300, 256));
    b.raw(eventLine(kT0 + 400, R"("Lat":-25.6,"Lon":131.2)", "GPS_1"));
    b.raw(spectrumLine(kT0 + 500, 256));
    const std::string path = folder.file("nulls.json");
    b.write(path);
    ImportWarnings warnings;
    const auto project = import({path}, warnings);
    ASSERT_TRUE(project);
    ASSERT_EQ(project->rows(), 3);
    EXPECT_EQ(warnings.summary(), "nulls.json: 1 position without latitude or longitude (null) kept the previous fix");
    double recorded = 0;
    // 256 channels are 36 full runs of 1 to 7, 28 counts each, and then 1 + 2 + 3 + 4: 1008 + 10 =
    // 1018.
    for (int c = 0; c < 256; ++c) recorded += c % 7 + 1;
    const int total = project->IndexOfHeader("Total_counts_SPC"), rate = project->IndexOfHeader("Count_rate_SPC");
    const int lat = project->IndexOfHeader("Latitude_GPS"), lon = project->IndexOfHeader("Longitude_GPS");
    ASSERT_GT(total, 2);
    ASSERT_GT(rate, 2);
    ASSERT_GT(lat, 2);
    ASSERT_GT(lon, 2);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(project->value(total, r), recorded) << r;
        // The rate is the sum over the live time, 1018 / 0.95, about 1071.6 counts per second.
        // Both sides are brought to float because the live time is stored as one.
        EXPECT_FLOAT_EQ(static_cast<float>(project->value(rate, r)), static_cast<float>(recorded / 0.95f)) << r;
        EXPECT_EQ(project->getSpectra().Spectrum(r)._histogram.size(), 512u);
        // A null taken as 0 would pull the averaged latitude towards the equator and the longitude
        // towards 0, outside these bounds.
        EXPECT_GE(project->value(lat, r), -25.6 - 1e-9) << r;
        EXPECT_LE(project->value(lat, r), -25.4 + 1e-9) << r;
        EXPECT_GE(project->value(lon, r), 131.0 - 1e-9) << r;
    }
    EXPECT_NEAR(project->value(lat, 1), -25.5, 1e-5);  // the kept fix and the next one, averaged
    EXPECT_NEAR(project->value(lon, 1), 131.1, 1e-5);
}

TEST_F(KdaqJsonFolderImport, FilesWithoutSpectraGiveDummyRowsAndFilesWithoutRecordsNoProject) {
    const std::string calibration = test::surveyCalibrationText();
    test::KdaqFileBuilder b(0);
    b.calibration(calibration);
    // Heights of 10, 11 and 12 at one second apart, with no spectrum that could give the rows
    // their times. The rows then follow these records, so row 2 carries kT0 + 2000 ms.
    for (int s = 0; s < 3; ++s) b.raw(eventLine(kT0 + 1000 * s, R"("altHeight":)" + std::to_string(10 + s)));
    const std::string noSpectra = folder.file("alt.json");
    b.write(noSpectra);
    ImportWarnings warnings;
    const auto project = import({noSpectra}, warnings);
    ASSERT_TRUE(project);
    EXPECT_EQ(informed, TStringList{kNoSpectrumObjectFound});
    ASSERT_EQ(project->rows(), 3);
    EXPECT_DOUBLE_EQ(project->value(1, 2), unixMsToDateTime(static_cast<double>(kT0 + 2000)));

    test::KdaqFileBuilder empty(0);
    // A calibration and a marker give no records, so there is nothing to build rows from. The
    // import answers with a null project instead of an error.
    empty.calibration(calibration).marker("startStop", "start");
    const std::string nothing = folder.file("empty.json");
    empty.write(nothing);
    EXPECT_EQ(import({nothing}, warnings), nullptr);
}

TEST_F(KdaqJsonFolderImport, StabilisedSpectraAreRequiredFromEveryFileWhenAsked) {
    const std::string calibration = test::surveyCalibrationText();
    const std::string path = folder.file("s.json");
    test::surveyFile(0, 2, calibration).write(path);
    ImportWarnings warnings;
    try {
        import({path}, warnings, {.stabilisedSpectra = true});
        // Without this line an import that accepts the file would pass the test, as the check of
        // the message sits in the catch.
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), kMissingStabSpectra);
    }
}

// The project file's bytes without its log (whose entries carry the time they were made).
std::string bytesWithoutLog(const TGSF& project) {
    // The project is const and its log must stay, so it is copied by writing it out and reading it
    // back. The log is cleared in the copy, which is then written again to give the bytes.
    ByteWriter w;
    project.serializeToStream(w);
    TGSF copy;
    ByteReader r(w.data());
    copy.serializeFromStream(r);
    copy.projectLog().clearAll();
    ByteWriter without;
    copy.serializeToStream(without);
    return std::string(without.data().begin(), without.data().end());
}

TEST_F(KdaqJsonFolderImport, TheProjectIsTheSameOnOneAndOnEightThreadsAndAsIfStabilisedAfterItsLastRow) {
    // Three files of a survey, each with lines that are passed over (the second also with a
    // corrupt time), so that the warnings of several files meet; the counts of the first hour
    // scaled down, so that some groups take more rows than others.
    const std::string calibration = test::surveyCalibrationText();
    std::vector<std::string> paths;
    for (int k = 0; k < 3; ++k) {
        // The scale of 0.2 applies to the first file alone.
        test::KdaqFileBuilder b = test::surveyFile(k, 240, calibration, k == 0 ? 0.2 : 1.0);
        // "[0" and "[2" are arrays that never close. With the three bad lines of the second file
        // they make the 5 warnings counted below.
        if (k != 1) b.raw("[" + std::to_string(k));
        // The spectrum's time lies 400000000000 ms, about 4630 days, after the start of the
        // survey, so its time is refused while its counts are kept. The line after it has text in
        // place of a spectrum and is dropped.
        if (k == 1)
            b.raw("[not json")
                .raw(spectrumLine(kT0 + 400000000000, 1024))
                .raw(R"([{"eID":"NaI_1","vT":5,"v":{"Spectrum":"x","Realtime":1}}])");
        paths.push_back(folder.file("survey_" + std::to_string(k) + ".json"));
        b.write(paths.back());
    }
    std::string first, firstWarnings;
    // The run on one thread comes first and sets the reference; the run on eight has to give the
    // same bytes and the same warnings in the same order, however the work on the files
    // overlapped.
    for (unsigned threads : {1u, 8u}) {
        ImportWarnings warnings;
        const auto project = import(paths, warnings, {.threads = threads});
        ASSERT_TRUE(project);
        ASSERT_GT(project->rows(), 700);
        if (threads == 1) {
            first = test::projectBytes(*project);
            firstWarnings = warnings.summary();
            EXPECT_EQ(warnings.size(), 5u) << firstWarnings;
            continue;
        }
        // Compared inside EXPECT_TRUE so that a difference does not print two whole project files.
        EXPECT_TRUE(test::projectBytes(*project) == first) << "threads " << threads;
        EXPECT_EQ(warnings.summary(), firstWarnings);
    }

    // The same steps one after the other: the files converted, listed and synchronised, the rows
    // pasted, and only then the re-stabilisation.
    ImportWarnings warnings;
    const auto imported = import(paths, warnings, {.threads = 8});
    std::vector<KdaqJsonFile> files;
    for (const std::string& p : paths) files.push_back(scanKdaqJsonFile(p));
    // The build options below take only a plain pointer to these tools, so they have to outlive
    // both the preparation and the paste.
    const auto tools = calibrationOfFiles(files);
    TStringList ndlFiles, timeWarnings;
    for (std::size_t k = 0; k < paths.size(); ++k) {
        ndlFiles.push_back(folder.file(std::to_string(k) + ".ndl"));
        convertJSONtoNDL(paths[k], ndlFiles.back(), {}, nowLocal(), timeWarnings, warnings, silentProgress(),
                         CancelToken::none());
    }
    NdlV2BuildOptions o;
    o.calibration = tools.get();
    o.unixTimeColumn = true;
    // The preparation lists the kinds of data in the NDL files. The layout needs them to make the
    // headers, and the paste needs the headers, so these three steps cannot change places.
    const auto prepared = prepareVersion2(ndlFiles, o, warnings);
    ASSERT_TRUE(prepared);
    NdlLayoutModel layout(folder.file("templates.ini"));
    layout.setObjectData(prepared->kinds);
    const auto serial = pasteVersion2(*prepared, ndlFiles, layout.getGSFheaders(), o, warnings);
    // Uses the import's own limits, but starts only after the last row is in place, whereas the
    // import works on finished groups while later rows are still being pasted. Equal results show
    // that the early start changes nothing.
    serial->RedoStabilization(kImportStabCounts, kImportStabLLD, kImportStabChi2, kImportMinElapsedLifetime, false,
                              silentProgress(), CancelToken::none(), 1);
    int tagged = 0;
    for (int r = 0; r < serial->rows(); ++r) tagged += serial->IsTagged(r);
    // Guards the comparison: without tagged rows it would say nothing about groups whose
    // stabilisation fails.
    EXPECT_GT(tagged, 0) << "the survey has groups that do not stabilise";
    // The logs are left out on both sides, as the step-by-step run does not go through the import.
    EXPECT_TRUE(bytesWithoutLog(*imported) == bytesWithoutLog(*serial));
}

// An import that fails or is stopped while rows are pasted and earlier ones re-stabilised ends
// with its error, and the search still running for the rows pasted ends before the project it
// searches goes (the sanitizer builds see to that).
TEST_F(KdaqJsonFolderImport, AFailureOrAStopWhileRestabilisingEndsTheImportWithIt) {
    const std::string calibration = test::surveyCalibrationText();
    std::vector<std::string> paths;
    for (int k = 0; k < 3; ++k) {
        paths.push_back(folder.file("survey_" + std::to_string(k) + ".json"));
        test::surveyFile(k, 600, calibration, 1.0).write(paths.back());
    }
    // Scanned once and used for all six runs, two ways of ending with three thread counts each.
    // The calibration tools and the run itself are made anew each time.
    std::vector<KdaqJsonFile> files;
    for (const std::string& p : paths) files.push_back(scanKdaqJsonFile(p));
    for (const bool stop : {false, true}) {
        for (const unsigned threads : {1u, 2u, 8u}) {
            SCOPED_TRACE(testing::Message() << "stop " << stop << ", threads " << threads);
            // Fails, or stops the import, at the third report of the paste (each before holds it
            // back long enough for the next to be told, one block of rows later): the first
            // group of rows is complete by then and its search has begun.
            CancelToken cancel;
            // Set when the stage with exactly this text begins, so reports from earlier stages are
            // not counted. Should the text of the stage change, the count stays 0 and the checks
            // below fail.
            bool pasting = false;
            int reports = 0;
            test::CallbackProgress progress(
                [&](double) {
                    if (!pasting) return;
                    if (++reports < 3) {
                        std::this_thread::sleep_for(2 * ProgressSink::kInterval);
                        return;
                    }
                    // A failure is thrown out of the progress callback itself. A stop only sets
                    // the token and lets the callback return, so the import has to notice it on
                    // its own and end with Cancelled.
                    if (!stop) throw Error("the progress display failed");
                    cancel.cancel();
                },
                [&](const std::string& stage) { pasting = stage == "Pasting data into project file..."; });
            KdaqJsonImport run(files, {.threads = threads}, calibrationOfFiles(files), "");
            const auto layout = [this](const NdlKindList& kinds) -> std::optional<TStringList> {
                NdlLayoutModel m(folder.file("templates.ini"));
                m.setObjectData(kinds);
                return m.getGSFheaders();
            };
            ImportWarnings warnings;
            if (stop) {
                EXPECT_THROW(importKdaqJson(run, layout, warnings, progress, cancel), Cancelled);
            } else {
                const std::string error =
                    test::errorText([&] { importKdaqJson(run, layout, warnings, progress, cancel); });
                EXPECT_NE(error.find("the progress display failed"), std::string::npos) << error;
            }
            // Exactly three: the import got as far as the third report, and told no further one
            // after the failure or the stop.
            EXPECT_EQ(reports, 3);
        }
    }
}

}  // namespace
