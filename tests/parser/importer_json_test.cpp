/*
 * Checks what the import of kDAQ files leaves in a project, which lines are reported as faulty and
 * in what words, and when a file is abandoned. Files come from KdaqFileBuilder, which gathers the
 * expected measurements and line errors beside the text it builds, or are put together by hand
 * where a single odd line matters. The importFiles helper runs them and returns the reported
 * errors, which are compared together with the project's records. Where progress, threads or a
 * missing handler matter, the tests drive TImporterJSON directly. A test that imports several
 * times calls prepareProject in between, since records would otherwise add up.
 */
#include "parser/importer_json.h"
// Test labels: threads

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/date_time.h"
#include "base/error.h"
#include "base/file_io.h"
#include "core/calibration/text_cipher.h"
#include "base/text_codec.h"
#include "support/kdaq_generator.h"
#include "support/kdaq_import.h"

using namespace velkor;
using namespace velkor::test;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kStart = 1714558830000;  // 2024-05-01 10:20:30 UTC

class ImporterJsonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test programs that run side by side apart.
        root =
            fs::temp_directory_path() / ("velkor_kdaq_" + std::to_string(::getpid()) + "_" +
                                         std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        fs::create_directories(root);
        // A project without any sets refuses every import, so it has to be prepared before the
        // first file.
        prepareProject(project);
    }
    void TearDown() override { fs::remove_all(root); }
    std::string path(const std::string& name) const { return (root / name).string(); }
    std::string file(const std::string& name, const std::string& contents) const {
        writeFileAtomic(path(name), contents);
        return path(name);
    }
    // Leaves out the line numbers kept beside the messages; tests that need them compare lineNr on
    // their own.
    std::vector<std::string> messages(const std::vector<ReportedError>& errors) const {
        std::vector<std::string> out;
        for (const auto& e : errors) out.push_back(e.message);
        return out;
    }

    fs::path root;
    TVelkorProject project;
};

// Stands as the first line of the small files below, so that the records after it have a sensor
// and two quantities to belong to.
const std::string kDeclaration =
    R"([{"classID":"Spectrometer","eID":"NaI_1234","objectVersion":"1","sensorConfig":{},"sensorMeasures":[)"
    R"({"measureLabel":"Spectrum","measureType":"array","measureUnit":"cnts"},{"measureLabel":"Livetime","measureUnit":"s"}]}])";

// The spectrum goes in as raw text, so that a caller can pass arrays that are broken or too long.
std::string spectrumLine(std::int64_t ms, const std::string& spectrum = "[0,1,2]") {
    return R"([{"eID":"NaI_1234","vT":)" + std::to_string(ms) + R"(,"v":{"Spectrum":)" + spectrum +
           R"(,"Livetime":0.98}}])";
}

