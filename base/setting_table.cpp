#include "base/setting_table.h"

#include <cmath>

#include "base/ini_file.h"

namespace velkor::setting_detail {

void read(TIniFile& ini, const std::string& section, const std::string& key, IniFormat format, int& value) {
    if (format == IniFormat::Float) value = static_cast<int>(ini.ReadFloat(section, key, value));
    else value = ini.ReadInteger(section, key, value);
}

void read(TIniFile& ini, const std::string& section, const std::string& key, IniFormat format, double& value) {
    if (format == IniFormat::Integer) value = ini.ReadInteger(section, key, static_cast<int>(value));
    else value = ini.ReadFloat(section, key, value);
}

void read(TIniFile& ini, const std::string& section, const std::string& key, IniFormat, bool& value) {
    value = ini.ReadBool(section, key, value);
}

void read(TIniFile& ini, const std::string& section, const std::string& key, IniFormat, std::string& value) {
    value = ini.ReadString(section, key, value);
}

void write(TIniFile& ini, const std::string& section, const std::string& key, IniFormat format, double value) {
    if (format == IniFormat::Integer) ini.WriteInteger(section, key, static_cast<int>(std::nearbyint(value)));
    else ini.WriteFloat(section, key, value);
}

void write(TIniFile& ini, const std::string& section, const std::string& key, IniFormat, bool value) {
    ini.WriteBool(section, key, value);
}

void write(TIniFile& ini, const std::string& section, const std::string& key, IniFormat, const std::string& value) {
    ini.WriteString(section, key, value);
}

}  // namespace velkor::setting_detail
