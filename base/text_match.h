#pragma once
// Splitting texts, edit distance and the best match of a column name among a list.

#include <span>
#include <string>
#include <string_view>

#include "base/string_list.h"

namespace velkor {

// Clears the list and fills it with the pieces between separators, each trimmed of blanks.
// Runs of separators count as one; a piece of blanks only gives an empty item. An empty separator
// splits nothing.
void splitString(std::string_view text, std::string_view separator, TStringList& list);

// Classic edit distance over characters (UTF-8 code points), letter case significant.
int levenshteinDistance(std::string_view s, std::string_view t);

// Taking the words in order, the first entry containing the word (letter case ignored) gives
// distance 0. Otherwise the entry with the smallest edit distance to any word after lowering
// A-Z (the first entry and word on a tie). An empty list gives -1 with distance 2147483647.
int bestMatchingIndex(const TStringList& list, std::span<const std::string> words, int& distance);

}  // namespace velkor