// A survey of three files with every kind of record, faulty lines among them.
TEST_F(ImporterJsonTest, SurveyFolderImportsEveryRecordAndReportsEveryFaultyLine) {
    const std::string plainCalibration = calibrationRecordJson("Plain 4L");
    const std::string encipheredCalibration =
        encryptString(calibrationRecordJson("Enciphered 4L"), calibrationCipherKey().startKey());

    KdaqFileBuilder a(0, 11);
    a.system("kdaq-carrier-07").calibration(plainCalibration).blank();
    a.declareSpectrometer("NaI_1234").declareGps("GPS_0001").declareThermometer("PT100_0001");
    a.marker("startStop", "start").marker("note", "take-off");
    // Each second has a spectrum and five GPS records, at 100, 300, 500, 700 and 900 ms. Every
    // tenth second a temperature shares its time with the third GPS record, so equal times of
    // different sensors occur as well.
    for (int s = 0; s < 40; ++s) {
        const std::int64_t t = kStart + 1000 * s;
        a.spectrum("NaI_1234", t, 1024);
        for (int k = 1; k <= 5; ++k) a.gps("GPS_0001", t + 200 * k - 100);
        if (s % 10 == 0) a.temperature("PT100_0001", t + 500);
        if (s == 5) a.faulty("this line is no JSON", "Invalid data").blank();
        if (s == 6) a.faulty("[]", "Invalid data");
        if (s == 7) a.faulty(R"({"eID":"NaI_1234","vT":1,"v":{}})", "Invalid data");
        if (s == 8) a.faulty(R"([{"Pressure":1013}])", "Unknown data");
        if (s == 9) a.faulty(R"([{"eID":"NaI_1234","vT":0,"v":{"Livetime":1}}])", "Invalid timestamp");
        // The raw line is given no expected fault: a "v" that is no object is passed over in
        // silence, and so is one at second 11 that names no declared quantity.
        if (s == 10) a.undeclared(t + 10).raw(R"([{"eID":"NaI_1234","vT":1,"v":[1,2]}])");
        if (s == 11) a.raw(R"([{"eID":"NaI_1234","vT":1,"v":{"Unknown":1,"Flag":true}}])");
        if (s == 20) a.marker("startStop", "stop");
        if (s == 25) a.marker("startStop", "start");
    }
    a.write(path("survey_01.json"));

    KdaqFileBuilder b(1, 12);
    b.system("kdaq-carrier-07").calibration(encipheredCalibration).calibration(plainCalibration);
    // A repeated declaration with other quantities changes nothing.
    b.raw(R"([{"classID":"Spectrometer","eID":"NaI_1234","objectVersion":"9","sensorConfig":{},)"
          R"("sensorMeasures":[{"measureLabel":"Dose"}]}])");
    // This file does not declare GPS_0001, nor does the third declare PT100_0001. Declarations of
    // earlier files hold for later ones of the same project, so the order of the files matters.
    for (int s = 40; s < 60; ++s) {
        b.spectrum("NaI_1234", kStart + 1000 * s, 1024).gps("GPS_0001", kStart + 1000 * s + 400);
        if (s == 45)
            b.faulty(R"([{"eID":"NaI_1234","vT":)" + std::to_string(kStart) + R"(,"v":{"Spectrum":[1,"x"]}}])",
                     "Invalid data");
    }
    b.write(path("survey_02.json"), "\n");

    KdaqFileBuilder c(2, 13);
    c.system("kdaq-carrier-07");
    for (int s = 60; s < 65; ++s) c.temperature("PT100_0001", kStart + 1000 * s);
    // The files differ in their line ends too: LF in the second, and here a lone CR behind a UTF-8
    // byte-order mark.
    file("survey_03.json", "\xEF\xBB\xBF" + c.text("\r"));
    // Neither this file nor the next may be read. The listing leaves this one out for its name and
    // notes.txt for its extension.
    file("suggestedSampleLocations.json", "{not kDAQ}");
    file("notes.txt", "field notes");

    const auto files = listKDAQFiles(root.string());
    ASSERT_EQ(files,
              (std::vector<std::string>{path("survey_01.json"), path("survey_02.json"), path("survey_03.json")}));
    const auto errors = importFiles(project, files);

    // Messages come in the order of the files, and within a file in the order of its lines.
    std::vector<std::string> expectedMessages = lineMessages(a.lineErrors, "survey_01.json");
    for (const auto& m : lineMessages(b.lineErrors, "survey_02.json")) expectedMessages.push_back(m);
    EXPECT_EQ(messages(errors), expectedMessages);
    ASSERT_EQ(errors.size(), a.lineErrors.size() + b.lineErrors.size());
    for (std::size_t i = 0; i < a.lineErrors.size(); ++i) EXPECT_EQ(errors[i].lineNr, a.lineErrors[i].lineNr);

    std::vector<ExpectedMeasurement> expected = a.measurements;
    expected.insert(expected.end(), b.measurements.begin(), b.measurements.end());
    expected.insert(expected.end(), c.measurements.begin(), c.measurements.end());
    expectMeasurements(project, expected);

    // The plain calibration stands in two files and is kept once. The enciphered one is kept as it
    // was read, not as its plain text.
    EXPECT_EQ(project.NCFStrings, (TStringList{plainCalibration, encipheredCalibration}));
    EXPECT_EQ(project.system().hostName, "kdaq-carrier-07");
    EXPECT_EQ(project.system().norrikId, "N-0042");
    ASSERT_EQ(project.sensors.size(), 3u);
    EXPECT_EQ(project.sensors[0]->eId, "NaI_1234");
    EXPECT_EQ(project.sensors[0]->objectVersion, "2.1");
    EXPECT_EQ(project.sensors[0]->sensorConfig, R"({"Serial":1234,"Channels":1024,"Gain":"34.5000"})");
    EXPECT_EQ(project.sensors[1]->classID, "GPS");
    EXPECT_EQ(project.sensors[1]->objectVersion, "1");
    EXPECT_EQ(project.sensors[2]->sensorConfig, "");
    std::vector<std::string> labels;
    for (const auto& q : project.quantities) {
        labels.push_back(q->sensor->eId + "." + q->qLabel + " [" + q->qUnit->uLabel + "|" + q->qUnit->uLabelEx + "]");
        EXPECT_EQ(q->synchronisationMethod, smInterpolate) << q->qLabel;
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"NaI_1234.Spectrum [cnts|count(s)]", "NaI_1234.Livetime [s|second(s)]",
                                                "NaI_1234.Realtime [s|second(s)]",
                                                "GPS_0001.Date [UTM|Milliseconds since 1970]", "GPS_0001.Lat [degree|]",
                                                "GPS_0001.Lon [degree|]", "GPS_0001.Height [meter|]",
                                                "PT100_0001.Temperature [C|degree Celsius]"}));
    // Units are shared between quantities of equal labels.
    EXPECT_EQ(project.units.size(), 6u);
    // Livetime and Realtime share "s", Lat and Lon share "degree", which makes six units for eight
    // quantities.
    EXPECT_EQ(project.quantities[1]->qUnit, project.quantities[2]->qUnit);
    EXPECT_EQ(project.quantities[4]->qUnit, project.quantities[5]->qUnit);
    EXPECT_EQ(project.quantities[0]->floatFormat(), "0.");
    EXPECT_EQ(project.quantities[4]->floatFormat(), "0.0000000");
}

// One line to be read after kDeclaration. The reason is the message up to " on line", and the last
// field counts the measurements the line still adds.
struct LineCase {
    const char* name;
    std::string line;
    std::string reason;  // empty: no fault
    std::size_t measurements;
};

