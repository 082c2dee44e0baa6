#include "import/text_import.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/error.h"
#include "base/file_io.h"
#include "base/line_breaks.h"
#include "base/number_text.h"
#include "base/text_codec.h"

namespace velkor {

char GetSepChar(TextSeparator choice, std::string_view other) {
    switch (choice) {
        case TextSeparator::Comma: return ',';
        case TextSeparator::Semicolon: return ';';
        case TextSeparator::Tab: return '\t';
        case TextSeparator::Space: return ' ';
        case TextSeparator::Other: return other.empty() ? ' ' : other.front();
    }
    return ',';
}

// ---------------------------------------------------------------- line reader

namespace {
constexpr std::size_t kReadBlock = 1 << 20;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
}  // namespace

TextLineReader::TextLineReader(const std::string& path) : path_(path) {
    fd_ = openRegularFile(path, fileSize_);
    buffer_.resize(std::clamp<std::size_t>(fileSize_ + 1, 4096, kReadBlock));
}

TextLineReader::~TextLineReader() {
    if (fd_ >= 0) ::close(fd_);
}

// Moves the unread rest to the front and appends what the file holds next; false at its end.
bool TextLineReader::fill() {
    if (eof_) return false;
    const std::size_t rest = end_ - begin_;
    if (begin_ > 0 && rest > 0) std::memmove(buffer_.data(), buffer_.data() + begin_, rest);
    begin_ = 0;
    end_ = rest;
    if (rest * 2 > buffer_.size()) buffer_.resize(buffer_.size() * 2);  // a line longer than half the buffer
    while (true) {
        const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Error("Cannot read file \"" + path_ + "\": " + std::strerror(errno));
        if (n == 0) eof_ = true;
        end_ += static_cast<std::size_t>(n);
        read_ += static_cast<std::size_t>(n);
        return n > 0;
    }
}

const char* TextLineReader::findLineBreak(const char* hit, const char* stop) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    for (; stop - hit >= 16; hit += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hit));
        const int breaks = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        if (breaks != 0) return hit + std::countr_zero(static_cast<unsigned>(breaks));
    }
#endif
    while (stop - hit >= 8 && !holdsLineBreak(hit)) hit += 8;
    while (hit < stop && *hit != '\n' && *hit != '\r') ++hit;
    return hit;
}

bool TextLineReader::next(std::string_view& line) {
    std::size_t scanned = 0;  // bytes of the current line searched already
    while (true) {
        if (skipLF_) {  // the LF of a CR LF
            if (begin_ == end_ && !fill()) return false;
            if (buffer_[begin_] == '\n') ++begin_;
            skipLF_ = false;
        }
        const char* data = buffer_.data();
        const char* stop = data + end_;
        const char* hit = findLineBreak(data + begin_ + scanned, stop);
        if (hit < stop) {
            line = std::string_view(data + begin_, static_cast<std::size_t>(hit - data) - begin_);
            skipLF_ = *hit == '\r';
            begin_ = static_cast<std::size_t>(hit - data) + 1;
            break;
        }
        scanned = end_ - begin_;
        if (!fill()) {  // the last line of a file that does not end with a line break
            if (begin_ == end_) return false;
            line = std::string_view(buffer_.data() + begin_, end_ - begin_);
            begin_ = end_;
            break;
        }
    }
    if (++index_ == 0 && line.starts_with(kUtf8Bom)) line.remove_prefix(kUtf8Bom.size());
    return true;
}

bool TextLineReader::nextBuffered(std::string_view& line) {
    if (index_ < 0) return false;  // the first line, with its byte-order mark, comes from next()
    std::size_t start = begin_;
    if (skipLF_) {
        if (start == end_) return false;
        if (buffer_[start] == '\n') ++start;
    }
    const char* data = buffer_.data();
    const char* hit = findLineBreak(data + start, data + end_);
    if (hit == data + end_) return false;
    line = std::string_view(data + start, static_cast<std::size_t>(hit - data) - start);
    skipLF_ = *hit == '\r';
    begin_ = static_cast<std::size_t>(hit - data) + 1;
    ++index_;
    return true;
}

void TextLineReader::topUp() {
    if ((end_ - begin_) * 8 < buffer_.size()) fill();
}

