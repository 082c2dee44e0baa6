// The Supabase upload without a server: its row texts, look-ups and address checks, and the
// requests it sends and the failures it reports through an in-memory service behind the
// transport seam; the engine's launcher against a loopback port where nobody listens.
// Test labels: threads

#include <gtest/gtest.h>

#include <cfloat>
#include <stdexcept>

#include "parser/exporter_supabase.h"
#include "parser/json_writer.h"
#include "parser/kdaq_parser.h"
#include "parser/supabase_helper.h"
#include "parser/support/export_fixture.h"
#include "parser/support/fake_supabase.h"

namespace velkor {
namespace {

using test::FakeSupabase;
using test::FakeTransport;
using test::SurveyFixture;

const char* const kKey = "test-api-key-0123456789abcdef";
const char* const kToken = "user-access-token-0123456789";
const char* const kAddress = "https://survey-project.example.org";

SupabaseSettings settings(const std::string& address = kAddress, const std::string& key = kKey) {
    SupabaseSettings s;
    s.address = address;
    s.apiKey = key;
    return s;
}

struct Reports {
    std::vector<std::string> errors, warnings, infos, all;
    void attach(TExporterGeneric& e) {
        e.onError = [this](const void*, const std::string& m) { errors.push_back(m), all.push_back(m); };
        e.onWarning = [this](const void*, const std::string& m) { warnings.push_back(m), all.push_back(m); };
        e.onInfo = [this](const void*, const std::string& m) { infos.push_back(m), all.push_back(m); };
    }
};

// A survey of n spectrometer records at one-second steps; every one with a position unless
// withoutPosition says otherwise.
void addRecords(SurveyFixture& f, int n, const std::function<bool(int)>& withoutPosition = {}) {
    for (int i = 0; i < n; ++i) {
        auto& m = f.addMeasurement(45413.5 + i / 86400.0);
        f.addArray(m, f.spectrum, {1, 2, 3});
        f.addValue(m, f.livetime, 0.98);
        if (withoutPosition && withoutPosition(i)) continue;
        f.addValue(m, f.lat, 52.0 + i * 1e-5);
        f.addValue(m, f.lon, 5.0 + i * 1e-5);
    }
}

struct Upload {
    SurveyFixture f;
    FakeSupabase fake;
    Reports reports;
    std::unique_ptr<TExporterSupabase> exporter;

