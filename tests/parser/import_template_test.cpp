/*
 * Pins down the text format of import templates and the rules by which a template accepts sensors
 * and quantities. The fixture makes a fresh folder for each test and installs it as the
 * program-data folder, so that the template store lies inside it. Most tests fill a template in
 * memory or write raw file contents, pass them through writeToFile or readFromFile, and compare
 * the bytes or the records that come out. The later ones turn to identifiers: how serial numbers
 * become patterns, how patterns match, and which sensor line decides when several fit.
 */
#include "parser/import_template.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "base/error.h"
#include "base/file_io.h"
#include "parser/identifier_pattern.h"

using namespace velkor;
namespace fs = std::filesystem;

namespace {

// Each test gets its own program-data folder.
class ImportTemplateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test programs that run at the same time out of
        // each other's folders.
        root =
            fs::temp_directory_path() / ("velkor_templates_" + std::to_string(::getpid()) + "_" +
                                         std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was cut short leaves its folder behind, and process ids come round again, so
        // old contents are cleared first.
        fs::remove_all(root);
        fs::create_directories(root);
        const std::string folder = root.string();
        TImportTemplate::setProgramDataFolderFunction([folder] { return folder; });
    }
    void TearDown() override {
        // The function is set on the class, not on an object, so it would carry over into the next
        // test with a folder that is gone.
        TImportTemplate::setProgramDataFolderFunction(nullptr);
        fs::remove_all(root);
    }
    // Returns the full path, so that a call can stand as the argument of readFromFile. A second
    // call with the same name replaces the contents.
    std::string file(const std::string& name, const std::string& contents) {
        const std::string path = (root / name).string();
        writeFileAtomic(path, contents);
        return path;
    }
    fs::path root;
};

// One sensor line as the file keeps it: a name, here empty, then "=" and the JSON of the sensor.
// It brings one sensor and two quantities, which the counts in the tests below rest on.
const char* kSpectrometerLine =
    R"(={"classID":"Spectrometer","eID":"NaI_1234","objectVersion":"1","sensorConfig":{"Channels":512},)"
    R"("sensorMeasures":[{"measureLabel":"Spectrum","measureType":"array","measureUnit":"cnts","measureUnitEx":"counts"},)"
    R"({"measureLabel":"Livetime","measureUnit":"s","displayData":false}]})";

// An airborne template: a spectrometer with two quantities and a GPS without any.
void fill(TImportTemplate& t) {
    t.description = "Airborne \xc3\xa9t\xc3\xa9";  // UTF-8 survives the file
    t.synchronizer = "NaI_1234";
    // The configuration holds an "eID" of its own and a number written as text, so a test can see
    // that nested identifiers are rewritten and the rest keeps its form.
    t.sensors.push_back(std::make_unique<TRecordSensor>(
        "NaI_1234", "", "1", "Spectrometer", R"({"MCA":{"eID":"MCA_0007","Gain":"34.5000","Serial":2878}})"));
    t.sensors.push_back(std::make_unique<TRecordSensor>("GPS", "", "2", "GPS", "[1.0]"));
    // Both quantities belong to sensors[0]. The first letter tells the labels apart: "Spectrum"
    // gets the unit cnts and is shown, "Livetime" gets s and is hidden.
    for (const char* label : {"Spectrum", "Livetime"}) {
        t.units.push_back(std::make_unique<TRecordUnit>(label[0] == 'S' ? "cnts" : "s", "x \"y\""));
        auto q = std::make_unique<TRecordTemplateQuantity>();
        q->sensor = t.sensors[0].get();
        q->qLabel = label;
        q->qType = "number";
        // 0.01 has no exact float. The file shows the nearest one in fifteen significant digits,
        // 0.00999999977648258.
        q->setAccuracy(0.01f);
        q->qUnit = t.units.back().get();
        q->displayData = label[0] == 'S';
        t.quantities.push_back(std::move(q));
    }
}

}  // namespace

