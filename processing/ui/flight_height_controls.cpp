/*
 * Builds one group of height-correction controls that different wizards show in different row
 * orders. The constructor creates the controls and lays them out by the Layout it is given; bind
 * then fills the column pickers from a project, which is borrowed and must outlive its use here.
 * values reads the controls back as plain settings, while the two buttons take a baseline from the
 * bound project or show its backgrounds. Which rows are visible is decided in updateVisibility,
 * which the owner has to call.
 */
#include "processing/ui/flight_height_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <cmath>

#include "base/dialogs.h"
#include "core/project/gsf_project.h"
#include "forms/ui/setting_controls.h"
#include "processing/ui/correction_controls.h"
#include "processing/ui/form_controls.h"
#include "processing/ui/view_simple_spectrum.h"

namespace velkor {

FlightHeightControls::FlightHeightControls(TSettings& settings, const Layout& layout, QWidget* parent)
    : QGroupBox("Elevation corrections", parent), settings_(settings), layout_(layout) {
    CB_EquivH = checkBox("Use equivalent height", "CB_EquivH");
    CB_Height = columnPicker("CB_Height"), CB_Pressure = columnPicker("CB_Pressure"), CB_Temp = columnPicker("CB_Temp");
    Edit_TCal = namedControl<QSpinBox>("Edit_TCal");
    Edit_PCal = namedControl<QSpinBox>("Edit_PCal");
    Edit_ElevBase = namedControl<QSpinBox>("Edit_ElevBase");
    Btn_Get = button("Get", "Btn_Get");
    CB_UseFixedElev = checkBox("Use fixed elevation:", "CB_UseFixedElev");
    Edit_ElevFixed = namedControl<QSpinBox>("Edit_ElevFixed");
    // Gets neither a parent nor a row here. The wizard must put it into a layout, or it is not
    // shown with the window and not deleted with it.
    Btn_ViewBackgrounds = button("View backgrounds >>>", "Btn_ViewBackgrounds");

    baselineRow_ = new QWidget;
    auto* base = new QHBoxLayout(baselineRow_);
    base->addWidget(Edit_ElevBase, layout.equivalentFirst ? 0 : 1);
    base->addWidget(Btn_Get);
    if (!layout.equivalentFirst) base->setContentsMargins(0, 0, 0, 0);
    form_ = new QFormLayout(this);
    if (layout.equivalentFirst) {
        form_->addRow(CB_EquivH);
        form_->addRow("Elevation (m)", CB_Height);
        form_->addRow("Pressure (mBar)", CB_Pressure);
        form_->addRow("Temperature (Celsius)", CB_Temp);
        form_->addRow(layout.TCalCaption, Edit_TCal);
        form_->addRow(layout.PCalCaption, Edit_PCal);
        form_->addRow(layout.baselineCaption, baselineRow_);
        form_->addRow(CB_UseFixedElev, Edit_ElevFixed);
    } else {
        form_->addRow("Elevation (m)", CB_Height);
        form_->addRow(layout.baselineCaption, baselineRow_);
        form_->addRow(CB_UseFixedElev, Edit_ElevFixed);
        form_->addRow(CB_EquivH);
        form_->addRow("Pressure (mBar)", CB_Pressure);
        form_->addRow(layout.PCalCaption, Edit_PCal);
        form_->addRow("Temperature (Celsius)", CB_Temp);
        form_->addRow(layout.TCalCaption, Edit_TCal);
    }
    connect(Btn_Get, &QPushButton::clicked, this, [this] { getBaseline(); });
    connect(Btn_ViewBackgrounds, &QPushButton::clicked, this, [this] { viewBackgrounds(); });
}

void FlightHeightControls::bind(const TGSF* gsf) {
    gsf_ = gsf;
    // The pickers are filled before the presets below, which need the entries to choose from.
    for (QComboBox* picker : {CB_Height, CB_Pressure, CB_Temp}) fillColumnPicker(*picker, gsf);
    if (!gsf) return;
    const TStringList headers = gsf->getHeaders();
    presetPicker(*CB_Height, headers, {"Height", "AGL"});
    presetPicker(*CB_Pressure, headers, {"Pres"});
    presetPicker(*CB_Temp, headers, {"Temp", "Tmp", "T"});
}

// Hidden controls are read too, so pressure, temperature and the calibration point are filled in
// even when equivHeight is false. A picker with no selection gives -1, and the calibration point
// takes temperature first, then pressure.
TFlightHeightSettings FlightHeightControls::values() const {
    TFlightHeightSettings h;
    h.height = CB_Height->currentIndex(), h.pressure = CB_Pressure->currentIndex();
    h.temperature = CB_Temp->currentIndex();
    h.useFixedElev = CB_UseFixedElev->isChecked(), h.elevFixed = Edit_ElevFixed->value();
    h.elevBase = Edit_ElevBase->value(), h.equivHeight = CB_EquivH->isChecked();
    h.calibrationPoint = {Edit_TCal->value(), Edit_PCal->value()};
    return h;
}

// Nothing in this class calls it, and the check boxes are not connected here: call it after
// loading settings and on each toggle.
void FlightHeightControls::updateVisibility() {
    const bool equiv = CB_EquivH->isChecked(), fixed = CB_UseFixedElev->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{CB_Pressure, CB_Temp, Edit_TCal, Edit_PCal})
        form_->setRowVisible(w, equiv);
    // The fixed elevation's label is its check box: the edit alone hides.
    Edit_ElevFixed->setVisible(fixed);
    // With this option a ticked fixed elevation swaps the height and baseline rows for the fixed
    // value; without it those rows stay visible.
    if (layout_.fixedHidesHeight) {
        form_->setRowVisible(CB_Height, !fixed);
        form_->setRowVisible(baselineRow_, !fixed);
    }
}

void FlightHeightControls::getBaseline() {
    const int column = CB_Height->currentIndex();
    if (!gsf_ || column < 0 || gsf_->rows() == 0) return;
    if (!confirmOkCancel("Use nonzero baseline (e.g. when using GPS height)?")) return;
    const double low = gsf_->getMin(column, 0, gsf_->rows());
    // An infinite or NaN minimum has no int value, and casting it would be undefined, so the old
    // baseline stays.
    if (!std::isfinite(low)) return;
    // The two roundings differ only at halves: a minimum of 2.5 gives 2 with nearbyint in the
    // default rounding mode, but 3 with lround. The spin box then clamps the result to its range.
    Edit_ElevBase->setValue(static_cast<int>(layout_.baselineHalvesToEven ? std::nearbyint(low) : std::lround(low)));
}

void FlightHeightControls::viewBackgrounds() {
    if (!gsf_) return;
    // The viewers belong to the wizard's window.
    if (!cosmicView_) cosmicView_ = new TForm_ViewSimpleSpectrum(settings_, window());
    if (!carrierView_) carrierView_ = new TForm_ViewSimpleSpectrum(settings_, window());
    // The factor 1000 in the call and the "x 1000" in the caption belong together; change both or
    // neither.
    cosmicView_->ViewEnergySpectrum(gsf_->getCosmicBG(1000.0f), "Cosmic background (x 1000)", 1000);
    carrierView_->ViewEnergySpectrum(gsf_->getCarrierBG(), "Carrier background", 1000);
    cosmicView_->show();
    carrierView_->show();
}

}  // namespace velkor
