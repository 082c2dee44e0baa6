/*
 * Moves setting values between a struct's members and the controls that show them, finding each
 * control's kind by casts at run time. show and take are overloaded on the member's type, and for
 * each type both accept the same kinds of control; a control that fits none ends in refuse(). A
 * range has to be set before the first show, because a spin box clamps a value to the range it has
 * at that moment.
 */
#include "forms/ui/setting_controls.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <cmath>

#include "base/error.h"
#include "platform/path_edit.h"

namespace velkor::setting_controls {

namespace {

[[noreturn]] void refuse(const QObject& control, const char* what) {
    throw Error("The control \"" + control.objectName().toStdString() + "\" cannot show " + what);
}

}  // namespace

QObject& find(QObject& form, const char* name) {
    // The search covers all descendants, so a control nested in boxes or pages is found too. Where
    // several share the name and none is a button group, the first one found is taken.
    const QList<QObject*> named = form.findChildren<QObject*>(name);
    for (QObject* control : named)
        if (qobject_cast<QButtonGroup*>(control)) return *control;  // before the box its buttons sit in
    if (!named.isEmpty()) return *named.front();
    throw Error("No control \"" + std::string(name) + "\" shows a setting of " + form.objectName().toStdString());
}

void setRange(QObject& control, double min, double max, int decimals) {
    if (auto* edit = qobject_cast<QDoubleSpinBox*>(&control)) {
        // Decimals come before the range because the spin box rounds its limits to the decimals in
        // force: with Qt's default of 2, a minimum of 0.001 would become 0.
        edit->setDecimals(decimals);
        edit->setRange(min, max);
    } else if (auto* whole = qobject_cast<QSpinBox*>(&control)) {
        // The casts cut toward zero, so a limit of 2.7 becomes 2.
        whole->setRange(static_cast<int>(min), static_cast<int>(max));
    }
}

bool lists(const QObject& control, int index) {
    if (auto* list = qobject_cast<const QComboBox*>(&control)) return index >= 0 && index < list->count();
    // Button ids may have gaps, so the group is asked for the button itself and not compared with
    // a count.
    if (auto* group = qobject_cast<const QButtonGroup*>(&control)) return group->button(index) != nullptr;
    return true;
}

void show(QObject& control, int value) {
    if (auto* list = qobject_cast<QComboBox*>(&control))
        list->setCurrentIndex(value >= 0 && value < list->count() ? value : -1);
    else if (auto* group = qobject_cast<QButtonGroup*>(&control)) {
        if (QAbstractButton* button = group->button(value)) button->setChecked(true);
    } else if (auto* whole = qobject_cast<QSpinBox*>(&control)) whole->setValue(value);
    else if (auto* edit = qobject_cast<QDoubleSpinBox*>(&control)) edit->setValue(value);
    else refuse(control, "a whole number");
}

void show(QObject& control, double value) {
    if (auto* edit = qobject_cast<QDoubleSpinBox*>(&control)) edit->setValue(value);
    else if (auto* whole = qobject_cast<QSpinBox*>(&control)) whole->setValue(static_cast<int>(std::nearbyint(value)));
    else refuse(control, "a number");
}

void show(QObject& control, bool value) {
    if (auto* box = qobject_cast<QAbstractButton*>(&control)) box->setChecked(value);
    else refuse(control, "a choice");
}

void show(QObject& control, const std::string& value) {
    const QString text = QString::fromStdString(value);
    if (auto* edit = qobject_cast<QLineEdit*>(&control)) edit->setText(text);
    else if (auto* path = dynamic_cast<PathEdit*>(&control)) path->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(&control)) label->setText(text);
    else refuse(control, "a text");
}

// A combo box or button group with nothing chosen gives -1, which goes into the member as it is. A
// float edit is cut toward zero, so 2.9 gives 2, unlike the rounding in show().
void take(const QObject& control, int& value) {
    if (auto* list = qobject_cast<const QComboBox*>(&control)) value = list->currentIndex();
    else if (auto* group = qobject_cast<const QButtonGroup*>(&control)) value = group->checkedId();
    else if (auto* whole = qobject_cast<const QSpinBox*>(&control)) value = whole->value();
    else if (auto* edit = qobject_cast<const QDoubleSpinBox*>(&control)) value = static_cast<int>(edit->value());
    else refuse(control, "a whole number");
}

void take(const QObject& control, double& value) {
    if (auto* edit = qobject_cast<const QDoubleSpinBox*>(&control)) value = edit->value();
    else if (auto* whole = qobject_cast<const QSpinBox*>(&control)) value = whole->value();
    else refuse(control, "a number");
}

void take(const QObject& control, bool& value) {
    if (auto* box = qobject_cast<const QAbstractButton*>(&control)) value = box->isChecked();
    else refuse(control, "a choice");
}

void take(const QObject& control, std::string& value) {
    if (auto* edit = qobject_cast<const QLineEdit*>(&control)) value = edit->text().toStdString();
    else if (auto* path = dynamic_cast<const PathEdit*>(&control)) value = path->text().toStdString();
    else if (auto* label = qobject_cast<const QLabel*>(&control)) value = label->text().toStdString();
    else refuse(control, "a text");
}

}  // namespace velkor::setting_controls
