#pragma once
// SettingControls: a window's controls bound to a settings table (base/setting_table.h). Each
// row's control is found among the window's children by its component name: a spin box (whole or
// float) for a number, a combo box or a radio-button group (its buttons' ids) for an item index,
// a check box or radio button for a flag, a line edit, a path edit (platform/path_edit.h) or a
// label for a text. The binding gives the number edits their range and decimals and shows the
// struct's defaults; then
//     load(ini, section)   reads the kept settings, the controls' values as defaults (a missing
//                          key leaves its control as it is), and shows them;
//     save(ini, section)   writes the controls' values;
//     values()             the struct with the controls' values (members without a row keep their
//                          defaults; rows without a control keep what was last read or shown);
//     show(s)              shows s (an index a list does not hold chooses nothing there, or, for
//                          a row ignoringUnlisted(), leaves the list's choice as it is).
// A row whose control is missing, or of a kind that cannot show its member, raises velkor::Error
// naming the control. User-interface thread only.

#include <QObject>
#include <string>
#include <type_traits>
#include <vector>

#include "base/setting_table.h"

namespace velkor {

namespace setting_controls {

// The control named name among form's children (a radio-button group before a box of the same
// name); raises velkor::Error when there is none.
QObject& find(QObject& form, const char* name);
// Sets a number edit's range and decimals (a no-op for other controls).
void setRange(QObject& control, double min, double max, int decimals);
// Whether a list (combo box, radio-button group) holds that index; true for other controls.
bool lists(const QObject& control, int index);
void show(QObject& control, int value);
void show(QObject& control, double value);
void show(QObject& control, bool value);
void show(QObject& control, const std::string& value);
void take(const QObject& control, int& value);
void take(const QObject& control, double& value);
void take(const QObject& control, bool& value);
void take(const QObject& control, std::string& value);

}  // namespace setting_controls

// A control of type T (a spin box, a line edit) with its component name; its range, decimals and
// value come from the table it is bound to.
template <class T>
T* namedControl(const char* name) {
    auto* control = new T;
    control->setObjectName(name);
    return control;
}

template <class S>
class SettingControls {
public:
    SettingControls(QObject& form, const SettingTable<S>& table) : table_(table) {
        controls_.reserve(table.size());
        for (const Setting<S>& row : table) {
            QObject* control = row.control ? &setting_controls::find(form, row.name) : nullptr;
            if (control && row.hasRange()) setting_controls::setRange(*control, row.min, row.max, row.decimals);
            controls_.push_back(control);
        }
        show(S{});
    }

    void show(const S& s) {
        state_ = s;
        for (std::size_t i = 0; i < table_.size(); ++i)
            if (controls_[i])
                std::visit(
                    [&](auto get) {
                        const auto& value = get(state_);
                        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, int>)
                            if (table_[i].ignoreUnlisted && !setting_controls::lists(*controls_[i], value)) return;
                        setting_controls::show(*controls_[i], value);
                    },
                    table_[i].access);
    }

    S values() const {
        S s = state_;
        for (std::size_t i = 0; i < table_.size(); ++i)
            if (controls_[i])
                std::visit([&](auto get) { setting_controls::take(*controls_[i], get(s)); }, table_[i].access);
        return s;
    }

    void load(TIniFile& ini, const std::string& section) {
        S s = values();
        readSettings(ini, section, table_, s);
        show(s);
    }

    void save(TIniFile& ini, const std::string& section) const { writeSettings(ini, section, table_, values()); }

private:
    const SettingTable<S>& table_;
    std::vector<QObject*> controls_;  // nullptr for a row without a control
    S state_{};
};

}  // namespace velkor
