/*
 * Checks number formatting and parsing from both sides: random values are compared with the C
 * library's correctly rounded output, and tables of chosen values fix the exact text. The parsers
 * are tried in their three styles, which report bad input by returning false, by throwing Error or
 * by returning a given default. Rounding to an integer is checked on ties and on values it must
 * refuse.
 */
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "base/error.h"
#include <limits>

using namespace velkor;

// Values of every kind (short decimals, long fractions, near the 15-digit rounding boundary, tiny
// and huge) give the value rounded to 15 significant digits, as the C library's exact %.14e.
TEST(FloatToStr, GivesTheValueRoundedTo15SignificantDigits) {
    // The fixed seed repeats the same engine sequence on each run, so a failing value can be found
    // again.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-300, 300), digits(1, 17);
    for (int i = 0; i < 200000; ++i) {
        // The remainder keeps its sign, so the power of ten runs from -19 to 19. The other three
        // kinds of value replace or reshape this one.
        double v = unit(random) * std::pow(10.0, exponent(random) % 20);
        if (i % 4 == 1) v = std::ldexp(unit(random), exponent(random) * 3);
        if (i % 4 == 2) v = std::round(v * std::pow(10.0, digits(random))) / std::pow(10.0, digits(random));
        if (i % 4 == 3) {
            // A few binary steps from the half-way point between two 15-digit values.
            const double step = std::pow(10.0, exponent(random) % 12 - 14);
            // The bracket is a 15-digit whole number plus one half, which a double holds exactly
            // below 1e15. Scaling it by a power of ten puts v at or next to a rounding tie.
            v = (std::floor(std::fabs(unit(random)) * 9e14) + 1e14 + 0.5) * step;
            for (int s = i % 7 - 3; s != 0; s += s > 0 ? -1 : 1) v = std::nextafter(v, s > 0 ? 1e300 : 0.0);
        }
        if (v == 0 || !std::isfinite(v)) continue;
        char exact[64];
        std::snprintf(exact, sizeof exact, "%.14e", v);
        // Parsed values are compared because the texts differ in form: 0.1 against
        // 1.00000000000000e-01.
        EXPECT_EQ(std::strtod(floatToStr(v).c_str(), nullptr), std::strtod(exact, nullptr)) << exact;
    }
}

TEST(FloatToStr, GeneralFormMatchesTheOriginalRunTime) {
    struct Case {
        double v;
        const char* text;
    };
    // The rows pin where the exponent form begins: 0.00001 and the 15-digit 123456789012345 stay
    // fixed, while 1e-6 and 1e15 switch. Negative zero loses its sign.
    const Case cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-2.5, "-2.5"},
        {1e38, "1E38"},
        {0.00001, "0.00001"},
        {1e-6, "1E-6"},
        {1.5e-7, "1.5E-7"},
        {1e15, "1E15"},
        {123456789012345.0, "123456789012345"},
        {1.23456789012346e17, "1.23456789012346E17"},
        {static_cast<double>(0.1f), "0.100000001490116"},
        {0.1, "0.1"},
        {1.005, "1.005"},
        {100, "100"},
        {-1.25e-12, "-1.25E-12"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const auto& c : cases) EXPECT_EQ(floatToStr(c.v), c.text) << c.v;
}

TEST(FloatToStrF, FixedFormRoundsHalfAwayFromZeroAfter15Digits) {
    struct Case {
        double v;
        int decimals;
        const char* text;
    };
    // The double nearest 1.005 lies slightly below it, so rounding it directly to two decimals
    // would give 1.00. Rounding to 15 digits first restores 1.00500000000000, and the half then
    // goes up to 1.01. A negative value that rounds to zero drops its sign.
    const Case cases[] = {
        {1.005, 2, "1.01"},
        {2.675, 2, "2.68"},
        {0.125, 2, "0.13"},
        {-0.001, 2, "0.00"},
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {0, 3, "0.000"},
        {1e-7, 4, "0.0000"},
        {9.9999, 2, "10.00"},
        {123.456, 1, "123.5"},
        {-0.0, 1, "0.0"},
        {0.5, 0, "1"},
        {0.05, 1, "0.1"},
        {1234567.891, 2, "1234567.89"},
        {std::nan(""), 2, "NAN"},
    };
    for (const auto& c : cases) EXPECT_EQ(floatToStrF(c.v, c.decimals), c.text) << c.v << " " << c.decimals;
}

TEST(FloatToStrE, ScientificWithSignedExponent) {
    EXPECT_EQ(floatToStrE(123.0, 3, 2), "1.23E+02");
    EXPECT_EQ(floatToStrE(-0.000123, 3, 2), "-1.23E-04");
}

TEST(StrToFloat, StrictDecimalGrammar) {
    double v = 0;
    EXPECT_TRUE(tryStrToFloat(" 1.5 ", v));
    EXPECT_EQ(v, 1.5);
    EXPECT_TRUE(tryStrToFloat("-2E3", v));
    EXPECT_EQ(v, -2000);
    EXPECT_TRUE(tryStrToFloat(".5", v));
    EXPECT_EQ(v, 0.5);
    EXPECT_TRUE(tryStrToFloat("5.", v));
    EXPECT_EQ(v, 5);
    EXPECT_TRUE(tryStrToFloat("NAN", v));
    EXPECT_TRUE(std::isnan(v));
    EXPECT_TRUE(tryStrToFloat("-INF", v));
    EXPECT_TRUE(std::isinf(v) && v < 0);
    // Overflow and underflow are not errors: the result becomes infinity or zero and the call
    // still succeeds.
    EXPECT_TRUE(tryStrToFloat("1e999", v));
    EXPECT_TRUE(std::isinf(v));
    EXPECT_TRUE(tryStrToFloat("1e-999", v));
    EXPECT_EQ(v, 0);
    for (const char* bad : {"", " ", "1,5", "0x10", "1e", "e5", ".", "+", "1.2.3", "12a", "infinity"})
        EXPECT_FALSE(tryStrToFloat(bad, v)) << bad;
    EXPECT_THROW(strToFloat("abc"), Error);
    EXPECT_EQ(strToFloatDef("x", 7.0), 7.0);
}

TEST(StrToInt, DecimalAndHex) {
    int v = 0;
    EXPECT_TRUE(tryStrToInt("42", v));
    EXPECT_EQ(v, 42);
    EXPECT_TRUE(tryStrToInt("-7", v));
    EXPECT_EQ(v, -7);
    // The dollar sign marks hexadecimal: 1F is 16 + 15 = 31.
    EXPECT_TRUE(tryStrToInt("$1F", v));
    EXPECT_EQ(v, 31);
    EXPECT_FALSE(tryStrToInt("1.0", v));
    // Too large for a 32-bit int, so it is refused instead of wrapped.
    EXPECT_FALSE(tryStrToInt("99999999999", v));
    EXPECT_EQ(strToIntDef("?", -1), -1);
}

TEST(RoundHalfEven, HalvesGoToEven) {
    EXPECT_EQ(roundHalfEven(0.5), 0);
    EXPECT_EQ(roundHalfEven(1.5), 2);
    EXPECT_EQ(roundHalfEven(2.5), 2);
    EXPECT_EQ(roundHalfEven(-2.5), -2);
    EXPECT_EQ(roundHalfEven(2.6), 3);
    // 1e19 is finite but beyond the signed 64-bit limit of about 9.2e18, so it must throw like NaN
    // and infinity.
    for (double bad : {std::nan(""), 1e19, -1e300, std::numeric_limits<double>::infinity()})
        EXPECT_THROW(roundHalfEven(bad), Error) << bad;
}
