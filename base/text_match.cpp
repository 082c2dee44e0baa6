/*
 * Cuts texts at a separator and finds the list entry closest to some wanted words. The search
 * first looks for an entry containing a word and measures edit distances only when there is none.
 */
#include "base/text_match.h"

#include <algorithm>
#include <climits>
#include <numeric>
#include <vector>

#include "base/text_codec.h"

namespace velkor {
// The text must not view into the list, which is cleared first. With "," the text ",,a, ,b" gives
// "a", "" and "b": emptiness is tested before trimming, so the blank piece counts.
void splitString(std::string_view text, std::string_view separator, TStringList& list) {
    list.clear();
    std::string piece;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!separator.empty() && text.substr(i, separator.size()) == separator) {
            if (!piece.empty()) list.push_back(trim(piece));
            piece.clear();
            while (text.substr(i, separator.size()) == separator) i += separator.size();
        } else {
            piece.push_back(text[i++]);
        }
    }
    if (!piece.empty()) list.push_back(trim(piece));
}

// Keeps a single row of the table: before round i, row[j] is the distance from the first i - 1
// characters of a to the first j of b. The old value is saved as the next diagonal before being
// overwritten.
int levenshteinDistance(std::string_view s, std::string_view t) {
    const std::u32string a = utf8ToCodePoints(s), b = utf8ToCodePoints(t);
    std::vector<int> row(b.size() + 1);
    std::iota(row.begin(), row.end(), 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const int above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

int bestMatchingIndex(const TStringList& list, std::span<const std::string> words, int& distance) {
    // Word order outranks list order: for the words "name", "mass" and the list "Mass", "Name",
    // the result is 1.
    for (const auto& word : words) {
        if (word.empty()) continue;  // an empty word is contained nowhere
        for (std::size_t i = 0; i < list.size(); ++i)
            if (containsText(list[i], word)) {
                distance = 0;
                return static_cast<int>(i);
            }
    }
    distance = INT_MAX;
    int best = -1;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string entry = lowerCase(list[i]);
        for (const auto& word : words) {
            const int d = levenshteinDistance(entry, lowerCase(word));
            // The strict comparison keeps the earliest entry on a tie.
            if (d < distance) {
                distance = d;
                best = static_cast<int>(i);
            }
        }
    }
    return best;
}

}  // namespace velkor
