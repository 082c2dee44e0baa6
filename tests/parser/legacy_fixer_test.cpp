/*
 * Checks how lines of older kDAQ files are repaired, first one line at a time and then through a
 * complete import. The fixer rewrites a line in place and hands any sensor declaration that the
 * file lacks to a callback. In the single-line tests the callback only records these lines, so the
 * project changes only where a test changes it. In the import test the importer takes them in, and
 * the resulting sensors, quantities, measurements and error messages are compared with what the
 * file builder expects. The same file is finally imported with the repairs switched off, to show
 * that the results come from the fixer.
 */
#include "parser/legacy_fixer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/file_io.h"
#include "core/calibration/text_cipher.h"
#include "parser/json_value.h"
#include "support/kdaq_generator.h"
#include "support/kdaq_import.h"

using namespace velkor;
using namespace velkor::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kGuid = "A3B10F94-9390-420C-8273-0500E07F1E2C";

// The fixer on its own: the lines it hands on, and what it makes of each line.
struct FixerRun {
    TVelkorProject project;
    std::vector<std::string> fed;
    // The callback captures this, so a FixerRun must not be copied or moved: the copy's fixer
    // would go on filling the list of the first one.
    TLegacyFixer fixer{[this](std::string& line) { fed.push_back(line); }};
    FixerRun() { fixer.velkorProject = &project; }
    // Takes the line by value because parseLine changes its argument, and returns the result. The
    // default number is 1, since number 0 marks the first line of a file, the only place where
    // cipher text is turned into a record.
    std::string fix(std::string line, std::int32_t lineNr = 1) {
        fixer.parseLine(line, lineNr);
        return line;
    }
};

TEST(LegacyFixer, AnEncipheredFirstLineBecomesTheCalibrationRecord) {
    const std::string cipher = encryptString(calibrationRecordJson("Old 4L"), calibrationCipherKey().startKey());
    FixerRun run;
    const std::string fixed = run.fix(cipher, 0);
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(fixed)) << fixed;
    // The rewritten line must already be in compact form, so writing it out again changes nothing.
    EXPECT_EQ(doc.root().compactText(), fixed);
    ASSERT_EQ(doc.root().size(), 1u);
    const TJSONValue record = doc.root().elements()[0];
    EXPECT_EQ(record.members()[0].first, "ncf_name");
    // The name is set to "Unknown" without being taken from the enciphered record, and the cipher
    // text itself is carried over unchanged.
    EXPECT_EQ(record.readText("ncf_name", ""), "Unknown");
    EXPECT_EQ(record.readText("encrypted_ncf_string", ""), cipher);

    // Not on a later line, not for cipher text of anything but a calibration record, not for JSON.
    EXPECT_EQ(run.fix(cipher, 1), cipher);
    const std::string other = encryptString(R"([{"Hostname":"h"}])", calibrationCipherKey().startKey());
    EXPECT_EQ(run.fix(other, 0), other);
    EXPECT_EQ(run.fix("[5]", 0), "[5]");
    EXPECT_TRUE(run.fed.empty());
}

