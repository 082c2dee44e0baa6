// Outside text the core splits and converts: comma texts (clipboard, settings), delimited
// lines, line lists, number texts, the text codecs, and a clipboard pasted into a grid column.
// Each writer's text reads back to what was read.

#include <cmath>

#include "core/grid/data_grid.h"
#include "base/environment.h"
#include "base/error.h"
#include "base/number_text.h"
#include "base/string_list.h"
#include "base/text_codec.h"
#include "base/ui_services.h"
#include "fuzz/support/fuzz_driver.h"

namespace velkor::fuzz {
namespace {

// Tries one list item as a float and then as a whole number; an item that is neither passes
// without a check.
void numbers(const std::string& item) {
    double v = 0;
    // NaN and infinities are left out because the difference below would be NaN and fail the
    // comparison.
    if (tryStrToFloat(item, v) && std::isfinite(v)) {
        const std::string shown = floatToStr(v);
        double back = 0;
        if (!tryStrToFloat(shown, back)) finding("floatToStr wrote a text it cannot read: " + shown);
        // Rounding to 15 significant digits moves a value by at most 5e-15 of its size, so 1e-14
        // leaves room. For 0 the bound is 0 and the text must read back as exactly 0.
        check(std::fabs(back - v) <= 1e-14 * std::fabs(v), "floatToStr lost more than its 15 digits");
        // The results are dropped: these calls only run the formatters, here with 0 to 19 digits
        // and below with 1 to 18 and 0 to 3.
        floatToStrF(v, static_cast<int>(item.size() % 20));
        floatToStrE(v, 1 + static_cast<int>(item.size() % 18), static_cast<int>(item.size() % 4));
    }
    std::int64_t i = 0;
    if (tryStrToInt(item, i)) {
        std::int64_t back = 0;
        check(tryStrToInt(std::to_string(i), back) && back == i, "a whole number does not read back");
    }
}

}  // namespace

void fuzzOne(std::span<const std::uint8_t> data) {
    const std::string_view text = asText(data);

    const TStringList items = commaTextToList(text);
    // Lists are compared, not texts, since input may quote an item that the writer leaves bare.
    check(commaTextToList(listToCommaText(items)) == items, "comma text written and read again changed");
    for (const std::string& item : items) numbers(item);
    delimitedTextToList(text, ';', true);
    delimitedTextToList(text, '\t', false);

    const TStringList lines = textToList(text);
    check(textToList(listToText(lines)) == lines, "line text written and read again changed");

    const std::string utf8 = decodeTextFileBytes(text);
    check(isValidUtf8(utf8), "a decoded text file is not UTF-8");
    const std::string fromAnsi = cp1252ToUtf8(text);
    // The round trip starts from converted text, so each character is known to have a Windows-1252
    // byte.
    check(cp1252ToUtf8(utf8ToCp1252(fromAnsi)) == fromAnsi, "Windows-1252 text does not survive a round trip");
    check(utf16leToUtf8(utf8ToUtf16le(utf8)) == utf8, "UTF-16 text does not survive a round trip");
    // Raw input may have an odd length or half a surrogate pair, which the round trip above cannot
    // produce.
    utf16leToUtf8(text);
    utf8ToCodePoints(text);

    // The clipboard pasted into a column of as many rows as it has lines.
    ScopedScriptedUi ui;
    ui->clipboard = std::string(text);
    TNPA grid;
    // The cap of 65536 rows bounds the grid however many lines the input holds.
    grid.Initialize({"Pasted"}, static_cast<int>(std::min<std::size_t>(lines.size(), 1u << 16)));
    if (grid.rows() > 0) grid.pasteColFromClipBrd(0);
}

std::vector<Seed> seeds() {
    // The items mix blanks, a comma, quotes, an empty text and number forms, so the seed holds
    // both quoted and bare items.
    const TStringList items{"plain", "with blank", "comma,inside", "\"quoted\"", "", "1.5E-7", "-12", "NAN"};
    const float values[] = {0.1f, -2.5f, 1e38f};
    return {{"comma_text", bytesOf(listToCommaText(items))},
            {"lines", bytesOf(listToText({"12.5", "abc", "-INF", "1E38"}))},
            {"floats", bytesOf(floatsToCommaText(values, 3, 4))},
            {"ansi", bytesOf(utf8ToCp1252("Dos\xc3\xa9 \xe2\x82\xac 5"))},
            {"utf16", bytesOf(utf8ToUtf16le("\xce\xb1;\xce\xb2\r\n"))}};
}

}  // namespace velkor::fuzz
