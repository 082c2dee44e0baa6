#include "parser/value_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/number_text.h"

namespace velkor {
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
    // A whole number rounds to itself: its digits, then the decimals as zeros.
    if (!pattern.empty() && std::fabs(value) < 1e15 && std::trunc(value) == value) {
        const std::size_t at = out.size();
        out.resize(at + 20 + (decimals > 0 ? static_cast<std::size_t>(decimals) + 1 : 0));
        char* p = std::to_chars(out.data() + at, out.data() + out.size(), static_cast<std::int64_t>(value)).ptr;
        if (decimals > 0) {
            *p++ = '.';
            for (int i = 0; i < decimals; ++i) *p++ = '0';
        }
        out.resize(static_cast<std::size_t>(p - out.data()));
        return;
    }
    out += formatFloatPattern(value, pattern);
}

std::string formatFloatPattern(double value, std::string_view pattern) {
    if (pattern.empty() || !std::isfinite(value)) return floatToStr(value);
    const int decimals = patternDecimalCount(pattern);

    // 18 significant digits of |value| and the decimal exponent of the first one.
    constexpr int kDigits = 18;
    std::string digits;
    int exp = 0;
    if (value != 0) {
        char buf[64];
        const auto res =
            std::to_chars(buf, buf + sizeof buf - 1, std::fabs(value), std::chars_format::scientific, kDigits - 1);
        *res.ptr = '\0';  // the exponent is read up to here
        const char* p = buf;
        for (; p < res.ptr && *p != 'e'; ++p)
            if (*p != '.') digits.push_back(*p);
        exp = std::atoi(p + 1);
    }
    // round(|value| * 10^decimals) as a digit string.
    const int keep = value == 0 ? 0 : exp + 1 + decimals;
    std::string scaled;
    if (keep > 0) {
        scaled.assign(digits, 0, static_cast<std::size_t>(std::min(keep, kDigits)));
        if (keep > kDigits) scaled.append(static_cast<std::size_t>(keep - kDigits), '0');
        if (keep < kDigits && digits[static_cast<std::size_t>(keep)] >= '5') {
            int i = static_cast<int>(scaled.size()) - 1;
            while (i >= 0 && scaled[static_cast<std::size_t>(i)] == '9') scaled[static_cast<std::size_t>(i--)] = '0';
            if (i < 0)
                scaled.insert(scaled.begin(), '1');
            else
                ++scaled[static_cast<std::size_t>(i)];
        }
    } else if (keep == 0 && !digits.empty() && digits[0] >= '5') {
        scaled = "1";
    }
    if (scaled.size() < static_cast<std::size_t>(decimals) + 1)
        scaled.insert(0, static_cast<std::size_t>(decimals) + 1 - scaled.size(), '0');
    const bool zero = scaled.find_first_not_of('0') == std::string::npos;
    std::string out;
    if (value < 0 && !zero) out.push_back('-');
    const std::size_t intLen = scaled.size() - static_cast<std::size_t>(decimals);
    out.append(scaled, 0, intLen);
    if (decimals > 0) {
        out.push_back('.');
        out.append(scaled, intLen, std::string::npos);
    }
    return out;
}

}  // namespace velkor
