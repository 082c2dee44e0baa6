#pragma once
// Settings files in the Windows INI format with the semantics of the Windows profile functions:
// every write reaches the file at once, section and key names match without regard to case, and
// a missing file, section or key reads as the caller's default.

#include <functional>
#include <memory>
#include <string>

#include "base/string_list.h"

namespace velkor {

class TIniFile {
public:
    // Nothing is read until the first call.
    explicit TIniFile(std::string fileName);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const std::string& FileName() const { return fileName_; }

    // The encodings read (UTF-16 with its byte-order mark, as the profile functions write it) and
    // kept when the file is written again.
    enum class Encoding { Utf8, Utf16le, Utf16be };
    // False when the file exists but cannot be read as a settings file (no permission, a folder,
    // no text): it then reads as empty, and every write is refused so that it stays as it is.
    bool Readable();
    // Why the file cannot be read, naming it; empty when it can.
    std::string ReadProblem();

    // Blanks around the value and one pair of enclosing quotes (" or ') are dropped, as the
    // profile functions do.
    std::string ReadString(const std::string& section, const std::string& ident, const std::string& def);
    // Decimal (or "$"/"0x" hexadecimal) whole numbers; anything else reads as def.
    int ReadInteger(const std::string& section, const std::string& ident, int def);
    // Any whole number other than 0 is true; a value that is no whole number reads as def.
    bool ReadBool(const std::string& section, const std::string& ident, bool def);
    // Point as decimal separator; a value that is no number reads as def.
    double ReadFloat(const std::string& section, const std::string& ident, double def);

    // Each write takes an advisory lock kept in a folder of the user's own in /tmp (never
    // beside the file), reads the file again and saves it whole (temporary file + rename), so that programs
    // sharing the file keep each other's keys. Line breaks inside a name or
    // value are written as blanks so that the file keeps one entry per line. A refused write
    // raises velkor::Error naming the file; the previous file then stays as it was.
    void WriteString(const std::string& section, const std::string& ident, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& ident, int value);
    void WriteBool(const std::string& section, const std::string& ident, bool value);  // "1" / "0"
    void WriteFloat(const std::string& section, const std::string& ident, double value);

    // True when the section holds at least one key.
    bool SectionExists(const std::string& section);
    bool ValueExists(const std::string& section, const std::string& ident);
    void EraseSection(const std::string& section);
    void DeleteKey(const std::string& section, const std::string& ident);

    // Key names of a section, in file order.
    TStringList ReadSection(const std::string& section);
    // Section names, in file order.
    TStringList ReadSections();
    // "key=value" per key of a section, in file order, values as ReadString gives them.
    TStringList ReadSectionValues(const std::string& section);

private:
    struct Store;
    void refresh();
    void save();
    // Under the file's lock: reads the file again, applies change and saves when it changed something.
    void modify(const std::function<bool(Store&)>& change);

    std::string fileName_;
    std::unique_ptr<Store> store_;
};

}  // namespace velkor
