/*
 * Converts doubles and integers to text and back through std::to_chars and std::from_chars, which
 * ignore the locale. Writing works on decimal digit strings: the general form takes 15 digits from
 * the shortest text of the value and falls back to exact rounding when the remaining digits lie
 * too near one half, while the fixed form rounds the digit string itself. Reading trims blanks,
 * checks the form of the text and lets the library convert; the raising and defaulting readers are
 * thin layers over those that return false. No state is kept between calls.
 */
#include "base/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/error.h"

namespace velkor {
namespace {

// 15 significant decimal digits of |v| (v finite, not zero) and the decimal exponent of the
// first digit: |v| ~ 0.d1d2...d15 * 10^(exp + 1).
struct Decimal15 {
    // Characters '0' to '9' without a terminator, so every use needs a count.
    char digits[15];
    int exp;
};

// Precision 14 means one digit before the point and 14 after it, rounded from the exact binary
// value: 1234.5 gives "1.23450000000000e+03", so the digits are 123450000000000 and exp is 3.
Decimal15 toDecimal15(double v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(v), std::chars_format::scientific, 14);
    *res.ptr = '\0';  // the exponent is read with atoi below
    Decimal15 d{};
    const char* p = buf;
    int k = 0;
    for (; p < res.ptr && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') d.digits[k++] = *p;
    for (; k < 15; ++k) d.digits[k] = '0';
    d.exp = std::atoi(p + 1);
    return d;
}

// Adds one to the last of the 15 digits; 999...9 becomes 100...0 of the next exponent.
void roundUp(Decimal15& d) {
    // The carry runs left through the nines, turning them into zeros, and stops at the first digit
    // that can take it: a number ending in 1299 then ends in 1300.
    for (int i = 14; i >= 0; --i) {
        if (d.digits[i] != '9') {
            ++d.digits[i];
            return;
        }
        d.digits[i] = '0';
    }
    // Reached only when all 15 digits were nines. They are zeros by now, so a leading 1 and the
    // next exponent complete the number.
    d.digits[0] = '1';
    ++d.exp;
}

// v rounded to 15 significant digits (v finite, not zero) from the shortest digits that read back
// as v. v lies within half a binary step of them, which is less than 0.12 of a step of the 15th
// digit: 15 or fewer digits are v's rounding as they are, and longer ones round the same way as v
// unless the digits after the 15th are close to one half. False then: the caller takes the exact
// rounding.
bool shortDecimal15(double v, Decimal15& d) {
    // For 0.1 + 0.2 the shortest text is 3.0000000000000004e-01: the digits are 3 and fourteen
    // zeros, the tail is 04, and the value is settled as 0.3 without the exact conversion.
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    const char* p = buf;
    int k = 0, tail = 0, tailDigits = 0;
    for (; p < res.ptr && *p != 'e'; ++p) {
        if (*p == '.') continue;
        if (k < 15) {
            d.digits[k++] = *p;
        } else if (tailDigits < 2) {
            // The tail counts hundredths of a step of the 15th digit. Two digits are enough, as
            // the shortest text of a double has at most 17.
            tail = tail * 10 + (*p - '0');
            ++tailDigits;
        }
    }
    for (; k < 15; ++k) d.digits[k] = '0';
    ++p;  // 'e'
    const bool negative = *p == '-';
    ++p;  // the exponent's sign, always written
    int exp = 0;
    // from_chars accepts no plus sign, which is why the sign was stepped over by hand.
    std::from_chars(p, res.ptr, exp);
    d.exp = negative ? -exp : exp;
    // A lone tail digit means tenths, so 5 becomes 50 and falls into the undecided band below.
    if (tailDigits == 1) tail *= 10;
    if (tail >= 38 && tail <= 62) return false;
    if (tail > 62) roundUp(d);
    return true;
}

std::string special(double v) {
    // NaN has to be tested first: it compares false with 0 and would come out as "INF".
    if (std::isnan(v)) return "NAN";
    return v < 0 ? "-INF" : "INF";
}

// Every byte up to the space counts as blank, so tabs and line ends go too. The unsigned
// comparison keeps bytes from 0x80 up, which a signed char would make negative.
std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

void appendFloatToStr(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += special(v);
        return;
    }
    // Zero has no first significant digit for the code below. Negative zero ends here as well and
    // is written without a sign.
    if (v == 0) {
        out.push_back('0');
        return;
    }
    Decimal15 d;
    if (!shortDecimal15(v, d)) d = toDecimal15(v);
    int n = 15;
    while (n > 1 && d.digits[n - 1] == '0') --n;
    if (v < 0) out.push_back('-');
    // The exponent is tested after rounding: 999999999999999.9 has already become a 1 with exp 15,
    // so it is written as "1E15".
    if (d.exp >= -5 && d.exp < 15) {
        if (d.exp < 0) {
            out += "0.";
            // 0.00012 has exp -4 and gets three zeros between the point and the digits 12.
            out.append(static_cast<std::size_t>(-d.exp - 1), '0');
            out.append(d.digits, static_cast<std::size_t>(n));
        } else {
            const int intDigits = d.exp + 1;
            // Zeros dropped from the digits come back where they hold a place: 1200 has n = 2 and
            // four integer digits, so 12 is followed by two zeros.
            for (int i = 0; i < intDigits; ++i) out.push_back(i < n ? d.digits[i] : '0');
            if (n > intDigits) {
                out.push_back('.');
                out.append(d.digits + intDigits, static_cast<std::size_t>(n - intDigits));
            }
        }
        return;
    }
    out.push_back(d.digits[0]);
    if (n > 1) {
        out.push_back('.');
        out.append(d.digits + 1, static_cast<std::size_t>(n - 1));
    }
    out.push_back('E');
    if (d.exp < 0) out.push_back('-');
    char exp[8];
    const auto res = std::to_chars(exp, exp + sizeof exp, std::abs(d.exp));
    out.append(exp, res.ptr);
}

std::string floatToStr(double v) {
    std::string out;
    appendFloatToStr(out, v);
    return out;
}

std::string floatToStrF(double v, int decimals) {
    if (!std::isfinite(v)) return special(v);
    decimals = std::clamp(decimals, 0, 18);
    // From 1e15 up, after rounding to 15 digits, the result is scientific and the decimals are
    // ignored. Zero must skip the test, as toDecimal15 needs a first digit.
    if (v != 0 && toDecimal15(v).exp >= 15) return floatToStrE(v, 15, 0);
    return fixedHalfAwayFromZero(v, decimals, 15);
}

// Rounding works on decimal digits, not on the binary value. 1.005 with 2 decimals gives the
// digits 1005 and zeros, keep is 3, the fourth digit 5 rounds 100 up to 101, and the point goes in
// as "1.01".
std::string fixedHalfAwayFromZero(double v, int decimals, int significantDigits) {
    // `significantDigits` digits of |v| and the decimal exponent of the first one.
    std::string digits;
    int exp = 0;
    if (v != 0) {
        char buf[64];
        const auto res = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(v), std::chars_format::scientific,
                                       significantDigits - 1);
        *res.ptr = '\0';  // the exponent is read with atoi below
        const char* p = buf;
        for (; p < res.ptr && *p != 'e'; ++p)
            if (*p != '.') digits.push_back(*p);
        exp = std::atoi(p + 1);
    }
    // round(|v| * 10^decimals) as a digit string.
    const int keep = v == 0 ? 0 : exp + 1 + decimals;
    std::string scaled;
    if (keep > 0) {
        scaled.assign(digits, 0, static_cast<std::size_t>(std::min(keep, significantDigits)));
        // Places beyond the significant digits are filled with zeros, so no binary noise shows.
        if (keep > significantDigits) scaled.append(static_cast<std::size_t>(keep - significantDigits), '0');
        if (keep < significantDigits && digits[static_cast<std::size_t>(keep)] >= '5') {
            int i = static_cast<int>(scaled.size()) - 1;
            while (i >= 0 && scaled[static_cast<std::size_t>(i)] == '9') scaled[static_cast<std::size_t>(i--)] = '0';
            // With nothing but nines the number grows by a digit: 9.99 with 1 decimal keeps 99,
            // which becomes 00, then 100, and is written "10.0".
            if (i < 0) scaled.insert(scaled.begin(), '1');
            else ++scaled[static_cast<std::size_t>(i)];
        }
    } else if (keep == 0 && !digits.empty() && digits[0] >= '5') {
        // The first digit lies just right of the last decimal: 0.005 with 2 decimals rounds up to
        // one hundredth. With a negative keep the value is under a tenth of the last place and
        // stays zero.
        scaled = "1";
    }
    // Leaves at least one digit before the point: "1" with 2 decimals becomes "001" and then
    // "0.01".
    if (scaled.size() < static_cast<std::size_t>(decimals) + 1)
        scaled.insert(0, static_cast<std::size_t>(decimals) + 1 - scaled.size(), '0');
    // Decided on the rounded digits, so -0.001 with 2 decimals gives "0.00".
    const bool zero = scaled.find_first_not_of('0') == std::string::npos;
    std::string out;
    if (v < 0 && !zero) out.push_back('-');
    const std::size_t intLen = scaled.size() - static_cast<std::size_t>(decimals);
    out.append(scaled, 0, intLen);
    if (decimals > 0) {
        out.push_back('.');
        out.append(scaled, intLen, std::string::npos);
    }
    return out;
}