TEST_F(ImporterJsonTest, EachFaultyLineKindIsReportedAndAddsNothing) {
    const std::string ms = std::to_string(kStart);
    // "[0" already holds one element, so the loop starts at 1: this array gets 65536 elements and
    // the next 65535, one on either side of the limit.
    std::string tooLong = "[0";
    for (int i = 1; i < 65536; ++i) tooLong += ",0";
    tooLong += "]";
    std::string longest = "[0";
    for (int i = 1; i < 65535; ++i) longest += ",0";
    longest += "]";
    // Some faults cost the whole record and others a single value. A number beyond float refuses
    // the line even with a good Spectrum beside it. A text, true or an object in place of a number
    // is left out with a message, and the other values stay: true beside [1] gives one
    // measurement, "abc" alone gives none. Null is left out without a message. An empty array
    // still counts as a value.
    const std::vector<LineCase> cases = {
        {"no JSON", "spectrum 1 2 3", "Invalid data", 0},
        {"empty array", "[]", "Invalid data", 0},
        {"object", R"({"eID":"NaI_1234"})", "Invalid data", 0},
        {"number record", "[5]", "Unknown data", 0},
        {"unknown record", R"([{"Pressure":1013}])", "Unknown data", 0},
        {"vT zero", R"([{"eID":"NaI_1234","vT":0,"v":{"Livetime":1}}])", "Invalid timestamp", 0},
        {"vT missing", R"([{"eID":"NaI_1234","v":{"Livetime":1}}])", "Invalid timestamp", 0},
        {"vT fraction", R"([{"eID":"NaI_1234","vT":1714558830000.5,"v":{"Livetime":1}}])", "Invalid timestamp", 0},
        {"vT text", R"([{"eID":"NaI_1234","vT":"1714558830000","v":{"Livetime":1}}])", "Invalid timestamp", 0},
        {"no eID", R"([{"vT":)" + ms + R"(,"v":{"Livetime":1}}])", "Invalid data", 0},
        {"text in spectrum", spectrumLine(kStart, R"([1,"x",3])"), "Invalid data", 0},
        {"beyond float", spectrumLine(kStart, "[1,1e39]"), "Invalid data", 0},
        {"65536 channels", spectrumLine(kStart, tooLong), "Invalid data", 0},
        {"65535 channels", spectrumLine(kStart, longest), "", 1},
        {"vT before 1970", R"([{"eID":"NaI_1234","vT":-1000,"v":{"Livetime":1}}])", "Invalid timestamp", 0},
        {"vT after 9999", R"([{"eID":"NaI_1234","vT":253402300800000,"v":{"Livetime":1}}])", "Invalid timestamp", 0},
        {"vT last ms of 9999", R"([{"eID":"NaI_1234","vT":253402300799999,"v":{"Livetime":1}}])", "", 1},
        {"value beyond float", R"([{"eID":"NaI_1234","vT":)" + ms + R"(,"v":{"Livetime":1e39,"Spectrum":[1]}}])",
         "Invalid data", 0},
        {"largest float", R"([{"eID":"NaI_1234","vT":)" + ms + R"(,"v":{"Livetime":-3.4e38}}])", "", 1},
        {"text value", R"([{"eID":"NaI_1234","vT":)" + ms + R"(,"v":{"Livetime":"abc"}}])",
         "Value of Livetime is no number, left out,", 0},
        {"true value", R"([{"eID":"NaI_1234","vT":)" + ms + R"(,"v":{"Livetime":true,"Spectrum":[1]}}])",
         "Value of Livetime is no number, left out,", 1},
        {"object value", R"([{"eID":"NaI_1234","vT":)" + ms + R"(,"v":{"Livetime":{"a":1},"Spectrum":[]}}])",
         "Value of Livetime is no number, left out,", 1},
        {"null value", R"([{"eID":"NaI_1234","vT":)" + ms + R"(,"v":{"Livetime":null,"Spectrum":[1]}}])", "", 1},
        {"unknown member", R"([{"eID":"NaI_1234","vT":)" + ms + R"(,"v":{"Temp":"abc","Spectrum":[1]}}])", "", 1},
        {"marker without type", R"([{"eID":"MARKER","v":{"value":"stop"}}])", "Invalid data", 0},
        {"startStop without value", R"([{"eID":"MARKER","v":{"type":"startStop"}}])", "Invalid data", 0},
        {"marker without v", R"([{"eID":"MARKER"}])", "", 0},
        {"no sensorConfig", R"([{"classID":"GPS","eID":"GPS_0001","sensorMeasures":[]}])", "Invalid data", 0},
        {"measures no array", R"([{"classID":"GPS","eID":"GPS_0001","sensorConfig":{},"sensorMeasures":{}}])",
         "Invalid data", 0},
        {"calibration number", R"([{"encrypted_ncf_string":5}])", "Invalid data", 0},
        {"declaration SPECTRO_sum", R"([{"classID":"Spectrometer","eID":"SPECTRO_sum"}])", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepareProject(project);
        const auto errors = importFiles(project, {file("case.json", kDeclaration + "\r\n" + c.line + "\r\n")});
        if (c.reason.empty()) {
            EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0].message);
        } else {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].message, c.reason + " on line 2 of file case.json.");
            EXPECT_EQ(errors[0].lineNr, 1u);
        }
        EXPECT_EQ(project.measurements.size(), c.measurements);
        // The one sensor is that of kDeclaration; the faulty declarations among the cases add
        // none.
        EXPECT_EQ(project.sensors.size(), 1u);
        EXPECT_TRUE(project.NCFStrings.empty());
    }
    // The longest array the value model holds arrives whole.
    prepareProject(project);
    importFiles(project, {file("case.json", kDeclaration + "\n" + spectrumLine(kStart, longest) + "\n")});
    ASSERT_EQ(project.measurements.size(), 1u);
    // The cast to a reference throws if the value is no array, which fails the test as well.
    EXPECT_EQ(dynamic_cast<TRecordDataArray&>(*project.measurements[0]->data[0]).arrayLength(), 65535);
}

