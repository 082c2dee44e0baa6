// The Supabase upload against a real PostgreSQL behind the loopback REST server of
// tests/parser/database (started by with_database.sh, as scripts/test does): what lands in the
// tables, checked by SQL, a second upload of the same survey, and the failures of the service.
// Without the server these tests are skipped.
// Test labels: database threads

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "base/support/temp_folder.h"
#include "parser/exporter_supabase.h"
#include "parser/kdaq_parser.h"
#include "parser/support/export_fixture.h"
#include "parser/support/kdaq_generator.h"
#include "parser/support/test_database.h"

namespace velkor {
namespace {

using test::KdaqFileBuilder;
using test::SurveyFixture;
using test::TempFolder;
using test::TestDatabase;

// Milliseconds since 1970 in UTC; the survey's record times are offsets from it in milliseconds.
constexpr std::int64_t kStartMs = 1714558800000;  // 2024-05-01 10:20:00

// Splits psql's unaligned output into rows at line ends and into fields at '|'. A field that
// itself holds '|' or a line break would be cut in two, so the queries must not select such text.
// Empty output gives no rows.
std::vector<std::vector<std::string>> rowsOf(const std::string& psqlOutput) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(psqlOutput);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string f; std::getline(in, f, '|');) fields.push_back(f);
        // getline reports no field after a closing '|', so "7|x|" yields only "7" and "x"; the
        // empty last column is added here to keep the column count right.
        if (!line.empty() && line.back() == '|') fields.emplace_back();
        rows.push_back(fields);
    }
    return rows;
}

// Collects what a parser or an exporter reports. The handlers set by attach capture this object's
// address, so it must stay in place while the source can still report.
struct Messages {
    std::vector<std::string> errors, warnings, infos;
    template <class T>
    void attach(T& source) {
        source.onError = [this](const void*, const std::string& m) { errors.push_back(m); };
        source.onWarning = [this](const void*, const std::string& m) { warnings.push_back(m); };
        source.onInfo = [this](const void*, const std::string& m) { infos.push_back(m); };
    }
    // Grouped by kind, errors first, and not in the order of arrival.
    std::vector<std::string> all() const {
        std::vector<std::string> out = errors;
        out.insert(out.end(), warnings.begin(), warnings.end());
        out.insert(out.end(), infos.begin(), infos.end());
        return out;
    }
    // Looks for a part of the text, and in the infos only; a warning or an error with the same
    // words does not count.
    bool announced(const std::string& part) const {
        for (const auto& i : infos)
            if (i.find(part) != std::string::npos) return true;
        return false;
    }
};

