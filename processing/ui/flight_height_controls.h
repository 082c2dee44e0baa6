#pragma once
// The flight-height controls of the airborne wizards (the radon finder, the airborne
// corrections): the height, pressure and temperature pickers, the calibration point, the baseline
// with its "Get" button and the fixed elevation, in a group "Elevation corrections", and the
// "View backgrounds >>>" button the wizard places beside its cosmic settings. Each wizard lays
// the rows out in its own order and words; what they hold is a TFlightHeightSettings. The
// controls are bare: the wizard's settings table gives the number edits their ranges and every
// control its default when it binds them.

#include <QGroupBox>

#include "processing/height_engine_bank.h"
class QCheckBox;
class QComboBox;
class QFormLayout;
class QPushButton;
class QSpinBox;

namespace velkor {

class TGSF;
class TSettings;
class TForm_ViewSimpleSpectrum;

class FlightHeightControls : public QGroupBox {
public:
    // How a wizard shows the controls.
    struct Layout {
        // The equivalent-height box above the pickers, the calibration point below them; or the
        // height, the baseline and the fixed elevation first, each calibration value after its picker.
        bool equivalentFirst = false;
        const char* baselineCaption = "";
        const char* TCalCaption = "";
        const char* PCalCaption = "";
        // A fixed elevation hides the height picker and the baseline.
        bool fixedHidesHeight = false;
        // "Get" rounds halves to even rather than away from zero.
        bool baselineHalvesToEven = false;
    };

    FlightHeightControls(TSettings& settings, const Layout& layout, QWidget* parent = nullptr);

    // The pickers over the project's columns (none: emptied), preset to the likely columns.
    void bind(const TGSF* gsf);
    // What the controls say.
    TFlightHeightSettings values() const;
    // Shows the rows that the check boxes ask for.
    void updateVisibility();
    // "Get": the lowest height of the project as the baseline, when the user agrees.
    void getBaseline();
    // "View backgrounds >>>": the project's cosmic and carrier backgrounds in two viewers.
    void viewBackgrounds();
    QFormLayout& form() const { return *form_; }

    QCheckBox *CB_EquivH, *CB_UseFixedElev;
    QComboBox *CB_Height, *CB_Pressure, *CB_Temp;
    QSpinBox *Edit_TCal, *Edit_PCal, *Edit_ElevBase, *Edit_ElevFixed;
    QPushButton *Btn_Get, *Btn_ViewBackgrounds;

private:
    TSettings& settings_;
    Layout layout_;
    const TGSF* gsf_ = nullptr;
    QFormLayout* form_;
    QWidget* baselineRow_;
    TForm_ViewSimpleSpectrum* cosmicView_ = nullptr;
    TForm_ViewSimpleSpectrum* carrierView_ = nullptr;
};

}  // namespace velkor
