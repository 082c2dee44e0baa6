/*
 * Checks the two JSON string writers, plain and ASCII-only, first against exact text and then by
 * parsing their output with nlohmann::json. Both tests call them through one helper that starts
 * from an empty string, so appending to existing text gets its own check.
 */
#include "base/json_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace velkor;

namespace {

std::string written(std::string_view text, bool ascii) {
    std::string out;
    (ascii ? appendJsonStringAscii : appendJsonString)(out, text);
    return out;
}

}  // namespace

TEST(JsonWriter, EscapesWhatJsonNeeds) {
    struct Case {
        std::string text, plain, ascii;
    };
    // The NUL row passes its length, 9, because a plain literal would end at the NUL. U+1F600 does
    // not fit in 16 bits, so its ASCII form is the surrogate pair D83D, DE00.
    const std::vector<Case> cases = {
        {"", R"("")", R"("")"},
        {"RG 10345", R"("RG 10345")", R"("RG 10345")"},
        {"a\"b\\c/d", R"("a\"b\\c/d")", R"("a\"b\\c/d")"},
        {"l1\r\nl2\tx", R"("l1\r\nl2\tx")", R"("l1\r\nl2\tx")"},
        {std::string("nul\0end\x1f\x7f", 9),
         R"("nul\u0000end\u001F)"
         "\x7f\"",
         R"("nul\u0000end\u001F)"
         "\x7f\""},
        {"\b\f", R"("\b\f")", R"("\b\f")"},
        {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\"", R"("caf\u00E9 \u20AC")"},
        {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\"", R"("\uD83D\uDE00")"},
        // Not UTF-8: the bytes are Windows-1252 characters.
        {"\xe9\x80", "\"\xc3\xa9\xe2\x82\xac\"", R"("\u00E9\u20AC")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(written(c.text, false), c.plain);
        EXPECT_EQ(written(c.text, true), c.ascii);
    }
    std::string out = "[";
    appendJsonString(out, "x");
    EXPECT_EQ(out, "[\"x\"") << "appends to what is there";
}

TEST(JsonWriter, AnyJsonReaderReadsEveryCharacterBack) {
    std::string text;
    for (int c = 0; c < 0x80; ++c) text.push_back(static_cast<char>(c));
    text += "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbf";
    for (bool ascii : {false, true}) {
        const std::string json = written(text, ascii);
        EXPECT_EQ(nlohmann::json::parse(json).get<std::string>(), text);
        if (ascii) {
            // Through a signed char, bytes from 0x80 up would be negative and pass this check.
            for (unsigned char c : json) EXPECT_LT(c, 0x80);
        }
    }
}
