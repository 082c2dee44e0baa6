#include "processing/ui/correction_controls.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>

#include "base/ini_file.h"
#include "base/text_match.h"
#include "core/grid/data_grid.h"

namespace velkor {

namespace {

std::string key(const QObject& control, const char* property) {
    return control.objectName().toStdString() + "." + property;
}

}  // namespace

QComboBox* columnPicker(const char* name) {
    auto* picker = new QComboBox;
    picker->setObjectName(name);
    picker->setMinimumContentsLength(16);
    picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return picker;
}

void fillColumnPicker(QComboBox& picker, const TNPA* table) {
    picker.clear();
    if (table)
        for (const std::string& header : table->getHeaders()) picker.addItem(QString::fromStdString(header));
    picker.setCurrentIndex(-1);
}

void presetPicker(QComboBox& picker, const TStringList& headers, const std::vector<std::string>& words) {
    int distance = 0;
    picker.setCurrentIndex(bestMatchingIndex(headers, words, distance));
}

QComboBox* listPicker(const char* name, const QStringList& items) {
    auto* picker = new QComboBox;
    picker->setObjectName(name);
    picker->addItems(items);
    return picker;
}

QDoubleSpinBox* floatEdit(const char* name, double min, double max, int decimals, double value) {
    auto* edit = new QDoubleSpinBox;
    edit->setObjectName(name);
    edit->setDecimals(decimals);
    edit->setRange(min, max);
    edit->setValue(value);
    return edit;
}

void loadItemIndex(TIniFile& ini, const char* section, QComboBox& picker) {
    const int index = ini.ReadInteger(section, key(picker, "ItemIndex"), picker.currentIndex());
    picker.setCurrentIndex(index >= 0 && index < picker.count() ? index : -1);
}

void saveItemIndex(TIniFile& ini, const char* section, const QComboBox& picker) {
    ini.WriteInteger(section, key(picker, "ItemIndex"), picker.currentIndex());
}

void loadFloat(TIniFile& ini, const char* section, QDoubleSpinBox& edit, const char* property) {
    edit.setValue(ini.ReadFloat(section, key(edit, property), edit.value()));
}

void saveFloat(TIniFile& ini, const char* section, const QDoubleSpinBox& edit, const char* property) {
    ini.WriteFloat(section, key(edit, property), edit.value());
}

void loadInteger(TIniFile& ini, const char* section, QSpinBox& edit, const char* property) {
    edit.setValue(ini.ReadInteger(section, key(edit, property), edit.value()));
}

void saveInteger(TIniFile& ini, const char* section, const QSpinBox& edit, const char* property) {
    ini.WriteInteger(section, key(edit, property), edit.value());
}

void loadChecked(TIniFile& ini, const char* section, QAbstractButton& box) {
    box.setChecked(ini.ReadBool(section, key(box, "Checked"), box.isChecked()));
}

void saveChecked(TIniFile& ini, const char* section, const QAbstractButton& box) {
    ini.WriteBool(section, key(box, "Checked"), box.isChecked());
}

}  // namespace velkor