TEST_F(ImporterJsonTest, LineNumbersCountNonEmptyLinesWhateverTheLineEnds) {
    for (const std::string eol : {"\r\n", "\n", "\r"}) {
        SCOPED_TRACE(eol == "\r" ? "CR" : eol == "\n" ? "LF" : "CR LF");
        prepareProject(project);
        // The counted lines are 1 the declaration, 2 "broken", 3 the spectrum, 4 and 5 the halves
        // of the cut record. The empty lines at the start and after the declaration do not count,
        // and the last line needs no line end.
        const std::string text = eol + kDeclaration + eol + eol + "broken" + eol + spectrumLine(kStart) + eol +
                                 "[{\"eID\":\"NaI_1234\",\"vT\":" + std::to_string(kStart) + ",\"v\":{\"Livetime\":1}" +
                                 eol + "}}]";  // a line cut in two is two faulty lines, never one record
        const auto errors = importFiles(project, {file("eol.json", text)});
        EXPECT_EQ(messages(errors), (std::vector<std::string>{"Invalid data on line 2 of file eol.json.",
                                                              "Invalid data on line 4 of file eol.json.",
                                                              "Invalid data on line 5 of file eol.json."}));
        EXPECT_EQ(project.measurements.size(), 1u);
    }
}

TEST_F(ImporterJsonTest, FilesLargerThanTheReadBufferImportTheSameRecordsWhateverTheLineEnds) {
    // Over 6 MB: the reader refills its buffer in the middle of lines of every kind.
    KdaqFileBuilder builder(0);
    builder.declareSpectrometer("NaI_1234").declareGps("GPS_0001");
    for (int s = 0; s < 2000; ++s) {
        builder.spectrum("NaI_1234", kStart + 1000 * s, 1024);
        builder.gps("GPS_0001", kStart + 1000 * s + 500);
    }
    for (const std::string eol : {"\r\n", "\n", "\r"}) {
        SCOPED_TRACE(eol == "\r" ? "CR" : eol == "\n" ? "LF" : "CR LF");
        prepareProject(project);
        const std::string text = builder.text(eol);
        // Guards the test's own premise: with a text that fits into the buffer at once, it would
        // pass without trying a refill.
        ASSERT_GT(text.size(), std::size_t{6} << 20);
        const auto errors = importFiles(project, {file("large.json", text)});
        EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0].message);
        expectMeasurements(project, builder.measurements);
    }
}

// A file of text pieces and stretches of NUL bytes (holes, which take no room on the disk).
struct Piece {
    std::string text;
    // Number of NUL bytes that come before the text, so {eol, n} is a line of n NUL bytes and its
    // end.
    std::uint64_t hole = 0;
};
// Writes each text at its own offset. What is skipped between two texts reads back as NUL bytes,
// so even a very long line needs no memory here.
void writeSparse(const std::string& path, const std::vector<Piece>& pieces) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    off_t at = 0;
    for (const Piece& p : pieces) {
        at += static_cast<off_t>(p.hole);
        ASSERT_EQ(::pwrite(fd, p.text.data(), p.text.size(), at), static_cast<ssize_t>(p.text.size()));
        at += static_cast<off_t>(p.text.size());
    }
    // Sets the length to the end of the last piece, which a hole without text behind it would not
    // do by itself.
    ASSERT_EQ(::ftruncate(fd, at), 0);
    ::close(fd);
}

TEST_F(ImporterJsonTest, ALineLongerThanAnyRecordIsRefusedAsItIsReadAndTheNextLinesAreRead) {
    // One quantity in the template: the bound is that of one full array and the rest of a record.
    TImportTemplate importTemplate;
    ASSERT_TRUE(importTemplate.sensorFromString(
        R"({"classID":"Spectrometer","eID":"NaI_1234","objectVersion":"1","sensorConfig":{},"sensorMeasures":[)"
        R"({"measureLabel":"Spectrum","displayData":true}]})"));
    const std::size_t bound = kdaqMaxLineLength(&importTemplate);
    // A template with a single quantity narrows the bound, while without a template lines may be
    // longer.
    EXPECT_LT(bound, kdaqMaxLineLength(nullptr));
    ImportOptions options;
    options.importTemplate = &importTemplate;
    const std::string tooLong = "Line longer than any valid record (over " + std::to_string(bound) + " bytes) on line ";
    for (const std::string eol : {"\r\n", "\n", "\r"}) {
        SCOPED_TRACE(eol == "\r" ? "CR" : eol == "\n" ? "LF" : "CR LF");
        // A line of the bound's length is read (and is no JSON); one byte more is refused, and so
        // is a line twenty times the bound, without holding it.
        writeSparse(path("long.json"), {{kDeclaration + eol + spectrumLine(kStart) + eol},
                                        {eol, bound},
                                        {eol, bound + 1},
                                        {eol, 20 * bound},
                                        {spectrumLine(kStart + 1000) + eol},
                                        {"[", bound}});
        prepareProject(project);
        const auto errors = importFiles(project, {path("long.json")}, options);
        EXPECT_EQ(messages(errors), (std::vector<std::string>{
                                        "Invalid data on line 3 of file long.json.", tooLong + "4 of file long.json.",
                                        tooLong + "5 of file long.json.", tooLong + "7 of file long.json."}));
        EXPECT_EQ(project.measurements.size(), 2u);
    }
}