bool TextLineBlock::read(TextLineReader& reader, std::size_t maxLines) {
    lines_.clear();
    std::string_view line;
    reader.topUp();
    if (maxLines == 0 || !reader.next(line)) return false;
    lines_.push_back(line);
    while (lines_.size() < maxLines && reader.nextBuffered(line)) lines_.push_back(line);
    return true;
}

bool isBlankLine(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

std::string decodeTextLine(std::string_view line) { return isValidUtf8(line) ? std::string(line) : cp1252ToUtf8(line); }

TStringList readTextLines(const std::string& path, int count) {
    TStringList lines;
    TextLineReader reader(path);
    std::string_view line;
    while (static_cast<int>(lines.size()) < count && reader.next(line)) lines.push_back(decodeTextLine(line));
    return lines;
}

std::string readTextLine(const std::string& path, int index) {
    TextLineReader reader(path);
    std::string_view line;
    while (reader.next(line))
        if (reader.lineIndex() == index) return decodeTextLine(line);
    return {};
}

// ---------------------------------------------------------------- fields

void LineFields::clear() {
    fields_.clear();
    owned_.clear();
}

void LineFields::addOwned(std::string field) {
    owned_.push_back(std::move(field));
    fields_.emplace_back(owned_.back());
}

void LineFields::removeEmpty() {
    std::erase_if(fields_, [](std::string_view f) { return f.empty(); });
}

namespace {

struct FieldRule {
    char separator;
    bool commaSeparates;
    bool quotes;

    bool separates(char c) const { return c == separator || (commaSeparates && c == ','); }
    // Blanks and control characters between fields, except a separator other than the blank.
    bool skippable(char c) const { return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || !separates(c)); }
};

// The end of an unquoted field starting at p: the first blank or control character or separator
// from p on (the line's end when there is none). Most fields are short: their first bytes one by
// one, then eight bytes at a time, where in each word the lowest flagged byte is the first that
// ends the field (a flag above it may be false, none below it).
std::size_t fieldEnd(std::string_view line, std::size_t p, const FieldRule& rule) {
    const std::size_t n = line.size();
    const auto ends = [&](std::size_t i) {
        return static_cast<unsigned char>(line[i]) <= ' ' || rule.separates(line[i]);
    };
    for (const std::size_t shortEnd = std::min(n, p + 8); p < shortEnd; ++p)
        if (ends(p)) return p;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
        const std::uint64_t separator = kOnes * static_cast<unsigned char>(rule.separator);
        const std::uint64_t comma = kOnes * static_cast<unsigned char>(rule.commaSeparates ? ',' : rule.separator);
        const auto zeroBytes = [](std::uint64_t w) { return (w - kOnes) & ~w & kHighs; };
        for (; n - p >= 8; p += 8) {
            std::uint64_t w;
            std::memcpy(&w, line.data() + p, 8);
            const std::uint64_t stops =
                ((w - kOnes * 0x21) & ~w & kHighs) | zeroBytes(w ^ separator) | zeroBytes(w ^ comma);
            if (stops != 0) return p + static_cast<std::size_t>(std::countr_zero(stops)) / 8;
        }
    }
    while (p < n && !ends(p)) ++p;
    return p;
}

// Past a quoted field starting at pos (the quote); a doubled quote stands for one.
std::size_t readQuoted(std::string_view line, std::size_t pos, LineFields& out) {
    std::string field;
    for (++pos; pos < line.size(); ++pos) {
        if (line[pos] != '"') {
            field += line[pos];
        } else if (pos + 1 < line.size() && line[pos + 1] == '"') {
            field += '"';
            ++pos;
        } else {
            ++pos;
            break;
        }
    }
    out.addOwned(std::move(field));
    return pos;
}

void splitFields(std::string_view line, const FieldRule& rule, LineFields& out) {
    out.clear();
    const std::size_t n = line.size();
    std::size_t p = 0;
    auto skip = [&] {
        while (p < n && rule.skippable(line[p])) ++p;
    };
    skip();
    while (p < n) {
        if (rule.quotes && line[p] == '"') {
            p = readQuoted(line, p, out);
        } else {
            const std::size_t start = p;
            p = fieldEnd(line, p, rule);
            out.add(line.substr(start, p - start));
        }
        skip();
        if (p < n && rule.separates(line[p])) {
            if (p + 1 == n) out.add({});  // a separator at the end of the line ends an empty field
            ++p;
            skip();
        }
    }
}

}  // namespace

