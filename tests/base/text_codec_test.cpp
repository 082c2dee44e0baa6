/*
 * Checks conversions between UTF-8, code page 1252 and little-endian UTF-16, and how the encoding
 * of a text file is chosen from its bytes.
 */
#include "base/text_codec.h"

#include <gtest/gtest.h>

using namespace velkor;

TEST(TextCodec, EveryCp1252ByteRoundTripsThroughUtf8) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    // This includes the five byte values that code page 1252 leaves undefined: they too need a
    // reversible mapping, not a '?'.
    const std::string utf8 = cp1252ToUtf8(all);
    EXPECT_TRUE(isValidUtf8(utf8));
    EXPECT_EQ(utf8ToCp1252(utf8), all);
}

TEST(TextCodec, KnownMappingsAndUnmappableCharacters) {
    EXPECT_EQ(cp1252ToUtf8("\x80"), "\xE2\x82\xAC");              // euro sign
    EXPECT_EQ(cp1252ToUtf8("\xB5"), "\xC2\xB5");                  // micro sign
    EXPECT_EQ(utf8ToCp1252("\xE2\x80\x93"), "\x96");              // en dash
    // One '?' per character, not per byte: the Cyrillic letter has two bytes and the emoji four.
    EXPECT_EQ(utf8ToCp1252("\xD0\x96 \xF0\x9F\x98\x80"), "? ?");  // Cyrillic and an emoji
}

TEST(TextCodec, Utf16RoundTripIncludingSurrogates) {
    const std::string s = "K-40 \xC2\xB5Sv \xF0\x9F\x98\x80";
    const std::string u16 = utf8ToUtf16le(s);
    // The explicit length is needed because the literal holds zero bytes.
    EXPECT_EQ(u16.substr(0, 4), std::string("K\0-\0", 4));
    EXPECT_EQ(utf16leToUtf8(u16), s);
    EXPECT_EQ(utf16leToUtf8(std::string("\x00\xD8", 2)), "\xEF\xBF\xBD");  // lone surrogate
}

TEST(TextCodec, TextFilesAreUtf8WithBomStrippedOrElseCp1252) {
    EXPECT_EQ(decodeTextFileBytes("\xEF\xBB\xBFK;U"), "K;U");
    EXPECT_EQ(decodeTextFileBytes("caf\xC3\xA9"), "caf\xC3\xA9");
    // E9 with no continuation bytes is not valid UTF-8, so the text is read as code page 1252.
    EXPECT_EQ(decodeTextFileBytes("caf\xE9"), "caf\xC3\xA9");
    EXPECT_FALSE(isValidUtf8("\xC0\x80"));      // overlong
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));  // surrogate
}