class SupabaseDatabase : public ::testing::Test {
protected:
    // GTEST_SKIP returns from SetUp at once, so db stays unset and the test body does not run.
    // With a server, the reset comes before each test, because the tests count whole tables and
    // use fixed dataset ids.
    void SetUp() override {
        const auto found = TestDatabase::fromEnvironment();
        if (!found)
            GTEST_SKIP() << "no test database: these tests run through tests/parser/database/with_database.sh "
                            "(scripts/test does so)";
        db = *found;
        db.control("reset");
    }
    // For queries that give one value: drops the line end psql adds, so the result compares
    // directly with a string.
    std::string value(const std::string& query) const {
        std::string out = db.sql(query);
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    // No key, token or address in any message.
    void expectNoSecret(const Messages& m) const {
        const std::string hostPort = db.url.substr(db.url.find("://") + 3);
        for (const auto& text : m.all())
            for (const std::string& secret : {db.apiKey, db.token, hostPort})
                EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
    // Filled by SetUp; the helpers below receive it as a parameter.
    TestDatabase db;
};

// Two files of a survey: GPS at 5 Hz, a spectrum a second, a thermometer now and then whose
// configuration holds quotation marks and a backslash.
struct KdaqSurvey {
    TempFolder dir;
    std::vector<std::string> files;
    KdaqSurvey() {
        for (int k = 0; k < 2; ++k) {
            KdaqFileBuilder b(k, static_cast<std::uint32_t>(k + 1));
            b.system("survey-pc").declareSpectrometer("NaI_1234").declareGps("GPS_0001");
            // Raw literals, so the backslashes reach the file as JSON escapes: the label reads
            // Probe "A" once parsed. expectDeclarations later compares the stored configuration
            // with this same escaped text.
            b.raw(
                R"~([{"classID":"Thermometer","eID":"TH_0001","objectVersion":"1",)~"
                R"~("sensorConfig":{"Label":"Probe \"A\"","Path":"C:\\probes"},"sensorMeasures":[)~"
                R"~({"measureLabel":"Temperature","measureType":"number","measureUnit":"C","measureUnitEx":"degree Celsius"}]}])~");
            // Thirty seconds a file. The second file goes on where the first ends: its first
            // record is at 30 s and its last spectrum at 59.1 s, giving 60 spectra in the whole
            // survey.
            for (int s = 0; s < 30; ++s) {
                const std::int64_t t = kStartMs + (static_cast<std::int64_t>(k) * 30 + s) * 1000;
                b.gps("GPS_0001", t);
                // Seconds 0, 5, 10, 15, 20 and 25, hence six temperatures in each file.
                if (s % 5 == 0) b.temperature("TH_0001", t + 50);
                // The spectrum falls between the GPS records at t and t + 200, so synchronising
                // has a position on both sides, even for the last one. expectMeasurementsAndData
                // relies on this when it asks for a position for each spectrum.
                b.spectrum("NaI_1234", t + 100, 16);
                for (int g = 1; g < 5; ++g) b.gps("GPS_0001", t + 200 * g);
            }
            files.push_back(dir.file("survey_" + std::to_string(k) + ".json"));
            b.write(files.back());
        }
    }
};

// Imports, synchronises and uploads the survey the way the dialog chains the engine's steps.
void uploadSurvey(const KdaqSurvey& survey, const TestDatabase& db, std::int32_t datasetId, TKDAQParser& parser,
                  Messages& messages) {
    {
        // A separate parser reads just the first file to derive the import template, which the
        // real parser must have before it imports. The block ends the probe's life before the real
        // import begins.
        TKDAQParser probe;
        probe.waitForThreads = true;
        probe.addFile(survey.files.front());
        probe.importFiles();
        parser.setImportTemplate(probe.createDefaultTemplate());
    }
    // The calls below follow each other without any waiting of their own, so each step has to be
    // finished when it returns.
    parser.waitForThreads = true;
    for (const auto& f : survey.files) parser.addFile(f);
    parser.supabaseSettings = db.settings();
    parser.importFiles();
    parser.synchronize();
    // Attached only now, so the lists hold the messages of the upload and none from the import or
    // the synchronisation.
    messages.attach(parser);
    parser.exportToSupabase(db.token, datasetId);
}

// The test's own statement of which measurements should be uploaded: those with the last spectrum
// quantity and both GPS coordinates. The front and back calls need a project that has these
// quantities.
bool accepted(const TRecordMeasurement& m, const TVelkorProject& p) {
    const auto spectra = p.getSpectrumQuantities();
    return m.hasQuantity(spectra.back()) && m.hasQuantity(p.getQuantities("GPS", "Lat").front()) &&
           m.hasQuantity(p.getQuantities("GPS", "Lon").front());
}

// Compares decimal text with a double by relative tolerance: for 52.0 about 5.2e-13 is allowed.
// The tiny added term keeps the tolerance above zero when the sent value is 0.
void expectNear(const std::string& stored, double sent, const std::string& what) {
    EXPECT_NEAR(std::stod(stored), sent, std::fabs(sent) * 1e-14 + 1e-300) << what;
}

// Pairs table rows in id order with the project's lists by position, so it also checks that rows
// were inserted in project order. Apart from the sets, the queries read whole tables, so it must
// run while only one upload is stored.
void expectDeclarations(const TVelkorProject& p, const TestDatabase& db) {
    const auto sets =
        rowsOf(db.sql("SELECT id, user_datasets_id, label, description, raw, synchronized, processed "
                      "FROM m_sets WHERE user_datasets_id = 1 ORDER BY id"));
    // Guards the indexing below. An ASSERT in a helper leaves only the helper; the calling test
    // goes on.
    ASSERT_EQ(sets.size(), p.sets.size());
    for (std::size_t k = 0; k < sets.size(); ++k) {
        // DBId is the id the upload wrote back into the project, so comparing it with the row's id
        // checks that answers were assigned to the right objects. psql prints booleans as t and f.
        const auto& s = *p.sets[k];
        EXPECT_EQ(sets[k],
                  (std::vector<std::string>{std::to_string(s.DBId), "1", s.sLabel, s.description, s.raw ? "t" : "f",
                                            s.synchronized ? "t" : "f", s.processed ? "t" : "f"}));
    }
    const auto units = rowsOf(db.sql("SELECT id, label, label_ex FROM units ORDER BY id"));
    ASSERT_EQ(units.size(), p.units.size());
    for (std::size_t k = 0; k < units.size(); ++k)
        EXPECT_EQ(units[k], (std::vector<std::string>{std::to_string(p.units[k]->DBId), p.units[k]->uLabel,
                                                      p.units[k]->uLabelEx}));
    const auto sensors =
        rowsOf(db.sql("SELECT id, class_id, e_id, object_version, sensor_config FROM sensors ORDER BY id"));
    ASSERT_EQ(sensors.size(), p.sensors.size());
    for (std::size_t k = 0; k < sensors.size(); ++k) {
        const auto& s = *p.sensors[k];
        EXPECT_EQ(sensors[k], (std::vector<std::string>{std::to_string(s.DBId), s.classID, s.eId, s.objectVersion,
                                                        s.sensorConfig}));
    }
    // The configuration is stored as it was declared, escaped once.
    EXPECT_EQ(sensors.back()[4], R"({"Label":"Probe \"A\"","Path":"C:\\probes"})");
    // The join checks the unit by its label rather than by a bare id. A quantity without a
    // matching unit would drop out of the result and show in the size check.
    const auto quantities =
        rowsOf(db.sql("SELECT q.id, q.measure_label, u.label, q.synchronisation_method, "
                      "q.measure_accuracy, q.measure_low FROM quantities q JOIN units u ON u.id = "
                      "q.units_id ORDER BY q.id"));
    ASSERT_EQ(quantities.size(), p.quantities.size());
    for (std::size_t k = 0; k < quantities.size(); ++k) {
        const auto& q = *p.quantities[k];
        EXPECT_EQ(quantities[k][0], std::to_string(q.DBId));
        EXPECT_EQ(quantities[k][1], q.qLabel);
        EXPECT_EQ(quantities[k][2], q.qUnit->uLabel);
        EXPECT_EQ(quantities[k][3], std::to_string(q.synchronisationMethod));
        expectNear(quantities[k][4], q.accuracy(), q.qLabel);
        expectNear(quantities[k][5], q.minimum, q.qLabel);
    }
}