void splitCommaText(std::string_view line, char separator, bool decimalComma, LineFields& out) {
    splitFields(line, FieldRule{separator, !decimalComma, true}, out);
}

void splitDelimited(std::string_view line, char separator, LineFields& out) {
    splitFields(line, FieldRule{separator, false, false}, out);
}

// ---------------------------------------------------------------- field reader

// The steps of splitFields for the delimited rule, one field at a time: blanks before a field
// are passed over when it is asked for, which changes nothing, as they are passed over after
// every separator anyway.
DelimitedFieldReader::DelimitedFieldReader(std::string_view line, char separator)
    : p_(line.data()),
      end_(line.data() + line.size()),
      separator_(separator),
      wholeNumbers_(static_cast<unsigned>(static_cast<unsigned char>(separator) - '0') > 9) {}

void DelimitedFieldReader::endField() {
    skip();
    if (p_ < end_ && *p_ == separator_) {
        if (p_ + 1 == end_) emptyLast_ = true;
        ++p_;
    }
}

bool DelimitedFieldReader::next(std::string_view& field) {
    if (emptyLast_) {
        emptyLast_ = false;
        field = {};
        return true;
    }
    skip();
    if (p_ == end_) return false;
    const char* start = p_;
    while (p_ < end_ && !ends(*p_)) ++p_;
    field = std::string_view(start, static_cast<std::size_t>(p_ - start));
    endField();
    return true;
}

#if defined(__SSE2__)
namespace {

constexpr std::ptrdiff_t kWindow = 64;  // bytes whose fields are found at once
// Bytes past a window that may be read: a field's eight-byte load and the byte after it.
constexpr std::ptrdiff_t kWindowMargin = 16;

// Per byte of x, the byte n before it: x moved up by n bytes, the last n of the 16 bytes before
// (`last`) below.
template <int n>
__m128i bytesBefore(__m128i x, __m128i last) {
    return _mm_or_si128(_mm_slli_si128(x, n), _mm_srli_si128(last, 16 - n));
}

// The bytes of a window of 64 at p: a bit per byte for the separators and for the digits, and per
// byte the value of the last four digits up to it (or fewer, up to the last byte that is none),
// so that a field of one to four digits ending at byte i is number[i].
struct Window {
    std::uint64_t separators = 0, digits = 0;
    alignas(16) float number[kWindow];

    Window(const char* p, char separator) {
        const __m128i sep = _mm_set1_epi8(separator), zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
        const __m128i zero16 = _mm_setzero_si128();
        const auto bits = [](__m128i m) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m)));
        };
        const auto times10 = [](__m128i x) {
            const __m128i x2 = _mm_add_epi8(x, x), x8 = _mm_add_epi8(_mm_add_epi8(x2, x2), _mm_add_epi8(x2, x2));
            return _mm_add_epi8(x8, x2);
        };
        __m128i lastDigit = _mm_setzero_si128(), lastValue = _mm_setzero_si128();  // of the 16 bytes before
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            const __m128i d = _mm_sub_epi8(v, zero);
            const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
            const __m128i value = _mm_and_si128(d, digit);
            separators |= bits(_mm_cmpeq_epi8(v, sep)) << (16 * k);
            digits |= bits(digit) << (16 * k);
            const __m128i digit1 = bytesBefore<1>(digit, lastDigit);
            const __m128i digit2 = bytesBefore<2>(digit, lastDigit);
            const __m128i value1 = bytesBefore<1>(value, lastValue);
            const __m128i value2 = bytesBefore<2>(value, lastValue);
            const __m128i value3 = bytesBefore<3>(value, lastValue);
            // The last two digits up to each byte, and the two before them: a digit counts while
            // every byte from it to i is one (a byte that is none has value 0).
            const __m128i lows = _mm_add_epi8(value, times10(value1));
            const __m128i highs = _mm_add_epi8(_mm_and_si128(value2, digit1),
                                               times10(_mm_and_si128(value3, _mm_and_si128(digit1, digit2))));
            // As floats: low + 100 * high in 16 bits, then in 32.
            const __m128i hundred = _mm_set1_epi16(100);
            const __m128i values[2] = {_mm_add_epi16(_mm_unpacklo_epi8(lows, zero16),
                                                     _mm_mullo_epi16(_mm_unpacklo_epi8(highs, zero16), hundred)),
                                       _mm_add_epi16(_mm_unpackhi_epi8(lows, zero16),
                                                     _mm_mullo_epi16(_mm_unpackhi_epi8(highs, zero16), hundred))};
            for (int h = 0; h < 2; ++h) {
                _mm_store_ps(number + 16 * k + 8 * h, _mm_cvtepi32_ps(_mm_unpacklo_epi16(values[h], zero16)));
                _mm_store_ps(number + 16 * k + 8 * h + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(values[h], zero16)));
            }
            lastDigit = digit;
            lastValue = value;
        }
    }
};

