#pragma once
// TSupabaseHelper: the requests of the Supabase upload. Each GET, POST and PATCH carries the four
// headers the service needs (JSON body, the API key, the user's access token as bearer, the rows
// returned), is counted and timed, and has its status and answer checked; every failure is
// reported through onError and the request answers none. The key and the token live in this
// object's memory only and are never part of a message.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "parser/json_value.h"
#include "parser/parser_events.h"
#include "parser/supabase_transport.h"

namespace velkor {

class TSupabaseHelper {
public:
    TMessageEvent onError;  // raised on the calling thread

    TSupabaseHelper(std::string apiKey, std::string persAccessToken, std::unique_ptr<SupabaseTransport> transport);
    TSupabaseHelper(const TSupabaseHelper&) = delete;
    TSupabaseHelper& operator=(const TSupabaseHelper&) = delete;

    // The answer's JSON array (status 200), or none. The answer stays with the helper, which
    // reuses it for the next request: it is valid until then.
    const JsonDocument* getData(const std::string& url);
    // The stored rows as a JSON array (status 201), or none; valid until the next request.
    const JsonDocument* postData(const std::string& url, const std::string& source);
    // True when the service answered 200 with the updated rows and at least one row was updated.
    bool patchData(const std::string& url, const std::string& source);

    std::int32_t serverCalls() const { return serverCalls_; }
    // Summed duration of the requests, in days.
    double serverTime() const;
    // A text that must not appear in a message either (the service address): messages carry "***"
    // in its place.
    void addSecret(std::string text);

private:
    std::optional<HttpResponse> send(const char* method, const std::string& url, const std::string& body,
                                     long expectedStatus);
    const JsonDocument* parseArray(const HttpResponse& response);
    void reportStatus(const HttpResponse& response);
    void reportError(const std::string& message) const;

    std::string apiKey_, persAccessToken_;
    std::unique_ptr<SupabaseTransport> transport_;
    std::vector<std::string> secrets_;
    JsonDocument answer_;  // parsed answers, its buffers kept from one request to the next
    std::int32_t serverCalls_ = 0;
    std::chrono::steady_clock::duration serverTime_{};
};

}  // namespace velkor
