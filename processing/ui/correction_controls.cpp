/*
 * Makes the shared dialog controls and fills column pickers from a table's headers; a picker
 * starts empty, is refilled for each table and leaves its choice to the caller or to the word
 * match.
 */
#include "processing/ui/correction_controls.h"

#include <QComboBox>
#include <QDoubleSpinBox>

#include "base/text_match.h"
#include "core/grid/data_grid.h"

namespace velkor {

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
    // Adding an item to an empty QComboBox selects it, so the choice is taken back here; a caller
    // with a default column sets it afterwards.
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
    // Decimals and range go before the value: Qt's defaults, 2 decimals and 0 to 99.99, would
    // round 0.126 to 0.13 and cut 150 to 99.99.
    edit->setDecimals(decimals);
    edit->setRange(min, max);
    edit->setValue(value);
    return edit;
}

}  // namespace velkor