// Walks the project's measurements in order, matches the accepted ones to the stored rows, and on
// the way builds the list of value rows that the data table should hold.
void expectMeasurementsAndData(const TVelkorProject& p, const TestDatabase& db) {
    const auto stored =
        rowsOf(db.sql("SELECT id, v_t, ST_X(geom), ST_Y(geom), ST_SRID(geom) FROM measurements ORDER BY id"));
    const TRecordQuantity* lat = p.getQuantities("GPS", "Lat").front();
    const TRecordQuantity* lon = p.getQuantities("GPS", "Lon").front();
    std::vector<std::pair<std::vector<std::string>, double>> expectedData;  // links and value
    std::size_t k = 0, spectra = 0;
    for (const auto& m : p.measurements) {
        // Counted before the filter, so that the comparison after the loop reveals a spectrum left
        // out for want of a position.
        if (m->hasRawSpectrumQuantity()) ++spectra;
        if (!accepted(*m, p)) continue;
        // Stops before reading past the end when too few rows were stored; surplus rows show up
        // after the loop, where k must equal the row count.
        ASSERT_LT(k, stored.size());
        const auto& row = stored[k++];
        EXPECT_EQ(row[0], std::to_string(m->DBId));
        // Timestamps are day numbers in which 25569 is 1970-01-01, and the table holds
        // milliseconds: 45413.5 gives 19844.5 days, or 1714564800000. Rounding matters because the
        // fraction of a day is not exact in a double, and cutting it off could lose a millisecond.
        EXPECT_EQ(row[1], std::to_string(std::llround((m->timestamp - 25569.0) * 86400000.0)));
        EXPECT_EQ(std::stod(row[2]), m->getData(lon, nullptr)->value);  // WKB carries the exact doubles
        EXPECT_EQ(std::stod(row[3]), m->getData(lat, nullptr)->value);
        EXPECT_EQ(row[4], "0");
        // Quantities form the outer loop because the rows are expected in quantity order within a
        // measurement, whatever the order in m->data. Arrays such as spectra are passed over, and
        // the break allows one value per quantity.
        for (const auto& q : p.quantities)
            for (const auto& d : m->data)
                if (d->quantity == q.get() && !dynamic_cast<const TRecordDataArray*>(d.get())) {
                    // The same order of links as the columns of the data query below: measurement,
                    // set, quantity, sensor.
                    expectedData.push_back({{std::to_string(m->DBId), std::to_string(d->dSet->DBId),
                                             std::to_string(q->DBId), std::to_string(q->sensor->DBId)},
                                            d->value});
                    break;
                }
    }
    EXPECT_EQ(k, stored.size());
    EXPECT_EQ(k, spectra);  // every spectrum got a synchronised position
    // Every value row names its measurement, set, quantity and that quantity's sensor.
    EXPECT_EQ(db.sql("SELECT count(*) FROM data d JOIN measurements m ON m.id = d.measurements_id JOIN m_sets s ON "
                     "s.id = d.m_sets_id JOIN quantities q ON q.id = d.quantities_id JOIN sensors e ON e.id = "
                     "d.sensors_id"),
              std::to_string(expectedData.size()) + "\n");
    const auto data =
        rowsOf(db.sql("SELECT measurements_id, m_sets_id, quantities_id, sensors_id, value FROM data ORDER BY id"));
    ASSERT_EQ(data.size(), expectedData.size());
    // The four links must match as text, while the fifth column is compared as a number.
    for (std::size_t r = 0; r < data.size(); ++r) {
        EXPECT_EQ(std::vector<std::string>(data[r].begin(), data[r].begin() + 4), expectedData[r].first)
            << "data row " << r;
        expectNear(data[r][4], expectedData[r].second, "data value");
    }
}