    explicit Upload(const SupabaseSettings& s = settings()) {
        exporter = std::make_unique<TExporterSupabase>(&f.project, kToken, 7, s, std::make_unique<FakeTransport>(fake));
        reports.attach(*exporter);
    }
    void run() {
        exporter->requiredQuantities = {f.spectrum};
        for (const auto& q : f.project.quantities) exporter->exportedQuantities.push_back(q.get());
        exporter->runExport("");
    }
    // Method and table of every request, e.g. "POST measurements".
    std::vector<std::string> sequence() const {
        std::vector<std::string> out;
        for (const auto& r : fake.requests) out.push_back(r.method + " " + FakeSupabase::tableOf(r.url));
        return out;
    }
    std::vector<std::size_t> rowsPosted(const std::string& table) const {
        std::vector<std::size_t> out;
        for (const auto& r : fake.requests)
            if (r.method == "POST" && FakeSupabase::tableOf(r.url) == table)
                out.push_back(FakeSupabase::rowsIn(r.body));
        return out;
    }
};

TEST(SupabaseRows, WkbPointAndRowJson) {
    EXPECT_EQ(TExporterSupabase::pointAsWKBHex(52.0, 5.0), "010100000000000000000014400000000000004A40");
    EXPECT_EQ(TExporterSupabase::pointAsWKBHex(-33.5, -151.25), "01010000000000000000E862C00000000000C040C0");

    const TRowDictionary row{{"units_id", std::int32_t{5}},
                             {"synchronisation_method", std::uint8_t{3}},
                             {"measure_accuracy", 0.00999999977648258},
                             {"measure_low", static_cast<double>(-FLT_MAX)},
                             {"measure_label", std::string("say \"hi\" \\ now\n")},
                             {"raw", true},
                             {"processed", false}};
    EXPECT_EQ(TExporterSupabase::dictionaryToJSON(row),
              R"({"units_id":5,"synchronisation_method":3,"measure_accuracy":0.00999999977648258,)"
              R"("measure_low":-3.40282346638529E38,"measure_label":"say \"hi\" \\ now\n","raw":1,"processed":0})");
}

TEST(SupabaseRows, FindRecordIdComparesMemberByMember) {
    struct Case {
        const char* what;
        TRowDictionary row;
        const char* rows;
        std::int32_t id;
    };
    const Case cases[] = {
        {"a float accuracy matches its stored double", {{"a", 0.01}}, R"([{"id":4,"a":0.00999999977648258}])", 4},
        {"relative tolerance of 1e-4", {{"a", 1000.0}}, R"([{"id":4,"a":1000.05}])", 4},
        {"beyond the tolerance", {{"a", 1.0}}, R"([{"id":4,"a":1.001}])", -1},
        {"absolute tolerance near zero", {{"a", 0.0}}, R"([{"id":4,"a":0.00005}])", 4},
        {"the largest float as stored",
         {{"a", static_cast<double>(-FLT_MAX)}},
         R"([{"id":4,"a":-3.40282346638529e+38}])",
         4},
        {"texts exactly, case counts", {{"l", std::string("cnts")}}, R"([{"id":2,"l":"Cnts"},{"id":3,"l":"cnts"}])", 3},
        {"a null member never matches", {{"l", std::string("")}}, R"([{"id":2,"l":null}])", -1},
        {"every member must be present",
         {{"l", std::string("s")}, {"u", std::int32_t{1}}},
         R"([{"id":2,"l":"s"}])",
         -1},
        {"integers by value, the first match wins", {{"u", std::int32_t{9}}}, R"([{"id":5,"u":9},{"id":6,"u":9}])", 5},
        {"a number is no text", {{"l", std::string("9")}}, R"([{"id":5,"l":9}])", -1},
        {"Booleans by value", {{"b", true}}, R"([{"id":5,"b":false},{"id":6,"b":true}])", 6},
        {"no rows", {{"u", std::int32_t{1}}}, "[]", -1},
    };
    for (const auto& c : cases) {
        const auto doc = JsonDocument::fromText(c.rows);
        ASSERT_TRUE(doc) << c.what;
        EXPECT_EQ(TExporterSupabase::findRecordId(c.row, doc->root()), c.id) << c.what;
    }
}

TEST(SupabaseSettingsCheck, AddressesAndQueryValues) {
    const std::pair<const char*, const char*> accepted[] = {
        {"https://abc.supabase.example", "https://abc.supabase.example/rest/v1/"},
        {"https://abc.example.org/", "https://abc.example.org/rest/v1/"},
        {"HTTPS://abc.example.org:8443", "HTTPS://abc.example.org:8443/rest/v1/"},
        {"http://127.0.0.1:54321", "http://127.0.0.1:54321/rest/v1/"},
        {"http://localhost:3000/", "http://localhost:3000/rest/v1/"},
        {"http://[::1]:8080", "http://[::1]:8080/rest/v1/"},
    };
    for (const auto& [address, base] : accepted) EXPECT_EQ(supabaseRestBase(address), base) << address;
    const char* refused[] = {"",
                             "http://example.org",
                             "http://127.0.0.1.example.org",
                             "http://10.0.0.1",
                             "ftp://abc.example.org",
                             "abc.example.org",
                             "https://user:secret@abc.example.org",
                             "https://abc.example.org/?x=1",
                             "https://abc.example.org#top",
                             "https://abc.example.org:",
                             "https://abc.example.org:80a",
                             "https://abc example.org",
                             "https://abc.example.org\r\nX: y"};
    for (const char* address : refused) {
        try {
            supabaseRestBase(address);
            ADD_FAILURE() << "accepted " << address;
        } catch (const Error& e) {
            if (*address) {
                EXPECT_EQ(std::string(e.what()).find("example"), std::string::npos) << e.what();
            }
        }
    }
    EXPECT_EQ(percentEncode("a b&c=d/\xC3\xA9.-_~"), "a%20b%26c%3Dd%2F%C3%A9.-_~");
}

TEST(SupabaseSettingsCheck, EnvironmentTakesPrecedence) {
    ::setenv(SupabaseSettings::kAddressVariable, "https://env.example.org", 1);
    ::setenv(SupabaseSettings::kApiKeyVariable, "", 1);
    const SupabaseSettings s = settings("https://stored.example.org", "stored-key").withEnvironment();
    EXPECT_EQ(s.address, "https://env.example.org");
    EXPECT_EQ(s.apiKey, "stored-key");  // an empty variable does not blank the stored key
    ::unsetenv(SupabaseSettings::kAddressVariable);
    ::unsetenv(SupabaseSettings::kApiKeyVariable);
}

struct HelperRun {
    FakeSupabase fake;
    std::vector<std::string> errors;
    TSupabaseHelper helper{kKey, kToken, std::make_unique<FakeTransport>(fake)};
    HelperRun() {
        helper.onError = [this](const void*, const std::string& m) { errors.push_back(m); };
    }
};

TEST(TSupabaseHelperTest, SendsTheFourHeadersAndCountsEveryRequest) {
    HelperRun run;
    ASSERT_TRUE(run.helper.getData("https://x.example.org/rest/v1/units?label=eq.s"));
    ASSERT_TRUE(run.helper.postData("https://x.example.org/rest/v1/units", R"({"label":"s"})"));
    EXPECT_TRUE(run.helper.patchData("https://x.example.org/rest/v1/user_datasets?id=eq.1", R"({"systems_id": 1})"));
    EXPECT_EQ(run.helper.serverCalls(), 3);
    EXPECT_GE(run.helper.serverTime(), 0.0);
    const std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "application/json"},
                                                                   {"apikey", kKey},
                                                                   {"Authorization", std::string("Bearer ") + kToken},
                                                                   {"Prefer", "return=representation"}};
    for (const auto& r : run.fake.requests) EXPECT_EQ(r.headers, headers) << r.method;
    EXPECT_EQ(run.fake.requests[1].body, R"({"label":"s"})");
    EXPECT_TRUE(run.errors.empty());
}

