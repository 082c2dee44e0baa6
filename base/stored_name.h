#pragma once
// The names a project file keeps (result tables, columns) are stored in Windows-1252. A name the
// user types is checked here before it is taken: one that the file cannot hold is refused with a
// message that says why, so that it never turns into question marks on the way to the file. A
// name that comes from an imported file cannot be refused; it is given the nearest form the file
// can hold instead.

#include <string>
#include <string_view>
#include <vector>

#include "base/string_list.h"

namespace velkor {

// A typed name as it will be stored, or why it cannot be.
struct StoredNameCheck {
    std::string name;     // the typed text without blanks (and other characters <= ' ') at its ends
    std::string problem;  // empty when the name can be stored
    bool empty = false;   // nothing but blanks was typed (problem then says so too)

    bool ok() const { return problem.empty(); }
};

// Leading and trailing blanks are trimmed; a name of blanks only, one holding a control character
// (a line break, a tab, a NUL) or a character Windows-1252 lacks is refused. A name that collides
// with another once trimmed is the caller's case: it checks the trimmed name as any other.
StoredNameCheck checkStoredName(std::string_view typed);
// The trimmed name; raises velkor::Error with the check's problem.
std::string storedName(std::string_view typed);

// The characters of a UTF-8 text that Windows-1252 cannot hold, each once, in order of first use.
std::vector<std::string> unstorableCharacters(std::string_view utf8);

// The nearest form of a name that Windows-1252 can hold: characters it lacks are transliterated
// where a clear nearest form exists (Cyrillic and Greek letters, Latin letters with other
// accents, dashes, minus, superscript and subscript digits), others become '_'. A name the file
// can hold comes back as it is.
std::string nearestStoredName(std::string_view utf8);

// Names from an imported file in their stored form, distinct where they were distinct: a name
// whose stored form is that of another gets a suffix "_2", "_3", ... . `changes` receives one
// text per name changed ("Профиль" as "Profil").
TStringList storableNames(const TStringList& names, std::vector<std::string>* changes = nullptr);
// The note an import gives once for the names storableNames changed; empty for none.
std::string renamedColumnsNote(const std::vector<std::string>& changes);

}  // namespace velkor
