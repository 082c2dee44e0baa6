#include "processing/ui/form_controls.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <cmath>

namespace velkor {

QDoubleSpinBox* numberEdit(const char* name, int decimals, double min, double max) {
    auto* spin = new QDoubleSpinBox;
    spin->setObjectName(name);
    spin->setDecimals(decimals);
    spin->setRange(min, max);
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

QGroupBox* group(const char* caption, std::initializer_list<std::pair<const char*, QWidget*>> rows) {
    auto* box = new QGroupBox(caption);
    auto* form = new QFormLayout(box);
    for (const auto& [label, control] : rows) form->addRow(label, control);
    return box;
}

QPushButton* button(const char* caption, const char* name) {
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

}  // namespace velkor