TEST_F(ImporterJsonTest, AValueThatIsNoNumberIsToldOfOncePerQuantityAndFile) {
    const std::string text = kDeclaration + "\n" + R"([{"eID":"NaI_1234","vT":)" + std::to_string(kStart) +
                             R"(,"v":{"Spectrum":"x","Livetime":"abc"}}])" + "\n" + spectrumLine(kStart + 1000) + "\n" +
                             R"([{"eID":"NaI_1234","vT":)" + std::to_string(kStart + 2000) +
                             R"(,"v":{"Spectrum":[1],"Livetime":"abc"}}])" + "\n";
    const std::vector<std::string> told = {"Value of Spectrum is no number, left out, on line 2 of file text.json.",
                                           "Value of Livetime is no number, left out, on line 2 of file text.json."};
    const std::string f = file("text.json", text);
    // Read a second time, the same file gives both messages again: what was reported is remembered
    // for one file only.
    EXPECT_EQ(messages(importFiles(project, {f, f})), (std::vector<std::string>{told[0], told[1], told[0], told[1]}));
    EXPECT_EQ(project.measurements.size(), 4u);
    ImportOptions ignoring;
    ignoring.ignoreErrors = true;
    prepareProject(project);
    EXPECT_TRUE(importFiles(project, {f}, ignoring).empty());
}

TEST_F(ImporterJsonTest, TheTenthFaultyLineAbandonsTheFileUnlessErrorsAreIgnored) {
    KdaqFileBuilder builder(0);
    builder.declareSpectrometer("NaI_1234");
    for (int i = 0; i < 10; ++i) builder.faulty("broken " + std::to_string(i), "Invalid data");
    // Behind the tenth fault stand a good record and one more fault. With errors shown neither is
    // reached; with errors ignored the record is imported.
    builder.spectrum("NaI_1234", kStart, 16).faulty("broken again", "Invalid data");
    const std::string f = file("faulty.json", builder.text());

    auto errors = importFiles(project, {f});
    auto expected = lineMessages(
        std::vector<ExpectedLineError>(builder.lineErrors.begin(), builder.lineErrors.begin() + 10), "faulty.json");
    expected.push_back("10 errors encountered in file faulty.json, further processing is aborted.");
    EXPECT_EQ(messages(errors), expected);
    EXPECT_EQ(errors.back().lineNr, 10u);
    EXPECT_TRUE(project.measurements.empty()) << "the line after the tenth fault is never read";

    // Without a handler the lines are still counted against the limit.
    prepareProject(project);
    TImporterJSON silent(&project);
    silent.runImport(f);
    // The count stands at 10 and not at 11, since the last faulty line is no longer read.
    EXPECT_EQ(silent.faultyLineCount(), 10);
    EXPECT_TRUE(project.measurements.empty());

    prepareProject(project);
    ImportOptions ignoring;
    ignoring.ignoreErrors = true;
    errors = importFiles(project, {f}, ignoring);
    EXPECT_TRUE(errors.empty());
    expectMeasurements(project, builder.measurements);
}

TEST_F(ImporterJsonTest, APipeNamedLikeAKdaqFileIsRefusedWithoutWaitingOnIt) {
    const std::string pipe = path("pipe.json");
    // Opening a pipe for reading normally blocks until someone opens it for writing, which nobody
    // does here.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    prepareProject(project);
    // The import runs on a thread of its own so that this one can stop waiting after five seconds.
    // The destructor of a future from std::async waits for its thread, so a blocked reader has to
    // be released before the test may fail.
    auto reading = std::async(std::launch::async, [&] { return importFiles(project, {pipe}, ImportOptions{}); });
    if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Release the reader that waits for a writer, so that the test fails instead of hanging.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        reading.wait();
        FAIL() << "the import waited on the pipe";
    }
    EXPECT_EQ(messages(reading.get()), (std::vector<std::string>{"Unable to open file pipe.json."}));
    EXPECT_TRUE(project.measurements.empty());
}

