/*
 * Checks the text cipher by round trips, against a second implementation run in Python, and on
 * ragged or refused input. A TCipherKey bundles start key, multiplier, addend and a table of 64
 * characters; the tests pass one explicitly or rely on the values set for the whole process. A
 * test that changes those process values has to put the built-in ones back, because the short
 * forms of encryptString and decryptString read them.
 */
#include "core/calibration/text_cipher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

using namespace velkor;

namespace {

std::string allBytes() {
    std::string s;
    for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
    return s;
}

std::string toHex(std::string_view s) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: a negative char shifted right would index outside the digits.
    // Byte C3 gives "c3".
    for (unsigned char c : s) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}

// The cipher written a second time in Python from its description: the rolling-key XOR, then the
// bytes as a little-endian number written in base 64, lowest digit first, 3 bytes to 4 digits.
std::string pythonCipher(const TCipherKey& key, std::uint16_t start, std::string_view data) {
    // The state is cut to 16 bits at each step and takes in the cipher byte, not the plain one. A
    // tail of 1 or 2 bytes gives 2 or 3 digits, without padding.
    const std::string script =
        "import sys\n"
        "key, mul, add = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])\n"
        "table, data = bytes.fromhex(sys.argv[4]).decode('ascii'), bytes.fromhex(sys.argv[5])\n"
        "x = bytearray()\n"
        "for b in data:\n"
        "    c = b ^ (key >> 8)\n"
        "    x.append(c)\n"
        "    key = ((c + key) * mul + add) % 65536\n"
        "out = []\n"
        "for i in range(0, len(x), 3):\n"
        "    g = x[i:i + 3]\n"
        "    v = int.from_bytes(g, 'little')\n"
        "    out.extend(table[(v >> (6 * d)) & 63] for d in range(len(g) + 1))\n"
        "sys.stdout.write(''.join(out))\n";
    // Table and data travel as hex digits, so quotes, blanks and NUL bytes cannot upset the shell.
    // The quotes around them keep an empty text as an argument of its own.
    const std::string cmd = "/usr/bin/python3 -c \"$VELKOR_PY\" " + std::to_string(start) + " " +
                            std::to_string(key.multiplier()) + " " + std::to_string(key.addend()) + " '" +
                            toHex(key.codeTable()) + "' '" + toHex(data) + "'";
    // The script goes through the environment because it contains quotes of its own; the shell
    // does not interpret the expanded text again.
    setenv("VELKOR_PY", script.c_str(), 1);
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    if (!pipe) return "<python3 did not start>";
    std::string out;
    char buf[4096];
    // Reads until fread returns 0, since a pipe may deliver the output in several pieces.
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe.get())) > 0;) out.append(buf, n);
    return out;
}

// The 64 printable characters from the blank to '_': the blank, '"', '\' and '[' among them.
const std::string kPunctuationTable = R"( !"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\]^_)";

}  // namespace

TEST(TextCipher, EveryByteValueRoundTripsAtEveryLength) {
    const TCipherKey builtIn;
    const TCipherKey other(1, 65535, 0, "ZYXWVUTSRQPONMLKJIHGFEDCBAzyxwvutsrqponmlkjihgfedcba9876543210+-");
    const TCipherKey punctuation(99, 40693, 12345, kPunctuationTable);
    const std::string bytes = allBytes();
    for (const TCipherKey& values : {builtIn, other, punctuation}) {
        for (std::uint16_t key : {std::uint16_t(0), values.startKey(), std::uint16_t(0xFFFF)}) {
            // Every length up to 256 covers each tail group of every byte value.
            for (std::size_t len = 0; len <= bytes.size(); ++len) {
                // Takes the last len bytes, so the text starts with byte value 256 - len: length 3
                // gives FD FE FF. Across the lengths each byte value thus also meets the start key
                // itself.
                const std::string plain = bytes.substr(bytes.size() - len);
                const std::string cipher = encryptString(plain, key, values);
                // Whole groups give 4 characters, a tail gives one more than its bytes: 5 bytes
                // make 4 + 3 = 7, 7 bytes make 8 + 2 = 10.
                ASSERT_EQ(cipher.size(), len / 3 * 4 + (len % 3 == 0 ? 0 : len % 3 + 1)) << len;
                for (char c : cipher) ASSERT_TRUE(values.isCode(c));
                ASSERT_EQ(decryptString(cipher, key, values), plain) << "length " << len << " key " << key;
            }
        }
    }
}

