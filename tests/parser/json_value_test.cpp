/*
 * Pins down how JSON text is parsed, read, printed back and written. On the parsing side a
 * document takes a text, and its root then serves either keyed reads with defaults or a compact
 * reprint. On the writing side text is appended to a string the caller owns, either by the
 * escaping functions or by an object writer that is closed at the end. Expected strings are
 * compared exactly, so a change in digit count, hex case or spacing fails here.
 */
#include "parser/json_value.h"

#include <gtest/gtest.h>

#include <cfloat>

#include "base/error.h"
#include "parser/json_writer.h"

using namespace velkor;

TEST(JsonDocument, AcceptsExactlyOneValidValue) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {R"({"a":1})", true},
        {R"( [1, 2.5, "x", true, false, null] )", true},
        {"5", true},
        {R"("text")", true},
        {"null", true},
        {"{}", true},
        {"", false},
        {"   ", false},
        {R"({"a":1} x)", false},
        {R"({"a":1}})", false},
        {R"({"a":1}{"b":2})", false},
        {"[1,2]]", false},
        {R"({"a":)", false},
        {R"({"a":1,})", false},
        {"[01]", false},
        {"[1.]", false},
        {R"(["\x"])", false},
        {"[tru]", false},
        {"{'a':1}", false},
        {"Description=abc", false},
    };
    JsonDocument doc;
    // One document serves all the cases, so a valid text must still parse right after a rejected
    // one.
    for (const auto& c : cases) EXPECT_EQ(doc.parse(c.text), c.valid) << c.text;
    EXPECT_THROW(doc.parseOrThrow("{"), Error);
}

TEST(JsonDocument, CompactTextKeepsOrderAndNumbersAsWritten) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(R"({ "z" : 1.50, "a" : [ 1E5 , -0.0, 12345678901234567890 ],
        "m" : { "k" : true , "n" : null }, "s":"\/x" })"));
    // Strings are decoded and escaped again, so `\/` comes back as a plain slash, while numbers
    // keep their spelling. 12345678901234567890 is above the signed 64-bit maximum and would lose
    // digits as a double.
    EXPECT_EQ(doc.root().compactText(),
              R"({"z":1.50,"a":[1E5,-0.0,12345678901234567890],"m":{"k":true,"n":null},"s":"/x"})");
    const auto members = doc.root().members();
    // Stops the test before the indexing below could run past the end.
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[0].first, "z");
    EXPECT_EQ(members[3].first, "s");
}

TEST(JsonDocument, CompactTextEscapesControlAndNonAsciiCharacters) {
    JsonDocument doc;
    // e-acute, euro sign, an emoji (surrogate pair), control characters, quote and backslash.
    ASSERT_TRUE(doc.parse(R"({"n\u00e9":"a\"b\\c\b\t\n\f\r\u0001\u001f\u007f\u00e9\u20ac\ud83d\ude00"})"));
    // Hex digits come out in upper case whatever the input used. 0x7F is printed as a raw byte,
    // hence the separate ordinary literal between the raw ones.
    EXPECT_EQ(doc.root().compactText(), R"({"n\u00E9":"a\"b\\c\b\t\n\f\r\u0001\u001F)"
                                        "\x7f"
                                        R"(\u00E9\u20AC\uD83D\uDE00"})");
}

TEST(JsonDocument, DuplicateKeysFirstWins) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(R"({"a":1,"b":2,"a":3})"));
    EXPECT_EQ(doc.root().readInt("a", -1), 1);
}

