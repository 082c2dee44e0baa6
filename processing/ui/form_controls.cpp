/*
 * Small factories that create named, preset input controls and buttons for the forms. The controls
 * come back without a parent, so the caller has to place them in a layout or window that will own
 * them.
 */
#include "processing/ui/form_controls.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <cmath>

#include "forms/ui/base_form.h"

namespace velkor {

QDoubleSpinBox* numberEdit(const char* name, int decimals, double min, double max) {
    auto* spin = new QDoubleSpinBox;
    spin->setObjectName(name);
    // Decimals come before the range, because the spin box rounds its limits to the current
    // decimals: at the default of two, a minimum of 0.001 would become 0.
    spin->setDecimals(decimals);
    spin->setRange(min, max);
    // The step follows the decimals but stops at 0.01: 0 decimals give 1, 1 gives 0.1, and 2 or 4
    // give 0.01.
    spin->setSingleStep(std::pow(10.0, -std::min(decimals, 2)));
    return spin;
}

QSpinBox* integerEdit(const char* name, int min, int max, int step) {
    auto* spin = new QSpinBox;
    spin->setObjectName(name);
    spin->setRange(min, max);
    spin->setSingleStep(step);
    return spin;
}

QSpinBox* wholeEdit(const char* name, int min, int max, int value, int step) {
    QSpinBox* edit = integerEdit(name, min, max, step);
    // Set after the range, so a value outside min and max is clamped.
    edit->setValue(value);
    return edit;
}

QCheckBox* checkBox(const char* caption, const char* name, bool checked) {
    auto* box = new QCheckBox(caption);
    box->setObjectName(name);
    box->setChecked(checked);
    return box;
}

QGroupBox* group(const char* caption, std::initializer_list<std::pair<const char*, QWidget*>> rows) {
    auto* box = new QGroupBox(caption);
    auto* form = new QFormLayout(box);
    for (const auto& [label, control] : rows) form->addRow(label, control);
    return box;
}

QPushButton* button(const char* caption, const char* name) {
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    // Otherwise Enter in an edit field of a dialog could press this button.
    b->setAutoDefault(false);
    return b;
}

QDialogButtonBox* okCancelButtons(TBaseForm& form) {
    auto* buttons = new QDialogButtonBox;
    auto* ok = buttons->addButton("&Ok", QDialogButtonBox::AcceptRole);
    ok->setObjectName("Btn_Ok");
    auto* cancel = buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
    cancel->setObjectName("Btn_Cancel");
    QObject::connect(ok, &QPushButton::clicked, &form, [&form] { form.setModalResult(TBaseForm::mrOk); });
    QObject::connect(cancel, &QPushButton::clicked, &form, [&form] { form.setModalResult(TBaseForm::mrCancel); });
    return buttons;
}

}  // namespace velkor
