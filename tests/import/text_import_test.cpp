// The shared pieces of the column-text imports: the two line rules, number fields, the line
// reader and the decoding of names.

#include "import/text_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "base/error.h"
#include "tests/base/support/temp_folder.h"

namespace velkor {
namespace {

std::vector<std::string> fieldsOf(const LineFields& f) { return {f.fields().begin(), f.fields().end()}; }

using Fields = std::vector<std::string>;

TEST(TextImportLines, CommaTextRule) {
    struct Case {
        const char* line;
        char separator;
        bool decimalComma;
        Fields expected;
    };
    const Case cases[] = {
        {"a,b,c", ',', false, {"a", "b", "c"}},
        {"a,,b,", ',', false, {"a", "", "b", ""}},
        {"  Live time ; x", ';', false, {"Live", "time", "x"}},  // blanks end fields
        {"a;b,c", ';', false, {"a", "b", "c"}},                  // so does a comma
        {"1,5;2,5", ';', true, {"1,5", "2,5"}},                  // unless it is the decimal sign
        {"\"a b;c\";\"say \"\"hi\"\"\"", ';', false, {"a b;c", "say \"hi\""}},
        {"a\t\tb", '\t', false, {"a", "", "b"}},
        {"a   b  c ", ' ', false, {"a", "b", "c"}},
        {"x#y", '#', false, {"x", "y"}},
        {"", ',', false, {}},
    };
    LineFields f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        splitCommaText(c.line, c.separator, c.decimalComma, f);
        EXPECT_EQ(fieldsOf(f), c.expected);
    }
}

// Long fields end at the first byte that ends a field wherever it stands, and at no other byte
// (letters beyond ASCII, "!" just above the blank).
TEST(TextImportLines, LongFieldsEndAtTheFirstByteThatEndsThem) {
    struct Case {
        char byte, separator;
        bool decimalComma, ends;
    };
    const Case cases[] = {
        {' ', ';', false, true},       {'\t', ';', false, true},    {'\x01', ';', false, true},
        {';', ';', false, true},       {',', ';', false, true},     {',', ';', true, false},
        {'\xA7', '\xA7', false, true}, {'\xE9', ';', false, false}, {'!', ';', false, false},
        {'\x7F', ';', false, false},   {'\x80', ';', false, false},
    };
    LineFields f;
    for (const Case& c : cases) {
        for (std::size_t at = 1; at < 26; ++at) {
            SCOPED_TRACE(testing::Message() << "byte " << int(static_cast<unsigned char>(c.byte)) << " at " << at);
            std::string line = std::string(25, 'x') + "yz";
            line[5] = '\xC3';  // a letter beyond ASCII before the byte
            line[at] = c.byte;
            const std::string head = line.substr(0, at), tail = line.substr(at + 1);
            const Fields expected = c.ends ? Fields{head, tail} : Fields{line};
            splitCommaText(line, c.separator, c.decimalComma, f);
            EXPECT_EQ(fieldsOf(f), expected);
            splitDelimited(line, c.separator, f);
            f.removeEmpty();
            const bool endsDelimited = c.ends && (c.byte != ',' || c.separator == ',');
            EXPECT_EQ(fieldsOf(f), endsDelimited ? expected : Fields{line});
        }
    }
}

TEST(TextImportLines, DelimitedRuleKeepsEmptyFieldsAndHasNoQuoting) {
    struct Case {
        const char* line;
        char separator;
        Fields expected;
    };
    const Case cases[] = {
        {"1;;3", ';', {"1", "", "3"}},          {"1,5;2,5", ';', {"1,5", "2,5"}},   {"\"a\";b", ';', {"\"a\"", "b"}},
        {"1\t\t3\t", '\t', {"1", "", "3", ""}}, {"1    2 3", ' ', {"1", "2", "3"}}, {"1 ; 2", ';', {"1", "2"}},
    };
    LineFields f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        splitDelimited(c.line, c.separator, f);
        EXPECT_EQ(fieldsOf(f), c.expected);
    }
}

// What the one-pass reader gives: the fields of splitDelimited, taken as fields or, through
// nextWholeNumbers, as numbers that parseNumber reads the same. Each line is read with every
// pattern of the two calls; lines longer than 64 bytes take the reader's windows of digits.
std::vector<std::string> readInOnePass(std::string_view line, char separator, std::size_t numbersAtOnce) {
    DelimitedFieldReader reader(line, separator);
    LineFields split;
    splitDelimited(line, separator, split);
    std::vector<std::string> fields;
    std::vector<float> numbers(numbersAtOnce + 1);
    while (true) {
        const std::size_t n = reader.nextWholeNumbers(numbers.data(), numbersAtOnce);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = fields.size();
            if (at >= split.size()) {
                ADD_FAILURE() << "a number past the last field";
                return fields;
            }
            const std::string_view field = split[at];
            double expected = 0;
            EXPECT_TRUE(!field.empty() && field.size() <= 9 &&
                        field.find_first_not_of("0123456789") == std::string_view::npos)
                << "field " << at << " \"" << field << "\" read as a whole number";
            EXPECT_TRUE(parseNumber(field, false, expected));
            EXPECT_EQ(numbers[i], static_cast<float>(expected)) << "field " << at;
            fields.emplace_back(field);
        }
        std::string_view field;
        if (n == numbersAtOnce) continue;
        if (!reader.next(field)) break;
        fields.emplace_back(field);
    }
    EXPECT_EQ(fields, fieldsOf(split)) << "after reading " << numbersAtOnce << " numbers at a time";
    return fields;
}

