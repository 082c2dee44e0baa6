/*
 * Converts string lists to and from line text and comma text, and offers the comparing, searching,
 * case and trimming helpers for single strings. All of it works on bytes: case folding touches
 * ASCII letters only, so UTF-8 sequences pass through whole, but accented letters match only in
 * the same case. Each pair of list functions is built to read back what its partner wrote.
 */
#include "base/string_list.h"

namespace velkor {
namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
// The cast keeps UTF-8 bytes of 0x80 and above from counting as blanks where char is signed.
bool blank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

// The last item gets a line break too, so a trailing empty item survives textToList. An item that
// itself holds a line break comes back as several.
std::string listToText(const TStringList& items) {
    std::size_t n = 0;
    for (const auto& s : items) n += s.size() + 2;
    std::string out;
    out.reserve(n);
    for (const auto& s : items) {
        out += s;
        out += "\r\n";
    }
    return out;
}

TStringList textToList(std::string_view text) {
    TStringList out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out.emplace_back(text.substr(start, i - start));
            // Takes CR LF as one break; a lone CR or a lone LF also ends a line.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    // Adds a last line that has no break. "a\r\n" therefore gives one item, and "a\r\n\r\n" gives
    // "a" and an empty one.
    if (start < text.size()) out.emplace_back(text.substr(start));
    return out;
}

std::string listToCommaText(const TStringList& items) {
    // A single empty item would otherwise produce the same text as an empty list.
    if (items.size() == 1 && items[0].empty()) return "\"\"";
    std::string out;
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (k) out.push_back(',');
        const std::string& s = items[k];
        bool quote = false;
        for (char c : s)
            if (blank(c) || c == ',' || c == '"') {
                quote = true;
                break;
            }
        if (!quote) {
            out += s;
            continue;
        }
        out.push_back('"');
        for (char c : s) {
            // A quotation mark inside a quoted item is doubled: a"b is written as "a""b".
            if (c == '"') out.push_back('"');
            out.push_back(c);
        }
        out.push_back('"');
    }
    return out;
}

// Blanks separate items just as commas do unless quoted, so a b,c gives three items. Two commas in
// a row enclose an empty item, and a quoted item without its closing mark runs to the end of the
// text.
TStringList commaTextToList(std::string_view text) {
    TStringList out;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && blank(text[i])) ++i;
    while (i < n) {
        std::string item;
        if (text[i] == '"') {
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        item.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item.push_back(text[i++]);
            }
            // Characters after the closing quote up to the next separator belong to the item.
            while (i < n && !blank(text[i]) && text[i] != ',') item.push_back(text[i++]);
        } else {
            while (i < n && !blank(text[i]) && text[i] != ',') item.push_back(text[i++]);
        }
        out.push_back(std::move(item));
        while (i < n && blank(text[i])) ++i;
        if (i < n && text[i] == ',') {
            ++i;
            while (i < n && blank(text[i])) ++i;
            // The loop ends here, so the empty item after the comma has to be added now: "a,"
            // gives "a" and an empty item.
            if (i >= n) out.emplace_back();  // a trailing comma adds an empty item
        }
    }
    return out;
}

bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

bool containsText(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return true;
    if (needle.size() > haystack.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i)
        if (sameText(haystack.substr(i, needle.size()), needle)) return true;
    return false;
}

// Returns the first match with ASCII case ignored, or -1.
int indexOfText(const TStringList& items, std::string_view s) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (sameText(items[i], s)) return static_cast<int>(i);
    return -1;
}

std::string upperCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upper(c);
    return out;
}

std::string lowerCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

// Strips control characters as well as spaces, since blank accepts every byte up to ' ';
// checkStoredName relies on this for typed names.
std::string trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace velkor