TEST_F(SupabaseDatabase, SurveyLandsInEveryTableAndASecondUploadFindsItsDeclarations) {
    KdaqSurvey survey;
    TKDAQParser first;
    Messages m1;
    uploadSurvey(survey, db, 1, first, m1);
    // The streamed text is evaluated only when the assertion fails, so front is not called on an
    // empty list.
    ASSERT_TRUE(m1.errors.empty()) << m1.errors.front();
    const TVelkorProject& p = first.velkorProject();

    // One string checks both facts: with a single row, min returns that row's system text after
    // the "1 ".
    EXPECT_EQ(value("SELECT count(*) || ' ' || min(system) FROM systems"), "1 " + p.system().asJSONString());
    EXPECT_EQ(value("SELECT systems_id FROM user_datasets WHERE id = 1"), std::to_string(p.system().DBId));
    expectDeclarations(p, db);
    expectMeasurementsAndData(p, db);
    EXPECT_TRUE(m1.announced("New system added to the database."));
    EXPECT_TRUE(m1.announced("New sensor added to the database: TH_0001."));
    expectNoSecret(m1);

    // Four counts in one string, so a single comparison after the second upload shows that none of
    // these tables grew.
    const std::string counts =
        "SELECT (SELECT count(*) FROM systems) || ' ' || (SELECT count(*) FROM units) || ' ' || "
        "(SELECT count(*) FROM sensors) || ' ' || (SELECT count(*) FROM quantities)";
    const std::string declarations = value(counts);
    const std::string measurements = value("SELECT count(*) FROM measurements");
    const std::string data = value("SELECT count(*) FROM data");

    TKDAQParser second;
    Messages m2;
    uploadSurvey(survey, db, 2, second, m2);
    ASSERT_TRUE(m2.errors.empty()) << m2.errors.front();
    EXPECT_EQ(value(counts), declarations);  // found, not inserted again
    EXPECT_FALSE(m2.announced("New "));
    // The second project took over the id of the existing row, so its new values refer to the same
    // sensor.
    EXPECT_EQ(second.velkorProject().sensors.back()->DBId, first.velkorProject().sensors.back()->DBId);
    EXPECT_EQ(value("SELECT systems_id FROM user_datasets WHERE id = 2"), std::to_string(p.system().DBId));
    // Sets, measurements and values are inserted anew.
    EXPECT_EQ(value("SELECT count(*) FROM m_sets WHERE user_datasets_id = 2"), std::to_string(p.sets.size()));
    EXPECT_EQ(value("SELECT count(*) FROM measurements"), std::to_string(2 * std::stoi(measurements)));
    EXPECT_EQ(value("SELECT count(*) FROM data"), std::to_string(2 * std::stoi(data)));
    // Counts only values reached through the sets of dataset 2. Were the new values attached to
    // the first upload's sets, the doubled total would still be right but this count would not.
    EXPECT_EQ(value("SELECT count(*) FROM data d JOIN m_sets s ON s.id = d.m_sets_id WHERE s.user_datasets_id = 2"),
              data);
}

