/*
 * Table tests for splitting a string at a separator, for the edit distance between two strings,
 * and for picking the list entry that best fits some words.
 */
#include "base/text_match.h"

#include <gtest/gtest.h>

#include <climits>

using namespace velkor;

TEST(SplitString, TrimsPiecesAndSkipsSeparatorRuns) {
    struct Case {
        std::string text, separator;
        TStringList items;
    };
    // Separators are judged before blanks are trimmed, so ";;" makes one cut while "; ;" leaves an
    // empty item between two cuts.
    const Case cases[] = {
        {" a ;; b ;", ";", {"a", "b"}},
        {"a; ;b", ";", {"a", "", "b"}},  // a piece of blanks is an empty item
        {";;;", ";", {}},
        {"", ";", {}},
        {"Time::Lat ::::Lon", "::", {"Time", "Lat", "Lon"}},
        {"K U Th", " ", {"K", "U", "Th"}},
        {"  no separator  ", ",", {"no separator"}},
        {" a;b ", "", {"a;b"}},  // an empty separator splits nothing
    };
    for (const auto& c : cases) {
        // The list starts with an item, so a split that appended instead of replacing would fail,
        // even where no items are expected.
        TStringList list{"old item"};
        splitString(c.text, c.separator, list);
        EXPECT_EQ(list, c.items) << "'" << c.text << "' by '" << c.separator << "'";
    }
}

TEST(LevenshteinDistance, ClassicEditDistanceOverCharacters) {
    struct Case {
        std::string s, t;
        int d;
    };
    // "flaw" becomes "lawn" in 2 steps: drop the f, add an n. Case counts as a difference here.
    const Case cases[] = {
        {"kitten", "sitting", 3},   {"", "abc", 3},      {"abc", "", 3},         {"", "", 0},
        {"flaw", "lawn", 2},        {"Flaw", "flaw", 1}, {"gumbo", "gambol", 2}, {"abc", "abc", 0},
        {"K\xC3\xB6ln", "Koln", 1},  // one character, two bytes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(levenshteinDistance(c.s, c.t), c.d) << c.s << " / " << c.t;
        // The distance must not depend on the order of the arguments, so rows of unequal length
        // run with the longer string on either side.
        EXPECT_EQ(levenshteinDistance(c.t, c.s), c.d) << c.t << " / " << c.s;
    }
}

TEST(BestMatchingIndex, ContainmentFirstThenSmallestDistance) {
    struct Case {
        TStringList list;
        std::vector<std::string> words;
        int index, distance;
    };
    // A word contained in an entry gives distance 0; otherwise the smallest edit distance wins.
    // "heigt" lacks one letter of "height", so the distance is 1, while "elevatoin" costs 2, as
    // swapping neighbours is not a single step.
    const Case cases[] = {
        {{"Time", "Counts"}, {"count"}, 1, 0},
        {{"Time", "Latitude"}, {"lat", "time"}, 1, 0},  // the words are taken in order
        {{"Lat_Start", "Latitude"}, {"LAT"}, 0, 0},     // then the entries
        {{"Elevation", "Height"}, {"heigt"}, 1, 1},
        {{"Elevation", "Height"}, {"xyz", "elevatoin"}, 0, 2},
        {{"ab", "ba"}, {"aa"}, 0, 1},          // a tie keeps the first entry
        {{"\xC3\x84X"}, {"\xC3\xA4x"}, 0, 1},  // only A-Z are lowered
        {{"Time"}, {""}, 0, 4},                // an empty word is contained nowhere
        {{}, {"time"}, -1, INT_MAX},
        {{"Time"}, {}, -1, INT_MAX},
    };
    for (const auto& c : cases) {
        // No distance is negative, so a call that leaves the output unset is noticed.
        int distance = -99;
        EXPECT_EQ(bestMatchingIndex(c.list, c.words, distance), c.index) << (c.words.empty() ? "" : c.words[0]);
        EXPECT_EQ(distance, c.distance) << (c.words.empty() ? "" : c.words[0]);
    }
}
