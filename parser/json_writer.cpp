#include "parser/json_writer.h"

#include <cmath>

#include "core/number_text.h"

namespace velkor {
namespace {

const char kHex[] = "0123456789ABCDEF";

void appendU16(std::string& out, unsigned unit) {
    out += "\\u";
    out.push_back(kHex[(unit >> 12) & 15]);
    out.push_back(kHex[(unit >> 8) & 15]);
    out.push_back(kHex[(unit >> 4) & 15]);
    out.push_back(kHex[unit & 15]);
}

// Decodes one UTF-8 sequence at s[i]; an invalid sequence gives U+FFFD for its first byte.
char32_t decodeUtf8(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int len = b0 >= 0xF0 && b0 < 0xF5 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
    if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<std::size_t>(len);
    return cp;
}

}  // namespace

void appendJsonEscaped(std::string& out, std::string_view utf8, bool asciiOnly) {
    for (std::size_t i = 0; i < utf8.size();) {
        const char c = utf8[i];
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && asciiOnly) {
            const char32_t cp = decodeUtf8(utf8, i);
            if (cp >= 0x10000) {
                appendU16(out, 0xD800 + ((cp - 0x10000) >> 10));
                appendU16(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                appendU16(out, cp);
            }
            continue;
        }
        ++i;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (b < 0x20)
                    appendU16(out, b);
                else
                    out.push_back(c);
        }
    }
}

std::string escapeJSONString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    appendJsonEscaped(out, text);
    return out;
}

void appendJsonNumber(std::string& out, double v) {
    if (std::isfinite(v))
        out += floatToStr(v);
    else
        out += "null";
}

void JsonObjectWriter::key(std::string_view name) {
    if (!first_) out_.push_back(',');
    first_ = false;
    out_.push_back('"');
    appendJsonEscaped(out_, name);
    out_ += "\":";
}

JsonObjectWriter& JsonObjectWriter::text(std::string_view name, std::string_view value) {
    key(name);
    out_.push_back('"');
    appendJsonEscaped(out_, value);
    out_.push_back('"');
    return *this;
}

JsonObjectWriter& JsonObjectWriter::integer(std::string_view name, std::int64_t value) {
    key(name);
    out_ += std::to_string(value);
    return *this;
}

JsonObjectWriter& JsonObjectWriter::number(std::string_view name, double value) {
    key(name);
    appendJsonNumber(out_, value);
    return *this;
}

JsonObjectWriter& JsonObjectWriter::boolean(std::string_view name, bool value) {
    key(name);
    out_ += value ? "true" : "false";
    return *this;
}

JsonObjectWriter& JsonObjectWriter::raw(std::string_view name, std::string_view json) {
    key(name);
    out_ += json;
    return *this;
}

}  // namespace velkor
