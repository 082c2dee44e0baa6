#pragma once
// Controls the processing dialogs build alike: named number edits, captioned groups of labelled
// controls and buttons that never act as the dialog's default.

#include <initializer_list>
#include <utility>

class QCheckBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QGroupBox;
class QPushButton;
class QSpinBox;
class QWidget;

namespace velkor {

class TBaseForm;

QDoubleSpinBox* numberEdit(const char* name, int decimals, double min, double max);
QSpinBox* integerEdit(const char* name, int min, int max, int step = 1);
// An integer edit showing value.
QSpinBox* wholeEdit(const char* name, int min, int max, int value, int step = 1);
// A box bound to a settings table leaves checked out: the binding shows the struct's default.
QCheckBox* checkBox(const char* caption, const char* name, bool checked = false);
QGroupBox* group(const char* caption, std::initializer_list<std::pair<const char*, QWidget*>> rows);
QPushButton* button(const char* caption, const char* name);
// "&Ok" (Btn_Ok) and "&Cancel" (Btn_Cancel), ending the form's modal showing with OK or Cancel.
QDialogButtonBox* okCancelButtons(TBaseForm& form);

}  // namespace velkor
