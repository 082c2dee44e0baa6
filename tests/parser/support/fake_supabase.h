#pragma once
// An in-memory stand-in for the Supabase REST interface behind the transport seam: it records
// every request and answers as the service does (GET: no rows; POST: the rows with new ids;
// PATCH: one updated row), unless a test's override answers first.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "parser/supabase_transport.h"

namespace velkor::test {

struct FakeSupabase {
    std::vector<HttpRequest> requests;
    // Answers a request instead of the default when it returns a value; may also throw.
    std::function<std::optional<HttpResponse>(const HttpRequest&, std::size_t index)> override;
    std::map<std::string, int> nextId;  // per table

    // The table of a request URL (the path part after "/rest/v1/").
    static std::string tableOf(const std::string& url);
    // Rows in the body of a POST (1 for an object).
    static std::size_t rowsIn(const std::string& body);
    HttpResponse answer(const HttpRequest& request);
};

// The transport that hands requests to a FakeSupabase the test keeps.
class FakeTransport : public SupabaseTransport {
public:
    explicit FakeTransport(FakeSupabase& fake) : fake_(fake) {}
    HttpResponse send(const HttpRequest& request) override;

private:
    FakeSupabase& fake_;
};

}  // namespace velkor::test
