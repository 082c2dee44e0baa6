/*
 * Checks and builds the service address, and carries HTTP requests with libcurl. supabaseRestBase
 * validates an address before anything is appended to it; CurlTransport::send then configures its
 * single handle anew for each request, collects the body through callbacks and turns libcurl
 * failures into HttpClientError. The callbacks work on pointers to objects of the running send or
 * of the transport, which must outlive the transfer. As the handle is shared by all requests of a
 * transport, only one may run at a time.
 */
#include "parser/supabase_transport.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include <curl/curl.h>

namespace velkor {
namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool isLoopbackHost(const std::string& host) {
    const std::string h = lowerAscii(host);
    if (h == "localhost" || h == "[::1]") return true;
    // 127.0.0.0/8, written as four decimal parts.
    if (h.rfind("127.", 0) != 0) return false;
    // Counts the parts behind the "127." prefix, so parts starts at 1 and must end at 3. The rest
    // "0.0.1" ends with parts 3 and digits 1 and is accepted; "0.1" stops at 2 parts and is
    // refused. A letter ends the check at once, so a host name that merely begins with "127." does
    // not pass.
    int parts = 1, digits = 0;
    for (std::size_t i = 4; i < h.size(); ++i) {
        if (h[i] == '.') {
            if (digits == 0) return false;
            ++parts;
            digits = 0;
        } else if (h[i] >= '0' && h[i] <= '9' && digits < 3) {
            ++digits;
        } else {
            return false;
        }
    }
    return parts == 3 && digits > 0;
}

bool isPlainUrlCharacter(unsigned char c) {
    // Refuses control characters, the space, DEL and every non-ASCII byte.
    if (c <= 0x20 || c >= 0x7F) return false;
    switch (c) {
        case '"':
        case '<':
        case '>':
        case '\\':
        case '^':
        case '`':
        case '{':
        case '|':
        case '}': return false;
        default: return true;
    }
}

// The host of an authority "host[:port]" ("[v6]" kept with its brackets); empty when malformed.
std::string hostOf(const std::string& authority) {
    std::string host, port;
    // A bracketed host contains colons itself, so the port can only be looked for behind the
    // closing bracket.
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) return {};
        host = authority.substr(0, close + 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return {};
            port = authority.substr(close + 2);
            if (port.empty()) return {};
        }
    } else {
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            port = authority.substr(colon + 1);
            // A colon without digits is malformed: "host:443" gives "host", while "host:" gives an
            // empty result.
            if (port.empty()) return {};
        }
    }
    for (char c : port)
        if (c < '0' || c > '9') return {};
    return host;
}

void initCurlOnce() {
    // The global set-up runs once per process, however many transports are created and on
    // whichever threads.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The answer's body as it arrives, up to a limit: a longer one ends the transfer.
struct BodySink {
    std::string* body;
    std::size_t limit;
    bool tooLarge = false;
};

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* target) {
    auto& sink = *static_cast<BodySink*>(target);
    const std::size_t n = size * count;
    // Compares with the room left, which cannot wrap because the body never exceeds the limit.
    // With a limit of 10 and 8 bytes stored, a chunk of 2 still fits and one of 3 ends the
    // transfer.
    if (n > sink.limit - sink.body->size()) {
        sink.tooLarge = true;
        // The return value only makes libcurl stop; the flag tells send why.
        return CURL_WRITEFUNC_ERROR;
    }
    sink.body->append(data, n);
    return n;
}

std::string sizeText(std::size_t bytes) {
    constexpr std::size_t kMegabyte = std::size_t(1) << 20;
    // Whole megabytes only: 67108864 becomes "64 MB", while 1500000 stays "1500000 bytes".
    if (bytes >= kMegabyte && bytes % kMegabyte == 0) return std::to_string(bytes / kMegabyte) + " MB";
    return std::to_string(bytes) + " bytes";
}

int transferProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& abort = *static_cast<const std::function<bool()>*>(self);
    // A nonzero result makes libcurl abort the transfer; an empty function never does.
    return abort && abort() ? 1 : 0;
}

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void add(const std::string& line) {
        // On failure libcurl returns null and leaves the old list intact, so list is replaced only
        // on success and the destructor still frees what was built.
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (!next) throw HttpClientError("Out of memory");
        list = next;
    }
};

void check(CURLcode code) {
    if (code != CURLE_OK) throw HttpClientError(curl_easy_strerror(code));
}

}  // namespace

bool hasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters without this cast.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

SupabaseSettings SupabaseSettings::withEnvironment() const {
    SupabaseSettings s = *this;
    // An unset or empty variable leaves the stored setting in place.
    if (const char* v = std::getenv(kAddressVariable); v && *v) s.address = v;
    if (const char* v = std::getenv(kApiKeyVariable); v && *v) s.apiKey = v;
    return s;
}

