/*
 * Turns numbers into text by a decimal pattern, with two shortcuts for whole numbers that skip the
 * rounding. Values that are fractional, very large or not finite, and those with an empty pattern,
 * go through formatFloatPattern.
 */
#include "parser/value_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "base/number_text.h"

namespace velkor {
// "0.00" gives 2, while "0." and "0" give 0; other characters after the point are not counted.
int patternDecimalCount(std::string_view pattern) {
    int decimals = 0;
    const auto point = pattern.find('.');
    if (point != std::string_view::npos)
        for (char c : pattern.substr(point + 1))
            if (c == '0') ++decimals;
    return decimals;
}

void appendFloatPattern(std::string& out, double value, std::string_view pattern) {
    appendFloatPattern(out, value, pattern, patternDecimalCount(pattern));
}

void appendFloatPattern(std::string& out, double value, std::string_view pattern, int decimals) {
    // A whole number rounds to itself: its digits, then the decimals as zeros; written on the
    // stack and appended once.
    if (!pattern.empty() && decimals <= kMaxWholeDecimals && isPlainWhole(value)) {
        char text[kWholePatternRoom];
        out.append(text, static_cast<std::size_t>(writeWholePattern(text, value, decimals) - text));
        return;
    }
    if (!pattern.empty() && isPlainWhole(value)) {
        const std::size_t at = out.size();
        // Grows the text to the longest possible result, 20 characters for sign and digits plus
        // the point and zeros, and trims it afterwards. For -5 with 17 decimals it adds 38 and
        // keeps 20.
        out.resize(at + 20 + (decimals > 0 ? static_cast<std::size_t>(decimals) + 1 : 0));
        char* p = std::to_chars(out.data() + at, out.data() + out.size(), static_cast<std::int64_t>(value)).ptr;
        if (decimals > 0) {
            *p++ = '.';
            for (int i = 0; i < decimals; ++i) *p++ = '0';
        }
        out.resize(static_cast<std::size_t>(p - out.data()));
        return;
    }
    // The pattern is counted again here, so decimals must equal patternDecimalCount(pattern) or
    // whole and fractional values would differ in length.
    out += formatFloatPattern(value, pattern);
}

std::string formatFloatPattern(double value, std::string_view pattern) {
    if (pattern.empty() || !std::isfinite(value)) return floatToStr(value);
    return fixedHalfAwayFromZero(value, patternDecimalCount(pattern), 18);
}

}  // namespace velkor
