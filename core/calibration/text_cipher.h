#pragma once
// The text cipher of calibration texts (the JSON copy in NCF and GSF files, the calibration string
// of kDAQ files): a 16-bit rolling-key XOR over the bytes, then every 3 bytes packed into 4
// printable characters.
//
// This is an interchange encoding, not protection: its values are built into every build of the
// suite, and anyone holding them reads the text. Every writer and reader must use the same values,
// so they live here and nowhere else; a site that exchanges files with other values sets them once
// at start-up from its settings (cipherKeyFromSettings, setCalibrationCipherKey).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velkor {

class TCipherKey {
public:
    // The built-in values.
    TCipherKey();
    // Raises velkor::Error unless the table holds 64 distinct printable ASCII characters (the blank
    // included). The cipher text is a part of a binary stream, so any of them may stand in it.
    TCipherKey(std::uint16_t startKey, std::uint16_t multiplier, std::uint16_t addend, std::string_view codeTable);

    // The key every caller passes for calibration texts.
    std::uint16_t startKey() const { return startKey_; }
    std::uint16_t multiplier() const { return multiplier_; }
    std::uint16_t addend() const { return addend_; }
    std::string_view codeTable() const { return {codes_.data(), codes_.size()}; }
    char code(unsigned sixBits) const { return codes_[sixBits & 63u]; }
    // The 6-bit value of a table character; 0 for any other character.
    std::uint8_t value(char c) const { return values_[static_cast<unsigned char>(c)]; }
    bool isCode(char c) const { return isCode_[static_cast<unsigned char>(c)]; }

    bool operator==(const TCipherKey& other) const;

private:
    std::uint16_t startKey_, multiplier_, addend_;
    std::array<char, 64> codes_{};
    std::array<std::uint8_t, 256> values_{};
    std::array<bool, 256> isCode_{};
};

// The cipher values as a settings source gives them, as text; an empty text keeps the built-in
// value. Numbers are 0 to 65535, decimal or hexadecimal ("$7A15", "0x7A15").
struct TCipherSettings {
    std::string startKey;
    std::string multiplier;
    std::string addend;
    std::string codeTable;
};

// Raises velkor::Error naming the setting that is not a valid value.
TCipherKey cipherKeyFromSettings(const TCipherSettings& settings);

// The values every calibration writer and reader of this process uses: the built-in ones until
// the program sets others. Safe to call from worker threads.
TCipherKey calibrationCipherKey();
void setCalibrationCipherKey(const TCipherKey& key);

// The XOR stage, then the packing stage. A text of L bytes gives 4*floor(L/3) characters plus 0,
// 2 or 3 for L mod 3 = 0, 1, 2.
std::string encryptString(std::string_view data, std::uint16_t key, const TCipherKey& values);
std::string encryptString(std::string_view data, std::uint16_t key);
// The unpacking stage, then the inverse XOR stage. A final group of one character gives nothing;
// a character outside the table counts as 0 (text that was not enciphered comes out as noise).
std::string decryptString(std::string_view data, std::uint16_t key, const TCipherKey& values);
std::string decryptString(std::string_view data, std::uint16_t key);

}  // namespace velkor
