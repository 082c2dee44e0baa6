#include "processing/borehole_corrections.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/error.h"
#include "base/string_list.h"
#include "processing/table_correction.h"

namespace velkor {

namespace {

// % K, ppm U and ppm Th per unit of the table's values.
std::array<double, 3> unitFactors(TConcUnits units) {
    if (!units.asPPM) return {1.0 / 316, 1.0 / 12.3, 1.0 / 4.1};
    if (units.asOxides) return {262.0 / 316, 10.4 / 12.3, 3.55 / 4.1};
    return {1, 1, 1};
}

double rowValue(const TNPA& table, const TBoreholeInput& input, int row) {
    return input.fixed ? *input.fixed : table.value(input.column, row);
}

}  // namespace

void BoreholeCorrections::validate(const TNPA& table) const {
    TStringList lines;
    if (settings_.reference.check(lines) != 0)
        throw Error("Settings of your reference borehole are out of limits\r\n" + listToText(lines));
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
    reference.processFull();
    const std::array<double, 3> toUnits = unitFactors(units_);
    const int rows = table.rows();
    std::array<std::vector<double>, 4> out;
    for (auto& column : out) column.resize(static_cast<std::size_t>(rows));
    std::vector<std::pair<int, std::uint32_t>> failed;
    TBoreholeProps model, row;
    bool modelMade = false;
    progress.start("Borehole corrections");
    forEachRowBlock(rows, progress, cancel, [&](int first, int last) {
        for (int r = first; r < last; ++r) {
            row.BoreholeDiameter = rowValue(table, s.diameter, r);
            row.TotalCasingThickness = rowValue(table, s.casing, r);
            row.CasingType = s.casingType;
            row.FormationDensity = rowValue(table, s.matrixDensity, r);
            row.FluidDensity = rowValue(table, s.fluidDensity, r);
            row.FluidActivity = {s.fluidK, s.fluidU, s.fluidTh};
            row.Position = s.toolPosition;
            if (!modelMade || !(row == model)) {  // rows of one borehole share its factors
                model = row;
                model.processFull();
                modelMade = true;
            }
            double K = table.value(s.K, r) * toUnits[0], U = table.value(s.U, r) * toUnits[1],
                   Th = table.value(s.Th, r) * toUnits[2];
            model.applyWithRef(K, U, Th, reference);
            const std::uint32_t flags = model.checkResult();
            const auto k = static_cast<std::size_t>(r);
            out[0][k] = K;
            out[1][k] = U;
            out[2][k] = Th;
            out[3][k] = flags ? -1.0 : 16.5 * K + 7.78 * U + 1.43 * Th;
            if (!flags) continue;
            failed.emplace_back(r, flags);
            memo.push_back("Borehole config error at row " + std::to_string(r + 1));
            memo.insert(memo.end(), model.errorStr().begin(), model.errorStr().end());
        }
    });
    const std::array<const char*, 4> names = {kK, kU, kTh, kAPI};
    for (std::size_t k = 0; k < names.size(); ++k)
        std::ranges::copy(out[k], table.getColumn(columnNamed(table, names[k])).begin());
    if (s.tag)
        for (const auto& [failedRow, flags] : failed) table.Tag(failedRow, flags);
    progress.done();
}

}  // namespace velkor