TEST_F(ImportTemplateTest, TheStoreIsTheVelkorFolderAndNamesStayInsideIt) {
    // SetUp creates only the root, so asking for the store is what creates the folder checked
    // below.
    const std::string store = TImportTemplate::getTemplateStore();
    EXPECT_EQ(store, root.string() + "/Velkor/");
    EXPECT_TRUE(directoryExists(store));
    TImportTemplate t;
    t.name = "../../etc/evil";
    // Each "/" becomes "_" while the dots stay, so the whole name is one file name without a
    // folder step in it.
    EXPECT_EQ(t.defaultFilename(), store + ".._.._etc_evil.parser");
    t.name = "..";
    // The name ".." has no separator to replace and becomes "_" as a whole.
    EXPECT_EQ(t.defaultFilename(), store + "_.parser");

    // A bare name reads from the store; a missing one is refused.
    TImportTemplate source;
    fill(source);
    source.writeToFile(store + "Airborne.parser", false);
    TImportTemplate byName;
    // Without folder and extension the name is looked up as Airborne.parser in the store.
    EXPECT_TRUE(byName.readFromFile("Airborne"));
    EXPECT_EQ(byName.name, "Airborne");
    EXPECT_EQ(byName.sensors.size(), 2u);
    EXPECT_FALSE(TImportTemplate().readFromFile("Missing"));
}

TEST_F(ImportTemplateTest, WrittenTemplatesReadBackAndWriteTheSameFile) {
    TImportTemplate t;
    fill(t);
    // The name goes before the "=" of its line. It is the one thing reading drops, and so the one
    // difference allowed in the second file below.
    t.sensors[0]->name = "ignored";
    const std::string path = (root / "t.parser").string();
    t.writeToFile(path, false);
    const auto bytes = readWholeFile(path);
    const std::string text(bytes.begin(), bytes.end());
    // The literal fixes the order of the keys and the line ends. Quotation marks in a unit's text
    // are escaped, and the configuration goes in as it stands, so "34.5000" and [1.0] keep their
    // digits.
    EXPECT_EQ(
        text,
        "Description=Airborne \xc3\xa9t\xc3\xa9\r\n"
        "Synchronizer=NaI_1234\r\n"
        "ignored="
        R"({"classID":"Spectrometer","eID":"NaI_1234","objectVersion":"1",)"
        R"("sensorConfig":{"MCA":{"eID":"MCA_0007","Gain":"34.5000","Serial":2878}},"sensorMeasures":[)"
        R"({"measureLabel":"Spectrum","measureDescriptor":"","sensor_id":-1,"unit_id":-1,"measureType":"number","measureLow":0,)"
        R"("measureHigh":0,"measureResolution":0,"measureAccuracy":0.00999999977648258,"synchronisation_method":0,)"
        R"("measureUnit":"cnts","measureUnitEx":"x \"y\"","displayData":true},)"
        R"({"measureLabel":"Livetime","measureDescriptor":"","sensor_id":-1,"unit_id":-1,"measureType":"number","measureLow":0,)"
        R"("measureHigh":0,"measureResolution":0,"measureAccuracy":0.00999999977648258,"synchronisation_method":0,)"
        R"("measureUnit":"s","measureUnitEx":"x \"y\"","displayData":false}]})"
        "\r\n"
        R"(={"classID":"GPS","eID":"GPS","objectVersion":"2","sensorConfig":[1.0],"sensorMeasures":[]})"
        "\r\n");

    TImportTemplate back;
    ASSERT_TRUE(back.readFromFile(path));
    EXPECT_EQ(back.name, "t");
    EXPECT_EQ(back.description, t.description);
    EXPECT_EQ(back.synchronizer, "NaI_1234");
    ASSERT_EQ(back.sensors.size(), 2u);
    EXPECT_EQ(back.sensors[0]->name, "");  // names are not restored
    ASSERT_EQ(back.quantities.size(), 2u);
    EXPECT_EQ(back.units.size(), 2u);
    // The quantities have to point into the template just read, not into the one that was written.
    EXPECT_EQ(back.quantities[0]->sensor, back.sensors[0].get());
    EXPECT_EQ(back.quantities[1]->qUnit->uLabel, "s");
    EXPECT_FALSE(back.quantities[1]->displayData);
    EXPECT_EQ(back.sensorToString(*back.sensors[1]), t.sensorToString(*t.sensors[1]));

    // Read then written, every sensor line begins with "=" and nothing else changes.
    const std::string again = (root / "again.parser").string();
    back.writeToFile(again, false);
    const auto bytes2 = readWholeFile(again);
    std::string expected = text;
    // The eight characters of "ignored=" shrink to "=", and every other byte has to be the same.
    expected.replace(expected.find("ignored="), 8, "=");
    EXPECT_EQ(std::string(bytes2.begin(), bytes2.end()), expected);
}

