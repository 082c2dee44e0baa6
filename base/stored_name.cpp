/*
 * Decides which characters of a UTF-8 name Windows-1252 can hold, and either refuses the name or
 * rewrites it. Both ways rest on one test per code point: typed names go through checkStoredName,
 * which reports the first problem it meets, while imported names go through nearestStoredName,
 * which replaces the failing characters one by one. storableNames runs the second way over a whole
 * list and then separates names that the rewriting made equal; its change texts are what
 * renamedColumnsNote joins into one message.
 */
#include "base/stored_name.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/error.h"
#include "base/text_codec.h"

namespace velkor {

namespace {

std::string utf8Of(char32_t cp) {
    std::string out;
    appendUtf8(out, cp);
    return out;
}

// The conversion yields "?" for a character the code page lacks, so a real question mark has to be
// accepted before that comparison.
bool storable(char32_t cp) {
    if (cp == U'?') return true;
    return utf8ToCp1252(utf8Of(cp)) != "?";
}

// Latin Extended-A (U+0100 to U+017F) without its accents; the letters Windows-1252 holds
// (Œ œ Š š Ÿ Ž ž) never reach the table.
constexpr std::string_view kLatinExtendedA =
    "AaAaAaCcCcCcCcDd"
    "DdEeEeEeEeEeGgGg"
    "GgGgHhHhIiIiIiIi"
    "IiIiJjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOo"
    "OoOoRrRrRrSsSsSs"
    "SsTtTtTtUuUuUuUu"
    "UuUuWwYyYZzZzZzs";

// Cyrillic U+0410 to U+044F; the hard and soft signs drop out.
constexpr std::string_view kCyrillic[32] = {"A",  "B",  "V",  "G",    "D", "E", "Zh", "Z", "I",  "Y", "K",
                                            "L",  "M",  "N",  "O",    "P", "R", "S",  "T", "U",  "F", "Kh",
                                            "Ts", "Ch", "Sh", "Shch", "",  "Y", "",   "E", "Yu", "Ya"};

// Greek U+0391 to U+03A9 (U+03A2 is unassigned).
constexpr std::string_view kGreek[25] = {"A", "B", "G", "D", "E", "Z", "I", "Th", "I", "K",  "L",  "M", "N",
                                         "X", "O", "P", "R", "",  "S", "T", "Y",  "F", "Ch", "Ps", "O"};

// Folds ASCII letters only, which is enough for the Cyrillic and Greek tables: "Shch" becomes
// "shch".
std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The nearest form of one character Windows-1252 lacks; '_' when there is none.
std::string transliterated(char32_t cp) {
    // The table has one letter per code point, so U+0141 takes index 65, an "L". The two IJ
    // ligatures need two letters and are answered before the lookup. The result of this function
    // is appended without another check, so whatever it returns must itself be storable UTF-8.
    if (cp >= 0x100 && cp <= 0x17F) {
        if (cp == 0x132) return "IJ";
        if (cp == 0x133) return "ij";
        return std::string(1, kLatinExtendedA[cp - 0x100]);
    }
    // Capitals and small letters lie 32 apart and share one table: U+0416 gives "Zh" and U+0436
    // gives "zh". An empty entry makes the letter vanish from the name.
    if (cp >= 0x410 && cp <= 0x42F) return std::string(kCyrillic[cp - 0x410]);
    if (cp >= 0x430 && cp <= 0x44F) return lowered(kCyrillic[cp - 0x430]);
    // These single cases must come before the Greek ranges, which also cover mu and final sigma:
    // the table would turn mu into "m" and drop the final sigma, whose place matches the
    // unassigned capital.
    switch (cp) {
        case 0x401: return "Yo";
        case 0x451: return "yo";
        case 0x404: return "Ye";
        case 0x454: return "ye";
        case 0x406: return "I";
        case 0x456: return "i";
        case 0x407: return "Yi";
        case 0x457: return "yi";
        case 0x490: return "G";
        case 0x491: return "g";
        case 0x40E: return "U";
        case 0x45E: return "u";
        case 0x3BC: return "\xC2\xB5";  // Greek mu as the micro sign
        case 0x3C2: return "s";         // final sigma
        case 0x2126: return "Ohm";
        case 0x2103:
            return "\xC2\xB0"
                   "C";
        case 0x2109:
            return "\xC2\xB0"
                   "F";
        case 0x2010:
        case 0x2011:
        case 0x2012:
        case 0x2015:
        case 0x2212: return "-";
        case 0x2032: return "'";
        case 0x2033: return "\"";
        case 0x2044:
        case 0x2215: return "/";
        case 0x2219:
        case 0x22C5: return "\xC2\xB7";
        case 0x2248: return "~";
        case 0x2264: return "<=";
        case 0x2265: return ">=";
        case 0x2070: return "0";
        default: break;
    }
    if (cp >= 0x391 && cp <= 0x3A9) return std::string(kGreek[cp - 0x391]);
    if (cp >= 0x3B1 && cp <= 0x3C9) return lowered(kGreek[cp - 0x3B1]);
    // The low digit of the code point is the digit itself: U+2074 gives "4". Superscript 1, 2 and
    // 3 lie outside this block and are storable as they are.
    if (cp >= 0x2074 && cp <= 0x2079) return std::string(1, static_cast<char>('0' + (cp - 0x2070)));
    if (cp >= 0x2080 && cp <= 0x2089) return std::string(1, static_cast<char>('0' + (cp - 0x2080)));
    if (cp >= 0x300 && cp <= 0x36F) return "";  // a combining accent: the letter before it stays
    return "_";
}

// Puts one blank between the characters and adds no quotation marks.
std::string quotedList(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty()) out += ' ';
        out += item;
    }
    return out;
}

}  // namespace

