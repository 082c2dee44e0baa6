#pragma once
// Number texts as the suite writes and reads them: decimal point, no thousands separator,
// independent of the locale and free of global state (worker threads use them too).

#include <cstdint>
#include <string>
#include <string_view>

namespace velkor {

// General form with 15 significant digits: fixed notation for 1e-5 <= |x| < 1e15, otherwise
// mantissa, "E" and exponent ("1E38", "1.5E-7"); trailing zeros dropped; "NAN", "INF", "-INF".
std::string floatToStr(double v);
// floatToStr appended to out (no allocation beyond out's own growth).
void appendFloatToStr(std::string& out, double v);
// Fixed notation with the given decimals; the value is first rounded to 15 significant digits,
// then half away from zero (1.005 -> "1.01", 2.675 -> "2.68"). No "-" on a result of zero.
std::string floatToStrF(double v, int decimals);
// Fixed notation with `decimals` decimals (v finite): |v| is taken to `significantDigits` (1 to 18)
// significant digits, then rounded half away from zero; no "-" on a result of zero.
std::string fixedHalfAwayFromZero(double v, int decimals, int significantDigits);
// Scientific notation with `precision` significant digits and at least `expDigits` exponent
// digits, exponent sign always written ("1.23E+002" for precision 3 and 3 exponent digits).
std::string floatToStrE(double v, int precision, int expDigits);

// Strict decimal grammar: optional blanks, sign, digits with an optional point, an optional
// exponent; also "NAN", "INF", "-INF" (any case). No hexadecimal, no locale.
bool tryStrToFloat(std::string_view text, double& value);
// As tryStrToFloat; raises velkor::Error "'<text>' is not a valid floating point value".
double strToFloat(std::string_view text);
double strToFloatDef(std::string_view text, double def);

bool tryStrToInt(std::string_view text, std::int64_t& value);
bool tryStrToInt(std::string_view text, int& value);
// Raises velkor::Error "'<text>' is not a valid integer value".
int strToInt(std::string_view text);
int strToIntDef(std::string_view text, int def);

// The program's Round: halves go to the even neighbour. NaN, infinities and values beyond the
// 64-bit range raise velkor::Error.
std::int64_t roundHalfEven(double v);

}  // namespace velkor