TEST(JsonDocument, ReadingRulesTakeDefaultsForMissingNullAndUnconvertible) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(R"({"s":"text","n":12.50,"i":7,"big":4294967296,"f":2.5e1,"null":null,
        "t":true,"arr":[1],"obj":{},"huge":1e39,"neg":-3})"));
    const auto v = doc.root();
    // Texts: strings, numbers as written; anything else the default.
    EXPECT_EQ(v.readText("s", "d"), "text");
    EXPECT_EQ(v.readText("n", "d"), "12.50");
    EXPECT_EQ(v.readText("t", "d"), "d");
    EXPECT_EQ(v.readText("null", "d"), "d");
    EXPECT_EQ(v.readText("arr", "d"), "d");
    EXPECT_EQ(v.readText("missing", "d"), "d");
    // 32-bit integers: only integers in range.
    EXPECT_EQ(v.readInt("i", -1), 7);
    EXPECT_EQ(v.readInt("neg", -1), -3);
    EXPECT_EQ(v.readInt("n", -1), -1);
    // 2.5e1 equals 25, yet a number written with a fraction or exponent does not count as an
    // integer.
    EXPECT_EQ(v.readInt("f", -1), -1);
    // 4294967296 is 2^32, so the 32-bit read falls back to the default instead of wrapping to 0.
    EXPECT_EQ(v.readInt("big", -1), -1);
    EXPECT_EQ(v.readInt("s", -1), -1);
    EXPECT_EQ(v.readInt64("big", -1), 4294967296LL);
    // Floats: any number inside the 32-bit range.
    EXPECT_EQ(v.readFloat("n", 0), 12.5f);
    EXPECT_EQ(v.readFloat("i", 0), 7.0f);
    // 1e39 exceeds the float maximum of about 3.4e38, so the default is returned rather than
    // infinity.
    EXPECT_EQ(v.readFloat("huge", -1), -1.0f);
    EXPECT_EQ(v.readFloat("s", -1), -1.0f);
    EXPECT_EQ(v.readDouble("huge", 0), 1e39);
    // Booleans: only true and false.
    EXPECT_TRUE(v.readBool("t", false));
    EXPECT_TRUE(v.readBool("i", true));
    EXPECT_FALSE(v.readBool("null", false));
    // Required keys raise.
    EXPECT_EQ(v.requireInt("i"), 7);
    EXPECT_THROW(v.requireInt("missing"), Error);
    // A key that is present but holds 12.50 raises just like a missing one.
    EXPECT_THROW(v.requireInt("n"), Error);
    EXPECT_THROW(v.requireText("obj"), Error);
    // A value that is no object has no members.
    ASSERT_TRUE(doc.parse("[1,2]"));
    EXPECT_EQ(doc.root().readInt("a", -1), -1);
}

TEST(JsonDocument, ReusedDocumentForgetsThePreviousText) {
    JsonDocument doc;
    // Longer than the next text, so any leftover characters would show up in the reprint.
    ASSERT_TRUE(doc.parse(R"({"a":"first, a long text that needs room"})"));
    ASSERT_TRUE(doc.parse(R"({"b":2})"));
    EXPECT_EQ(doc.root().compactText(), R"({"b":2})");
    EXPECT_FALSE(doc.parse("{"));
    // A failed parse also drops the root of the earlier successful one.
    EXPECT_FALSE(doc.hasRoot());
}

TEST(JsonWriter, EscapesBackslashQuoteAndControlCharacters) {
    struct Case {
        // std::string carries its length, which lets a case contain a NUL byte.
        std::string in, out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"a\"b", "a\\\"b"},
        {"a\\b", "a\\\\b"},
        {"\\\"", "\\\\\\\""},
        {"tab\tline\nret\r", "tab\\tline\\nret\\r"},
        {std::string("nul\0x", 5), "nul\\u0000x"},
        {"\x1b", "\\u001B"},
        {"caf\xc3\xa9 /", "caf\xc3\xa9 /"},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeJSONString(c.in), c.out) << c.in;
    std::string ascii;
    appendJsonEscaped(ascii, "caf\xc3\xa9 \xF0\x9F\x98\x80", true);
    EXPECT_EQ(ascii, "caf\\u00E9 \\uD83D\\uDE00");
    std::string stray;  // bytes that are not UTF-8 are Windows-1252 text
    appendJsonEscaped(stray, "caf\xe9", true);
    EXPECT_EQ(stray, "caf\\u00E9");
}

TEST(JsonWriter, NumbersInTheGeneralFormAndNullWhenNotFinite) {
    std::string out;
    JsonObjectWriter w(out);
    // Floats are widened to double and printed with up to 15 significant digits, so 0.01f shows
    // its binary error. NaN has no JSON spelling and becomes null.
    w.number("a", static_cast<double>(-FLT_MAX)).number("b", 1e-7f).number("c", 0.01f).number("d", 0.0 / 0.0);
    w.integer("e", -1).boolean("f", false).raw("g", "[]").text("h", "x");
    w.close();
    EXPECT_EQ(out, R"({"a":-3.40282346638529E38,"b":1.0000000116861E-7,"c":0.00999999977648258,)"
                   R"("d":null,"e":-1,"f":false,"g":[],"h":"x"})");
}
