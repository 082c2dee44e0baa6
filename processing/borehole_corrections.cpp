/*
 * Corrects the K, U and Th of a table row by row for the borehole, relative to a reference
 * borehole. BoreholeCorrections::run validates first, then converts each row to % and ppm, lets a
 * TBoreholeProps model apply the correction and collects the results in vectors of its own. The
 * table is changed only after the last row, first the columns and then the tags. The rest of the
 * code turns what the borehole window keeps into the settings of such a run and lists the keys it
 * is stored under.
 */
#include "processing/borehole_corrections.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <vector>

#include "base/bulk_memory.h"
#include "base/error.h"
#include "base/string_list.h"
#include "processing/table_correction.h"

namespace velkor {

namespace {

// % K, ppm U and ppm Th per unit of the table's values.
std::array<double, 3> unitFactors(TConcUnits units) {
    // asOxides matters only together with asPPM. Without asPPM a K value of 632 becomes 632 / 316
    // = 2 %, and a U value of 24.6 becomes 24.6 / 12.3 = 2 ppm.
    if (!units.asPPM) return {1.0 / 316, 1.0 / 12.3, 1.0 / 4.1};
    if (units.asOxides) return {262.0 / 316, 10.4 / 12.3, 3.55 / 4.1};
    return {1, 1, 1};
}

// A property of each row: its column's cells, or the fixed value.
class RowValues {
public:
    // The column is looked up only when no value is fixed, so a fixed property may leave its
    // column at -1. The pointer refers to the table's own cells, so the table must outlive this
    // object and its columns must stay as they are while rows are read.
    RowValues(const TNPA& table, const TBoreholeInput& input)
        : cells_(input.fixed ? nullptr : table.getColumn(input.column).data()), fixed_(input.fixed.value_or(0)) {}
    double operator[](std::size_t row) const { return cells_ ? cells_[row] : fixed_; }

private:
    const double* cells_;
    double fixed_;
};

}  // namespace

std::string BoreholeCorrections::referenceRefusal() const {
    TStringList lines;
    // check returns 0 for a sound reference and otherwise leaves its findings in lines, which
    // become the body of the message.
    if (settings_.reference.check(lines) == 0) return {};
    return "Settings of your reference borehole are out of limits\r\n" + listToText(lines);
}

// The reference is tested before the columns, so its message wins when both are wrong. A property
// with a fixed value needs no column; the three concentrations always do.
void BoreholeCorrections::validate(const TNPA& table) const {
    if (const std::string refusal = referenceRefusal(); !refusal.empty()) throw Error(refusal);
    const std::pair<const TBoreholeInput*, const char*> inputs[] = {{&settings_.diameter, "Borehole diameter"},
                                                                    {&settings_.casing, "Total casing thickness"},
                                                                    {&settings_.matrixDensity, "Matrix density"},
                                                                    {&settings_.fluidDensity, "Fluid density"}};
    for (const auto& [input, name] : inputs)
        if (!input->fixed) requireColumn(table, input->column, name);
    requireColumn(table, settings_.K, "Potassium curve");
    requireColumn(table, settings_.U, "Uranium curve");
    requireColumn(table, settings_.Th, "Thorium curve");
}

void BoreholeCorrections::run(TNPA& table, TStringList& memo, ProgressSink& progress, const CancelToken& cancel) const {
    memo.clear();
    memo.push_back("Conversion of borehole data started");
    validate(table);
    const TBoreholeCorrSettings& s = settings_;
    TBoreholeProps reference = s.reference;
    // Works on a copy, as the settings stay constant during a run. The reference's factors are the
    // same for all rows and are computed once, before the loop.
    reference.processFull();
    const std::array<double, 3> toUnits = unitFactors(units_);
    const int rows = table.rows();
    // Results wait here until the loop is through, so a cancel leaves the table as it was.
    std::array<std::vector<double>, 4> out;
    for (auto& column : out) resizeLarge(column, static_cast<std::size_t>(rows));
    std::vector<std::pair<int, std::uint32_t>> failed;
    TBoreholeProps model;
    model.CasingType = s.casingType;
    model.FluidActivity = {s.fluidK, s.fluidU, s.fluidTh};
    model.Position = s.toolPosition;
    // Until the first row is processed the model holds no computed factors, even if its default
    // properties happen to equal that row's.
    bool modelMade = false;
    progress.start("Borehole corrections");
    const RowValues diameters(table, s.diameter), casings(table, s.casing), matrices(table, s.matrixDensity),
        fluids(table, s.fluidDensity);
    const std::span<const double> inK = std::as_const(table).getColumn(s.K), inU = std::as_const(table).getColumn(s.U),
                                  inTh = std::as_const(table).getColumn(s.Th);
    // The blocks share model, modelMade, failed and memo without a lock, so they must run one
    // after another. Row order also keeps the memo lines ascending and lets neighbouring rows
    // reuse the model.
    forEachRowBlock(rows, progress, cancel, [&](int first, int last) {
        for (int r = first; r < last; ++r) {
            const auto k = static_cast<std::size_t>(r);
            const double diameter = diameters[k], casing = casings[k], matrix = matrices[k], fluid = fluids[k];
            // Rows of one borehole share its factors.
            if (!modelMade || !(diameter == model.BoreholeDiameter && casing == model.TotalCasingThickness &&
                                matrix == model.FormationDensity && fluid == model.FluidDensity)) {
                // All four properties are set before processFull, which derives the factors from
                // them. A NaN property never compares equal, so such a row computes the model anew
                // each time.
                model.BoreholeDiameter = diameter;
                model.TotalCasingThickness = casing;
                model.FormationDensity = matrix;
                model.FluidDensity = fluid;
                model.processFull();
                modelMade = true;
            }
            double K = inK[k] * toUnits[0], U = inU[k] * toUnits[1], Th = inTh[k] * toUnits[2];
            // Changes K, U and Th in place; they are local copies, so the input columns keep their
            // values.
            model.applyWithRef(K, U, Th, reference);
            const std::uint32_t flags = model.checkResult();
            out[0][k] = K;
            out[1][k] = U;
            out[2][k] = Th;
            // The activity is formed from the corrected concentrations: 2 % K, 3 ppm U and 10 ppm
            // Th give 33 + 23.34 + 14.3 = 70.64. A flagged row gets -1 here, while its K, U and Th
            // are stored as applyWithRef left them.
            out[3][k] = flags ? -1.0 : 16.5 * K + 7.78 * U + 1.43 * Th;
            if (!flags) continue;
            failed.emplace_back(r, flags);
            // Rows are counted from 0 in the code and from 1 in the report.
            memo.push_back("Borehole config error at row " + std::to_string(r + 1));
            memo.insert(memo.end(), model.errorStr().begin(), model.errorStr().end());
        }
    });
    // The names must keep the order in which the loop fills out: K, U, Th, activity.
    const std::array<const char*, 4> names = {kK, kU, kTh, kAPI};
    // Columns added for the results take the vectors over; existing ones get them copied.
    for (std::size_t k = 0; k < names.size(); ++k) table.setColumnValues(names[k], std::move(out[k]));
    // failed holds the rows with nonzero flags, and the flags themselves are the tag's reason.
    // Tagging comes last, so a cancelled run tags nothing.
    if (s.tag)
        for (const auto& [failedRow, flags] : failed) table.Tag(failedRow, flags);
    progress.done();
}

// Only copies the entered values. The factors are not computed here but in
// BoreholeCorrections::run, and the casing type keeps the default of TBoreholeProps.
TBoreholeProps TBoreholeReferenceSettings::run() const {
    TBoreholeProps r;
    r.BoreholeDiameter = diameter, r.TotalCasingThickness = casing;
    r.FormationDensity = matrixDensity, r.FluidDensity = fluidDensity;
    r.FluidActivity = {fluidK, fluidU, fluidTh};
    r.Position = position;
    return r;
}

const SettingTable<TBoreholeReferenceSettings>& boreholeReferenceSettingTable() {
    using S = TBoreholeReferenceSettings;
    // Built once, on the first call. The numbers are read with the free range, so limits are not
    // enforced here but by the reference check before a run. Renaming a key would cut off values
    // already saved under it.
    static const SettingTable<S> table{
        item<S, &S::position>("CB_refToolposition", "tool position in the reference borehole"),
        number<S, &S::diameter>("edit_refDiameter", "floatValue", -kFreeRange, kFreeRange, 2,
                                "reference borehole diameter (mm)"),
        number<S, &S::casing>("edit_refCasing", "floatValue", -kFreeRange, kFreeRange, 2,
                              "reference casing thickness (mm)"),
        number<S, &S::matrixDensity>("Edit_refMatrixD", "floatValue", -kFreeRange, kFreeRange, 2,
                                     "reference matrix density (kg/l)"),
        number<S, &S::fluidU>("edit_RefU", "floatValue", -kFreeRange, kFreeRange, 2,
                              "reference fluid uranium (ppm eU)"),
        number<S, &S::fluidK>("edit_RefK", "floatValue", -kFreeRange, kFreeRange, 2, "reference fluid potassium (%)"),
        number<S, &S::fluidTh>("edit_refTh", "floatValue", -kFreeRange, kFreeRange, 2, "reference fluid thorium (ppm)"),
        number<S, &S::fluidDensity>("edit_RefFluidD", "floatValue", -kFreeRange, kFreeRange, 2,
                                    "reference fluid density (kg/l)"),
    };
    return table;
}

TBoreholeCorrSettings TBoreholeCorrWindowSettings::run() const {
    // Copies only the base part; the window's tick marks and fixed values stay behind and are
    // merged in below.
    TBoreholeCorrSettings s = *this;
    // An unticked property becomes nullopt, so its column counts. A ticked one keeps its number
    // even when that is 0: a fixed casing of 0 means no casing, not a missing choice.
    const auto fixed = [](bool fix, double value) { return fix ? std::optional<double>(value) : std::nullopt; };
    s.diameter.fixed = fixed(fixDiameter, fixedDiameter);
    s.casing.fixed = fixed(fixCasing, fixedCasing);
    s.matrixDensity.fixed = fixed(fixMatrixDensity, fixedMatrixDensity);
    s.fluidDensity.fixed = fixed(fixFluidDensity, fixedFluidDensity);
    s.reference = referenceBorehole.run();
    return s;
}

const SettingTable<TBoreholeCorrWindowSettings>& boreholeCorrSettingTable() {
    using S = TBoreholeCorrWindowSettings;
    using I = TBoreholeInput;
    // Of each TBoreholeInput only the column is stored. Its fixed value is left out because run()
    // forms it anew from the tick mark and the number, which have keys of their own. The reference
    // borehole is absent too, having its own table above.
    static const SettingTable<S> table{
        item<S, &S::casing, &I::column>("CB_Casing", "casing thickness column"),
        item<S, &S::diameter, &I::column>("CB_Diameter", "borehole diameter (caliper) column"),
        item<S, &S::matrixDensity, &I::column>("CB_MatrixD", "matrix density column"),
        item<S, &S::toolPosition>("CB_ToolPos", "tool position: along side or centred"),
        item<S, &S::fluidDensity, &I::column>("CB_FluidDensity", "fluid density column"),
        item<S, &S::casingType>("CB_CasingType", "casing type: steel or PVC"),
        item<S, &S::K>("CB_K", "potassium column"),
        item<S, &S::Th>("CB_Th", "thorium column"),
        item<S, &S::U>("CB_U", "uranium column"),
        checked<S, &S::fixCasing>("CB_FixCasing", "a fixed casing thickness"),
        checked<S, &S::fixDiameter>("CB_fixDiameter", "a fixed borehole diameter"),
        checked<S, &S::fixMatrixDensity>("CB_FixMatrixD", "a fixed matrix density"),
        checked<S, &S::tag>("CB_tag", "tag rows whose borehole is out of range"),
        checked<S, &S::fixFluidDensity>("CB_FixFluidDensity", "a fixed fluid density"),
        number<S, &S::fixedCasing>("Edit_fixedCasing", "floatValue", -kFreeRange, kFreeRange, 2,
                                   "fixed casing thickness (mm)"),
        number<S, &S::fixedDiameter>("Edit_FixedDiameter", "floatValue", -kFreeRange, kFreeRange, 2,
                                     "fixed borehole diameter (mm)"),
        number<S, &S::fixedMatrixDensity>("Edit_fixedMatrixD", "FloatValue", -kFreeRange, kFreeRange, 2,
                                          "fixed matrix density (kg/l)"),
        number<S, &S::fluidK>("Edit_FluidK", "FloatValue", -kFreeRange, kFreeRange, 2, "fluid potassium (%)"),
        number<S, &S::fluidTh>("Edit_FluidTh", "FloatValue", -kFreeRange, kFreeRange, 2, "fluid thorium (ppm)"),
        number<S, &S::fluidU>("Edit_FluidU", "FloatValue", -kFreeRange, kFreeRange, 2, "fluid uranium (ppm eU)"),
        number<S, &S::fixedFluidDensity>("Edit_FixedFluidDensity", "FloatValue", -kFreeRange, kFreeRange, 2,
                                         "fixed fluid density (kg/l)"),
    };
    return table;
}

}  // namespace velkor