TEST_F(ImporterJsonTest, WholeFileRefusalsAreReportedEvenWithErrorsIgnored) {
    const std::uint16_t key = calibrationCipherKey().startKey();
    KdaqFileBuilder plain(0);
    plain.system("carrier-A").declareSpectrometer("NaI_1234").spectrum("NaI_1234", kStart, 8);
    std::string enciphered;
    // Each line is enciphered on its own and gets a plain line end, so the file still falls into
    // lines.
    for (const auto& line : textToList(plain.text())) enciphered += encryptString(line, key) + "\r\n";

    KdaqFileBuilder other(1);
    // The system record stands between two spectra, which shows at which point the file is left:
    // the first is imported, the second is not.
    other.spectrum("NaI_1234", kStart + 1000, 8).system("carrier-B").spectrum("NaI_1234", kStart + 2000, 8);
    const std::string otherSystem = file("b_other.json", other.text());

    // ignoreErrors silences faulty lines, but not the refusal of a file, so the messages are the
    // same both times.
    for (const bool ignore : {false, true}) {
        SCOPED_TRACE(ignore ? "errors ignored" : "errors shown");
        ImportOptions options;
        options.ignoreErrors = ignore;

        prepareProject(project);
        auto errors = importFiles(project, {path("missing.json")}, options);
        EXPECT_EQ(messages(errors), (std::vector<std::string>{"File missing.json does not exist."}));

        prepareProject(project);
        // Plain lines follow the enciphered ones. The project stays without sensors, so the file
        // is given up before the plain lines are reached.
        errors = importFiles(project, {file("x_enciphered.json", enciphered + plain.text())}, options);
        EXPECT_EQ(messages(errors),
                  (std::vector<std::string>{"The file x_enciphered.json is encrypted and will be skipped."}));
        EXPECT_TRUE(project.measurements.empty());
        EXPECT_TRUE(project.sensors.empty());

        prepareProject(project);
        errors = importFiles(project, {file("a_first.json", plain.text()), otherSystem}, options);
        EXPECT_EQ(messages(errors),
                  (std::vector<std::string>{
                      "The file b_other.json contains data from a different system. Mixing data is not allowed."}));
        ASSERT_EQ(project.measurements.size(), 2u) << "the second file's lines before its system record stay";
        // File numbers count from 0, in the order in which the files are passed.
        EXPECT_EQ(project.measurements[1]->fileNr, 1);

        // After clear() without prepareProject there are no sets. The message then names no file,
        // as the project is at fault.
        project.clear();
        errors = importFiles(project, {otherSystem}, options);
        EXPECT_EQ(messages(errors),
                  (std::vector<std::string>{"Failed to import, as the project does not contain any sets."}));
    }
}

TEST_F(ImporterJsonTest, PausedMeasurementsAreDroppedOnlyWithSkipPausedAndEachFileStartsUnpaused) {
    for (const bool skip : {true, false}) {
        KdaqFileBuilder first(0), second(1);
        // The builder has to be told the same as the importer, because it leaves paused
        // measurements out of what it expects.
        first.skipPaused = second.skipPaused = skip;
        first.declareSpectrometer("NaI_1234").spectrum("NaI_1234", kStart, 4).marker("startStop", "stop");
        // The value "pause?" is neither "start" nor "stop" and does not end the pause, so with
        // skipPaused the third spectrum is dropped like the second.
        first.spectrum("NaI_1234", kStart + 1000, 4)
            .marker("startStop", "pause?")
            .spectrum("NaI_1234", kStart + 2000, 4);
        second.spectrum("NaI_1234", kStart + 3000, 4)
            .marker("startStop", "start")
            .spectrum("NaI_1234", kStart + 4000, 4);
        prepareProject(project);
        ImportOptions options;
        options.skipPaused = skip;
        const auto errors =
            importFiles(project, {file("p1.json", first.text()), file("p2.json", second.text())}, options);
        EXPECT_TRUE(errors.empty());
        std::vector<ExpectedMeasurement> expected = first.measurements;
        expected.insert(expected.end(), second.measurements.begin(), second.measurements.end());
        // With skipping, one of the first file's three spectra stays and both of the second
        // file's, 3 in all; without it 3 + 2 = 5. The second file's first spectrum stands before
        // its "start" and counts, as the pause does not reach across files.
        EXPECT_EQ(expected.size(), skip ? 3u : 5u);
        expectMeasurements(project, expected);
    }
}

TEST_F(ImporterJsonTest, TheTemplateKeepsOnlyTheSensorsAndQuantitiesItShows) {
    TImportTemplate importTemplate;
    ASSERT_TRUE(importTemplate.sensorFromString(
        R"({"classID":"Spectrometer","eID":"^NaI_[0-9]{4}$","objectVersion":"1","sensorConfig":{},"sensorMeasures":[)"
        R"({"measureLabel":"Spectrum","displayData":true},{"measureLabel":"Livetime","displayData":false}]})"));
    KdaqFileBuilder builder(0);
    // Only NaI_5678 fits the template's pattern; the GPS and BGO_0001 are left out together with
    // their quantities.
    builder.declareSpectrometer("NaI_5678").declareGps("GPS_0001").declareSpectrometer("BGO_0001");
    // NaI_1234 would fit the pattern, but no line declares it. Its record is passed over, and so
    // is that of the GPS left out, both without a message.
    builder.raw(spectrumLine(kStart)).gps("GPS_0001", kStart);
    ImportOptions options;
    options.importTemplate = &importTemplate;
    prepareProject(project);
    EXPECT_TRUE(importFiles(project, {file("t.json", builder.text())}, options).empty());
    ASSERT_EQ(project.sensors.size(), 1u);
    // Livetime is hidden in the template and Realtime is not listed there, so of the three
    // declared quantities one is left.
    ASSERT_EQ(project.quantities.size(), 1u);
    EXPECT_EQ(project.quantities[0]->qLabel, "Spectrum");
    // The units of dropped quantities are still added: cnts, s (Livetime and Realtime).
    EXPECT_EQ(project.units.size(), 2u);
    EXPECT_TRUE(project.measurements.empty()) << "the spectrum line names NaI_1234, not the imported NaI_5678";

    // The builder keeps the lines it has, so the file is written again with one record more, this
    // time of the imported sensor. Its Livetime is dropped in silence.
    builder.raw(R"([{"eID":"NaI_5678","vT":)" + std::to_string(kStart) + R"(,"v":{"Spectrum":[3,4],"Livetime":0.9}}])");
    prepareProject(project);
    importFiles(project, {file("t.json", builder.text())}, options);
    ASSERT_EQ(project.measurements.size(), 1u);
    ASSERT_EQ(project.measurements[0]->data.size(), 1u);
    EXPECT_EQ(project.measurements[0]->data[0]->quantity, project.quantities[0].get());
}

