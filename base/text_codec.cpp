/*
 * Converts text between UTF-8, Windows-1252 and UTF-16LE, with Unicode code points as the common
 * form in between. The readers of UTF-8 share one strict decoder that takes a sequence at a time
 * and reports failure by a length of 0; the caller then chooses the fallback and steps on by a
 * single byte, so a bad byte never swallows its neighbours. The way back to UTF-8 goes through one
 * encoder, and the table for bytes 0x80 to 0x9F serves both directions. No state is kept between
 * calls.
 */
#include "base/text_codec.h"

#include <array>
#include <cstdint>

namespace velkor {
namespace {

// Unicode code points of the bytes 0x80 to 0x9F in Windows-1252 (undefined bytes map to themselves).
constexpr std::array<char16_t, 32> kHigh = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Decodes one UTF-8 sequence at s[i]; returns the length, or 0 when it is not valid UTF-8.
std::size_t decodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
    // The caller guarantees i < s.size(). After a return of 0, cp may be unset or hold a
    // half-built value, so callers must overwrite or ignore it.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        // A continuation byte (0x80 to 0xBF) or 0xF8 and above cannot start a sequence.
        return 0;
    }
    // Checked before the loop reads the continuation bytes, so a sequence cut off by the end of
    // the text counts as invalid.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // The bit patterns alone let through overlong forms, surrogates and values past the Unicode
    // range. For example, C0 80 decodes to 0, which is below the minimum 0x80 for two bytes, and
    // is refused.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// ASCII and 0xA0 to 0xFF have the same number in both sets. The rest is searched in the table,
// where the position gives the byte: U+20AC stands at index 0 and becomes 0x80. U+0080 itself is
// not in the table and so becomes '?'.
char unicodeToCp1252(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    for (std::size_t k = 0; k < kHigh.size(); ++k)
        if (kHigh[k] == cp) return static_cast<char>(0x80 + k);
    return '?';
}

}  // namespace

// The ranges decide the length, and each trailing byte carries six bits: U+20AC gives E2 82 AC.
// The value is not checked, so callers must keep surrogates and numbers above 0x10FFFF out.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string utf8ToCp1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        char32_t cp;
        const std::size_t len = decodeUtf8(utf8, i, cp);
        if (len == 0) {
            // The byte is kept unchanged, since it is taken to be in the target character set
            // already.
            out.push_back(static_cast<char>(b));
            ++i;
        } else {
            out.push_back(unicodeToCp1252(cp));
            i += len;
        }
    }
    return out;
}

std::string cp1252ToUtf8(std::string_view ansi) {
    std::string out;
    // Only a first guess at the size: a byte from 0x80 up grows to two or three bytes, and the
    // string reallocates if there are many.
    out.reserve(ansi.size() + ansi.size() / 8);
    for (char c : ansi) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) out.push_back(c);
        else if (b < 0xA0) appendUtf8(out, kHigh[b - 0x80]);
        else appendUtf8(out, b);
    }
    return out;
}

std::string utf8ToUtf16le(std::string_view utf8) {
    std::string out;
    // Enough for any input: one to three bytes of UTF-8 give one unit of two bytes, and four give
    // a pair of four bytes.
    out.reserve(utf8.size() * 2);
    auto put = [&out](char16_t u) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    };
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp;
        std::size_t len = decodeUtf8(utf8, i, cp);
        if (len == 0) {  // a stray byte: take it as Windows-1252
            const auto b = static_cast<unsigned char>(utf8[i]);
            cp = (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : b;
            len = 1;
        }
        if (cp >= 0x10000) {
            // Splits the 20 bits left after the subtraction into two halves of ten. U+1F600 leaves
            // 0xF600, giving the units D83D and DE00, written as 3D D8 00 DE.
            cp -= 0x10000;
            put(static_cast<char16_t>(0xD800 + (cp >> 10)));
            put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            put(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string utf16leToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() / 2);
    const std::size_t n = bytes.size() / 2;
    auto unit = [&bytes](std::size_t k) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                     (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
    };
    for (std::size_t k = 0; k < n; ++k) {
        const char16_t u = unit(k);
        // A high surrogate is joined only with a low one right after it. Otherwise it alone is
        // replaced, and the following unit is read afresh in the next round.
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < n) {
            const char16_t lo = unit(k + 1);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (lo - 0xDC00));
                ++k;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) appendUtf8(out, 0xFFFD);
        else appendUtf8(out, u);
    }
    return out;
}

bool isValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        const std::size_t len = decodeUtf8(s, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string decodeTextFileBytes(std::string_view bytes) {
    // The mark goes before the validity test, so it does not turn into three stray characters when
    // the rest is read as Windows-1252.
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
        static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
        bytes.remove_prefix(3);
    if (isValidUtf8(bytes)) return std::string(bytes);
    // The choice holds for the whole text: a single invalid byte makes every byte count as
    // Windows-1252, unlike the other readers here, which fall back byte by byte.
    return cp1252ToUtf8(bytes);
}

std::u32string utf8ToCodePoints(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp;
        const std::size_t len = decodeUtf8(utf8, i, cp);
        if (len == 0) {
            const auto b = static_cast<unsigned char>(utf8[i]);
            cp = (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : b;
        }
        out.push_back(cp);
        i += len ? len : 1;
    }
    return out;
}

}  // namespace velkor
