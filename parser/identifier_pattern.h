#pragma once
// Sensor identifiers of import templates: regular expressions in PCRE syntax (PCRE2, 8-bit,
// case-sensitive), matched with limits so that no pattern can run away.

#include <string>
#include <string_view>

namespace velkor {

// Whether the pattern finds a non-empty match anywhere in the text; a pattern that should match
// the whole identifier carries its own anchors. velkor::Error when the pattern does not compile
// or the match exceeds the limits.
bool identifierPatternMatches(std::string_view pattern, std::string_view text);
// velkor::Error naming the pattern, PCRE2's reason and the offset when it does not compile.
void checkIdentifierPattern(std::string_view pattern);

// The pattern matching exactly this one identifier: "^", the text with every PCRE
// metacharacter escaped, "$".
std::string literalIdentifierPattern(std::string_view identifier);

// A serial-numbered identifier, letters and underscores ending in "_" and exactly four digits
// ("NaI_1234"), as the pattern of every serial number of its kind ("^NaI_[0-9]{4}$"); any other
// text unchanged.
std::string serialNumberPattern(std::string_view identifier);
bool isSerialNumbered(std::string_view identifier);

}  // namespace velkor
