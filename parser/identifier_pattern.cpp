/*
 * Matches identifiers against PCRE2 patterns and builds such patterns from plain identifiers.
 * Checking and matching share one process-wide cache, which compiles a pattern on first use, so a
 * pattern that passed the check is already compiled when it is first matched. Each match runs
 * under the same limits. Building a pattern is text work alone and uses neither cache nor limits.
 */
#include "parser/identifier_pattern.h"

// Must stand before the include: pcre2.h maps its unsuffixed names to the 8-bit functions by it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <map>
#include <memory>
#include <mutex>

#include "base/error.h"

namespace velkor {
namespace {

// Identifiers are short: these bounds are far above any sound pattern's needs.
constexpr std::uint32_t kMatchLimit = 100000;
constexpr std::uint32_t kDepthLimit = 1000;

struct CodeDeleter {
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};
struct ContextDeleter {
    void operator()(pcre2_match_context* c) const { pcre2_match_context_free(c); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;

std::string pcreMessage(int code) {
    PCRE2_UCHAR buf[256];
    const int n = pcre2_get_error_message(code, buf, sizeof buf);
    return n < 0 ? "error " + std::to_string(code) : std::string(reinterpret_cast<const char*>(buf));
}

Code compile(std::string_view pattern) {
    int err = 0;
    PCRE2_SIZE offset = 0;
    Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &err, &offset, nullptr));
    if (!code)
        throw Error("The identifier pattern \"" + std::string(pattern) + "\" is not valid: " + pcreMessage(err) +
                    " at offset " + std::to_string(offset) + ".");
    return code;
}

// Compiled patterns are kept; templates are read on one thread and matched on another.
class PatternCache {
public:
    // The lock is held while compiling, so threads asking for the same new pattern compile it
    // once. The pointer stays valid after the lock is released, because entries are not removed
    // and map nodes do not move. When compile throws, nothing is stored.
    const pcre2_code* get(std::string_view pattern) {
        std::lock_guard lock(mutex_);
        auto it = codes_.find(pattern);
        if (it == codes_.end()) it = codes_.emplace(std::string(pattern), compile(pattern)).first;
        return it->second.get();
    }

private:
    std::mutex mutex_;
    std::map<std::string, Code, std::less<>> codes_;
};

PatternCache& cache() {
    static PatternCache c;
    return c;
}

// Built once on first use and only read by the matches afterwards, so threads can share it.
pcre2_match_context* limits() {
    static const std::unique_ptr<pcre2_match_context, ContextDeleter> ctx = [] {
        std::unique_ptr<pcre2_match_context, ContextDeleter> c(pcre2_match_context_create(nullptr));
        pcre2_set_match_limit(c.get(), kMatchLimit);
        pcre2_set_depth_limit(c.get(), kDepthLimit);
        return c;
    }();
    return ctx.get();
}

bool isPcreMeta(char c) {
    switch (c) {
        case '\\':
        case '^':
        case '$':
        case '.':
        case '|':
        case '?':
        case '*':
        case '+':
        case '(':
        case ')':
        case '[':
        case ']':
        case '{':
        case '}': return true;
        default: return false;
    }
}

}  // namespace

bool identifierPatternMatches(std::string_view pattern, std::string_view text) {
    const pcre2_code* code = cache().get(pattern);
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> md(pcre2_match_data_create_from_pattern(code, nullptr));
    // With PCRE2_NOTEMPTY the pattern "a*" does not match "bcd", where it would otherwise match
    // the empty text at the start.
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, PCRE2_NOTEMPTY,
                               md.get(), limits());
    if (rc >= 0) return true;
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    // A limit reached ends here as an Error and is not taken for "no match".
    throw Error("Matching the identifier \"" + std::string(text) + "\" against the pattern \"" + std::string(pattern) +
                "\" failed: " + pcreMessage(rc) + ".");
}

void checkIdentifierPattern(std::string_view pattern) { cache().get(pattern); }

std::string literalIdentifierPattern(std::string_view identifier) {
    std::string out = "^";
    // "a.b" becomes "^a\.b$".
    for (char c : identifier) {
        if (isPcreMeta(c)) out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('$');
    return out;
}

bool isSerialNumbered(std::string_view id) {
    // One underscore and four digits are the least: "_1234" passes, while "Na2_1234" fails on the
    // digit in its prefix.
    if (id.size() < 5) return false;
    const auto prefix = id.substr(0, id.size() - 4);
    if (prefix.back() != '_') return false;
    for (char c : prefix)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')) return false;
    for (char c : id.substr(id.size() - 4))
        if (c < '0' || c > '9') return false;
    return true;
}

std::string serialNumberPattern(std::string_view id) {
    if (!isSerialNumbered(id)) return std::string(id);
    // The prefix holds only letters and underscores, so it needs no escaping.
    return "^" + std::string(id.substr(0, id.size() - 4)) + "[0-9]{4}$";
}

}  // namespace velkor