// The lines of one sensor need not list its fields alike: each value goes to the quantity of its
// own label whatever the order, unknown and missing fields between.
TEST_F(ImporterJsonTest, EachValueFindsItsQuantityWhateverTheOrderOfTheFields) {
    KdaqFileBuilder builder(0);
    builder.raw(kDeclaration);
    // From line to line the fields change places. An unknown one comes first in the third line and
    // between the others in the fifth, and the fourth has no Spectrum.
    const std::vector<std::string> values = {
        R"({"Spectrum":[1,2],"Livetime":0.5})",         R"({"Livetime":0.6,"Spectrum":[3]})",
        R"({"Other":7,"Spectrum":[4],"Livetime":0.7})", R"({"Livetime":0.8})",
        R"({"Spectrum":[5],"Other":1,"Livetime":0.9})", R"({"Spectrum":[6],"Livetime":1.0})",
    };
    for (std::size_t i = 0; i < values.size(); ++i)
        builder.raw(R"([{"eID":"NaI_1234","vT":)" + std::to_string(kStart + 100 * i) + R"(,"v":)" + values[i] + "}]");
    ASSERT_TRUE(importFiles(project, {file("order.json", builder.text())}).empty());
    ASSERT_EQ(project.measurements.size(), values.size());
    // The values keep the order of their line and not that of the declaration, so the second line
    // gives Livetime first.
    const std::vector<std::string> expected = {"Spectrum:1,2 Livetime:0.5", "Livetime:0.6 Spectrum:3",
                                               "Spectrum:4 Livetime:0.7",   "Livetime:0.8",
                                               "Spectrum:5 Livetime:0.9",   "Spectrum:6 Livetime:1"};
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::string seen;
        for (const auto& d : project.measurements[i]->data) {
            if (!seen.empty()) seen += ' ';
            seen += d->quantity->qLabel + ':';
            if (const auto* a = dynamic_cast<const TRecordDataArray*>(d.get())) {
                for (std::size_t k = 0; k < a->elements().size(); ++k)
                    seen += (k ? "," : "") + std::to_string(static_cast<int>(a->elements()[k]));
            } else {
                // The stream writes 0.6 and 1, where std::to_string would give 0.600000 and
                // 1.000000.
                std::ostringstream v;
                v << d->value;
                seen += v.str();
            }
        }
        EXPECT_EQ(seen, expected[i]) << "line " << i;
    }
}

TEST_F(ImporterJsonTest, ByteOrderMarksSelectTheEncodingAndOtherBytesReadAsWindows1252) {
    const std::string declaration =
        R"([{"classID":"Spectrometer","eID":"NaI_1234","objectVersion":"1","sensorConfig":{"Place":"Zürich"},)"
        R"("sensorMeasures":[{"measureLabel":"Spectrum","measureUnit":"cnts","measureUnitEx":"Zählungen"}]}])";
    const std::string text = declaration + "\r\n" + spectrumLine(kStart) + "\r\n";
    std::string utf16le = "\xFF\xFE", utf16be = "\xFE\xFF";
    // The text has no character beyond U+FFFF, so one 16-bit unit for each is enough and no
    // surrogate pairs arise.
    for (const char16_t u : utf8ToCodePoints(text)) {
        utf16le.push_back(static_cast<char>(u & 0xFF));
        utf16le.push_back(static_cast<char>(u >> 8));
        utf16be.push_back(static_cast<char>(u >> 8));
        utf16be.push_back(static_cast<char>(u & 0xFF));
    }
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {{"UTF-8", text},
                 {"UTF-8 BOM", "\xEF\xBB\xBF" + text},
                 {"UTF-16LE", utf16le},
                 {"UTF-16BE", utf16be},
                 {"Windows-1252", utf8ToCp1252(text)}};
    // The first and the last case have no byte-order mark and are told apart by their bytes: ü is
    // FC in Windows-1252, a byte that does not occur in UTF-8.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepareProject(project);
        EXPECT_TRUE(importFiles(project, {file("enc.json", c.bytes)}).empty());
        ASSERT_EQ(project.sensors.size(), 1u);
        // The configuration is kept as JSON text with ü written as an escape, while the unit's
        // label below is held as plain UTF-8. Both have to be the same for each encoding.
        EXPECT_EQ(project.sensors[0]->sensorConfig, R"({"Place":"Z\u00FCrich"})");
        EXPECT_EQ(project.units[0]->uLabelEx, "Zählungen");
        EXPECT_EQ(project.measurements.size(), 1u);
    }
}

