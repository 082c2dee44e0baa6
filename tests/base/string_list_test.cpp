/*
 * Pins down how lists of strings become text and come back: as lines, as comma text with quotes,
 * and through helpers that ignore case. The reading tests run tables of input and expected items,
 * and a failing row prints its input.
 */
#include "base/string_list.h"

#include <gtest/gtest.h>

using namespace velkor;

TEST(StringList, TextForm) {
    EXPECT_EQ(listToText({}), "");
    // Each item ends with its own CR LF, the last one too, so an empty last item survives the trip
    // through text.
    EXPECT_EQ(listToText({"a", ""}), "a\r\n\r\n");
    struct Case {
        const char* text;
        TStringList items;
    };
    const Case cases[] = {
        {"", {}},
        {"\r\n", {""}},
        {"a\r\n\r\n", {"a", ""}},
        {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
        {"a\n\nb", {"a", "", "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(textToList(c.text), c.items) << c.text;
}

TEST(StringList, CommaTextQuotesWhereNeeded) {
    EXPECT_EQ(listToCommaText({"Spectrum No", "K", "", "a\"b"}), "\"Spectrum No\",K,,\"a\"\"b\"");
    // A lone empty item must be written as a quoted pair, since bare empty text reads back as a
    // list with no items.
    EXPECT_EQ(listToCommaText({""}), "\"\"");
    EXPECT_EQ(listToCommaText({}), "");
    EXPECT_EQ(listToCommaText({"a,b", "tab\there"}), "\"a,b\",\"tab\there\"");
}

TEST(StringList, CommaTextReading) {
    struct Case {
        const char* text;
        TStringList items;
    };
    // Unquoted blanks separate as well, so "a b,c" gives three items, while blanks around a comma
    // add none.
    const Case cases[] = {
        {"\"Spectrum No\",K,,\"a\"\"b\"", {"Spectrum No", "K", "", "a\"b"}},
        {"a b,c", {"a", "b", "c"}},
        {"a,", {"a", ""}},
        {"", {}},
        {"\"\"", {""}},
        {"  x  ,  y ", {"x", "y"}},
    };
    for (const auto& c : cases) EXPECT_EQ(commaTextToList(c.text), c.items) << c.text;
    const TStringList round = {"Spectrum No", "", "x,y", "q\"", "plain"};
    EXPECT_EQ(commaTextToList(listToCommaText(round)), round);
}

TEST(StringList, CaseInsensitiveHelpers) {
    EXPECT_TRUE(sameText("Height", "HEIGHT"));
    EXPECT_FALSE(sameText("Height", "Heigh"));
    EXPECT_TRUE(containsText("Radar Height (m)", "height"));
    EXPECT_FALSE(containsText("Lat", "latitude"));
    // The first match wins: "B" at 1 equals "b" without case, so the exact "b" at 2 is not
    // reached.
    EXPECT_EQ(indexOfText({"a", "B", "b"}, "b"), 1);
    EXPECT_EQ(indexOfText({"a"}, "c"), -1);
    EXPECT_EQ(trim("\t a b \r\n"), "a b");
}
