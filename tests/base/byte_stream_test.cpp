/*
 * Checks the bytes ByteWriter produces and that ByteReader takes them back, refusing lengths and
 * counts that the data cannot hold. The layout test compares with a fixed byte list as well, so
 * the same mistake in writer and reader would still show.
 */
#include "base/byte_stream.h"

#include <gtest/gtest.h>

#include <limits>

using namespace velkor;

TEST(ByteStream, LittleEndianLayoutOfEveryType) {
    ByteWriter w;
    w.writeU8(0x01);
    w.writeU16(0x0302);
    w.writeI32(-2);
    w.writeF32(1.0f);
    w.writeBool32(true);
    w.writeAnsiString("A\xC3\xA9");  // "Aé" in UTF-8 becomes two cp1252 bytes
    // 0x0302 is stored as 02 03, -2 as FE FF FF FF, 1.0f (0x3F800000) as 00 00 80 3F, and true as
    // four FF bytes. The text is preceded by its length in bytes, 2.
    const std::vector<std::uint8_t> expected = {0x01, 0x02, 0x03, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 'A',  0xE9};
    EXPECT_EQ(w.data(), expected);

    ByteReader r(w.data());
    EXPECT_EQ(r.readU8(), 0x01);
    EXPECT_EQ(r.readU16(), 0x0302);
    EXPECT_EQ(r.readI32(), -2);
    EXPECT_EQ(r.readF32(), 1.0f);
    EXPECT_TRUE(r.readBool32());
    EXPECT_EQ(r.readAnsiString(), "A\xC3\xA9");
    EXPECT_TRUE(r.atEnd());
}

TEST(ByteStream, ShortReadsRaiseAndLeaveThePosition) {
    const std::uint8_t bytes[] = {1, 2, 3};
    ByteReader r(bytes, sizeof bytes);
    EXPECT_THROW(r.readI32(), StreamError);
    EXPECT_EQ(r.position(), 0u);
    // This gives 0x0201 only if the failed four-byte read consumed nothing.
    EXPECT_EQ(r.readU16(), 0x0201);
    EXPECT_THROW(r.readU16(), StreamError);
}

TEST(ByteStream, TextLengthsAreCheckedBeforeReading) {
    ByteWriter w;
    w.writeI32(1000);  // announces more bytes than follow
    w.writeU8('x');
    ByteReader r(w.data());
    EXPECT_THROW(r.readAnsiString(), StreamError);

    ByteWriter neg;
    neg.writeI32(-5);  // a negative length is the empty text
    ByteReader rn(neg.data());
    EXPECT_EQ(rn.readAnsiString(), "");
    EXPECT_TRUE(rn.atEnd());
}

TEST(ByteStream, CountsAreCheckedAgainstTheBytesLeft) {
    const std::uint8_t bytes[16] = {};
    ByteReader r(bytes, sizeof bytes);
    // Sixteen bytes hold two values of 8 bytes; three would need 24.
    EXPECT_NO_THROW(r.requireCount(2, 8, "value"));
    EXPECT_THROW(r.requireCount(3, 8, "value"), StreamError);
    EXPECT_THROW(r.requireCount(-1, 8, "value"), StreamError);
    // Here count times size does not fit into 64 bits, so a wrapped product must not pass as
    // small.
    EXPECT_THROW(r.requireCount(std::numeric_limits<std::int64_t>::max(), 8, "value"), StreamError);
}

TEST(ByteStream, BulkBlocksAndPatching) {
    ByteWriter w;
    w.writeI32(0);
    const std::vector<double> col = {1.5, -2.25, 1e300};
    w.writeDoubles(col);
    w.patchI32(0, 3);
    ByteReader r(w.data());
    std::vector<double> back(static_cast<std::size_t>(r.readI32()));
    r.readDoubles(back);
    EXPECT_EQ(back, col);
    // The data is 4 + 3 * 8 = 28 bytes long, and a patch at 26 would run two bytes past the end.
    EXPECT_THROW(w.patchI32(w.size() - 2, 1), Error);
}

TEST(ByteStream, Utf16Texts) {
    ByteWriter w;
    w.writeUtf16String("NaI \xE2\x82\xAC");  // "NaI €"
    ByteReader r(w.data());
    // The length counts bytes: five UTF-16 units of two bytes each.
    EXPECT_EQ(r.readI32(), 10);
    r.seek(0);
    EXPECT_EQ(r.readUtf16String(), "NaI \xE2\x82\xAC");
}