std::vector<std::string> unstorableCharacters(std::string_view utf8) {
    std::vector<std::string> found;
    for (char32_t cp : utf8ToCodePoints(utf8)) {
        if (storable(cp)) continue;
        std::string c = utf8Of(cp);
        // The linear search keeps the order of first use, which the message of checkStoredName
        // shows.
        if (std::find(found.begin(), found.end(), c) == found.end()) found.push_back(std::move(c));
    }
    return found;
}

StoredNameCheck checkStoredName(std::string_view typed) {
    StoredNameCheck check;
    // Trimming comes first, so a line break or tab at either end is removed rather than refused;
    // only one inside the name reaches the control character test. The trimmed name stays in the
    // result even when a problem is set.
    check.name = trim(typed);
    if (check.name.empty()) {
        check.empty = true;
        check.problem = "Please give a name: blanks alone are no name";
        return check;
    }
    // Without the unsigned cast, the bytes of non-ASCII UTF-8 characters would be negative where
    // char is signed and would count as control characters.
    if (std::any_of(check.name.begin(), check.name.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
        check.problem = "The name \"" + check.name +
                        "\" holds a control character (a line break, a tab or a NUL), which a name cannot hold";
        return check;
    }
    const std::vector<std::string> lacking = unstorableCharacters(check.name);
    if (!lacking.empty())
        check.problem = fmt::format(
            "The name \"{}\" cannot be saved: the project file stores names in the Western European code page "
            "(Windows-1252), which has no {} {}.\r\nPlease choose a name without {}.",
            check.name, lacking.size() == 1 ? "character" : "characters", quotedList(lacking),
            lacking.size() == 1 ? "it" : "them");
    return check;
}

std::string storedName(std::string_view typed) {
    StoredNameCheck check = checkStoredName(typed);
    if (!check.ok()) throw Error(check.problem);
    return std::move(check.name);
}

std::string nearestStoredName(std::string_view utf8) {
    // Returns a storable name byte for byte, the empty name included.
    if (unstorableCharacters(utf8).empty()) return std::string(utf8);
    std::string out;
    for (char32_t cp : utf8ToCodePoints(utf8)) {
        if (storable(cp)) appendUtf8(out, cp);
        else out += transliterated(cp);
    }
    // A name made only of characters that drop out, such as a lone soft sign, would end up empty
    // and becomes "_".
    return out.empty() ? std::string("_") : out;
}

TStringList storableNames(const TStringList& names, std::vector<std::string>* changes) {
    TStringList out;
    out.reserve(names.size());
    // changed holds the indexes of rewritten names; settled marks the entries whose final form is
    // fixed. Storable names are settled from the start, so a rewritten name gives way even to one
    // that comes later in the list.
    std::vector<std::size_t> changed;
    std::vector<bool> settled;
    for (const std::string& name : names) {
        const bool holds = unstorableCharacters(name).empty();
        if (!holds) changed.push_back(out.size());
        settled.push_back(holds);
        out.push_back(nearestStoredName(name));
    }
    // A changed name that meets another (as names are compared: case aside) takes the first free
    // suffix; the names that were storable already keep theirs, and of two changed names that
    // meet, the first keeps the plain form.
    auto taken = [&](const std::string& candidate, std::size_t self) {
        // Entries not yet settled are passed over, which lets the first of two colliding rewritten
        // names keep the plain form.
        for (std::size_t k = 0; k < out.size(); ++k)
            if (k != self && settled[k] && sameText(out[k], candidate)) return true;
        return false;
    };
    for (std::size_t k : changed) {
        const std::string base = out[k];
        // The plain form is tried first, and each suffix is added to base, not to the previous
        // attempt. With "Profil" already in the list, "Профиль" becomes "Profil_2" and a following
        // "Профил" becomes "Profil_3".
        for (int n = 2; taken(out[k], k); ++n) out[k] = base + "_" + std::to_string(n);
        settled[k] = true;
        // Recorded after the suffix is settled, so the text shows the name as finally stored.
        if (changes) changes->push_back("\"" + names[k] + "\" as \"" + out[k] + "\"");
    }
    return out;
}

std::string renamedColumnsNote(const std::vector<std::string>& changes) {
    if (changes.empty()) return {};
    std::string list;
    for (const std::string& c : changes) list += (list.empty() ? "" : ", ") + c;
    return (changes.size() == 1
                ? "A column name that the project file cannot hold is stored in the nearest form it can: "
                : "Column names that the project file cannot hold are stored in the nearest form it can: ") +
           list;
}

}  // namespace velkor
