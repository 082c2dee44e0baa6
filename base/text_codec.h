#pragma once
// Character sets at the boundaries: Windows-1252 in the binary streams, UTF-16LE in a few
// layouts, UTF-8 everywhere inside the program.

#include <string>
#include <string_view>

namespace velkor {

// UTF-8 to Windows-1252; a character the code page lacks becomes '?'.
// Invalid UTF-8 bytes are taken as Windows-1252 characters already.
std::string utf8ToCp1252(std::string_view utf8);
// Windows-1252 to UTF-8; the five bytes the code page leaves undefined map to U+0081 and the
// like, so that they survive a round trip.
std::string cp1252ToUtf8(std::string_view ansi);

std::string utf8ToUtf16le(std::string_view utf8);
// An odd last byte is dropped; unpaired surrogates become U+FFFD.
std::string utf16leToUtf8(std::string_view bytes);

bool isValidUtf8(std::string_view s);
// The contents of a text file as UTF-8: a UTF-8 byte-order mark is removed; bytes that are not
// valid UTF-8 are read as Windows-1252.
std::string decodeTextFileBytes(std::string_view bytes);

// The code points of a UTF-8 text; bytes that are not valid UTF-8 are read as Windows-1252.
std::u32string utf8ToCodePoints(std::string_view utf8);

// Appends one code point as UTF-8.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace velkor
