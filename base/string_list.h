#pragma once
// The string-list forms the streams and settings use: `Text` (one item per line, CR LF after
// each) and `CommaText` (quoted where needed).

#include <string>
#include <string_view>
#include <vector>

namespace velkor {

using TStringList = std::vector<std::string>;

// Each item followed by CR LF; an empty list gives "".
std::string listToText(const TStringList& items);
// Splits at CR LF, CR or LF; a final line break adds no item.
TStringList textToList(std::string_view text);

// Items joined by commas; an item holding a character <= ' ', a comma or '"' is quoted with
// inner quotes doubled. A list of one empty item gives "\"\"".
std::string listToCommaText(const TStringList& items);
// Splits at commas and at unquoted blanks and control characters; a trailing comma adds an
// empty item.
TStringList commaTextToList(std::string_view text);

// Index of the first item equal to s ignoring ASCII case, or -1.
int indexOfText(const TStringList& items, std::string_view s);

bool sameText(std::string_view a, std::string_view b);
bool containsText(std::string_view haystack, std::string_view needle);  // ignoring ASCII case
std::string upperCase(std::string_view s);
std::string lowerCase(std::string_view s);
std::string trim(std::string_view s);  // removes characters <= ' ' at both ends

}  // namespace velkor