// Activities and uncertainties arrive as two parallel lists and leave as named pairs: AConc[0] and
// SConc[0] become K40 and sK40, followed by U238, Th232 and, if present, Cs137.
TEST(LegacyFixer, BoreholeRecordsBecomeMeasurementsOfTheBuiltInSpectrometer) {
    struct Case {
        std::string aConc, sConc, expectedV;
    };
    // Numbers are copied as text, so 3e2 stays 3e2 and does not become 300. In the second case the
    // fifth activity has no nuclide and is dropped.
    const Case cases[] = {
        {"[1.5,2,3e2]", "[0.1,0.2,0.3]",
         R"({"Depth":12.5,"K40":1.5,"sK40":0.1,"U238":2,"sU238":0.2,"Th232":3e2,"sTh232":0.3})"},
        {"[1,2,3,4,5]", "[5,6,7,8]",
         R"({"Depth":12.5,"K40":1,"sK40":5,"U238":2,"sU238":6,"Th232":3,"sTh232":7,"Cs137":4,"sCs137":8})"},
    };
    for (const auto& c : cases) {
        FixerRun run;
        const std::string line = std::string(R"([{"MSGUID":")") + kGuid +
                                 R"(","eID":"BoreHoleMeasurement","vT":1714558830750,"v":{"AConc":)" + c.aConc +
                                 R"(,"Depth":12.5,"SConc":)" + c.sConc + R"(}},{"dropped":1}])";
        // MSGUID and vT are kept, the new eID goes to the end, and the second element of the outer
        // array disappears.
        EXPECT_EQ(run.fix(line), std::string(R"([{"MSGUID":")") + kGuid + R"(","vT":1714558830750,"v":)" + c.expectedV +
                                     R"(,"eID":"STABSPECTRO"}])");
        EXPECT_EQ(run.fed, std::vector<std::string>{TLegacyFixer::spectrometerDeclaration()});
    }
    // Refused are lists with fewer than three entries, a fourth activity without its uncertainty,
    // an entry that isn't a number, a missing list, and a v that is absent or not an object. These
    // throw, whereas the five and four entries above pass because only the first four are used.
    for (const char* damaged :
         {R"("v":{"AConc":[1,2],"SConc":[1,2,3]})", R"("v":{"AConc":[1,2,3,4],"SConc":[1,2,3]})",
          R"("v":{"AConc":[1,2,"x"],"SConc":[1,2,3]})", R"("v":{"AConc":[1,2,3]})", R"("v":[1])", R"("vT":1)"}) {
        FixerRun run;
        EXPECT_THROW(run.fix(std::string(R"([{"eID":"BoreHoleMeasurement",)") + damaged + "}]"), std::exception)
            << damaged;
    }
}

TEST(LegacyFixer, ExternalDataIsFlattenedAndDeclaredOncePerFile) {
    // The members of the nested "data" object move up into v, in their order, and an escaped quote
    // in a name stays escaped both in the line and in the declaration.
    FixerRun run;
    EXPECT_EQ(run.fix(R"([{"eID":"JSON_external","vT":5,"v":{"Wind":3.5,"data":{"Pressure":1013,"na\"me":1}}}])"),
              R"([{"eID":"JSON_external","vT":5,"v":{"Wind":3.5,"Pressure":1013,"na\"me":1}}])");
    // Humidity appears for the first time here, yet no second declaration follows. The one made
    // from the first line stands for the whole file, so later names remain undeclared.
    EXPECT_EQ(run.fix(R"([{"eID":"JSON_external","vT":6,"v":{"Wind":3.6,"Humidity":80}}])"),
              R"([{"eID":"JSON_external","vT":6,"v":{"Wind":3.6,"Humidity":80}}])");
    ASSERT_EQ(run.fed.size(), 1u);
    EXPECT_EQ(
        run.fed[0],
        R"([{"classID":"External","eID":"JSON_external","objectVersion":1,"sensorConfig":{"Generator":"kDAQ parser"},)"
        R"("sensorMeasures":[)"
        R"({"measureDescriptor":"External","measureLabel":"Wind","measureType":"number","measureUnit":"unknown","measureUnitEx":"unknown","measureAccuracy":1e-07},)"
        R"({"measureDescriptor":"External","measureLabel":"Pressure","measureType":"number","measureUnit":"unknown","measureUnitEx":"unknown","measureAccuracy":1e-07},)"
        R"({"measureDescriptor":"External","measureLabel":"na\"me","measureType":"number","measureUnit":"unknown","measureUnitEx":"unknown","measureAccuracy":1e-07}]}])");
    EXPECT_TRUE(JsonDocument::fromText(run.fed[0]));
    // A record without v passes through unchanged, while a v that isn't an object throws.
    const std::string withoutV = R"([{"eID":"JSON_external","vT":7}])";
    EXPECT_EQ(run.fix(withoutV), withoutV);
    EXPECT_THROW(run.fix(R"([{"eID":"JSON_external","vT":7,"v":3}])"), std::exception);
}

TEST(LegacyFixer, GpsDataWithoutDeclarationGetsTheBuiltInOneUntilLatExists) {
    FixerRun run;
    const std::string gps = R"([{"eID":"GPS_external","vT":5,"v":{"Lat":52.1}}])";
    EXPECT_EQ(run.fix(gps), gps);
    // A line that declares the GPS sensor itself doesn't call for the built-in declaration, so the
    // list still holds just the one from the data line before.
    run.fix(R"([{"classID":"GPS","eID":"GPS_external","sensorConfig":{}}])");
    EXPECT_EQ(run.fed, std::vector<std::string>{TLegacyFixer::gpsDeclaration()});
    // Nothing reads the recorded declaration into the project in this test, so the sensor and its
    // Lat quantity are added by hand. Once Lat exists the same data line asks for no further
    // declaration.
    auto* sensor = run.project.getSensor("GPS_external", true);
    sensor->classID = "GPS";
    run.project.getQuantity(sensor, "Lat", true);
    run.fix(gps);
    EXPECT_EQ(run.fed.size(), 1u);
}

class LegacyImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's folders. A
        // folder left over under the same id is removed before use.
        root = fs::temp_directory_path() / ("velkor_legacy_import_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        prepareProject(project);
    }
    void TearDown() override { fs::remove_all(root); }
    std::string file(const std::string& name, const std::string& contents) const {
        const std::string p = (root / name).string();
        writeFileAtomic(p, contents);
        return p;
    }
    fs::path root;
    TVelkorProject project;
};