TEST_F(ImportTemplateTest, FilesAreAcceptedWithThreeLinesOrMore) {
    const std::string head = "Description=d\r\nSynchronizer=^NaI_[0-9]{4}$\r\n";
    struct Case {
        std::string contents;
        bool accepted;
        std::size_t sensors;
    };
    // The head alone makes two lines and is refused; a sensor line makes it three. Case 3, counted
    // from 0, has Synchronizer first and Description last and mixes LF, CR and CR LF. It is read
    // again below for its two values.
    const Case cases[] = {
        {head, false, 0},
        {head + kSpectrometerLine + "\r\n", true, 1},
        {head + std::string(kSpectrometerLine).substr(1) + "\n", true, 1},  // no "=": the whole line is JSON
        {"Synchronizer=a\n" + std::string(kSpectrometerLine) + "\rDescription=late\r\n", true, 1},
        {"\xef\xbb\xbf" + head + kSpectrometerLine, true, 1},  // byte-order mark
    };
    for (const auto& c : cases) {
        TImportTemplate t;
        EXPECT_EQ(t.readFromFile(file("case.parser", c.contents)), c.accepted) << c.contents;
        EXPECT_EQ(t.sensors.size(), c.sensors) << c.contents;
    }
    TImportTemplate late;
    late.readFromFile(file("late.parser", cases[3].contents));
    EXPECT_EQ(late.description, "late");
    EXPECT_EQ(late.synchronizer, "a");

    // Windows-1252 bytes are read as such.
    TImportTemplate ansi;
    // Two lines only, so the file is not accepted, yet its description is applied. The single byte
    // E9 is not valid UTF-8; it is read as é and held as the two bytes C3 A9.
    ansi.readFromFile(file("ansi.parser", "Description=caf\xe9\r\nSynchronizer=x\r\n"));
    EXPECT_EQ(ansi.description, "caf\xc3\xa9");

    // Reading appends to what the template holds.
    TImportTemplate twice;
    const std::string path = file("twice.parser", head + kSpectrometerLine);
    ASSERT_TRUE(twice.readFromFile(path));
    // A caller who wants nothing but the file's contents has to start from an empty template: two
    // passes give 2 sensors and 2 * 2 quantities.
    ASSERT_TRUE(twice.readFromFile(path));
    EXPECT_EQ(twice.sensors.size(), 2u);
    EXPECT_EQ(twice.quantities.size(), 4u);
}

// Text that is not JSON makes readFromFile return false, where the faults of the next test raise
// an Error. Sensors before the bad line stay, those after it are not added.
TEST_F(ImportTemplateTest, SensorLinesThatAreNoJsonRefuseTheFileKeepingWhatCameBefore) {
    const std::string head = "Description=d\r\nSynchronizer=NaI\r\n";
    const std::string good = kSpectrometerLine;
    struct Case {
        std::string contents;
        std::size_t sensors;
    };
    // In the third case the line is not split at the "=" right before the JSON, so what is taken
    // for JSON begins with a part of the name. Only the good line before it counts.
    const Case cases[] = {
        {head + "\r\n", 0},                                                         // an empty sensor line
        {head + "={not json\r\n" + good + "\r\n", 0},                               // good lines after a bad one
        {head + good + "\r\nname=with=sign=" + good.substr(1) + "\r\n" + good, 1},  // a name holding "="
    };
    for (const auto& c : cases) {
        TImportTemplate t;
        EXPECT_FALSE(t.readFromFile(file("refused.parser", c.contents))) << c.contents;
        EXPECT_EQ(t.sensors.size(), c.sensors) << c.contents;
        EXPECT_EQ(t.quantities.size(), 2 * c.sensors) << c.contents;
        EXPECT_EQ(t.description, "d");  // Description and Synchronizer still apply
        EXPECT_EQ(t.synchronizer, "NaI");
    }
    // A Description line after the bad one still counts.
    TImportTemplate late;
    // The line "x" has no "=", so all of it is taken as JSON and refused.
    EXPECT_FALSE(late.readFromFile(file("late.parser", head + "x\r\n" + good + "\r\nDescription=late")));
    EXPECT_EQ(late.description, "late");
    EXPECT_TRUE(late.sensors.empty());
}

