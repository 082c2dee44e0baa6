/*
 * Sends the upload's requests through a transport and turns each answer into a JSON array or
 * nothing. The public calls go through send, which adds the headers, counts, times and checks the
 * status, and then through parseArray, which fills the one shared answer document. Failures of
 * either step end in reportError, where known secrets are masked before the handler sees the text.
 */
#include "parser/supabase_helper.h"

#include <exception>

#include "base/text_codec.h"

namespace velkor {
namespace {

// Shorter texts would blank out ordinary words; real keys, tokens and addresses are far longer.
constexpr std::size_t kShortestSecret = 8;

}  // namespace

TSupabaseHelper::TSupabaseHelper(std::string apiKey, std::string persAccessToken,
                                 std::unique_ptr<SupabaseTransport> transport)
    : apiKey_(std::move(apiKey)), persAccessToken_(std::move(persAccessToken)), transport_(std::move(transport)) {
    // The members are read here, since the parameters were moved from in the initialiser list.
    addSecret(apiKey_);
    addSecret(persAccessToken_);
}

void TSupabaseHelper::addSecret(std::string text) {
    // The minimum length also keeps out an empty text, which would match at every position and
    // make the loop in reportError endless.
    if (text.size() >= kShortestSecret) secrets_.push_back(std::move(text));
}

// Seconds divided by the 86400 of a day: 43200 seconds give 0.5.
double TSupabaseHelper::serverTime() const { return std::chrono::duration<double>(serverTime_).count() / 86400.0; }

void TSupabaseHelper::reportError(const std::string& message) const {
    if (!onError) return;
    std::string text = message;
    for (const std::string& secret : secrets_)
        for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    onError(this, text);
}

std::optional<HttpResponse> TSupabaseHelper::send(const char* method, const std::string& url, const std::string& body,
                                                  long expectedStatus) {
    // Counted before the attempt, so failed requests count too, even one without a transport.
    ++serverCalls_;
    HttpRequest request{method,
                        url,
                        body,
                        {{"Content-Type", "application/json"},
                         {"apikey", apiKey_},
                         {"Authorization", "Bearer " + persAccessToken_},
                         {"Prefer", "return=representation"}}};
    const auto started = std::chrono::steady_clock::now();
    std::optional<HttpResponse> response;
    try {
        if (!transport_) throw Error("No HTTP client.");
        response = transport_->send(request);
    } catch (const HttpClientError& e) {
        reportError(std::string("Network error or request failed: ") + e.what());
    } catch (const std::exception& e) {
        reportError(std::string("Unexpected error: ") + e.what());
    }
    // Reached after a caught exception as well, so the time of failed requests is included.
    serverTime_ += std::chrono::steady_clock::now() - started;
    // An answer with another status is reported and dropped; callers then see the same empty
    // result as for a network failure.
    if (response && response->status != expectedStatus) {
        reportStatus(*response);
        response.reset();
    }
    return response;
}

void TSupabaseHelper::reportStatus(const HttpResponse& response) {
    std::string text = "Server request failed with status code: " + std::to_string(response.status);
    // The body is parsed into a document of its own, leaving answer_ alone. A body that is not
    // JSON, or has no "message" string, just leaves the status code as the text.
    if (const auto doc = JsonDocument::fromText(response.body)) {
        const auto message = doc->root().find("message");
        if (message && message->isString()) text += ", " + std::string(message->text());
    }
    reportError(text);
}

const JsonDocument* TSupabaseHelper::parseArray(const HttpResponse& response) {
    if (!isValidUtf8(response.body)) {
        reportError("Invalid data received from the server.");
        return nullptr;
    }
    // Parsing overwrites answer_, which ends the validity of the pointer handed out before.
    if (!answer_.parse(response.body) || !answer_.root().isArray()) {
        reportError("Unexpectedly response received from the server.");
        return nullptr;
    }
    return &answer_;
}

const JsonDocument* TSupabaseHelper::getData(const std::string& url) {
    const auto response = send("GET", url, {}, 200);
    return response ? parseArray(*response) : nullptr;
}

const JsonDocument* TSupabaseHelper::postData(const std::string& url, const std::string& source) {
    const auto response = send("POST", url, source, 201);
    return response ? parseArray(*response) : nullptr;
}

bool TSupabaseHelper::patchData(const std::string& url, const std::string& source) {
    const auto response = send("PATCH", url, source, 200);
    if (!response) return false;
    const JsonDocument* rows = parseArray(*response);
    // An empty array means that the request was accepted but no row matched; it gives false
    // without an error report.
    return rows && rows->root().size() > 0;
}

}  // namespace velkor
