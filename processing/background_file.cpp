/*
 * Reads and writes a spectrum as text, one channel per line. Reading takes the file in whole, cuts
 * it into lines and lets leadingNumber turn each into a channel value, with numberEnd deciding how
 * far the number reaches. Writing builds the complete text in memory before the file is touched.
 */
#include "processing/background_file.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "base/error.h"
#include "base/file_io.h"

namespace velkor {

namespace {

// Unlike std::isdigit, this ignores the locale and accepts negative char values.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Position after the digits from pos.
std::size_t skipDigits(std::string_view s, std::size_t pos) {
    while (pos < s.size() && isDigit(s[pos])) ++pos;
    return pos;
}

// The end of the longest prefix of s (from pos) that is a number, or pos when there is none.
std::size_t numberEnd(std::string_view s, std::size_t pos) {
    std::size_t p = pos;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
    const std::size_t intEnd = skipDigits(s, p);
    // Digits on either side of the point are enough: "5." and ".5" are numbers, a lone "-" or "."
    // is not.
    bool digits = intEnd > p;
    p = intEnd;
    if (p < s.size() && s[p] == '.') {
        const std::size_t fracEnd = skipDigits(s, p + 1);
        digits = digits || fracEnd > p + 1;
        p = fracEnd;
    }
    if (!digits) return pos;
    if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
        std::size_t q = p + 1;
        if (q < s.size() && (s[q] == '+' || s[q] == '-')) ++q;
        const std::size_t expEnd = skipDigits(s, q);
        // An exponent counts only with digits behind it, so "2e+" ends after the 2 and reads as 2.
        if (expEnd > q) p = expEnd;
    }
    return p;
}

}  // namespace

double leadingNumber(std::string_view line) {
    std::size_t pos = 0;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    const std::size_t end = numberEnd(line, pos);
    if (end == pos) return 0.0;
    std::string_view text = line.substr(pos, end - pos);
    // std::from_chars accepts a leading minus but no plus.
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        return text.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    }
    return value;
}

TEnergySpectrum readTXTspectrum(const std::string& filename) {
    std::string text;
    try {
        text = readTextFile(filename);
    } catch (const Error&) {
        throw Error(std::string(kInvalidSpectrumFile) + " (" + filename + ")");
    }
    TEnergySpectrum spectrum{};
    std::string_view rest(text);
    int k = 0;
    while (k < kEnergyChannels && !rest.empty()) {
        const std::size_t nl = rest.find('\n');
        // Without a newline nl is npos and substr takes the whole rest, so an unterminated last
        // line still counts.
        std::string_view line = rest.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A blank line or a heading fills a channel with 0 and shifts nothing.
        spectrum[k++] = static_cast<float>(leadingNumber(line));
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    }
    if (k < kEnergyChannels) throw Error(std::string(kInvalidSpectrumFile) + " (" + filename + ")");
    return spectrum;
}

void writeTXTspectrum(const std::string& filename, const TEnergySpectrum& spectrum) {
    std::string out;
    out.reserve(kEnergyChannels * 14);
    char buffer[32];
    for (float v : spectrum) {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
        // std::to_chars writes no terminating zero; result.ptr marks the end.
        out.append(buffer, result.ptr);
        out += "\r\n";
    }
    writeFileAtomic(filename, out);
}

}  // namespace velkor
