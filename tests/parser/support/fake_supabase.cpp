/*
 * Answers REST requests from memory so that upload code can be tested without a network.
 * FakeTransport passes each request to answer(), which records it, offers it to the test's
 * override and otherwise composes a default reply. The id counters live as long as the object, so
 * ids keep rising over several inserts into one table.
 */
#include "parser/support/fake_supabase.h"

#include "parser/json_value.h"

namespace velkor::test {

std::string FakeSupabase::tableOf(const std::string& url) {
    const std::size_t at = url.find("/rest/v1/");
    if (at == std::string::npos) return {};
    // 9 is the length of "/rest/v1/". From "/rest/v1/systems?id=eq.1" this leaves "systems";
    // without a query the whole rest is the table.
    const std::string rest = url.substr(at + 9);
    return rest.substr(0, rest.find('?'));
}

std::size_t FakeSupabase::rowsIn(const std::string& body) {
    const auto doc = JsonDocument::fromText(body);
    if (!doc) return 0;
    return doc->root().isArray() ? doc->root().size() : 1;
}

HttpResponse FakeSupabase::answer(const HttpRequest& request) {
    // Recorded before the override runs, so the index passed to it is this request's own, counted
    // from 0, and a request whose override throws is still kept.
    requests.push_back(request);
    if (override)
        if (auto r = override(request, requests.size() - 1)) return *r;
    if (request.method == "GET") return {200, "[]"};
    if (request.method == "PATCH") return {200, R"([{"id":1,"systems_id":1}])"};
    const auto doc = JsonDocument::fromText(request.body);
    if (!doc) return {400, R"({"message":"Empty or invalid json"})"};
    std::vector<TJSONValue> rows = doc->root().isArray() ? doc->root().elements() : std::vector{doc->root()};
    // A table seen for the first time starts at 0, which makes its first id 1.
    int& id = nextId[tableOf(request.url)];
    std::string out = "[";
    for (const TJSONValue& row : rows) {
        const std::string text = row.compactText();
        if (out.size() > 1) out += ",";
        // Puts the id in front by replacing the row's opening brace: {"a":1} becomes
        // {"id":1,"a":1}. The size test drops the comma for an empty row, so {} becomes {"id":1}.
        // Rows must be objects.
        out += "{\"id\":" + std::to_string(++id) + (text.size() > 2 ? "," : "") + text.substr(1);
    }
    return {201, out + "]"};
}

HttpResponse FakeTransport::send(const HttpRequest& request) { return fake_.answer(request); }

}  // namespace velkor::test
