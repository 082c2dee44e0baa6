/*
 * Appends text to a caller's string as JSON string content, with or without the surrounding
 * quotes. Both quoting functions pass through appendJsonEscaped, which first makes sure the text
 * is valid UTF-8 and then walks it one sequence at a time. The helpers rely on that check and do
 * none of their own.
 */
#include "base/json_writer.h"

#include "base/text_codec.h"

namespace velkor {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void appendU16Escape(std::string& out, unsigned v) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(v >> shift) & 0xFu]);
}

// Escapes an ASCII character where JSON needs it; false for a character written as it is.
bool appendAsciiEscape(std::string& out, unsigned char c) {
    switch (c) {
        case '"': out += "\\\""; return true;
        case '\\': out += "\\\\"; return true;
        case '\b': out += "\\b"; return true;
        case '\f': out += "\\f"; return true;
        case '\n': out += "\\n"; return true;
        case '\r': out += "\\r"; return true;
        case '\t': out += "\\t"; return true;
        default:
            // Control characters without a short form still need an escape; 0x7F and above 0x1F in
            // general pass unchanged.
            if (c >= 0x20) return false;
            appendU16Escape(out, c);
            return true;
    }
}

// The length of the UTF-8 sequence that starts with lead byte b (the text is valid UTF-8).
std::size_t sequenceLength(unsigned char b) {
    if (b < 0x80) return 1;
    if (b < 0xE0) return 2;
    if (b < 0xF0) return 3;
    return 4;
}

void appendCodePointEscape(std::string& out, std::string_view seq) {
    const auto b0 = static_cast<unsigned char>(seq[0]);
    char32_t cp = seq.size() == 2 ? (b0 & 0x1Fu) : seq.size() == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
    for (std::size_t k = 1; k < seq.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(seq[k]) & 0x3Fu);
    if (cp < 0x10000) {
        appendU16Escape(out, static_cast<unsigned>(cp));
        return;
    }
    cp -= 0x10000;
    appendU16Escape(out, static_cast<unsigned>(0xD800 + (cp >> 10)));
    appendU16Escape(out, static_cast<unsigned>(0xDC00 + (cp & 0x3FFu)));
}

}  // namespace

void appendJsonEscaped(std::string& out, std::string_view text, bool asciiOnly) {
    // Declared outside the if because text may point into it for the rest of the function.
    std::string converted;
    if (!isValidUtf8(text)) {
        converted = cp1252ToUtf8(text);
        text = converted;
    }
    out.reserve(out.size() + text.size() + 2);
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t len = sequenceLength(b);
        if (len == 1) {
            if (!appendAsciiEscape(out, b)) out.push_back(static_cast<char>(b));
        } else if (asciiOnly) {
            appendCodePointEscape(out, text.substr(i, len));
        } else {
            out.append(text.substr(i, len));
        }
        // Stepping by whole sequences keeps i on a lead byte, which sequenceLength needs.
        i += len;
    }
}

void appendJsonString(std::string& out, std::string_view utf8) {
    out.push_back('"');
    appendJsonEscaped(out, utf8, false);
    out.push_back('"');
}

void appendJsonStringAscii(std::string& out, std::string_view utf8) {
    out.push_back('"');
    appendJsonEscaped(out, utf8, true);
    out.push_back('"');
}

}  // namespace velkor
