#pragma once
// The HTTP side of the Supabase upload: the service settings (address, API key, time-outs), the
// request and answer a transport carries, the transport interface the helper sends through, and
// its libcurl form. Nothing here writes the key, the token or the address into a message: the
// errors carry libcurl's fixed texts only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace velkor {

// Where the service is and how it lets us in. Filled by the caller (the dialog's settings store);
// nothing is built in.
struct SupabaseSettings {
    static constexpr const char* kAddressVariable = "VELKOR_SUPABASE_URL";
    static constexpr const char* kApiKeyVariable = "VELKOR_SUPABASE_API_KEY";
    // Far beyond any answer of the upload (a batch of 1000 rows, a table of declarations).
    static constexpr std::size_t kMaxAnswerBytes = std::size_t(64) << 20;

    std::string address;  // scheme and host of the project, e.g. https://abc.example.org
    std::string apiKey;
    std::int32_t connectTimeoutMs = 60000;
    std::int32_t responseTimeoutMs = 60000;        // the longest one whole request may take, connection included
    std::size_t maxAnswerBytes = kMaxAnswerBytes;  // a longer answer fails the request

    // These settings with the environment variables above in place of what they set (an empty
    // variable counts as unset).
    SupabaseSettings withEnvironment() const;
};

// The REST base ("<address>/rest/v1/") of an address, or velkor::Error with a text that does not
// repeat the address: an address is https, or http to a loopback host only, without user name,
// query or fragment.
std::string supabaseRestBase(const std::string& address);

struct HttpRequest {
    std::string method;  // GET, POST, PATCH
    std::string url;
    std::string body;  // UTF-8
    std::vector<std::pair<std::string, std::string>> headers;
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

// A failure of the transport itself (no connection, time-out, broken answer).
class HttpClientError : public Error {
public:
    explicit HttpClientError(const std::string& text) : Error(text) {}
};

class SupabaseTransport {
public:
    virtual ~SupabaseTransport() = default;
    // The answer of any status; HttpClientError when there is none.
    virtual HttpResponse send(const HttpRequest& request) = 0;
};

// libcurl, one handle reused for every request (the connection is kept). TLS peer and host
// verification stay on; only http and https are spoken; redirects are not followed; loopback
// traffic never goes through a proxy. A request ends with HttpClientError when it is not
// complete within responseTimeoutMs (however slowly the service keeps sending), when the answer's
// body grows beyond maxAnswerBytes (the text names the status), and, before anything is sent,
// when a header holds a control character (a line break would add headers of its own).
class CurlTransport : public SupabaseTransport {
public:
    // abortRequested, when given, is polled during a transfer; true ends it with HttpClientError.
    CurlTransport(std::int32_t connectTimeoutMs, std::int32_t responseTimeoutMs,
                  std::function<bool()> abortRequested = {},
                  std::size_t maxAnswerBytes = SupabaseSettings::kMaxAnswerBytes);
    ~CurlTransport() override;
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;

    HttpResponse send(const HttpRequest& request) override;

private:
    void* curl_;
    std::int32_t connectTimeoutMs_, responseTimeoutMs_;
    std::function<bool()> abortRequested_;
    std::size_t maxAnswerBytes_;
};

// True when text holds a byte below 0x20 or 0x7F (line breaks, tabs, NUL and the like).
bool hasControlCharacter(const std::string& text);

// Percent-encoding of a query value: every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~).
std::string percentEncode(const std::string& value);

}  // namespace velkor