TEST(TSupabaseHelperTest, EachFailureHasItsText) {
    struct Case {
        const char* what;
        std::function<HttpResponse()> answer;
        const char* error;
    };
    const Case cases[] = {
        {"status with message",
         [] {
             return HttpResponse{500, R"({"message":"disk full","code":"53100"})"};
         },
         "Server request failed with status code: 500, disk full"},
        {"status without JSON",
         [] {
             return HttpResponse{404, "<html>Not found</html>"};
         },
         "Server request failed with status code: 404"},
        {"status with a null message",
         [] {
             return HttpResponse{409, R"({"message":null})"};
         },
         "Server request failed with status code: 409"},
        {"an answer that is not JSON",
         [] {
             return HttpResponse{200, "<html>ok</html>"};
         },
         "Unexpectedly response received from the server."},
        {"an answer that is no array",
         [] {
             return HttpResponse{200, R"({"id":1})"};
         },
         "Unexpectedly response received from the server."},
        {"an answer that is not UTF-8",
         [] {
             return HttpResponse{200, "[\"\xFF\xFE\"]"};
         },
         "Invalid data received from the server."},
        {"the client's own failure", []() -> HttpResponse { throw HttpClientError("Timeout was reached"); },
         "Network error or request failed: Timeout was reached"},
        {"any other failure", []() -> HttpResponse { throw std::runtime_error("bad allocation"); },
         "Unexpected error: bad allocation"},
        {"a message naming the secrets",
         [] {
             return HttpResponse{401, std::string(R"({"message":"key )") + kKey + " token " + kToken + " refused\"}"};
         },
         "Server request failed with status code: 401, key *** token *** refused"},
    };
    for (const auto& c : cases) {
        HelperRun run;
        run.fake.override = [&](const HttpRequest&, std::size_t) -> std::optional<HttpResponse> { return c.answer(); };
        EXPECT_FALSE(run.helper.getData("https://x.example.org/rest/v1/units")) << c.what;
        EXPECT_EQ(run.errors, std::vector<std::string>{c.error}) << c.what;
        EXPECT_EQ(run.helper.serverCalls(), 1) << c.what;
    }
}

TEST(TSupabaseHelperTest, PatchMustUpdateARow) {
    const std::pair<HttpResponse, bool> cases[] = {
        {{200, R"([{"id":3,"systems_id":1}])"}, true},
        {{200, "[]"}, false},
        {{204, ""}, false},
        {{200, "updated"}, false},
    };
    for (const auto& [answer, ok] : cases) {
        HelperRun run;
        run.fake.override = [&](const HttpRequest&, std::size_t) -> std::optional<HttpResponse> { return answer; };
        EXPECT_EQ(run.helper.patchData("https://x.example.org/rest/v1/user_datasets?id=eq.3", "{}"), ok) << answer.body;
    }
}

