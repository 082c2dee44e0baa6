/*
 * Moves single values between an INI file and the members that the row loops of setting_table.h
 * visit. Numbers travel as double whatever the member's type, and the format alone picks whole or
 * float handling.
 */
#include "base/setting_table.h"

#include <algorithm>
#include <cmath>

#include "base/ini_file.h"
#include "base/number_text.h"

namespace velkor::setting_detail {

// Sets number only on success, so after false readSettings leaves before it clamps or stores
// anything.
bool readNumber(TIniFile& ini, const std::string& section, const std::string& key, IniFormat format, double& number) {
    const std::string text = ini.ReadString(section, key, "");
    if (format == IniFormat::Integer) {
        int whole = 0;
        if (!tryStrToInt(text, whole)) return false;
        number = whole;
        return true;
    }
    double read = 0;
    if (!tryStrToFloat(text, read) || !std::isfinite(read)) return false;
    number = read;
    return true;
}

void read(TIniFile& ini, const std::string& section, const std::string& key, IniFormat, bool& value) {
    value = ini.ReadBool(section, key, value);
}

void read(TIniFile& ini, const std::string& section, const std::string& key, IniFormat, std::string& value) {
    value = ini.ReadString(section, key, value);
}

void write(TIniFile& ini, const std::string& section, const std::string& key, IniFormat format, double value) {
    // A NaN would pass through the clamp below, and its cast to int is undefined.
    if (!std::isfinite(value)) return;
    // Clamping precedes the cast to stay within an int: 3e9 is written as 2147483647, and 2.5 as 2
    // under default rounding.
    if (format == IniFormat::Integer)
        ini.WriteInteger(section, key,
                         static_cast<int>(std::clamp(std::nearbyint(value), -2147483648.0, 2147483647.0)));
    else ini.WriteFloat(section, key, value);
}

void write(TIniFile& ini, const std::string& section, const std::string& key, IniFormat, bool value) {
    ini.WriteBool(section, key, value);
}

void write(TIniFile& ini, const std::string& section, const std::string& key, IniFormat, const std::string& value) {
    ini.WriteString(section, key, value);
}

}  // namespace velkor::setting_detail
