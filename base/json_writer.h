#pragma once
// The JSON string writer of the records that are built by concatenation. Every reader of JSON
// reads the text back exactly: the quotation mark, the backslash and every control character
// (U+0000 to U+001F) are escaped.

#include <string>
#include <string_view>

namespace velkor {

// Appends the text as the inside of a JSON string (no quotes): '"' and '\\' get a backslash,
// control characters become \b \t \n \f \r or \u00XX; with asciiOnly every character from U+0080
// up becomes \uXXXX (upper-case hexadecimal, UTF-16 units). Invalid UTF-8 is read as Windows-1252.
void appendJsonEscaped(std::string& out, std::string_view utf8, bool asciiOnly = false);
// Appends the text as a JSON string, quotes included. Characters from U+0080 up are written as
// they are (UTF-8). A text that is not valid UTF-8 is taken as Windows-1252, so the result is
// always valid UTF-8 JSON.
void appendJsonString(std::string& out, std::string_view utf8);
// The same, with every character from U+0080 up written as a \u escape (two for characters above
// U+FFFF), so the JSON text is pure ASCII and passes unchanged through any 8-bit code page.
void appendJsonStringAscii(std::string& out, std::string_view utf8);

}  // namespace velkor