TEST(TextImportLines, OnePassReaderGivesTheDelimitedFieldsAndTheirNumbers) {
    const std::string digits64 = [] {
        std::string s;
        for (int i = 0; s.size() < 200; ++i) s += std::to_string(i * 37 % 1000) + ";";
        return s;
    }();
    struct Case {
        std::string line;
        char separator;
    };
    const Case cases[] = {
        {"1;22;333;4444;55555;666666;7777777;88888888;999999999;1234567890;0", ';'},
        {"1;;3;", ';'},
        {"123456789;", ';'},  // nine digits and a separator that ends the line: an empty field follows
        {";1;2", ';'},
        {"  7 ; 8 ;9  ", ';'},
        {"1 2  3\t4", ';'},
        {"12\t\t34\t", '\t'},
        {"12   34 5 ", ' '},
        {"1,5;2.5;+3;-4;1e3;0x10;07;", ';'},
        {"9999999999999;16777217;123456789", ';'},
        {digits64, ';'},
        {digits64 + "12.5;" + digits64 + ";;" + digits64 + "x;" + digits64 + "12345;" + digits64, ';'},
        {digits64 + " " + digits64 + "\r" + digits64, ';'},
        {"1525354", '5'},  // a digit as the separator reads field by field
        {"", ';'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        for (std::size_t atOnce : {std::size_t{1}, std::size_t{3}, std::size_t{1000}})
            readInOnePass(c.line, c.separator, atOnce);
    }

    // Lines of random bytes of the kinds that end or change a field.
    std::mt19937 random(61);
    const std::string alphabet = "0123456789012345678901234567890123456789;;;;;;;;  \t\r,.-+eE\"x\xA7";
    for (int n = 0; n < 400; ++n) {
        std::string line;
        const std::size_t length = random() % 300;
        for (std::size_t i = 0; i < length; ++i) line += alphabet[random() % alphabet.size()];
        SCOPED_TRACE(line);
        for (char separator : {';', ' ', '\t', '\xA7'})
            for (std::size_t atOnce : {std::size_t{2}, std::size_t{1000}}) readInOnePass(line, separator, atOnce);
    }
}

// A field of every length from one to twelve digits at every offset of the reader's windows of
// 64 bytes, between fields of one to four digits, with the line's end at several distances after
// it: the numbers and fields are those of splitDelimited and parseNumber.
TEST(TextImportLines, OnePassReaderReadsFieldsOfAnyLengthAtAnyOffset) {
    const std::string pattern = [] {
        std::string s;
        for (int i = 0; s.size() < 300; ++i) s += std::string("1;23;456;7890;").substr(0, 2 + i % 3 * 3);
        return s;
    }();
    const auto fieldsOfLength = [&](std::size_t n) {  // ends with a separator, or is empty
        std::string s = pattern.substr(0, n);
        if (!s.empty()) s.back() = ';';
        return s;
    };
    std::mt19937 random(17);
    for (std::size_t digits = 1; digits <= 12; ++digits)
        for (std::size_t offset = 0; offset <= 140; ++offset)
            for (std::size_t tail : {0, 1, 7, 60, 150}) {
                std::string field;
                for (std::size_t i = 0; i < digits; ++i) field += static_cast<char>('0' + random() % 10);
                if (offset % 7 == 0)
                    field.replace(0, std::min<std::size_t>(digits, 9), std::string(9, '9'), 0,
                                  std::min<std::size_t>(digits, 9));
                std::string line = fieldsOfLength(offset) + field;
                if (tail > 0) line += ";" + pattern.substr(0, tail);
                SCOPED_TRACE(line);
                for (std::size_t atOnce : {std::size_t{1}, std::size_t{1000}}) readInOnePass(line, ';', atOnce);
            }
}

TEST(TextImportLines, NumbersWithPointOrComma) {
    struct Case {
        const char* text;
        bool decimalComma;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"42", false, true, 42},
        {"-7", false, true, -7},
        {"+3.5", false, true, 3.5},
        {"1.5e3", false, true, 1500},
        {"45000.123456", false, true, 45000.123456},
        {"1,5", true, true, 1.5},
        {"1,5", false, false, 0},
        {"1.5", true, false, 0},
        {"", false, false, 0},
        {"12a", false, false, 0},
        {"+-1", false, false, 0},
        {"-", false, false, 0},
        {"INF", false, true, INFINITY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double v = 0;
        ASSERT_EQ(parseNumber(c.text, c.decimalComma, v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
    double v = 0;
    EXPECT_TRUE(parseNumber("nan", false, v));
    EXPECT_TRUE(std::isnan(v));
}

TEST(TextImportLines, ReaderTakesEveryLineEndAndLongLines) {
    test::TempFolder folder;
    const std::string longLine(3 << 20, 'x');  // longer than the read buffer
    const std::string path = folder.write("lines.txt",
                                          "\xEF\xBB\xBF"
                                          "a\r\nb\rc\n\n" +
                                              longLine + "\r\nlast");
    TextLineReader reader(path);
    const std::size_t size = 3 + 7 + 1 + longLine.size() + 2 + 4;
    EXPECT_EQ(reader.fileSize(), size);
    EXPECT_EQ(reader.position(), 0u);
    std::vector<std::string> lines;
    std::vector<std::size_t> positions;  // how far the reading has come after each line
    std::string_view line;
    while (reader.next(line)) {
        lines.emplace_back(line);
        positions.push_back(reader.position());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "", longLine, "last"}));
    EXPECT_EQ(reader.lineIndex(), 5);
    ASSERT_EQ(positions.size(), 6u);
    EXPECT_EQ(positions[2], 10u);  // the mark, "a\r\nb\rc\n"
    EXPECT_EQ(positions[3], 11u);
    EXPECT_EQ(positions[4], 11 + longLine.size() + 1);  // the LF of its CR LF comes with the next line
    EXPECT_EQ(positions[5], size);

    EXPECT_EQ(readTextLines(folder.write("crlf.txt", "1\r\n2\r\n"), 10), (TStringList{"1", "2"}));
    EXPECT_EQ(readTextLines(folder.write("empty.txt", ""), 10), TStringList{});
    EXPECT_THROW(TextLineReader(folder.file("missing.txt")), Error);
}

// Blocks take the lines where they lie in the reader's buffer: across its refills, with a CR LF
// cut by a refill, they are the lines next() gives, and the reading ends at the file's end.
TEST(TextImportLines, BlocksGiveTheLinesOfTheReader) {
    test::TempFolder folder;
    std::mt19937 random(5);
    std::string text = "\xEF\xBB\xBF";
    const char* breaks[] = {"\n", "\r", "\r\n"};
    while (text.size() < (5u << 20) / 2) {
        const std::size_t length = random() % 3 == 0 ? random() % 4 : random() % 6000;
        for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + random() % 26);
        text += breaks[random() % 3];
    }
    text += "last";
    const std::string path = folder.write("blocks.txt", text);
    std::vector<std::string> expected;
    {
        TextLineReader reader(path);
        std::string_view line;
        while (reader.next(line)) expected.emplace_back(line);
    }
    for (std::size_t maxLines : {std::size_t{1}, std::size_t{7}, std::size_t{100000}}) {
        SCOPED_TRACE(maxLines);
        TextLineReader reader(path);
        TextLineBlock block;
        std::vector<std::string> lines;
        while (block.read(reader, maxLines)) {
            EXPECT_LE(block.size(), maxLines);
            for (std::size_t i = 0; i < block.size(); ++i) lines.emplace_back(block.line(i));
        }
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(reader.lineIndex() + 1, static_cast<long long>(expected.size()));
        EXPECT_EQ(reader.position(), text.size());
    }
}

TEST(TextImportLines, NamesDecodedAndEmptyNamesGetPlaceholders) {
    TextLayout layout;
    layout.separator = ';';
    EXPECT_EQ(columnNamesWithPlaceholders("A;;C;", layout), (TStringList{"A", "Column1", "C", "Column3"}));
    EXPECT_EQ(columnNamesWithPlaceholders("Temp\xB0;H\xC3\xB6he", layout),
              (TStringList{"Temp\xC2\xB0", "H\xC3\x83\xC2\xB6he"}))
        << "a line that is not valid UTF-8 is read as Windows-1252 as a whole";
    EXPECT_EQ(decodeTextLine("H\xC3\xB6he"), "H\xC3\xB6he");
}

TEST(TextImportLines, LayoutAndColumnsFromOptions) {
    const TStringList options = {"separator=Tab", "DecimalComma=1", "HeaderRow=2", "StartRow=4"};
    const TextLayout layout = layoutFromOptions(options);
    EXPECT_EQ(layout.separator, '\t');
    EXPECT_TRUE(layout.decimalComma);
    EXPECT_EQ(layout.headerRow, 2);
    EXPECT_EQ(layout.startRow, 4);
    EXPECT_EQ(layoutFromOptions({"Separator=;"}).separator, ';');
    EXPECT_EQ(columnOfName({"a", "Time"}, "time", "f.csv"), 1);
    EXPECT_THROW(columnOfName({"a"}, "Time", "f.csv"), Error);
}

}  // namespace
}  // namespace velkor