std::string floatToStrE(double v, int precision, int expDigits) {
    if (!std::isfinite(v)) return special(v);
    if (precision < 1) precision = 1;
    if (precision > 17) precision = 17;
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, precision - 1);
    std::string s(buf, res.ptr);
    const std::size_t e = s.find('e');
    std::string mant = s.substr(0, e);
    // Reading the exponent as a number drops the padding to_chars gives it, so expDigits alone
    // sets the width: 1500 ends in "E+3" for 0 or 1 and in "E+003" for 3.
    int ex = std::atoi(s.c_str() + e + 1);
    std::string exp = std::to_string(std::abs(ex));
    if (static_cast<int>(exp.size()) < expDigits) exp.insert(0, static_cast<std::size_t>(expDigits) - exp.size(), '0');
    return mant + "E" + (ex < 0 ? "-" : "+") + exp;
}

bool tryStrToFloat(std::string_view text, double& value) {
    std::string_view s = trimBlanks(text);
    if (s.empty()) return false;
    if (equalsNoCase(s, "NAN")) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (equalsNoCase(s, "INF") || equalsNoCase(s, "+INF")) {
        value = std::numeric_limits<double>::infinity();
        return true;
    }
    if (equalsNoCase(s, "-INF")) {
        value = -std::numeric_limits<double>::infinity();
        return true;
    }
    // The form is checked before from_chars is called, because that function would also take
    // spellings such as "infinity". The value is written only on success.
    std::size_t i = 0;
    if (s[i] == '+' || s[i] == '-') ++i;
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    // Digits on both sides of the point are counted together: ".5" and "5." pass, a lone "." does
    // not.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    if (i != s.size()) return false;
    const char* b = s.data();
    // from_chars refuses a leading plus, though the grammar here allows one.
    if (*b == '+') ++b;
    double out = 0;
    auto res = std::from_chars(b, s.data() + s.size(), out, std::chars_format::general);
    if (res.ptr != s.data() + s.size()) return false;
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow gives an infinity and underflow zero, as the original run-time did.
        const bool neg = s[0] == '-';
        const auto e = s.find_first_of("eE");
        const bool tiny = s.find('-', e) != std::string_view::npos;
        out = tiny ? (neg ? -0.0 : 0.0)
                   : (neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
    }
    value = out;
    return true;
}

