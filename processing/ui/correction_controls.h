#pragma once
// The controls the table-correction dialogs share: column pickers over a table's headers, lists
// and float edits.

#include <QString>
#include <string>
#include <vector>

#include "base/string_list.h"

#include "base/setting_table.h"

class QComboBox;
class QDoubleSpinBox;

namespace velkor {

class TNPA;

QComboBox* columnPicker(const char* name);
// The table's headers, nothing chosen; emptied for no table.
void fillColumnPicker(QComboBox& picker, const TNPA* table);
// Chooses the header that matches words best.
void presetPicker(QComboBox& picker, const TStringList& headers, const std::vector<std::string>& words);
QComboBox* listPicker(const char* name, const QStringList& items);
// A float edit with its range and decimals ("none" ranges: pass the large kFreeRange).
QDoubleSpinBox* floatEdit(const char* name, double min, double max, int decimals, double value);

}  // namespace velkor
