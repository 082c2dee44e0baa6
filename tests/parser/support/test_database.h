#pragma once
// The tests' Supabase stand-in as tests/parser/database/with_database.sh starts it: its REST
// address and secrets from the environment, its control commands (reset, fault, log) and SQL
// straight to the database behind it (psql over the Unix socket). Header-only, for the
// benchmarks too.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/wait.h>

#include "base/error.h"
#include "parser/supabase_transport.h"

namespace velkor::test {

struct TestDatabase {
    std::string url, apiKey, token, controlToken;
    std::string pgHost, pgPort, pgUser, pgDatabase;

    // None when the variables of the wrapper script are not set.
    static std::optional<TestDatabase> fromEnvironment() {
        TestDatabase db;
        const std::pair<std::string*, const char*> vars[] = {
            {&db.url, "VELKOR_TEST_SUPABASE_URL"},     {&db.apiKey, "VELKOR_TEST_SUPABASE_KEY"},
            {&db.token, "VELKOR_TEST_SUPABASE_TOKEN"}, {&db.controlToken, "VELKOR_TEST_SUPABASE_CONTROL_TOKEN"},
            {&db.pgHost, "VELKOR_TEST_PGHOST"},        {&db.pgPort, "VELKOR_TEST_PGPORT"},
            {&db.pgUser, "VELKOR_TEST_PGUSER"},        {&db.pgDatabase, "VELKOR_TEST_PGDATABASE"}};
        for (const auto& [field, name] : vars) {
            const char* v = std::getenv(name);
            if (!v || !*v) return std::nullopt;
            *field = v;
        }
        return db;
    }

    SupabaseSettings settings() const {
        SupabaseSettings s;
        s.address = url;
        s.apiKey = apiKey;
        return s;
    }

    // A control command of the REST server ("reset", "fault", "log"); its answer.
    std::string control(const std::string& command, const std::string& body = "{}") const {
        CurlTransport http(5000, 30000);
        const HttpResponse r = http.send({"POST",
                                          url + "/control/" + command,
                                          body,
                                          {{"X-Control-Token", controlToken}, {"Content-Type", "application/json"}}});
        if (r.status != 200) throw Error("control " + command + " failed with " + std::to_string(r.status));
        return r.body;
    }

    // The rows psql prints for the query: one line each, columns joined by '|'.
    std::string sql(const std::string& query) const {
        const std::string command =
            "PGHOST='" + pgHost + "' PGPORT='" + pgPort + "' PGUSER='" + pgUser + "' PGDATABASE='" + pgDatabase +
            "' psql -X -q -At -F'|' -v ON_ERROR_STOP=1 2>&1 <<'VELKOR_SQL'\n" + query + "\nVELKOR_SQL\n";
        FILE* p = ::popen(command.c_str(), "r");
        if (!p) throw Error("psql could not be started");
        std::string out;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        const int status = ::pclose(p);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw Error("psql failed: " + out);
        return out;
    }
};

}  // namespace velkor::test
