// The flight-height controls of the airborne wizards offscreen: the pickers' presets and what the
// controls say once a table has bound them, which rows each layout shows, and "Get" with its
// question and rounding.

#include "processing/ui/flight_height_controls.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>

#include "core/project/gsf_project.h"
#include "forms/ui/setting_controls.h"
#include "platform/support/program_window_test.h"

namespace velkor {
namespace {

// Exercises the flight-height controls on their own, without a wizard around them, in the two
// layouts the wizards use. One flag sets the layout's three switches together, so a test that
// loops over it covers the radon finder and the other form. The setting table supplies ranges and
// defaults, binding a project fills the column pickers, and the fixture's three records give "Get"
// something to search. Each test builds its controls afresh, works them as a user would and reads
// the result back.
FlightHeightControls::Layout layout(bool radonFinder) {
    FlightHeightControls::Layout shape;
    shape.equivalentFirst = shape.fixedHidesHeight = shape.baselineHalvesToEven = radonFinder;
    shape.baselineCaption = "Baseline";
    shape.TCalCaption = "T", shape.PCalCaption = "P";
    return shape;
}

// The rows a wizard's table holds for the group: its ranges and the struct's defaults.
const SettingTable<TFlightHeightSettings>& heightTable() {
    using H = TFlightHeightSettings;
    // Built once and handed out by reference, so it stays valid for every binding made in the run.
    // The two calibration entries reach through the nested calibrationPoint, the rest name a field
    // directly.
    static const SettingTable<H> table{
        checked<H, &H::equivHeight>("CB_EquivH", "equivalent height"),
        item<H, &H::height>("CB_Height", "elevation column"),
        item<H, &H::pressure>("CB_Pressure", "pressure column"),
        item<H, &H::temperature>("CB_Temp", "temperature column"),
        whole<H, &H::calibrationPoint, &CalibrationPoint::PCal>("Edit_PCal", 0, 2000,
                                                                "pressure at the calibration point"),
        whole<H, &H::calibrationPoint, &CalibrationPoint::TCal>("Edit_TCal", -100, 100,
                                                                "temperature at the calibration point"),
        checked<H, &H::useFixedElev>("CB_UseFixedElev", "fixed elevation"),
        whole<H, &H::elevFixed>("Edit_ElevFixed", -5000, 5000, "fixed elevation"),
        whole<H, &H::elevBase>("Edit_ElevBase", -5000, 5000, "baseline"),
    };
    return table;
}

class FlightHeightControlsTest : public test::ProgramWindowTest {
protected:
    FlightHeightControlsTest() {
        // The binding test expects the presets at indices 1, 2 and 3, which follow from this order
        // of headers; moving a column breaks it.
        gsf_.Initialize({"No", "Height AGL", "Pressure", "Temperature"}, 3);
        // Heights are 40.5, 30.5 and 20.5. The lowest ends in exactly one half, the one case where
        // the two ways of rounding give different results.
        for (int r = 0; r < 3; ++r) gsf_.setValue(1, r, 40.5 - 10 * r);  // the lowest: 20.5
    }
    TGSF gsf_;
};

TEST_F(FlightHeightControlsTest, BindingPresetsThePickersAndTheValuesFollowTheControls) {
    FlightHeightControls controls(settings_, layout(true));
    // No project is bound yet, so the ranges and defaults checked next can come only from this
    // binding and its table.
    SettingControls<TFlightHeightSettings> binding(controls, heightTable());
    EXPECT_TRUE(controls.CB_EquivH->isChecked()) << "the defaults are the struct's";
    EXPECT_FALSE(controls.CB_UseFixedElev->isChecked());
    EXPECT_EQ(std::make_pair(controls.Edit_TCal->minimum(), controls.Edit_TCal->maximum()), std::make_pair(-100, 100));
    EXPECT_EQ(std::make_pair(controls.Edit_TCal->value(), controls.Edit_PCal->value()), std::make_pair(20, 1000));
    controls.bind(&gsf_);
    EXPECT_EQ(controls.CB_Height->currentIndex(), 1);
    EXPECT_EQ(controls.CB_Pressure->currentIndex(), 2);
    EXPECT_EQ(controls.CB_Temp->currentIndex(), 3);
    controls.CB_UseFixedElev->setChecked(true), controls.CB_EquivH->setChecked(false);
    controls.Edit_ElevFixed->setValue(120), controls.Edit_ElevBase->setValue(-7);
    controls.Edit_TCal->setValue(15), controls.Edit_PCal->setValue(990);
    // The pickers were not touched after bind(), so the 1, 2 and 3 below are the presets
    // themselves passing through values().
    const TFlightHeightSettings h = controls.values();
    EXPECT_EQ(std::tie(h.height, h.pressure, h.temperature), std::make_tuple(1, 2, 3));
    EXPECT_TRUE(h.useFixedElev);
    EXPECT_FALSE(h.equivHeight);
    EXPECT_EQ(std::tie(h.elevFixed, h.elevBase, h.calibrationPoint.TCal, h.calibrationPoint.PCal),
              std::make_tuple(120, -7, 15, 990));

    // Unbinding empties the pickers, and an empty picker has no current item: its index of -1 is
    // what values() then gives for the column.
    controls.bind(nullptr);
    EXPECT_EQ(controls.CB_Height->count(), 0);
    EXPECT_EQ(controls.values().height, -1);
}

TEST_F(FlightHeightControlsTest, RowsShownFollowTheBoxesAndTheLayout) {
    for (const bool radonFinder : {true, false}) {
        FlightHeightControls controls(settings_, layout(radonFinder));
        // isVisible() is true only while the parents are shown too, so without this the visibility
        // checks below would fail for every control.
        controls.show();
        const QFormLayout& form = controls.form();
        controls.CB_EquivH->setChecked(false), controls.CB_UseFixedElev->setChecked(true);
        controls.updateVisibility();
        for (QWidget* w : std::initializer_list<QWidget*>{controls.CB_Pressure, controls.CB_Temp, controls.Edit_TCal,
                                                          controls.Edit_PCal})
            EXPECT_FALSE(form.isRowVisible(w)) << radonFinder;
        EXPECT_TRUE(controls.Edit_ElevFixed->isVisible());
        // With a fixed elevation the height picker and the baseline go together: the radon
        // finder's layout hides both, the other keeps both.
        EXPECT_EQ(form.isRowVisible(controls.CB_Height), !radonFinder) << "only the radon finder hides the height";
        EXPECT_EQ(controls.Edit_ElevBase->isVisible(), !radonFinder);

        // The opposite choice has to bring the hidden rows back, in either layout, and not merely
        // leave them as they were.
        controls.CB_EquivH->setChecked(true), controls.CB_UseFixedElev->setChecked(false);
        controls.updateVisibility();
        EXPECT_TRUE(form.isRowVisible(controls.CB_Pressure) && form.isRowVisible(controls.Edit_PCal));
        EXPECT_TRUE(form.isRowVisible(controls.CB_Height) && controls.Edit_ElevBase->isVisible());
        EXPECT_FALSE(controls.Edit_ElevFixed->isVisible());
        EXPECT_TRUE(form.isRowVisible(controls.CB_UseFixedElev)) << "the box itself stays";
    }
}

TEST_F(FlightHeightControlsTest, GetAsksAndTakesTheLowestHeightRoundedAsTheLayoutSays) {
    // The lowest height is 20.5: rounding halves to even gives 20, rounding them up gives 21.
    for (const auto& [radonFinder, expected] : {std::pair{true, 20}, {false, 21}}) {
        FlightHeightControls controls(settings_, layout(radonFinder));
        controls.Btn_Get->click();
        EXPECT_EQ(controls.Edit_ElevBase->value(), 0) << "no project: nothing asked";
        controls.bind(&gsf_);
        // Answers are used in order, Cancel for the first click and OK for the second, so the
        // baseline is seen unchanged before it is seen set.
        ui_->answers = {false, true};
        controls.Btn_Get->click();
        EXPECT_EQ(controls.Edit_ElevBase->value(), 0) << "Cancel keeps the baseline";
        controls.Btn_Get->click();
        EXPECT_EQ(controls.Edit_ElevBase->value(), expected) << radonFinder;
    }
    // Two layouts with two clicks each on a bound project make four questions; a click made before
    // binding adds none.
    EXPECT_EQ(ui_->texts("okcancel"),
              std::vector<std::string>(4, "Use nonzero baseline (e.g. when using GPS height)?"));

    TGSF empty;
    // The height column is there but holds no record, so there is no lowest value to offer and the
    // count of questions stays at four.
    empty.Initialize({"Height"}, 0);
    FlightHeightControls controls(settings_, layout(false));
    controls.bind(&empty);
    controls.Btn_Get->click();
    EXPECT_EQ(ui_->texts("okcancel").size(), 4u) << "no records: nothing asked";
}

}  // namespace
}  // namespace velkor