// The value of the one to eight digits at p (more bytes may follow, at least eight are readable):
// their values moved to the top of a little-endian word, so that the bytes below act as leading
// zeros, then combined in pairs, fours and eights by multiplications.
std::uint32_t eightDigitsValue(const char* p, std::ptrdiff_t digits) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    w = (w - 0x3030303030303030ull) << (8 * (8 - digits));  // a borrow runs only into the bytes shifted out
    w = w * 10 + (w >> 8);
    w = (((w & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
         (((w >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
        32;
    return static_cast<std::uint32_t>(w);
}

}  // namespace
#endif

std::size_t DelimitedFieldReader::nextWholeNumbers(float* out, std::size_t count) {
    constexpr std::ptrdiff_t kLongest = 9;  // digits of a field read here
    const auto digit = [](char c) { return static_cast<std::uint32_t>(static_cast<unsigned char>(c)) - 48u; };
    const char separator = separator_;
    std::size_t k = 0;
    if (emptyLast_ || !wholeNumbers_) return 0;
    const char* p = p_;
    while (k < count) {
        if (end_ - p <= kLongest) {  // near the line's end: every byte checked against it
            p_ = p;
            skip();
            const char* q = p_;
            std::uint32_t v = 0;
            while (q < end_ && q - p_ < kLongest && digit(*q) <= 9) v = v * 10 + digit(*q++);
            if (q == p_ || (q < end_ && !ends(*q))) return k;
            out[k++] = static_cast<float>(v);
            p_ = q;
            endField();
            if (emptyLast_) return k;
            p = p_;
            continue;
        }
#if defined(__SSE2__)
        // The fields of a window at once: every one of one to nine digits that ends at a separator
        // before the window's first byte of another kind, those of up to four digits (most counts)
        // from the window's sums.
        if (end_ - p >= kWindow + kWindowMargin) {
            const Window window(p, separator);
            std::uint64_t separators = window.separators;
            const std::uint64_t digits = window.digits;
            const std::uint64_t other = ~(separators | digits) | (separators & (separators >> 1));
            separators &= other == 0 ? ~0ull : (1ull << std::countr_zero(other)) - 1;
            std::ptrdiff_t start = 0;
            while (separators != 0 && k < count) {
                const std::ptrdiff_t e = std::countr_zero(separators), length = e - start;
                if (length == 0 || length > kLongest) break;
                if (length <= 4) {
                    out[k++] = window.number[e - 1];
                } else {
                    std::uint32_t v = eightDigitsValue(p + start, std::min<std::ptrdiff_t>(length, 8));
                    if (length == kLongest) v = v * 10 + digit(p[start + 8]);
                    out[k++] = static_cast<float>(v);
                }
                start = e + 1;
                separators &= separators - 1;
            }
            p += start;
            if (k == count) break;
            if (start > 0) continue;  // the next window from the field the last one cut
        }
#endif
        std::uint32_t d = digit(*p);
        if (d > 9) {  // blanks before the field, or a field of another form
            if (!skippable(*p)) break;
            p_ = p;
            skip();
            p = p_;
            continue;
        }
        // At least kLongest + 1 bytes from p on: the digits and the byte after them are in the line.
        // The second and third digit unrolled: most counts have one to three.
        std::uint32_t v = d;
        const char* q = p + 1;
        if ((d = digit(*q)) <= 9) {
            v = v * 10 + d;
            if ((d = digit(*++q)) <= 9) {
                v = v * 10 + d;
                while (++q - p < kLongest && (d = digit(*q)) <= 9) v = v * 10 + d;
            }
        }
        const char c = *q;
        if (c == separator && q + 1 < end_) {
            out[k++] = static_cast<float>(v);
            p = q + 1;
            continue;
        }
        if (!ends(c)) break;  // a tenth digit, a decimal sign, a letter...
        out[k++] = static_cast<float>(v);
        p_ = q;
        endField();
        if (emptyLast_) return k;
        p = p_;
    }
    p_ = p;
    return k;
}

// ---------------------------------------------------------------- numbers

namespace {

// Whole numbers of up to 18 digits, the common case of channel counts, without the general parser.
bool parseWholeNumber(std::string_view s, double& value) {
    std::size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i == s.size() || s.size() - i > 18) return false;
    long long v = 0;
    for (std::size_t k = i; k < s.size(); ++k) {
        const unsigned d = static_cast<unsigned char>(s[k]) - '0';
        if (d > 9) return false;
        v = v * 10 + d;
    }
    value = static_cast<double>(s[0] == '-' ? -v : v);
    return true;
}

}  // namespace

bool parseNumber(std::string_view field, bool decimalComma, double& value) {
    if (field.empty()) return false;
    if (parseWholeNumber(field, value)) return true;
    char buf[64];
    if (field.size() >= sizeof buf) return false;
    std::size_t n = 0;
    std::size_t i = 0;
    if (field[0] == '+') {  // from_chars takes no plus sign
        if (field.size() > 1 && (field[1] == '+' || field[1] == '-')) return false;
        i = 1;
    }
    for (; i < field.size(); ++i) {
        char c = field[i];
        if (c == ',' || c == '.') {
            if ((c == ',') != decimalComma) return false;
            c = '.';
        }
        buf[n++] = c;
    }
    const auto [end, ec] = std::from_chars(buf, buf + n, value);
    return ec == std::errc() && end == buf + n;
}

TStringList columnNamesWithPlaceholders(std::string_view headerLine, const TextLayout& layout) {
    LineFields fields;
    const std::string decoded = decodeTextLine(headerLine);
    splitCommaText(decoded, layout.separator, layout.decimalComma, fields);
    TStringList names;
    names.reserve(fields.size());
    for (std::size_t k = 0; k < fields.size(); ++k)
        names.push_back(fields[k].empty() ? "Column" + std::to_string(k) : std::string(fields[k]));
    return names;
}

// ---------------------------------------------------------------- options

std::string optionValue(const TStringList& options, std::string_view name, std::string_view def) {
    for (const std::string& line : options) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos && sameText(trim(line.substr(0, eq)), name)) return line.substr(eq + 1);
    }
    return std::string(def);
}

namespace {

char separatorOption(const std::string& value) {
    if (sameText(value, "Tab")) return '\t';
    if (sameText(value, "Space") || value.empty()) return ' ';
    return value.front();
}

}  // namespace

TextLayout layoutFromOptions(const TStringList& options) {
    TextLayout layout;
    layout.separator = separatorOption(optionValue(options, "Separator", ","));
    layout.decimalComma = strToIntDef(optionValue(options, "DecimalComma"), 0) != 0;
    layout.headerRow = strToIntDef(optionValue(options, "HeaderRow"), layout.headerRow);
    layout.startRow = strToIntDef(optionValue(options, "StartRow"), layout.startRow);
    return layout;
}

TStringList layoutOptions(const TextLayout& layout) {
    const std::string separator = layout.separator == '\t'  ? std::string("Tab")
                                  : layout.separator == ' ' ? std::string("Space")
                                                            : std::string(1, layout.separator);
    return {"Separator=" + separator, std::string("DecimalComma=") + (layout.decimalComma ? "1" : "0"),
            "HeaderRow=" + std::to_string(layout.headerRow), "StartRow=" + std::to_string(layout.startRow)};
}

int columnOfName(const TStringList& names, const std::string& name, const std::string& fileName) {
    const int column = indexOfText(names, name);
    if (column < 0) throw Error("\"" + fileName + "\" has no column \"" + name + "\"");
    return column;
}

}  // namespace velkor