double strToFloat(std::string_view text) {
    double v;
    if (!tryStrToFloat(text, v)) throw Error("'" + std::string(text) + "' is not a valid floating point value");
    return v;
}

double strToFloatDef(std::string_view text, double def) {
    double v;
    return tryStrToFloat(text, v) ? v : def;
}

bool tryStrToInt(std::string_view text, std::int64_t& value) {
    std::string_view s = trimBlanks(text);
    if (s.empty()) return false;
    bool neg = false;
    if (s[0] == '+' || s[0] == '-') {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return false;
    // The magnitude is read unsigned, because that of the smallest 64-bit integer, 2^63, does not
    // fit the signed type. It also makes from_chars refuse a second minus sign.
    std::uint64_t u = 0;
    int base = 10;
    if (s[0] == '$') {  // hexadecimal in the original run-time's notation
        // The sign comes before the prefix, so "-$FF" is -255.
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return false;
    auto res = std::from_chars(s.data(), s.data() + s.size(), u, base);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (neg ? 1u : 0u)) return false;
    // Subtracting from zero wraps without overflow, so 2^63 turns into the smallest value.
    value = neg ? static_cast<std::int64_t>(0 - u) : static_cast<std::int64_t>(u);
    return true;
}

bool tryStrToInt(std::string_view text, int& value) {
    std::int64_t v;
    // Goes through the 64-bit reader, so a text beyond the range of int fails instead of being
    // cut.
    if (!tryStrToInt(text, v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(v);
    return true;
}

int strToInt(std::string_view text) {
    int v;
    if (!tryStrToInt(text, v)) throw Error("'" + std::string(text) + "' is not a valid integer value");
    return v;
}

int strToIntDef(std::string_view text, int def) {
    int v;
    return tryStrToInt(text, v) ? v : def;
}

std::int64_t roundHalfEven(double v) {
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4. The upper limit below is
    // exclusive, since 2^63 itself does not fit, and the negated test catches NaN too.
    const double r = std::nearbyint(v);
    // The original run-time raised an invalid-operation error here; a cast would be undefined.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) throw Error("Invalid floating point operation");
    return static_cast<std::int64_t>(r);
}

}  // namespace velkor