// A file of the older layout, read by the importer: every repair reaches the project, and the
// file on disk is left as it was.
TEST_F(LegacyImportTest, OlderLayoutsImportThroughTheFixerWithoutTouchingTheFile) {
    const std::string cipher = encryptString(calibrationRecordJson("Old 4L"), calibrationCipherKey().startKey());
    KdaqFileBuilder b(0);
    // The cipher text has to be the very first line, the only position where it is repaired.
    b.raw(cipher).system("old-logger");
    b.raw(
        std::string(R"([{"MSGUID":")") + kGuid +
        R"(","eID":"BoreHoleMeasurement","vT":1714558830000,"v":{"Depth":12.5,"AConc":[310.5,25.25,40.125],"SConc":[12,3,4]}}])");
    b.expect({0,
              1714558830000,
              "STABSPECTRO",
              {{"Depth", false, 12.5, {}},
               {"K40", false, 310.5, {}},
               {"sK40", false, 12, {}},
               {"U238", false, 25.25, {}},
               {"sU238", false, 3, {}},
               {"Th232", false, 40.125, {}},
               {"sTh232", false, 4, {}}}});
    // With a single activity the repair throws. The importer turns this into an "Invalid data"
    // message for the line and goes on with the next.
    b.faulty(R"([{"eID":"BoreHoleMeasurement","vT":1714558831000,"v":{"AConc":[1]}}])", "Invalid data");
    // Fix is not among the quantities of the built-in GPS declaration, so the expected record has
    // only Lat and Lon.
    b.raw(R"([{"eID":"GPS_external","vT":1714558832000,"v":{"Lat":52.25,"Lon":5.5,"Fix":1}}])");
    b.expect({0, 1714558832000, "GPS_external", {{"Lat", false, 52.25, {}}, {"Lon", false, 5.5, {}}}});
    b.raw(R"([{"eID":"JSON_external","vT":1714558833000,"v":{"data":{"Wind":3.5}}}])");
    b.expect({0, 1714558833000, "JSON_external", {{"Wind", false, 3.5, {}}}});
    // Gust is lost: the declaration was made from the previous line, which had only Wind.
    b.raw(R"([{"eID":"JSON_external","vT":1714558834000,"v":{"Wind":4.5,"Gust":9}}])");
    b.expect({0, 1714558834000, "JSON_external", {{"Wind", false, 4.5, {}}}});
    // Cipher text on a later line is left alone: the importer takes the file for an enciphered one.
    b.raw(cipher).raw(R"([{"eID":"JSON_external","vT":1714558835000,"v":{"Wind":5.5}}])");
    const std::string text = b.text();
    const std::string path = file("legacy.json", text);

    const auto errors = importFiles(project, {path});
    std::vector<std::string> got;
    for (const auto& e : errors) got.push_back(e.message);
    // The line errors come first and the message about the enciphered file last, because the
    // second cipher line ends the reading. The Wind value 5.5 after it is therefore not among the
    // expected measurements.
    auto expected = lineMessages(b.lineErrors, "legacy.json");
    expected.push_back("The file legacy.json is encrypted and will be skipped.");
    EXPECT_EQ(got, expected);
    expectMeasurements(project, b.measurements);
    EXPECT_EQ(project.NCFStrings, TStringList{cipher});
    EXPECT_EQ(readTextFile(path), text);

    // The sensors stand in the order in which their first record asked for a declaration:
    // borehole, GPS, external data.
    ASSERT_EQ(project.sensors.size(), 3u);
    EXPECT_EQ(project.sensors[0]->eId, "STABSPECTRO");
    EXPECT_EQ(project.sensors[0]->classID, "Velkor");
    EXPECT_EQ(project.sensors[1]->eId, "GPS_external");
    EXPECT_EQ(project.sensors[2]->classID, "External");
    std::vector<std::string> labels;
    // Descriptors are cut to 12 characters to keep the table short, so "Height above" stands for a
    // longer text.
    for (const auto& q : project.quantities) labels.push_back(q->qLabel + ":" + q->descriptor.substr(0, 12));
    EXPECT_EQ(
        labels,
        (std::vector<std::string>{
            "Depth:Depthofmeasu",     "Livetime:Timethesenso", "Realtime:Timethemeasu", "Total:Totalcountsi",
            "Cosmics:Detectedcoun",   "K40:Activityconc",      "sK40:Uncertaintyo",     "U238:Activityconc",
            "sU238:Uncertaintyo",     "Th232:Activityconc",    "sTh232:Uncertaintyo",   "Cs137:Activityconc",
            "sCs137:Uncertaintyo",    "A1:A1stabilizat",       "Q:Qualityoffit",        "StabSpectrum:Astabilizedg",
            "Date:Date from th",      "Lat:Latitude = G",      "Lon:Longitude = ",      "Height:Altitude abo",
            "HeightMSL:Height above", "noSat:Number of sa",    "hDOP:horizontal d",     "Wind:External"}));
    // Misspellings of the older software are kept as they stand.
    EXPECT_EQ(project.getQuantity("GPS_external", "hDOP", false)->descriptor, "horizontal dillution of precision");
    EXPECT_EQ(project.getQuantity("STABSPECTRO", "Depth", false)->qUnit->uLabel, "s");
    EXPECT_EQ(project.getQuantity("STABSPECTRO", "K40", false)->qUnit->uLabelEx, "Bequerelperkilogram");
    EXPECT_TRUE(project.getQuantity("STABSPECTRO", "StabSpectrum", false)->isStabSpectrum());

    // Without the fixer the same file gives faulty and unknown lines only.
    prepareProject(project);
    ImportOptions raw;
    raw.fixLegacyIssues = false;
    importFiles(project, {path}, raw);
    EXPECT_TRUE(project.measurements.empty());
    EXPECT_TRUE(project.NCFStrings.empty());
}

}  // namespace