// Lines that are JSON but describe no usable sensor, and patterns that do not compile, raise an
// Error with path and line number. The template is then left as it was before the call.
TEST_F(ImportTemplateTest, BadLinesRaiseNamingFileAndLineAndAddNothing) {
    const std::string head = "Description=d\r\nSynchronizer=NaI\r\n";
    const std::string good = kSpectrometerLine;
    struct Case {
        std::string contents;
        std::string line;
    };
    // The second case fails for its "sensorMeasures", an object instead of a list. Its missing
    // "classID" is no fault, as the accepted line at the end of this test shows.
    const Case cases[] = {
        {head + R"(={"classID":"GPS","eID":"G"})", "line 3"},  // no sensorConfig
        {head + R"(={"eID":"G","sensorConfig":{},"sensorMeasures":{}})", "line 3"},
        {head + R"(={"classID":"GPS","eID":"GPS[","sensorConfig":{}})", "line 3"},  // pattern does not compile
        {"Description=d\r\nSynchronizer=(NaI\r\n" + good, "line 2"},
    };
    for (const auto& c : cases) {
        TImportTemplate t;
        // Each file begins with a good Description line. That this value survives shows that
        // nothing is applied when a later line raises.
        t.description = "before";
        const std::string path = file("bad.parser", c.contents);
        try {
            t.readFromFile(path);
            ADD_FAILURE() << "accepted: " << c.contents;
        } catch (const Error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(path), std::string::npos) << what;
            EXPECT_NE(what.find(c.line + ":"), std::string::npos) << what;
        }
        EXPECT_TRUE(t.sensors.empty() && t.quantities.empty() && t.units.empty()) << c.contents;
        EXPECT_EQ(t.description, "before");
    }

    // The one-line parser refuses text that is not JSON and raises for a missing key.
    TImportTemplate t;
    EXPECT_FALSE(t.sensorFromString("=[1,"));
    EXPECT_THROW(t.sensorFromString(R"(={"eID":"x"})"), Error);
    EXPECT_TRUE(t.sensors.empty());
    // A null configuration and a measure without a single key are enough: the labels become
    // "Unknown" and the quantity is shown.
    EXPECT_TRUE(t.sensorFromString(R"(={"eID":"x","sensorConfig":null,"sensorMeasures":[{}]})"));
    ASSERT_EQ(t.units.size(), 1u);
    EXPECT_EQ(t.units[0]->uLabel, "Unknown");
    EXPECT_EQ(t.units[0]->uLabelEx, "Unknown");
    EXPECT_TRUE(t.quantities[0]->displayData);
    EXPECT_EQ(t.quantities[0]->qLabel, "Unknown");
}

TEST_F(ImportTemplateTest, SerialNumbersAreWrittenAsPatterns) {
    // Letters and "_" followed by "_" and exactly four digits become a pattern, even with nothing
    // before the "_". A digit in the front part, a fifth digit or a missing "_" leaves the text as
    // it is.
    const std::pair<const char*, const char*> cases[] = {{"NaI_1234", "^NaI_[0-9]{4}$"},
                                                         {"GPS_0001", "^GPS_[0-9]{4}$"},
                                                         {"A_b_1234", "^A_b_[0-9]{4}$"},
                                                         {"GPS", "GPS"},
                                                         {"NaI2_1234", "NaI2_1234"},
                                                         {"NaI_12345", "NaI_12345"},
                                                         {"_1234", "^_[0-9]{4}$"},
                                                         {"NaI1234", "NaI1234"},
                                                         {"", ""}};
    for (const auto& [id, pattern] : cases) {
        EXPECT_EQ(serialNumberPattern(id), pattern);
        TImportTemplate t;
        t.description = "Airborne";
        t.synchronizer = id;
        const std::string path = (root / "s.parser").string();
        t.writeToFile(path, true);
        const auto bytes = readWholeFile(path);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
                  std::string("Description=Airborne\r\nSynchronizer=") + pattern + "\r\n");
    }

    // Every "eID" of a sensor line, inside the configuration too.
    TImportTemplate t;
    fill(t);
    const std::string path = (root / "p.parser").string();
    t.writeToFile(path, true);
    TImportTemplate back;
    ASSERT_TRUE(back.readFromFile(path));
    ASSERT_EQ(back.sensors.size(), 2u);
    EXPECT_EQ(back.synchronizer, "^NaI_[0-9]{4}$");
    EXPECT_EQ(back.sensors[0]->eId, "^NaI_[0-9]{4}$");
    // MCA_0007 is rewritten inside the configuration too, while Gain and Serial, which are no
    // "eID", stay.
    EXPECT_EQ(back.sensors[0]->sensorConfig, R"({"MCA":{"eID":"^MCA_[0-9]{4}$","Gain":"34.5000","Serial":2878}})");
    EXPECT_EQ(back.sensors[1]->eId, "GPS");
    // NaI_9876 was never in the template. It belongs because the stored pattern asks for the
    // prefix and any four digits.
    TRecordSensor other("NaI_9876", "", "", "Spectrometer", "{}");
    EXPECT_TRUE(back.hasSensor(other));
}