std::string supabaseRestBase(const std::string& address) {
    if (address.empty()) throw Error("The address of the Supabase service has not been set.");
    const std::string invalid = "The address of the Supabase service is not a valid http or https address.";
    for (unsigned char c : address)
        if (!isPlainUrlCharacter(c) || c == '?' || c == '#' || c == '@') throw Error(invalid);
    const std::size_t schemeEnd = address.find("://");
    if (schemeEnd == std::string::npos) throw Error(invalid);
    const std::string scheme = lowerAscii(address.substr(0, schemeEnd));
    if (scheme != "https" && scheme != "http") throw Error(invalid);
    const std::size_t authorityStart = schemeEnd + 3;
    const std::size_t pathStart = address.find('/', authorityStart);
    // Without a path pathStart is npos, and the oversized length simply takes the rest of the
    // address.
    const std::string authority = address.substr(authorityStart, pathStart - authorityStart);
    const std::string host = hostOf(authority);
    if (host.empty()) throw Error(invalid);
    if (scheme == "http" && !isLoopbackHost(host))
        throw Error("The Supabase service must be reached over https; plain http is accepted for this computer only.");
    std::string base = address;
    while (base.size() > authorityStart && base.back() == '/') base.pop_back();
    // Trailing slashes are gone by now, so exactly one separates the base from the suffix; a path
    // in the address is kept.
    return base + "/rest/v1/";
}

std::string percentEncode(const std::string& value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    // Unsigned, so that the shift below gives an index from 0 to 15. A space (0x20) becomes "%20",
    // and a two-byte UTF-8 character becomes two such groups.
    for (unsigned char c : value) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

CurlTransport::CurlTransport(std::int32_t connectTimeoutMs, std::int32_t responseTimeoutMs,
                             std::function<bool()> abortRequested, std::size_t maxAnswerBytes)
    : curl_(nullptr),
      connectTimeoutMs_(connectTimeoutMs),
      responseTimeoutMs_(responseTimeoutMs),
      abortRequested_(std::move(abortRequested)),
      maxAnswerBytes_(maxAnswerBytes) {
    // Must come before the handle is created, which relies on the global set-up.
    initCurlOnce();
    curl_ = curl_easy_init();
    if (!curl_) throw HttpClientError("The HTTP client could not be created.");
}

// Also closes the connection kept open between requests.
CurlTransport::~CurlTransport() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

HttpResponse CurlTransport::send(const HttpRequest& request) {
    CURL* c = static_cast<CURL*>(curl_);
    HttpResponse response;
    HeaderList headers;
    for (const auto& [name, value] : request.headers) {
        // Checked before anything is sent; the text names neither (the value may be a key).
        if (hasControlCharacter(name) || hasControlCharacter(value))
            throw HttpClientError("A request header holds a control character; the request was not sent.");
        headers.add(name + ": " + value);
    }
    headers.add("Expect:");  // no 100-continue round trip before a body

    // Clears the options of the previous request, including pointers to its finished locals, but
    // keeps live connections for reuse.
    curl_easy_reset(c);
    check(curl_easy_setopt(c, CURLOPT_URL, request.url.c_str()));
    check(curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https"));
    check(curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L));
    check(curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L));
    check(curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L));
    // Keeps libcurl from using signals for time-outs, which would be unsuitable in a program with
    // several threads.
    check(curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L));
    check(curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs_)));
    // One deadline for the whole request, connection included: a service that keeps sending a
    // byte now and then does not keep it alive.
    check(curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(responseTimeoutMs_))));
    // Plain http goes to this computer only (the address check); never through a proxy there.
    if (lowerAscii(request.url.substr(0, 7)) == "http://") check(curl_easy_setopt(c, CURLOPT_PROXY, ""));
    // libcurl does not copy the list; headers stays in scope until the transfer is over.
    check(curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.list));
    check(curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, appendBody));
    BodySink sink{&response.body, maxAnswerBytes_};
    check(curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink));
    check(curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, transferProgress));
    check(curl_easy_setopt(c, CURLOPT_XFERINFODATA, &abortRequested_));
    // Progress calls are off by default; without this line abortRequested_ would never be polled.
    check(curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L));
    if (request.method == "GET") {
        check(curl_easy_setopt(c, CURLOPT_HTTPGET, 1L));
    } else {
        check(curl_easy_setopt(c, CURLOPT_POST, 1L));
        // The explicit size lets the body hold NUL bytes. The next option stores only the pointer,
        // so request.body must stay unchanged during the transfer.
        check(curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())));
        check(curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data()));
        // Replaces just the method word: a PATCH is sent like a POST, body included.
        if (request.method != "POST") check(curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str()));
    }
    const CURLcode performed = curl_easy_perform(c);
    // Tested before the result code, which would report only a general write error.
    if (sink.tooLarge) {
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        response.body.clear();
        response.body.shrink_to_fit();
        throw HttpClientError("The answer of the server (status " + std::to_string(status) + ") is larger than " +
                              sizeText(maxAnswerBytes_) + ".");
    }
    // Connection failures, time-outs and aborts raise here; an HTTP error status does not, and is
    // returned for the caller to judge.
    check(performed);
    check(curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status));
    return response;
}

}  // namespace velkor
