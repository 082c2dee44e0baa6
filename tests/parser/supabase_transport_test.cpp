// The libcurl transport of the Supabase upload against a server on this computer that misbehaves:
// one that answers a byte at a time, one whose answer has no end, and headers that would carry
// lines of their own; and the upload over that transport giving up with the message of each.
// Test labels: threads

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "parser/exporter_supabase.h"
#include "parser/support/export_fixture.h"
#include "parser/support/loopback_http.h"

namespace velkor {
namespace {

using test::LoopbackHttpServer;
using Clock = std::chrono::steady_clock;

const char* const kKey = "test-api-key-0123456789abcdef";
const char* const kToken = "user-access-token-0123456789";

// An answer that promises a large body and then sends one byte every 0.2 s (so that no second
// passes in silence), for at most 8 s.
void dripping(LoopbackHttpServer::Connection& c) {
    if (!c.write(LoopbackHttpServer::head(200, {"Content-Type: application/json", "Content-Length: 100000"}))) return;
    const auto until = Clock::now() + std::chrono::seconds(8);
    while (Clock::now() < until && c.write(" ")) std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// An answer of the given status with a body without a length that grows until the client goes
// (at most 16 MB).
LoopbackHttpServer::Handler endless(int status) {
    return [status](LoopbackHttpServer::Connection& c) {
        if (!c.write(LoopbackHttpServer::head(status, {"Content-Type: application/json", "Connection: close"}))) return;
        const std::string chunk = "[" + std::string(64 * 1024 - 2, ' ') + "]";
        for (int i = 0; i < 256 && c.write(chunk); ++i) {
        }
    };
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST(CurlTransportTest, ASlowAnswerEndsAtTheTimeOut) {
    LoopbackHttpServer server(dripping);
    CurlTransport http(1000, 1000);
    const auto start = Clock::now();
    try {
        http.send({"GET", server.address() + "/rest/v1/systems", {}, {}});
        FAIL() << "the slow answer was taken";
    } catch (const HttpClientError& e) {
        EXPECT_STREQ(e.what(), "Timeout was reached");
    }
    EXPECT_LT(secondsSince(start), 4.0);
}

TEST(CurlTransportTest, AnAnswerBeyondTheLimitFailsWithItsStatus) {
    for (const int status : {200, 500}) {
        LoopbackHttpServer server(endless(status));
        CurlTransport http(5000, 20000, {}, std::size_t(1) << 20);
        try {
            http.send({"GET", server.address() + "/rest/v1/systems", {}, {}});
            FAIL() << "an endless answer was taken, status " << status;
        } catch (const HttpClientError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "The answer of the server (status " + std::to_string(status) + ") is larger than 1 MB.");
        }
    }
    // An answer within the limit is taken whole.
    LoopbackHttpServer server([](LoopbackHttpServer::Connection& c) {
        c.write(LoopbackHttpServer::head(200, {"Content-Length: 2"}) + "[]");
    });
    CurlTransport http(5000, 20000, {}, 2);
    const HttpResponse r = http.send({"GET", server.address() + "/rest/v1/systems", {}, {}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "[]");
}

TEST(CurlTransportTest, AHeaderWithALineBreakIsNotSent) {
    LoopbackHttpServer server([](LoopbackHttpServer::Connection& c) {
        c.write(LoopbackHttpServer::head(200, {"Content-Length: 2"}) + "[]");
    });
    CurlTransport http(5000, 5000);
    const std::string values[] = {
        "key\r\nX-Injected: yes", "key\nX-Injected: yes", "key\r", std::string("k\0y", 3), "key\x7f", "key\tvalue"};
    for (const std::string& v : values) {
        EXPECT_THROW(http.send({"GET", server.address() + "/rest/v1/systems", {}, {{"apikey", v}}}), HttpClientError)
            << v;
        EXPECT_THROW(http.send({"GET", server.address() + "/rest/v1/systems", {}, {{"X-Name" + v, "1"}}}),
                     HttpClientError)
            << v;
    }
    EXPECT_EQ(server.connections(), 0);
    // The same request with a clean value reaches the server with the header as given.
    http.send({"GET", server.address() + "/rest/v1/systems", {}, {{"apikey", kKey}}});
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].find(std::string("\r\napikey: ") + kKey + "\r\n"), std::string::npos);
}

// The upload through libcurl: the first request meets the misbehaving server and the upload stops
// with the transport's text; credentials with control characters stop it before any request.
TEST(CurlTransportTest, TheUploadStopsWithTheTransportsMessage) {
    struct Case {
        const char* what;
        LoopbackHttpServer::Handler handler;
        std::string key, token;
        const char* error;
        int connections;
    };
    const Case cases[] = {
        {"a slow answer", dripping, kKey, kToken, "Network error or request failed: Timeout was reached", 1},
        {"an endless answer", endless(200), kKey, kToken,
         "Network error or request failed: The answer of the server (status 200) is larger than 1 MB.", 1},
        {"a line break in the key", dripping, std::string(kKey) + "\r\nX-Injected: yes", kToken,
         "The API key of the Supabase service holds control characters.", 0},
        {"a line break in the token", dripping, kKey, std::string(kToken) + "\r\nX-Injected: yes",
         "The access token for the Supabase service holds control characters.", 0},
    };
    for (const Case& c : cases) {
        LoopbackHttpServer server(c.handler);
        test::SurveyFixture f;
        auto& m = f.addMeasurement(45413.5);
        f.addArray(m, f.spectrum, {1, 2, 3});
        f.addValue(m, f.lat, 52.0);
        f.addValue(m, f.lon, 5.0);
        SupabaseSettings settings;
        settings.address = server.address();
        settings.apiKey = c.key;
        settings.connectTimeoutMs = 1000;
        settings.responseTimeoutMs = 1000;
        settings.maxAnswerBytes = std::size_t(1) << 20;
        TExporterSupabase exporter(&f.project, c.token, 7, settings);
        std::vector<std::string> errors;
        exporter.onError = [&](const void*, const std::string& text) { errors.push_back(text); };
        exporter.requiredQuantities = {f.spectrum};
        for (const auto& q : f.project.quantities) exporter.exportedQuantities.push_back(q.get());
        const auto start = Clock::now();
        exporter.runExport("");
        EXPECT_LT(secondsSince(start), 4.0) << c.what;
        EXPECT_EQ(errors, std::vector<std::string>{c.error}) << c.what;
        EXPECT_EQ(server.connections(), c.connections) << c.what;
        for (const std::string& request : server.requests())
            EXPECT_EQ(request.find("X-Injected"), std::string::npos) << c.what;
    }
}

}  // namespace
}  // namespace velkor