TEST_F(ImportTemplateTest, IdentifiersMatchAsPatternsOrExactly) {
    TImportTemplate t;
    struct Case {
        const char* pattern;
        const char* id;
        bool matches;
    };
    const Case cases[] = {
        {"NaI", "NaI_1234", true},
        {"NaI", "XNaIY", true},
        {"^NaI_[0-9]{4}$", "NaI_1234", true},
        {"^NaI_[0-9]{4}$", "NaI_12345", false},
        {"^NaI_[0-9]{4}$", "XNaI_1234", false},
        {"nai", "NaI_1234", false},
        {"x*", "abc", false},  // an empty match does not count
        {"", "abc", false},
    };
    // The identifier comes first in the call, the pattern second, the reverse of the table. A
    // pattern may be found anywhere in the identifier unless it is anchored, and case counts.
    for (const auto& c : cases) EXPECT_EQ(t.matchesIdentifier(c.id, c.pattern), c.matches) << c.pattern << " " << c.id;
    EXPECT_THROW(t.matchesIdentifier("a", "(a"), Error);

    // A pattern that backtracks without end stops at the match limit.
    const auto start = std::chrono::steady_clock::now();
    // Forty letters split into ones and twos in about 165 million ways, and the "!" makes each of
    // them fail.
    EXPECT_THROW(t.matchesIdentifier(std::string(40, 'a') + "!", "^(a|aa)+$"), Error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // Literal identifiers of a template built in memory match exactly and are stored anchored.
    TImportTemplate literal;
    // Read as a pattern, "NaI[1].x" would ask for "NaI1", one more character and "x", and would
    // not match itself.
    literal.useRegEx = false;
    literal.synchronizer = "NaI[1].x";
    literal.sensors.push_back(std::make_unique<TRecordSensor>("NaI[1].x", "", "1", "Spectrometer", "{}"));
    TRecordSensor same("NaI[1].x", "", "", "Spectrometer", "{}"), longer("NaI[1].xy", "", "", "Spectrometer", "{}");
    EXPECT_TRUE(literal.hasSensor(same));
    EXPECT_FALSE(literal.hasSensor(longer));
    EXPECT_EQ(literalIdentifierPattern("a.b+c(d)[e]{f}^$|?*\\"), "^a\\.b\\+c\\(d\\)\\[e\\]\\{f\\}\\^\\$\\|\\?\\*\\\\$");
    const std::string path = (root / "literal.parser").string();
    literal.writeToFile(path, false);
    TImportTemplate back;
    ASSERT_TRUE(back.readFromFile(path));
    // This template has useRegEx at its default and still tells the two sensors apart, because the
    // file holds the escaped and anchored form.
    EXPECT_EQ(back.synchronizer, "^NaI\\[1\\]\\.x$");
    EXPECT_TRUE(back.hasSensor(same));
    EXPECT_FALSE(back.hasSensor(longer));
}

TEST_F(ImportTemplateTest, SensorsAndQuantitiesBelongByClassLabelAndIdentifier) {
    TImportTemplate t;
    // Both lines fit NaI_1234 and both list Livetime, hidden in the first and shown in the second,
    // so their order decides.
    ASSERT_TRUE(t.sensorFromString(R"(={"classID":"Spectrometer","eID":"NaI","sensorConfig":{},"sensorMeasures":[)"
                                   R"({"measureLabel":"Livetime","displayData":false}]})"));
    ASSERT_TRUE(
        t.sensorFromString(R"(={"classID":"Spectrometer","eID":"^NaI_[0-9]{4}$","sensorConfig":{},"sensorMeasures":[)"
                           R"({"measureLabel":"Livetime"},{"measureLabel":"Spectrum"}]})"));
    TRecordSensor nai("NaI_1234", "", "", "Spectrometer", "{}"), gps("NaI_1234", "", "", "GPS", "{}");
    EXPECT_TRUE(t.hasSensor(nai));
    EXPECT_FALSE(t.hasSensor(gps));

    auto quantity = [](TRecordSensor* s, const char* label) {
        return TRecordQuantity(s, label, "number", "", nullptr, 0, 0, 0, 0.01f, smInterpolate);
    };
    EXPECT_FALSE(t.hasQuantity(quantity(&nai, "Livetime")));  // the first match decides
    // The first line fits the sensor but has no Spectrum, so the search goes on to the second. A
    // line ends the search only if it has the quantity too.
    EXPECT_TRUE(t.hasQuantity(quantity(&nai, "Spectrum")));
    EXPECT_FALSE(t.hasQuantity(quantity(&nai, "Realtime")));
    EXPECT_FALSE(t.hasQuantity(quantity(&gps, "Spectrum")));
    // A quantity without a sensor belongs to no template; the null pointer gives false.
    EXPECT_FALSE(t.hasQuantity(quantity(nullptr, "Spectrum")));
}
