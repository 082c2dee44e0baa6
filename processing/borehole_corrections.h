#pragma once
// The borehole corrections of a result table: each row's K, U and Th concentrations corrected
// for that row's borehole (columns of the table or fixed values) relative to a reference
// borehole, into "K_BC (%)", "U_BC (ppm)", "Th_BC (ppm)" and the gamma-ray activity "GR API".

#include <optional>

#include "base/progress.h"
#include "base/setting_table.h"
#include "base/string_list.h"
#include "core/grid/data_grid.h"
#include "processing/borehole_model.h"

namespace velkor {

// A borehole property of each row: a column of the table, or a fixed value.
struct TBoreholeInput {
    int column = -1;
    std::optional<double> fixed;
};

struct TBoreholeCorrSettings {
    TBoreholeInput diameter, casing, matrixDensity, fluidDensity;
    int casingType = 0;    // 0 steel, 1 PVC
    int toolPosition = 0;  // 0 along side, 1 centred
    double fluidK = 0, fluidU = 0, fluidTh = 0;
    int K = -1, U = -1, Th = -1;  // concentration columns, in the project's units
    bool tag = false;             // tag rows whose borehole is out of range, with the check flags as reason
    TBoreholeProps reference;     // only its scalers count
};

// The reference borehole as the borehole window edits it and keeps it (section "Form_EnCorr" of
// the program's settings file). The designed reference has no formation or fluid density, so a
// run stops until the user enters them.
struct TBoreholeReferenceSettings {
    int position = 0;  // 0 along side, 1 centred
    double diameter = 70, casing = 0, matrixDensity = 0, fluidDensity = 0;
    double fluidK = 0, fluidU = 0, fluidTh = 0;

    TBoreholeProps run() const;
};
// Its settings in the order of their keys.
const SettingTable<TBoreholeReferenceSettings>& boreholeReferenceSettingTable();

// What the borehole window shows and keeps of the run's settings (section "Form_EnCorr" of the
// project's settings file): each property's column, whether it is fixed and its fixed value, and
// the reference borehole it keeps in the program's settings file.
struct TBoreholeCorrWindowSettings : TBoreholeCorrSettings {
    bool fixDiameter = false, fixCasing = false, fixMatrixDensity = false, fixFluidDensity = false;
    double fixedDiameter = 0, fixedCasing = 0, fixedMatrixDensity = 0, fixedFluidDensity = 0;
    TBoreholeReferenceSettings referenceBorehole;  // run() makes the run's reference of it

    // The run's settings: a fixed value for each property whose fix is ticked.
    TBoreholeCorrSettings run() const;
};
// Its project settings in the order of their keys.
const SettingTable<TBoreholeCorrWindowSettings>& boreholeCorrSettingTable();

// The concentration units of the table's values.
struct TConcUnits {
    bool asPPM = false;
    bool asOxides = false;
};

class BoreholeCorrections {
public:
    static constexpr const char* kK = "K_BC (%)";
    static constexpr const char* kU = "U_BC (ppm)";
    static constexpr const char* kTh = "Th_BC (ppm)";
    static constexpr const char* kAPI = "GR API";

    BoreholeCorrections(TBoreholeCorrSettings settings, TConcUnits units) : settings_(settings), units_(units) {}

    // The report lines go to memo ("Conversion of borehole data started", then two or more lines
    // per row out of range). An out-of-limits reference or a column not chosen raises
    // velkor::Error with the message before anything changes; a cancel changes nothing either.
    // Rows out of range get -1 in all four columns.
    void run(TNPA& table, TStringList& memo, ProgressSink& progress, const CancelToken& cancel) const;
    // The message of an out-of-limits reference (its check lines after the first), "" for a sound
    // one: the window tells it in an information box, where other failures are errors.
    std::string referenceRefusal() const;

private:
    void validate(const TNPA& table) const;

    TBoreholeCorrSettings settings_;
    TConcUnits units_;
};

}  // namespace velkor
