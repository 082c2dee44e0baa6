#pragma once
// SettingTable: the settings a struct keeps, declared once. Each row names one setting: the
// control that shows it (its component name), the INI key it is kept under ("<name>.<property>"),
// the struct member it binds, the range of a number and a short description. The default of a
// setting is the member's value in a default-made struct; the struct is its one home.
//
//     const SettingTable<TStepSettings>& stepSettingTable() {
//         using S = TStepSettings;
//         static const SettingTable<S> table{
//             item<S, &S::height>("CB_Height", "the height column"),
//             whole<S, &S::TCal>("Edit_TCal", -100, 100, "degrees Celsius at the calibration point"),
//         };
//         return table;
//     }
//
// readSettings and writeSettings go through the rows in table order, so the rows are in the
// order of the keys in the file. A row's modifiers: .shownOnly() (a control shows it, the file
// does not keep it), .keptOnly() (the file keeps it, no control shows it),
// .keptAs("WorkbookFolder") (kept under a key of another shape) and .ignoringUnlisted() (a
// list's index that the list does not hold leaves the list's choice as it is; SettingControls
// only). A flag kept under another property than "Checked" (a box's
// "Visible") is a flag() row. The windows bind a table to their controls with SettingControls
// (forms/ui/setting_controls.h); a headless owner of kept values reads and writes its table
// itself. A member path (&S::height, &H::TCal) reaches a member of a member, a member of a base
// struct included.

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace velkor {

class TIniFile;

// The range of a number edit that has none.
inline constexpr double kFreeRange = 1e9;

// How a value is written under its key.
enum class IniFormat {
    Integer,  // WriteInteger; a float member is rounded to the nearest whole number
    Float,    // WriteFloat
    Bool,     // WriteBool
    String,   // WriteString
};

template <class S>
struct Setting {
    using Access = std::variant<int& (*)(S&), double& (*)(S&), bool& (*)(S&), std::string& (*)(S&)>;

    const char* name;      // the control's component name
    const char* property;  // the key's second part; nullptr: shown, never kept
    Access access;
    IniFormat format;
    // A number's range (read values are clamped into it) and a float edit's decimals. No range
    // when min == max (a list's index: the list decides).
    double min = 0, max = 0;
    int decimals = 0;
    const char* description = "";
    bool control = true;             // false: kept, but no control shows it
    const char* wholeKey = nullptr;  // the key, when it is not "<name>.<property>"
    bool ignoreUnlisted = false;     // a shown index the list does not hold leaves the list as it is

    std::string key() const { return wholeKey ? std::string(wholeKey) : std::string(name) + "." + property; }
    bool kept() const { return property != nullptr; }
    bool hasRange() const { return min < max; }
    // The same setting, shown but not kept in the file.
    Setting shownOnly() const {
        Setting s = *this;
        s.property = nullptr;
        return s;
    }
    // The same setting, kept in the file but shown by no control.
    Setting keptOnly() const {
        Setting s = *this;
        s.control = false;
        return s;
    }
    // The same setting, kept under that key.
    Setting keptAs(const char* key) const {
        Setting s = *this;
        s.wholeKey = key;
        return s;
    }
    // The same setting, its index shown only when the list holds it: a list filled at binding
    // (a table's columns) keeps the choice it was given for an index it does not hold.
    Setting ignoringUnlisted() const {
        Setting s = *this;
        s.ignoreUnlisted = true;
        return s;
    }
};

template <class S>
using SettingTable = std::vector<Setting<S>>;

namespace setting_detail {

template <class S, auto First, auto... Rest>
auto& member(S& s) {
    return ((s.*First).*....*Rest);
}

template <class S, auto... Path>
auto access() {
    using T = std::remove_reference_t<decltype(member<S, Path...>(std::declval<S&>()))>;
    return static_cast<T& (*)(S&)>(&member<S, Path...>);
}

// The INI side. A number is read as text: a whole number for the Integer format, else any number;
// false (the member keeps its value) when the key holds none, or a value that is not finite.
bool readNumber(TIniFile& ini, const std::string& section, const std::string& key, IniFormat format, double& number);
void read(TIniFile& ini, const std::string& section, const std::string& key, IniFormat format, bool& value);
void read(TIniFile& ini, const std::string& section, const std::string& key, IniFormat format, std::string& value);
// A value that is not finite is not written (the file keeps what it holds); the Integer format
// rounds to the nearest whole number, halves to even, within the range of an int.
void write(TIniFile& ini, const std::string& section, const std::string& key, IniFormat format, double value);
void write(TIniFile& ini, const std::string& section, const std::string& key, IniFormat format, bool value);
void write(TIniFile& ini, const std::string& section, const std::string& key, IniFormat format,
           const std::string& value);

// A number read into its member: a whole-number member takes it rounded as an edit without
// decimals shows it (halves away from zero), and keeps its value when the number is beyond an int.
inline void store(double number, double& value) { value = number; }
inline void store(double number, int& value) {
    const double whole = std::round(number);
    if (whole >= -2147483648.0 && whole <= 2147483647.0) value = static_cast<int>(whole);
}

}  // namespace setting_detail

// A list's item index ("<name>.ItemIndex"): a combo box or a radio-button group, -1 for none.
template <class S, auto... Path>
Setting<S> item(const char* name, const char* description) {
    return {name, "ItemIndex", setting_detail::access<S, Path...>(), IniFormat::Integer, 0, 0, 0, description};
}
// A list's item index kept within min .. max (a radio-button group of so many buttons).
template <class S, auto... Path>
Setting<S> item(const char* name, double min, double max, const char* description) {
    return {name, "ItemIndex", setting_detail::access<S, Path...>(), IniFormat::Integer, min, max, 0, description};
}
// A check box ("<name>.Checked").
template <class S, auto... Path>
Setting<S> checked(const char* name, const char* description) {
    return {name, "Checked", setting_detail::access<S, Path...>(), IniFormat::Bool, 0, 0, 0, description};
}
// A flag kept under another property of its control ("<name>.<property>", such as "Visible").
template <class S, auto... Path>
Setting<S> flag(const char* name, const char* property, const char* description) {
    return {name, property, setting_detail::access<S, Path...>(), IniFormat::Bool, 0, 0, 0, description};
}
// A whole-number edit ("<name>.Value").
template <class S, auto... Path>
Setting<S> whole(const char* name, double min, double max, const char* description) {
    return {name, "Value", setting_detail::access<S, Path...>(), IniFormat::Integer, min, max, 0, description};
}
// A float edit ("<name>.<property>", "FloatValue" or "Value").
template <class S, auto... Path>
Setting<S> number(const char* name, const char* property, double min, double max, int decimals,
                  const char* description) {
    return {name, property, setting_detail::access<S, Path...>(), IniFormat::Float, min, max, decimals, description};
}
// A float edit kept as a whole number, rounded ("<name>.<property>").
template <class S, auto... Path>
Setting<S> roundedNumber(const char* name, const char* property, double min, double max, int decimals,
                         const char* description) {
    return {name, property, setting_detail::access<S, Path...>(), IniFormat::Integer, min, max, decimals, description};
}
// A text ("<name>.<property>").
template <class S, auto... Path>
Setting<S> text(const char* name, const char* property, const char* description) {
    return {name, property, setting_detail::access<S, Path...>(), IniFormat::String, 0, 0, 0, description};
}

// Reads every kept setting of the table into s, each with the value s holds as its default;
// numbers are clamped into their range. A key that holds no finite number (a text, NaN, an
// infinity, a number beyond a double) leaves the held value, in a row with or without a range.
template <class S>
void readSettings(TIniFile& ini, const std::string& section, const SettingTable<S>& table, S& s) {
    for (const Setting<S>& row : table) {
        if (!row.kept()) continue;
        std::visit(
            [&](auto get) {
                auto& value = get(s);
                using T = std::remove_reference_t<decltype(value)>;
                if constexpr (std::is_same_v<T, int> || std::is_same_v<T, double>) {
                    double number = 0;
                    if (!setting_detail::readNumber(ini, section, row.key(), row.format, number)) return;
                    if (row.hasRange()) number = std::clamp(number, row.min, row.max);
                    setting_detail::store(number, value);
                } else {
                    setting_detail::read(ini, section, row.key(), row.format, value);
                }
            },
            row.access);
    }
}

// Writes every kept setting of the table in table order.
template <class S>
void writeSettings(TIniFile& ini, const std::string& section, const SettingTable<S>& table, const S& s) {
    S& values = const_cast<S&>(s);  // only read
    for (const Setting<S>& row : table) {
        if (!row.kept()) continue;
        std::visit(
            [&](auto get) {
                const auto& value = get(values);
                if constexpr (std::is_same_v<std::decay_t<decltype(value)>, int>)
                    setting_detail::write(ini, section, row.key(), row.format, static_cast<double>(value));
                else setting_detail::write(ini, section, row.key(), row.format, value);
            },
            row.access);
    }
}

}  // namespace velkor
