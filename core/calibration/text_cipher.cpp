/*
 * Turns byte strings into printable text and back. Encryption XORs each byte with the high byte of
 * a running 16-bit key, then packs the result into base-64 digits of the code table; decryption
 * undoes the two stages in reverse order. The overloads without key values work on a copy of one
 * process-wide key, which a mutex guards, so text reads back only under the values and starting
 * key that wrote it.
 */
#include "core/calibration/text_cipher.h"

#include <algorithm>
#include <mutex>

#include "base/error.h"
#include "base/number_text.h"

namespace velkor {
namespace {

// The suite's own values (see the header: an interchange encoding, not a secret).
constexpr std::uint16_t kBuiltInStartKey = 29311;
constexpr std::uint16_t kBuiltInMultiplier = 40693;
constexpr std::uint16_t kBuiltInAddend = 12345;
constexpr std::string_view kBuiltInCodeTable = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Masking the sum to 16 bits first keeps the arithmetic inside 32 bits: at most 65535 * 65535 +
// 65535 = 4294901760.
std::uint16_t nextKey(std::uint16_t k, unsigned char c, const TCipherKey& v) {
    const std::uint32_t sum = (static_cast<std::uint32_t>(c) + k) & 0xFFFFu;
    return static_cast<std::uint16_t>((sum * v.multiplier() + v.addend()) & 0xFFFFu);
}

std::string xorStage(std::string_view text, std::uint16_t key, const TCipherKey& v) {
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(static_cast<unsigned char>(text[i]) ^ (key >> 8));
        out[i] = static_cast<char>(c);
        // The key advances on the cipher byte, not the plain one, because that is the byte the
        // inverse has at hand.
        key = nextKey(key, c, v);
    }
    return out;
}

std::string inverseXorStage(std::string_view text, std::uint16_t key, const TCipherKey& v) {
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        out[i] = static_cast<char>(c ^ (key >> 8));
        // Fed with the input byte, so the key runs through the same sequence as in xorStage;
        // feeding out[i] would garble everything after the first byte.
        key = nextKey(key, c, v);
    }
    return out;
}

// Groups of 1 to 3 bytes, lowest byte first, become 2 to 4 base-64 digits, lowest digit first.
std::string pack(std::string_view bytes, const TCipherKey& v) {
    std::string out;
    out.reserve(bytes.size() / 3 * 4 + 3);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < n; ++k)
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + k])) << (8 * k);
        // n bytes need n + 1 digits: 8 bits fit in 12, 16 in 18, 24 in 24. A lone byte 65 gives
        // the digits 1 and 1, since 65 = 1 + 1 * 64.
        for (std::size_t d = 0; d < n + 1; ++d) out.push_back(v.code((value >> (6 * d)) & 63u));
    }
    return out;
}

std::string unpack(std::string_view chars, const TCipherKey& v) {
    std::string out;
    out.reserve(chars.size() / 4 * 3 + 2);
    for (std::size_t i = 0; i < chars.size(); i += 4) {
        const std::size_t n = std::min<std::size_t>(4, chars.size() - i);
        // A single leftover digit holds 6 bits, too few for a byte, and is dropped; pack never
        // produces one.
        if (n < 2) break;
        std::uint32_t value = 0;
        for (std::size_t d = 0; d < n; ++d) value |= static_cast<std::uint32_t>(v.value(chars[i + d])) << (6 * d);
        for (std::size_t k = 0; k < n - 1; ++k) out.push_back(static_cast<char>((value >> (8 * k)) & 0xFFu));
    }
    return out;
}

std::mutex& keyMutex() {
    static std::mutex m;
    return m;
}

// Built on first use. The reference is to shared state, so callers hold keyMutex() while they read
// or assign through it.
TCipherKey& processKey() {
    static TCipherKey key;
    return key;
}

std::uint16_t settingNumber(const std::string& text, std::uint16_t def, const char* name) {
    if (text.empty()) return def;
    std::int64_t v = 0;
    // The range is tested before the cast, which would otherwise wrap 65536 to 0.
    if (!tryStrToInt(text, v) || v < 0 || v > 65535)
        throw Error(std::string("Invalid cipher setting ") + name + ": '" + text + "' is not a number from 0 to 65535");
    return static_cast<std::uint16_t>(v);
}

}  // namespace

TCipherKey::TCipherKey() : TCipherKey(kBuiltInStartKey, kBuiltInMultiplier, kBuiltInAddend, kBuiltInCodeTable) {}

TCipherKey::TCipherKey(std::uint16_t startKey, std::uint16_t multiplier, std::uint16_t addend,
                       std::string_view codeTable)
    : startKey_(startKey), multiplier_(multiplier), addend_(addend) {
    // Must come first: the loop below uses positions in codeTable as indexes into codes_.
    if (codeTable.size() != codes_.size())
        throw Error("Invalid cipher code table: it must hold 64 characters, not " + std::to_string(codeTable.size()));
    for (std::size_t i = 0; i < codeTable.size(); ++i) {
        const auto c = static_cast<unsigned char>(codeTable[i]);
        if (c < ' ' || c >= 0x7F)
            throw Error("Invalid cipher code table: character " + std::to_string(i + 1) +
                        " is not a printable ASCII character");
        // A repeated character would stand for two digit values and could not be decoded.
        if (isCode_[c]) throw Error(std::string("Invalid cipher code table: '") + codeTable[i] + "' occurs twice");
        isCode_[c] = true;
        values_[c] = static_cast<std::uint8_t>(i);
        codes_[i] = codeTable[i];
    }
}

// isCode_ and values_ are left out because the constructor derives both from the code table.
bool TCipherKey::operator==(const TCipherKey& other) const {
    return startKey_ == other.startKey_ && multiplier_ == other.multiplier_ && addend_ == other.addend_ &&
           codes_ == other.codes_;
}

// Each empty field falls back to its built-in value on its own, so settings may override just one
// of the four.
TCipherKey cipherKeyFromSettings(const TCipherSettings& s) {
    const TCipherKey def;
    return TCipherKey(settingNumber(s.startKey, def.startKey(), "StartKey"),
                      settingNumber(s.multiplier, def.multiplier(), "Multiplier"),
                      settingNumber(s.addend, def.addend(), "Addend"),
                      s.codeTable.empty() ? def.codeTable() : std::string_view(s.codeTable));
}

// Returns a copy, so the lock is released before any text is processed and a later key change
// cannot affect a call already under way.
TCipherKey calibrationCipherKey() {
    std::lock_guard lock(keyMutex());
    return processKey();
}

void setCalibrationCipherKey(const TCipherKey& key) {
    std::lock_guard lock(keyMutex());
    processKey() = key;
}

// The key argument starts the sequence; values.startKey() is not consulted here.
std::string encryptString(std::string_view data, std::uint16_t key, const TCipherKey& values) {
    return pack(xorStage(data, key, values), values);
}

std::string encryptString(std::string_view data, std::uint16_t key) {
    return encryptString(data, key, calibrationCipherKey());
}

std::string decryptString(std::string_view data, std::uint16_t key, const TCipherKey& values) {
    return inverseXorStage(unpack(data, values), key, values);
}

std::string decryptString(std::string_view data, std::uint16_t key) {
    return decryptString(data, key, calibrationCipherKey());
}

}  // namespace velkor