TEST(TExporterSupabaseTest, RequestsInOrderWithBatchesOfTheirSize) {
    Upload u;
    addRecords(u.f, 2600, [](int i) { return i % 26 == 25; });  // 100 records without a position
    u.run();
    ASSERT_TRUE(u.reports.errors.empty()) << u.reports.errors.front();

    std::vector<std::string> expected{"GET systems", "POST systems", "PATCH user_datasets", "POST m_sets"};
    for (std::size_t k = 0; k < u.f.project.units.size(); ++k)
        expected.insert(expected.end(), {"GET units", "POST units"});
    for (std::size_t k = 0; k < u.f.project.sensors.size(); ++k)
        expected.insert(expected.end(), {"GET sensors", "POST sensors"});
    for (std::size_t k = 0; k < u.f.project.quantities.size(); ++k)
        expected.insert(expected.end(), {"GET quantities", "POST quantities"});
    expected.insert(expected.end(), 3, "POST measurements");
    expected.insert(expected.end(), 8, "POST data");
    EXPECT_EQ(u.sequence(), expected);
    EXPECT_EQ(u.rowsPosted("measurements"), (std::vector<std::size_t>{1000, 1000, 500}));
    // Three scalar values a record (the spectrum is never sent): a batch goes after the record
    // that brings it to 1000 or more.
    EXPECT_EQ(u.rowsPosted("data"), (std::vector<std::size_t>{1002, 1002, 1002, 1002, 1002, 1002, 1002, 486}));

    const auto& r = u.fake.requests;
    EXPECT_EQ(r[2].url, std::string(kAddress) + "/rest/v1/user_datasets?id=eq.7");
    EXPECT_EQ(r[2].body, R"({"systems_id": 1})");
    EXPECT_EQ(r[3].body,
              R"({"user_datasets_id":7,"label":"Imported data.",)"
              R"("description":"Data imported by the kDAQ parser.","raw":1,"synchronized":0,"processed":0})");
    EXPECT_EQ(r[4].url, std::string(kAddress) + "/rest/v1/units?label=eq.cnts&label_ex=eq.cnts&order=id.asc");
    const std::size_t firstMeasurements = expected.size() - 11;
    EXPECT_EQ(r[firstMeasurements].body.substr(0, 70),
              R"([{"v_t":"1714564800000","geom":"01010000000000000000001440000000000000)");
    EXPECT_EQ(u.reports.infos.front(), "New system added to the database.");
    const std::vector<std::string> lastInfos(u.reports.infos.end() - 3, u.reports.infos.end() - 1);
    EXPECT_EQ(lastInfos, (std::vector<std::string>{"2500 measurements added to the database.",
                                                   "7500 data records added to the database."}));
    EXPECT_EQ(u.reports.infos.back().rfind(std::to_string(r.size()) + " supabase server calls in ", 0), 0u);

    // Ids given in order to the records sent, none to the others.
    EXPECT_EQ(u.f.project.measurements[0]->DBId, 1);
    EXPECT_EQ(u.f.project.measurements[25]->DBId, -1);
    EXPECT_EQ(u.f.project.measurements[26]->DBId, 26);
    EXPECT_EQ(u.f.project.measurements[0]->data[1]->DBId, 1);   // Livetime: first data row
    EXPECT_EQ(u.f.project.measurements[0]->data[0]->DBId, -1);  // the spectrum
    EXPECT_EQ(u.f.project.system().DBId, 1);
    EXPECT_EQ(u.f.lat->DBId, 3);
}

TEST(TExporterSupabaseTest, ExistingRowsAreFoundNotInsertedAgain) {
    Upload u;
    addRecords(u.f, 3);
    u.fake.override = [&](const HttpRequest& r, std::size_t) -> std::optional<HttpResponse> {
        if (r.method != "GET") return std::nullopt;
        const std::string table = FakeSupabase::tableOf(r.url);
        if (table == "systems")
            return HttpResponse{
                200, R"([{"id":41,"system":")" + escapeJSONString(u.f.project.system().asJSONString()) + "\"}]"};
        if (table == "units") return HttpResponse{200, R"([{"id":42,"label":"s","label_ex":"s"}])"};
        return std::nullopt;
    };
    u.run();
    ASSERT_TRUE(u.reports.errors.empty()) << u.reports.errors.front();
    EXPECT_EQ(u.f.project.system().DBId, 41);
    EXPECT_EQ(u.f.livetime->qUnit->DBId, 42);
    EXPECT_EQ(u.sequence()[1], "PATCH user_datasets");
    const auto posts = u.rowsPosted("units");
    EXPECT_EQ(posts.size(), u.f.project.units.size() - 1);
    for (const auto& info : u.reports.infos) {
        EXPECT_NE(info, "New system added to the database.");
        EXPECT_NE(info, "New unit added to the database: s.");
    }
}

