/*
 * Shows three number fields for the inverse-distance interpolation and returns their values
 * through getters. The caller presets the distance with setMinDis, shows the window and reads the
 * getters after OK. Power and blend are set once in the constructor and then keep what the user
 * entered, whereas the distance is replaced at each preset.
 */
#include "processing/ui/interpol_settings.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "processing/ui/form_controls.h"

namespace velkor {

TForm_InterpolSettings::TForm_InterpolSettings(TSettings& settings, QWidget* parent)
    : TBaseForm(settings, "Form_InterpolSettings", parent) {
    setWindowTitle("Interpolation settings");
    Edit_Power = numberEdit("Edit_Power", 2, 0.1, 3.0);
    Edit_Power->setSingleStep(0.1);
    Edit_Power->setValue(2.0);
    Edit_Blend = numberEdit("Edit_Blend", 2, 0.1, 1.0);
    Edit_Blend->setSingleStep(0.1);
    Edit_Blend->setValue(0.8);
    // Six decimals, not two: coordinates in degrees have spacings far below 0.01.
    Edit_MinDis = numberEdit("Edit_MinDis", 6, 0.0, 10000.0);
    Edit_MinDis->setValue(0.8);
    spacingNote_ = new QLabel("no spacing available");
    spacingNote_->setObjectName("Label_NoSpacing");
    spacingNote_->hide();
    auto* form = new QFormLayout;
    form->addRow("Power: weight falloff (2.0 = default)", Edit_Power);
    form->addRow("Blend: 0.0..1.0 (1.0 = pure IDW, 0.0 = pure av.)", Edit_Blend);
    form->addRow("Min. search distance (unit as in X, Y columns)", Edit_MinDis);
    form->addRow(spacingNote_);
    QDialogButtonBox* buttons = okCancelButtons(*this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// Samples without spacing show 0.00: no lower bound on the distances.
void TForm_InterpolSettings::setMinDis(double d) {
    // NaN, infinity, zero and negative spacings are all treated as no spacing, which also shows
    // the note.
    const bool spaced = std::isfinite(d) && d > 0;
    Edit_MinDis->setValue(spaced ? d : 0.0);
    // The step follows the size of the spacing: 0.002 gives steps of 0.0002, where a fixed 0.1
    // would jump far past it.
    Edit_MinDis->setSingleStep(spaced ? d / 10 : 0.1);
    spacingNote_->setVisible(!spaced);
}

float TForm_InterpolSettings::getPower() { return static_cast<float>(Edit_Power->value()); }
float TForm_InterpolSettings::getBlend() { return static_cast<float>(Edit_Blend->value()); }
double TForm_InterpolSettings::getMinDis() { return Edit_MinDis->value(); }

}  // namespace velkor
