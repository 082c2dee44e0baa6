#pragma once
// What the column-text imports share: the file's layout (separator, decimal sign, header and
// first data row), a line reader for large files, the two ways a line is cut into fields and the
// number reading of a field.
//
// Lines end at CR LF, LF or CR. Texts that are shown or used as names are decoded line by line:
// UTF-8 (a byte-order mark at the start of the file dropped), else Windows-1252. Numbers are read
// from the raw bytes, so the file's encoding never changes a value.
//
// The two line rules:
// - comma text: fields end at a separator or at a blank or control character, runs of blanks are
//   skipped, a field in double quotes may hold blanks and separators (a doubled quote stands for
//   one); without the decimal comma a comma separates fields too, whatever the separator.
// - delimited: the same without quoting and with only the separator separating.
// In both a tab separator keeps the empty fields between two tabs, and with the blank as separator
// a run of blanks is one boundary.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "base/string_list.h"

namespace velkor {

// The choices of the "List separator" group, in its order.
enum class TextSeparator { Comma, Semicolon, Tab, Space, Other };

// The separator character: ",", ";", tab, blank, or the first character of `other` (blank when
// it is empty).
char GetSepChar(TextSeparator choice, std::string_view other);

struct TextLayout {
    char separator = ',';
    bool decimalComma = false;  // the decimal sign of the numbers is a comma, not a point
    int headerRow = 0;          // index (from 0) of the line with the column names
    int startRow = 1;           // index (from 0) of the first data line
};

// Reads a text file line by line through a buffer of about a megabyte; a line stays valid until
// the next call. Raises velkor::Error naming the file when it cannot be opened or read.
class TextLineReader {
public:
    explicit TextLineReader(const std::string& path);
    ~TextLineReader();
    TextLineReader(const TextLineReader&) = delete;
    TextLineReader& operator=(const TextLineReader&) = delete;

    // The next line without its line break (the byte-order mark dropped from the first); false at
    // the end of the file.
    bool next(std::string_view& line);
    // The next line when it lies whole in the buffer after the first line was read, without reading
    // the file: the lines it gives stay valid together until the next call of next() or topUp().
    // False, taking nothing, when the line is not there whole.
    bool nextBuffered(std::string_view& line);
    // Reads on into the buffer when less than an eighth of it is left unread, so that the lines
    // nextBuffered gives next come in long runs.
    void topUp();
    // The index of the line last returned (-1 before the first).
    long long lineIndex() const { return index_; }
    // The file's size when it was opened, and the bytes of it up to the end of the line last
    // returned and its line break (the LF of a CR LF may come with the next line): how far the
    // reading has come.
    std::size_t fileSize() const { return fileSize_; }
    std::size_t position() const { return read_ - (end_ - begin_); }
    const std::string& path() const { return path_; }

private:
    bool fill();
    // The first CR or LF from `from` on; stop when there is none.
    static const char* findLineBreak(const char* from, const char* stop);

    std::string path_;
    int fd_ = -1;
    std::vector<char> buffer_;
    std::size_t begin_ = 0, end_ = 0;
    std::size_t fileSize_ = 0, read_ = 0;
    bool eof_ = false, skipLF_ = false;
    long long index_ = -1;
};

// A run of lines as they lie in the reader's buffer, so that the pool's threads can parse them
// where they are; valid until the next read. Reused from run to run.
class TextLineBlock {
public:
    // Takes up to maxLines lines; false when the file had none left.
    bool read(TextLineReader& reader, std::size_t maxLines);
    std::size_t size() const { return lines_.size(); }
    std::string_view line(std::size_t i) const { return lines_[i]; }

private:
    std::vector<std::string_view> lines_;
};

// A line's bytes as UTF-8 text: kept when valid UTF-8, else read as Windows-1252.
std::string decodeTextLine(std::string_view line);

// True for a line of blanks and control characters only (or none).
bool isBlankLine(std::string_view line);

// The first `count` lines of the file, decoded (fewer when the file is shorter).
TStringList readTextLines(const std::string& path, int count);
// The decoded line at that index; empty when the file is shorter.
std::string readTextLine(const std::string& path, int index);

// The fields of one line, reused from line to line so that reading allocates nothing once warm.
class LineFields {
public:
    std::size_t size() const { return fields_.size(); }
    std::string_view operator[](std::size_t i) const { return fields_[i]; }
    const std::vector<std::string_view>& fields() const { return fields_; }
    void clear();
    void add(std::string_view field) { fields_.push_back(field); }
    // Keeps an unquoted copy and adds it.
    void addOwned(std::string field);
    void removeEmpty();

private:
    std::vector<std::string_view> fields_;
    std::deque<std::string> owned_;
};

// The comma-text rule (see above).
void splitCommaText(std::string_view line, char separator, bool decimalComma, LineFields& out);
// The delimited rule (see above).
void splitDelimited(std::string_view line, char separator, LineFields& out);

// The fields of one line by the delimited rule, the same as splitDelimited gives, taken one at a
// time as the line is scanned, so that a column import reads its numbers in the same pass and
// keeps no field it does not need.
class DelimitedFieldReader {
public:
    DelimitedFieldReader(std::string_view line, char separator);

    // The next field; false past the last.
    bool next(std::string_view& field);
    // Reads the next fields, up to `count`, while they are whole numbers of one to nine digits
    // (no sign, no decimal sign), each as parseNumber reads it, turned into a float; stops before
    // a field of another form, which next() then gives. Returns how many it read.
    std::size_t nextWholeNumbers(float* out, std::size_t count);

private:
    bool skippable(char c) const { return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c != separator_); }
    bool ends(char c) const { return static_cast<unsigned char>(c) <= ' ' || c == separator_; }
    void skip() {
        while (p_ < end_ && skippable(*p_)) ++p_;
    }
    // Past the blanks and the separator after a field that ended at p_.
    void endField();

    const char* p_;
    const char* end_;
    char separator_;
    bool wholeNumbers_;       // the separator is no digit: a run of digits is a field
    bool emptyLast_ = false;  // a separator ended the line: an empty field follows
};

// A field as a number: optional sign, digits with an optional decimal sign, an optional exponent;
// "NAN" and "INF" in any case. The decimal sign is the point, or the comma with decimalComma.
bool parseNumber(std::string_view field, bool decimalComma, double& value);

// The column names of the header line by the comma-text rule; an empty name becomes "Column<k>"
// (k its position from 0), so that every name keeps the position of its data field.
TStringList columnNamesWithPlaceholders(std::string_view headerLine, const TextLayout& layout);

// ---- the settings of a text import given as "Name=Value" lines (names compared ignoring case),
// for the import-format table's builders ----

// The value of the first line of that name; def when there is none.
std::string optionValue(const TStringList& options, std::string_view name, std::string_view def = {});
// "Separator" (",", ";", "Tab", "Space" or the character), "DecimalComma" (0 or 1), "HeaderRow"
// and "StartRow"; each missing one keeps TextLayout's default.
TextLayout layoutFromOptions(const TStringList& options);
// The layout as those lines, read back by layoutFromOptions as it is.
TStringList layoutOptions(const TextLayout& layout);
// The position of the named column (ignoring case); raises velkor::Error naming the file and
// the column when the file has no such column.
int columnOfName(const TStringList& names, const std::string& name, const std::string& fileName);

}  // namespace velkor