TEST(TExporterSupabaseTest, FailuresStopTheUploadAndReportNoSuccess) {
    struct Case {
        const char* method;
        const char* table;
        std::size_t nth;  // of that method and table
        std::function<HttpResponse(const HttpRequest&)> answer;
        std::vector<std::string> errors;
    };
    const auto status = [](long code, const char* body) {
        return [=](const HttpRequest&) { return HttpResponse{code, body}; };
    };
    const auto reversed = [](const HttpRequest& r) {
        FakeSupabase other;
        const auto doc = JsonDocument::fromText(other.answer(r).body);
        std::string out = "[";
        auto rows = doc->root().elements();
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) out += (out.size() > 1 ? "," : "") + it->compactText();
        return HttpResponse{201, out + "]"};
    };
    const auto oneFewer = [](const HttpRequest& r) {
        FakeSupabase other;
        std::string body = other.answer(r).body;
        return HttpResponse{201, body.substr(0, body.rfind(",{")) + "]"};
    };
    const Case cases[] = {
        {"GET",
         "systems",
         0,
         status(500, R"({"message":"boom"})"),
         {"Server request failed with status code: 500, boom"}},
        {"POST", "systems", 0, status(201, "[]"), {"Failed to insert a record of type systems."}},
        {"PATCH", "user_datasets", 0, status(200, "[]"), {"Failed to update systems id."}},
        {"PATCH",
         "user_datasets",
         0,
         status(401, R"({"message":"JWT expired"})"),
         {"Server request failed with status code: 401, JWT expired", "Failed to update systems id."}},
        {"POST", "m_sets", 0, status(201, R"([{"id":"one"}])"), {"Failed to insert a record of type m_sets."}},
        {"POST",
         "units",
         1,
         [](const HttpRequest&) -> HttpResponse { throw HttpClientError("Couldn't connect to server"); },
         {"Network error or request failed: Couldn't connect to server"}},
        {"POST", "measurements", 1, oneFewer, {"Failed to insert a record of type measurements."}},
        {"POST", "measurements", 0, reversed, {"Failed to insert a record of type measurements."}},
        {"POST", "data", 1, status(201, "<html>gateway</html>"), {"Unexpectedly response received from the server."}},
        {"POST", "data", 0, reversed, {"Failed to insert a record of type data."}},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.method) + " " + c.table + " #" + std::to_string(c.nth);
        Upload u;
        addRecords(u.f, 1500);
        std::size_t seen = 0;
        u.fake.override = [&](const HttpRequest& r, std::size_t) -> std::optional<HttpResponse> {
            if (r.method != c.method || FakeSupabase::tableOf(r.url) != c.table || seen++ != c.nth) return std::nullopt;
            return c.answer(r);
        };
        u.run();
        EXPECT_EQ(u.reports.errors, c.errors) << what;
        // Nothing after the failed request, and no success announced for the step.
        const auto seq = u.sequence();
        EXPECT_EQ(seq.back(), std::string(c.method) + " " + c.table) << what;
        for (const auto& info : u.reports.infos) EXPECT_EQ(info.find("data records added"), std::string::npos) << what;
        EXPECT_EQ(u.reports.infos.back().rfind(std::to_string(seq.size()) + " supabase server calls in ", 0), 0u)
            << what;
        if (std::string(c.table) == "measurements") {
            const std::size_t batch = c.nth * 1000;
            EXPECT_EQ(u.f.project.measurements[batch]->DBId, -1) << what;
            EXPECT_EQ(u.f.project.measurements[std::min<std::size_t>(batch + 999, 1499)]->DBId, -1) << what;
        }
    }
}