// 1500 records with a position: two measurement batches, five data batches.
void addRecords(SurveyFixture& f) {
    // Records one second apart from noon. Each has three single values besides the spectrum, hence
    // 4500 data rows; at 1000 rows a batch that makes five, and the measurements go as 1000 and
    // 500.
    for (int i = 0; i < 1500; ++i) {
        auto& m = f.addMeasurement(45413.5 + i / 86400.0);
        f.addArray(m, f.spectrum, {1, 2, 3});
        f.addValue(m, f.livetime, 0.98);
        f.addValue(m, f.lat, 52.0 + i * 1e-5);
        f.addValue(m, f.lon, 5.0 + i * 1e-5);
    }
}

// Drives the exporter directly on a project built in memory. Each case spoils one thing, then
// checks the first error, the table of the last request and the measurements left behind.
TEST_F(SupabaseDatabase, ServiceFailuresStopTheUploadWithTheirText) {
    struct Case {
        const char* what;
        const char* fault;  // JSON for the server's fault command, or empty
        // Receives this case's own copies by reference, to alter them before the exporter is
        // built.
        std::function<void(SupabaseSettings&, std::string& token, std::int32_t& dataset)> change;
        std::string error;         // the first error, or its beginning when it ends in "..."
        const char* lastTable;     // of the last request the server saw
        const char* measurements;  // rows in the table afterwards
    };
    const auto none = [](SupabaseSettings&, std::string&, std::int32_t&) {};
    // The row counts show how far an upload came, as finished batches stay stored: a failure on
    // the second measurement batch leaves 1000, one in the data leaves all 1500, and one in the
    // units, sensors or sets leaves 0. A short answer also leaves 1000, since the rows were
    // inserted before the answer was judged.
    const Case cases[] = {
        {"server error on the second measurement batch",
         R"({"kind":"status500","method":"POST","table":"measurements","skip":1})", none,
         "Server request failed with status code: 500, Injected server fault", "measurements", "1000"},
        {"a body that is not JSON", R"({"kind":"notjson","method":"POST","table":"units"})", none,
         "Unexpectedly response received from the server.", "units", "0"},
        {"one row fewer than sent", R"({"kind":"dropone","method":"POST","table":"measurements"})", none,
         "Failed to insert a record of type measurements.", "measurements", "1000"},
        {"rows answered in another order", R"({"kind":"reversed","method":"POST","table":"data"})", none,
         "Failed to insert a record of type data.", "data", "1500"},
        {"an answer later than the time-out", R"({"kind":"slow","method":"GET","table":"sensors","delay":3})",
         [](SupabaseSettings& s, std::string&, std::int32_t&) { s.responseTimeoutMs = 1000; },
         "Network error or request failed: Timeout was reached", "sensors", "0"},
        // libcurl sends again once when a kept connection closes before the answer.
        {"connection closed without an answer", R"({"kind":"close","method":"POST","table":"m_sets","count":2})", none,
         "Network error or request failed: ...", "m_sets", "0"},
        {"a wrong API key", "",
         [](SupabaseSettings& s, std::string&, std::int32_t&) { s.apiKey = "wrong-key-0123456789"; },
         "Server request failed with status code: 401, Invalid API key", "", "0"},
        {"a wrong access token", "",
         [](SupabaseSettings&, std::string& token, std::int32_t&) { token = "expired-token-0123456789"; },
         "Server request failed with status code: 401, JWT invalid", "", "0"},
        {"a dataset that does not exist", "", [](SupabaseSettings&, std::string&, std::int32_t& d) { d = 99; },
         "Failed to update systems id.", "user_datasets", "0"},
        {"nobody listening", "",
         [](SupabaseSettings& s, std::string&, std::int32_t&) { s.address = "http://127.0.0.1:9"; },
         "Network error or request failed: Couldn't connect to server", "", "0"},
    };
    for (const auto& c : cases) {
        // SetUp resets once for the whole test, but each case counts from empty tables. The fault
        // is set after the reset and before the upload starts.
        db.control("reset");
        if (*c.fault) db.control("fault", c.fault);
        SurveyFixture f;
        addRecords(f);
        SupabaseSettings s = db.settings();
        std::string token = db.token;
        std::int32_t dataset = 1;
        c.change(s, token, dataset);
        // The exporter gets a pointer to the project, and below raw pointers to its quantities, so
        // the fixture is declared first and outlives it.
        TExporterSupabase exporter(&f.project, token, dataset, s);
        Messages m;
        m.attach(exporter);
        exporter.requiredQuantities = {f.spectrum};
        for (const auto& q : f.project.quantities) exporter.exportedQuantities.push_back(q.get());
        exporter.start("");
        // The messages and tables may be read only once the upload has ended.
        exporter.waitFor();

        ASSERT_FALSE(m.errors.empty()) << c.what;
        // An expected text ending in "..." is compared as a beginning, because the rest of that
        // message is left open. rfind with position 0 tries the start only, so a result of 0 means
        // the text begins so.
        if (c.error.size() > 3 && c.error.substr(c.error.size() - 3) == "...")
            EXPECT_EQ(m.errors.front().rfind(c.error.substr(0, c.error.size() - 3), 0), 0u)
                << c.what << ": " << m.errors.front();
        else EXPECT_EQ(m.errors.front(), c.error) << c.what;
        EXPECT_FALSE(m.announced("data records added")) << c.what;
        // The closing line with the number of server calls must come last even after a failure.
        EXPECT_EQ(m.infos.back().rfind(" supabase server calls in ") == std::string::npos, false) << c.what;
        EXPECT_EQ(value("SELECT count(*) FROM measurements"), c.measurements) << c.what;
        // Cases with an empty table name make no claim about the last request.
        if (*c.lastTable) {
            const std::string log = db.control("log");
            // The last "table" entry in the log belongs to the last request. The check below
            // includes the closing quotation mark, so a longer table name with the same beginning
            // does not pass.
            const std::string last = log.substr(log.rfind("\"table\""));
            EXPECT_EQ(last.rfind(std::string("\"table\": \"") + c.lastTable + "\"", 0), 0u) << c.what << ": " << last;
        }
        // Checked in each case, as error texts are where an address or a key could slip in.
        expectNoSecret(m);
    }
}

}  // namespace
}  // namespace velkor
