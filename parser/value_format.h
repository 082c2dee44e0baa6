#pragma once
// Number patterns of the parser library's values ("0.00", "0.", "0"): a "0" after the point
// stands for one decimal. Values are rounded half away from zero on their 18-digit decimal
// expansion; the point is the decimal separator; a result of zero carries no minus sign.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velkor {

// An empty pattern gives the general 15-digit form (floatToStr). Not finite: "NAN", "INF", "-INF".
std::string formatFloatPattern(double value, std::string_view pattern);
// The same text appended to out; whole numbers (spectrum counts) are written straight into it.
void appendFloatPattern(std::string& out, double value, std::string_view pattern);
// As above with the pattern's decimals counted once by the caller, for runs of values.
void appendFloatPattern(std::string& out, double value, std::string_view pattern, int decimals);
// The number of decimals a pattern asks for (the "0"s after its point).
int patternDecimalCount(std::string_view pattern);

// The whole numbers that a non-empty pattern of at most kMaxWholeDecimals decimals writes as their
// digits and that many zeros, with no rounding to do: the channels of a spectrum, for one.
constexpr int kMaxWholeDecimals = 16;
// Room writeWholePattern needs at most.
constexpr std::size_t kWholePatternRoom = 24 + kMaxWholeDecimals;
inline bool isPlainWhole(double value) {
    // In range first, so that the conversion is defined; NaN fails the comparison.
    return value > -1e15 && value < 1e15 && static_cast<double>(static_cast<std::int64_t>(value)) == value;
}
// Writes the text of such a value (isPlainWhole, decimals at most kMaxWholeDecimals) at p and
// returns its end.
inline char* writeWholePattern(char* p, double value, int decimals) {
    const auto whole = static_cast<std::int64_t>(value);
    if (whole >= 0 && whole < 10) *p++ = static_cast<char>('0' + whole);
    else p = std::to_chars(p, p + 24, whole).ptr;
    if (decimals > 0) {
        *p++ = '.';
        for (int i = 0; i < decimals; ++i) *p++ = '0';
    }
    return p;
}

}  // namespace velkor