// A round trip cannot notice a mistake that encryption and decryption share; the comparison with
// pythonCipher can.
TEST(TextCipher, MatchesAnIndependentImplementation) {
    const TCipherKey builtIn;
    const TCipherKey other(4660, 4097, 77, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-");
    const TCipherKey punctuation(4660, 4097, 77, kPunctuationTable);
    const std::vector<std::string> texts = {
        "", "A", "AB", "ABC", "ABCD", allBytes(), R"({"FDetectorID":"RG10345","FMCAChannels":1024})"};
    for (const TCipherKey& values : {builtIn, other, punctuation})
        for (const std::string& text : texts)
            EXPECT_EQ(encryptString(text, values.startKey(), values), pythonCipher(values, values.startKey(), text))
                << "text of " << text.size() << " bytes";
}

TEST(TextCipher, ShortAndRaggedTexts) {
    const std::string cipher = encryptString("Hello", 7);  // 5 bytes: one group of 3, one of 2
    ASSERT_EQ(cipher.size(), 7u);
    EXPECT_EQ(encryptString("", 7), "");
    EXPECT_EQ(decryptString("", 7), "");
    // A final single character carries no whole byte and is dropped.
    EXPECT_EQ(decryptString(cipher.substr(0, 5), 7), "Hel");
    EXPECT_EQ(decryptString(cipher.substr(0, 1), 7), "");
    // The key runs through the text: the same byte enciphers differently further on.
    const std::string repeated = encryptString("aaaaaa", 7);
    // Characters 0 to 3 stand for the first three letters and 4 to 7 for the next three.
    EXPECT_NE(repeated.substr(0, 4), repeated.substr(4, 4));
    // Another start key does not give the text back.
    EXPECT_NE(decryptString(cipher, 8), "Hello");
}

TEST(TextCipher, KeyValidationAndSettings) {
    const TCipherKey builtIn;
    EXPECT_EQ(cipherKeyFromSettings({}), builtIn);

    // The order is start key, multiplier, addend, table. An empty text keeps the built-in value,
    // and "$" marks a hexadecimal number: $63 is 99.
    const TCipherKey changed = cipherKeyFromSettings({"1234", "", "$63", ""});
    EXPECT_EQ(changed.startKey(), 1234);
    EXPECT_EQ(changed.multiplier(), builtIn.multiplier());
    EXPECT_EQ(changed.addend(), 99);
    EXPECT_EQ(changed.codeTable(), builtIn.codeTable());
    // Any printable character may stand in the table: the blank, quotes, brackets, backslash.
    EXPECT_EQ(cipherKeyFromSettings({"", "", "", kPunctuationTable}).codeTable(), kPunctuationTable);
    // Five new characters replace the first five, so the table still has 64 different ones.
    const std::string withBraces = "{}|~`" + std::string(builtIn.codeTable()).substr(5);
    EXPECT_EQ(cipherKeyFromSettings({"", "", "", withBraces}).codeTable(), withBraces);

    const std::string table = std::string(builtIn.codeTable());
    struct Bad {
        TCipherSettings settings;
        const char* why;
    };
    // Each entry breaks one rule. Apart from the 63-character case the bad tables keep 64 bytes,
    // so their length cannot be the reason for the refusal; the two-byte character therefore
    // replaces two table characters.
    const std::vector<Bad> bad = {
        {{"65536", "", "", ""}, "key too large"},
        {{"", "-1", "", ""}, "negative"},
        {{"", "", "12a", ""}, "not a number"},
        {{"", "", "", table.substr(1)}, "63 characters"},
        {{"", "", "", "." + table.substr(1, 62) + "."}, "a character twice"},
        {{"", "", "", "\t" + table.substr(1)}, "a control character"},
        {{"", "", "", "\x7f" + table.substr(1)}, "DEL"},
        {{"", "", "", "\xc3\xa9" + table.substr(2)}, "a character beyond ASCII"},
    };
    for (const Bad& b : bad) EXPECT_THROW(cipherKeyFromSettings(b.settings), Error) << b.why;
}

TEST(TextCipher, ProcessValuesAreUsedByTheShortForms) {
    const TCipherKey builtIn;
    const std::string text = "calibration";
    const std::string withBuiltIn = encryptString(text, 5);
    const TCipherKey other(0, 3, 1, "ZYXWVUTSRQPONMLKJIHGFEDCBAzyxwvutsrqponmlkjihgfedcba9876543210+-");
    // From here to the restoring call the whole process uses this key. The checks between are
    // EXPECT, not ASSERT, so a failed one does not skip the restoring.
    setCalibrationCipherKey(other);
    EXPECT_EQ(encryptString(text, 5), encryptString(text, 5, other));
    EXPECT_EQ(decryptString(encryptString(text, 5), 5), text);
    setCalibrationCipherKey(builtIn);
    EXPECT_EQ(calibrationCipherKey(), builtIn);
    EXPECT_EQ(encryptString(text, 5), withBuiltIn);
}