TEST(TExporterSupabaseTest, RefusalsBeforeAnyRequest) {
    struct Case {
        const char* what;
        SupabaseSettings settings;
        bool withGps;
        const char* error;
    };
    const Case cases[] = {
        {"no address", settings(""), true, "The address of the Supabase service has not been set."},
        {"plain http to another computer", settings("http://survey.example.org"), true,
         "The Supabase service must be reached over https; plain http is accepted for this computer only."},
        {"no key", settings(kAddress, ""), true, "The API key of the Supabase service has not been set."},
        {"no GPS", settings(), false, "Unable to find quantities for latitude and longitude."},
    };
    for (const auto& c : cases) {
        Upload u(c.settings);
        if (!c.withGps) u.f.gps->classID = "Position";
        addRecords(u.f, 3);
        u.run();
        EXPECT_EQ(u.reports.errors, std::vector<std::string>{c.error}) << c.what;
        EXPECT_EQ(u.reports.infos, std::vector<std::string>{"0 supabase server calls in 0.000 s"}) << c.what;
        EXPECT_TRUE(u.fake.requests.empty()) << c.what;
    }

    FakeSupabase fake;
    TExporterSupabase noProject(nullptr, kToken, 1, settings(), std::make_unique<FakeTransport>(fake));
    Reports reports;
    reports.attach(noProject);
    noProject.runExport("");
    EXPECT_EQ(reports.errors, std::vector<std::string>{"Velkor project has not been initialized."});
    EXPECT_EQ(reports.infos, std::vector<std::string>{"0 supabase server calls in 0.000 s"});
}

TEST(TExporterSupabaseTest, PositionsAndWhatIsAccepted) {
    Upload u;
    // A second GPS: warned about, the first one's position is used.
    TRecordSensor* second = u.f.addSensor("GPS_0002", "GPS");
    u.f.addQuantity(second, "Lat", "degree", 1e-7f);
    u.f.addQuantity(second, "Lon", "degree", 1e-7f);
    addRecords(u.f, 4, [](int i) { return i != 2; });  // only the third record has a position
    u.run();
    EXPECT_EQ(u.reports.warnings,
              std::vector<std::string>{"Multiple quantities for latitude and longitude found. Use a "
                                       "template upon importing to select specific quantities."});
    EXPECT_EQ(u.rowsPosted("measurements"), std::vector<std::size_t>{1});
    EXPECT_EQ(u.rowsPosted("data"), std::vector<std::size_t>{3});
    EXPECT_EQ(u.exporter->latitudeQuantity, u.f.lat);

    Upload none;
    addRecords(none.f, 5, [](int) { return true; });
    none.run();
    EXPECT_TRUE(none.reports.errors.empty());
    EXPECT_TRUE(none.rowsPosted("measurements").empty());
    EXPECT_TRUE(none.rowsPosted("data").empty());
    const std::vector<std::string> counts(none.reports.infos.end() - 3, none.reports.infos.end() - 1);
    EXPECT_EQ(counts, (std::vector<std::string>{"0 measurements added to the database.",
                                                "0 data records added to the database."}));
}

TEST(KDAQParserSupabase, LauncherTakesTheAddressFromTheEnvironmentAndEndsIdle) {
    TKDAQParser parser;
    parser.waitForThreads = true;
    TVelkorProject& p = parser.velkorProject();
    p.sets.push_back(std::make_unique<TRecordSet>("Imported data.", "", nullptr, true, false, false));
    p.sensors.push_back(std::make_unique<TRecordSensor>("GPS_0001", "", "1", "GPS", "{}"));
    for (const char* label : {"Lat", "Lon"})
        p.quantities.push_back(std::make_unique<TRecordQuantity>(p.sensors[0].get(), label, "number", "", nullptr, 0.0f,
                                                                 1.0f, 1e-7f, 1e-7f, smInterpolate));
    std::vector<std::string> messages, states;
    parser.onError = [&](const void*, const std::string& m) { messages.push_back("error " + m); };
    parser.onInfo = [&](const void*, const std::string& m) { messages.push_back("info " + m); };
    parser.onStateChange = [&](const void*, TParseState a, TParseState b) {
        states.push_back(std::to_string(a) + ">" + std::to_string(b));
    };
    parser.supabaseSettings = settings("https://stored.example.org");
    // Nobody listens on the discard port of this computer.
    ::setenv(SupabaseSettings::kAddressVariable, "http://127.0.0.1:9", 1);
    parser.exportToSupabase(kToken, 3);
    ::unsetenv(SupabaseSettings::kAddressVariable);

    EXPECT_EQ(states, (std::vector<std::string>{"0>3", "3>0"}));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "error Network error or request failed: Couldn't connect to server");
    EXPECT_EQ(messages[1].rfind("info 1 supabase server calls in ", 0), 0u) << messages[1];
    for (const auto& m : messages)
        for (const char* secret : {kKey, kToken, "127.0.0.1:9", "stored.example.org"})
            EXPECT_EQ(m.find(secret), std::string::npos) << m;
}

}  // namespace
}  // namespace velkor
