#pragma once
// Class identities of the NDL records: a GUID in the usual registry form
// ("676F98C5-692C-423D-BCC9-759F054A0A8D"), laid out on disk as Windows lays out a GUID in
// memory: Data1 u32, Data2 u16, Data3 u16 little-endian, then the 8 bytes of Data4 as they are.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/byte_stream.h"

namespace velkor {

struct TGUID {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::array<std::uint8_t, 8> Data4{};

    static constexpr std::size_t kBytes = 16;

    // The registry form, with or without braces; a malformed text is a programming error and
    // fails to compile where the GUID is a constant.
    static constexpr TGUID fromString(std::string_view text);
    std::string toString() const;  // upper-case registry form without braces

    void write(ByteWriter& w) const;
    static TGUID read(ByteReader& r);

    friend constexpr bool operator==(const TGUID&, const TGUID&) = default;
};

namespace guid_detail {
constexpr std::uint32_t hexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
    throw Error("invalid hexadecimal digit in a GUID");
}
constexpr std::uint32_t hexField(std::string_view s, std::size_t at, std::size_t digits) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < digits; ++i) v = v * 16 + hexDigit(s.at(at + i));
    return v;
}
}  // namespace guid_detail

constexpr TGUID TGUID::fromString(std::string_view text) {
    if (!text.empty() && text.front() == '{') text = text.substr(1, text.size() - 2);
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        throw Error("a GUID needs the form XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX");
    using guid_detail::hexField;
    TGUID g;
    g.Data1 = hexField(text, 0, 8);
    g.Data2 = static_cast<std::uint16_t>(hexField(text, 9, 4));
    g.Data3 = static_cast<std::uint16_t>(hexField(text, 14, 4));
    constexpr std::size_t kData4At[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (std::size_t i = 0; i < 8; ++i) g.Data4[i] = static_cast<std::uint8_t>(hexField(text, kData4At[i], 2));
    return g;
}

}  // namespace velkor