TEST_F(ImporterJsonTest, ProgressIsThinnedToOneReportPerTenthOfASecondAndEndsAtOne) {
    KdaqFileBuilder builder(0);
    builder.declareSpectrometer("NaI_1234");
    for (int s = 0; s < 6000; ++s) builder.spectrum("NaI_1234", kStart + 1000 * s, 1024);
    const std::string f = file("long.json", builder.text());
    std::vector<std::pair<float, std::chrono::steady_clock::time_point>> reports;
    TImporterJSON importer(&project);
    // The sender is the importer itself. As runImport works on the calling thread, the vector
    // needs no lock.
    importer.onProgress = [&](const void* sender, float p) {
        EXPECT_EQ(sender, &importer);
        reports.emplace_back(p, std::chrono::steady_clock::now());
    };
    const auto begin = std::chrono::steady_clock::now();
    importer.runImport(f);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().first, 1.0f);
    // Progress is above 0 from the first report, never falls and does not pass 1.
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_GT(reports[i].first, 0.0f);
        EXPECT_LE(reports[i].first, 1.0f);
        if (i) {
            EXPECT_GE(reports[i].first, reports[i - 1].first);
        }
    }
    // At most one report per tenth of a second, and the closing 1.0. Counted over the whole run
    // rather than per gap, so that a report delayed by a busy machine does not fail the test.
    const auto tenths = (reports.back().second - begin) / std::chrono::milliseconds(100);
    EXPECT_LE(reports.size(), static_cast<std::size_t>(tenths) + 2);
    EXPECT_EQ(project.measurements.size(), 6000u);
}

TEST_F(ImporterJsonTest, StartImportsOnItsOwnThreadAndADestroyedImporterStopsAndJoins) {
    KdaqFileBuilder builder(0);
    builder.declareSpectrometer("NaI_1234");
    for (int s = 0; s < 3000; ++s) builder.spectrum("NaI_1234", kStart + 1000 * s, 1024);
    const std::string f = file("thread.json", builder.text());
    const auto caller = std::this_thread::get_id();
    // Written on the import's thread and read on this one, hence atomic. It counts on over all
    // three runs, so the values 1, 2 and 3 below show one call of onFinished for each.
    std::atomic<int> finished{0};
    std::atomic<bool> otherThread{false};
    {
        TImporterJSON importer(&project);
        importer.onFinished = [&](const void* sender) {
            otherThread = std::this_thread::get_id() != caller && sender == &importer;
            ++finished;
        };
        importer.start(f);
        // Returns only after onFinished has run, so the count can be checked right after it.
        importer.waitFor();
        EXPECT_EQ(finished.load(), 1);
        EXPECT_TRUE(otherThread.load());
        EXPECT_EQ(importer.jsonFile(), f);
    }
    expectMeasurements(project, builder.measurements);

    // Destroyed while it reads: it stops at the next line and is waited for.
    prepareProject(project);
    {
        TImporterJSON importer(&project);
        importer.onFinished = [&](const void*) { ++finished; };
        importer.start(f);
    }
    // onFinished is called for a stopped import as well, and before the destructor returns.
    EXPECT_EQ(finished.load(), 2);
    // How far the import came is a matter of timing, so any number up to all 3000 is right.
    EXPECT_LE(project.measurements.size(), 3000u);

    // Whatever escapes the work is reported, and the thread still completes.
    prepareProject(project);
    // Filled on the import's thread without a lock. It is read only after waitFor and the
    // destructor, when that thread has ended.
    std::vector<std::string> errors;
    {
        TImporterJSON importer(&project);
        // The exception starts in a callback on the import's thread. If it left the thread's
        // function, the whole program would end.
        importer.onProgress = [](const void*, float) { throw std::runtime_error("display gone"); };
        importer.onError = [&](const void*, std::uint32_t, const std::string& msg) { errors.push_back(msg); };
        importer.onFinished = [&](const void*) { ++finished; };
        importer.start(f);
        importer.waitFor();
    }
    EXPECT_EQ(errors, std::vector<std::string>{"Unexpected error: display gone"});
    EXPECT_EQ(finished.load(), 3);
}

TEST_F(ImporterJsonTest, FolderListingIsSortedAndRefusesAMissingFolder) {
    // The extension counts in either case, as in A.JSON, but the excluded name only as spelled
    // with a small "s". c.json.bak is no kDAQ name and appears in neither list.
    for (const char* name :
         {"b.json", "A.JSON", "suggestedSampleLocations.json", "SuggestedSampleLocations.json", "c.json.bak", "a.json"})
        file(name, "[]");
    fs::create_directories(root / "sub.json");
    // Named like kDAQ files but no regular files: listed apart with the reason, never opened
    // (a pipe would be waited on for ever).
    ASSERT_EQ(::mkfifo(path("pipe.json").c_str(), 0600), 0);
    // The two links point at each other, so neither leads to a file.
    fs::create_symlink("loop2.json", root / "loop1.json");
    fs::create_symlink("loop1.json", root / "loop2.json");
    fs::create_symlink("gone.json", root / "dangling.json");
    // A link to a regular file is listed like a file, under its own name.
    fs::create_symlink("b.json", root / "link.json");
    std::vector<std::string> passedOver;
    // The order is that of the bytes, so capitals come before small letters: A, S, a, b, l.
    EXPECT_EQ(listKDAQFiles(root.string(), &passedOver),
              (std::vector<std::string>{path("A.JSON"), path("SuggestedSampleLocations.json"), path("a.json"),
                                        path("b.json"), path("link.json")}));
    EXPECT_EQ(passedOver, (std::vector<std::string>{"dangling.json: a symbolic link to nothing",
                                                    "loop1.json: a symbolic link that leads round in a loop",
                                                    "loop2.json: a symbolic link that leads round in a loop",
                                                    "pipe.json: a named pipe", "sub.json: a folder"}));
    try {
        listKDAQFiles(path("missing"));
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "The selected folder cannot be opened!");
    }
}

}  // namespace
