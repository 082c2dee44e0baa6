/*
 * Corrects the K, U, Th and total-count columns of a table for the height at which each row was
 * measured. ElevationCorrection::run first calls validate, then computes every result into vectors
 * of its own, with the rows shared out over a thread pool, and stores them as named columns only
 * at the end. A failure or cancel during the computation therefore leaves the table unchanged. The
 * height comes from a column or a fixed value and can first be converted with pressure and
 * temperature.
 */
#include "processing/elevation_correction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "base/bulk_memory.h"
#include "base/error.h"
#include "base/thread_pool.h"
#include "processing/table_correction.h"

namespace velkor {

namespace {

// The corrected value as the single-precision number the table keeps.
constexpr std::size_t kRowsPerTask = 16384;

// Takes off the background, applies the geometric factor and undoes exponential attenuation over
// the height d. With geo 1, value 110, background 10, att 0.01 and d 50 the result is 100 /
// exp(-0.5), about 164.87. A negative d lowers the value, and a value below the background gives a
// negative result for a positive geo. The unit of att must be the reciprocal of that of d.
double corrected(double geo, double value, double background, double att, double d) {
    return static_cast<float>(geo * (value - background) / std::exp(-att * d));
}

}  // namespace

// Asks only for the columns the chosen options read, so an unset index for an unused option does
// no harm. The conditions here must match those in run, which reads the columns without further
// checks.
void ElevationCorrection::validate(const TNPA& table) const {
    const TElevationCorrSettings& s = settings_;
    if (!s.useFixedElev) requireColumn(table, s.height, "Elevation");
    requireColumn(table, s.K, "40-K");
    requireColumn(table, s.U, "238-U");
    requireColumn(table, s.Th, "232-Th");
    requireColumn(table, s.TC, "TC");
    if (s.includeRadon) requireColumn(table, s.radon, "Radon");
    if (s.useEquivHeight) {
        requireColumn(table, s.pressure, "Pressure");
        requireColumn(table, s.temperature, "Temp");
        // PCal is a divisor in run, and its entry in the setting table admits zero and negative
        // numbers, so it is checked here.
        if (s.calibrationPoint.PCal <= 0) throw Error("The pressure at the calibration point must be above 0");
    }
}

void ElevationCorrection::run(TNPA& table, ProgressSink& progress, const CancelToken& cancel, unsigned threads) const {
    validate(table);
    const TElevationCorrSettings& s = settings_;
    const int rows = table.rows();
    std::array<std::vector<double>, 5> out;  // K, U, Th, TC, height above the baseline
    const std::size_t outputs = s.useEquivHeight ? 5 : 4;
    // Sized before the parallel part, so that the tasks only write to their own rows and no vector
    // grows meanwhile. The fifth vector stays empty without the equivalent height.
    for (std::size_t k = 0; k < outputs; ++k) resizeLarge(out[k], static_cast<std::size_t>(rows));
    const TNPA& in = table;
    // An index of -1 gives an empty span. Columns of options that are off are requested that way,
    // whatever index the settings hold, and must not be read in the row loop.
    auto col = [&](int c) { return c >= 0 ? in.getColumn(c) : std::span<const double>(); };
    const auto height = col(s.useFixedElev ? -1 : s.height), K = col(s.K), U = col(s.U), Th = col(s.Th), TC = col(s.TC),
               Rn = col(s.includeRadon ? s.radon : -1), P = col(s.useEquivHeight ? s.pressure : -1),
               T = col(s.useEquivHeight ? s.temperature : -1);
    // Degrees Celsius to kelvin, since the conversion below needs a ratio of absolute
    // temperatures.
    const double tcal = s.calibrationPoint.TCal + 273.15;
    // Every row on its own: the rows are shared out over the pool in fixed blocks, and each
    // value is the same on any number of threads.
    const auto correct = [&](std::size_t first, std::size_t last) {
        for (std::size_t r = first; r < last; ++r) {
            double h = s.useFixedElev ? s.elevFixed : height[r];
            // Scales the height by the temperature and pressure ratios to the calibration point. A
            // height of 100 at 20 degrees and pressure 950, with TCal 0 and PCal 1000, becomes 100
            // x 273.15 x 950 / (293.15 x 1000), about 88.5. At calibration conditions it stays
            // unchanged. P and PCal must share one unit.
            if (s.useEquivHeight) h = h * tcal * P[r] / ((T[r] + 273.15) * s.calibrationPoint.PCal);
            // The baseline is taken off after the conversion, so it is not scaled itself.
            const double d = h - s.baseline;
            const double rn = s.includeRadon ? Rn[r] : 0.0;
            out[0][r] = corrected(s.geo, K[r], s.bgK, s.attK, d);
            // Radon is subtracted from uranium alone, before the background.
            out[1][r] = corrected(s.geo, U[r] - rn, s.bgU, s.attU, d);
            out[2][r] = corrected(s.geo, Th[r], s.bgTh, s.attTh, d);
            out[3][r] = corrected(s.geo, TC[r], s.bgTC, s.attTC, d);
            if (s.useEquivHeight) out[4][r] = static_cast<float>(d);
        }
    };
    progress.start("Elevation correction");
    withThreads(threads, [&](ThreadPool& pool) {
        forEachRowBlock(rows, progress, cancel, [&](int first, int last) {
            // The pool counts from 0 within each block, so the block's first row is added to reach
            // the table's rows.
            pool.parallelFor(
                static_cast<std::size_t>(last - first), kRowsPerTask,
                [&](std::size_t b, std::size_t e) { correct(first + b, first + e); }, &cancel);
        });
    });
    // Columns added for the results take the vectors over; existing ones get them copied.
    const std::array<const char*, 5> names = {kCorrectedK, kCorrectedU, kCorrectedTh, kCorrectedTC, kEquivHeight};
    // Runs after all rows are done, so a chosen input column may itself be one of the result
    // columns: it has been read in full before it is replaced. The names stand in the same order
    // as the vectors, and the input spans are not used from here on.
    for (std::size_t k = 0; k < outputs; ++k) table.setColumnValues(names[k], std::move(out[k]));
    progress.done();
}

const SettingTable<TElevationCorrSettings>& elevationCorrSettingTable() {
    using S = TElevationCorrSettings;
    // Built once, at the first call, and shared by all later ones. The attenuation coefficients
    // are limited to 0.0001 to 1, which keeps them positive; the other numbers have the free
    // range.
    static const SettingTable<S> table{
        item<S, &S::height>("CB_Height", "elevation column"),
        item<S, &S::K>("CB_K", "40-K column"),
        item<S, &S::pressure>("CB_Press", "pressure column"),
        item<S, &S::radon>("CB_Radon", "radon column"),
        item<S, &S::TC>("CB_TC", "total-count column"),
        item<S, &S::temperature>("CB_Temp", "temperature column"),
        item<S, &S::Th>("CB_TH", "232-Th column"),
        item<S, &S::U>("CB_U", "238-U column"),
        number<S, &S::baseline>("Edit_Baseline", "FloatValue", -kFreeRange, kFreeRange, 0, "baseline height (m)"),
        number<S, &S::geo>("Edit_GEO", "FloatValue", -kFreeRange, kFreeRange, 3, "geometric correction factor"),
        number<S, &S::attK>("Edit_Katt", "FloatValue", 0.0001, 1.0, 4, "attenuation coefficient of K"),
        number<S, &S::bgK>("Edit_KBg", "FloatValue", -kFreeRange, kFreeRange, 2, "plane background of K"),
        number<S, &S::calibrationPoint, &CalibrationPoint::PCal>("Edit_PCal", "FloatValue", -kFreeRange, kFreeRange, 0,
                                                                 "pressure at the calibration point"),
        number<S, &S::calibrationPoint, &CalibrationPoint::TCal>(
            "Edit_TCal", "FloatValue", -kFreeRange, kFreeRange, 0,
            "temperature at the calibration point (degrees Celsius)"),
        number<S, &S::attTC>("Edit_TCatt", "FloatValue", 0.0001, 1.0, 4, "attenuation coefficient of TC"),
        number<S, &S::attTh>("Edit_Thatt", "FloatValue", 0.0001, 1.0, 4, "attenuation coefficient of Th"),
        number<S, &S::bgTh>("Edit_ThBG", "FloatValue", -kFreeRange, kFreeRange, 2, "plane background of Th"),
        number<S, &S::attU>("Edit_Uatt", "FloatValue", 0.0001, 1.0, 4, "attenuation coefficient of U"),
        number<S, &S::bgU>("Edit_Ubg", "FloatValue", -kFreeRange, kFreeRange, 2, "plane background of U"),
        checked<S, &S::useFixedElev>("CB_UseFixedElev", "a fixed elevation instead of the column"),
        number<S, &S::elevFixed>("Edit_ElevFixed", "FloatValue", -kFreeRange, kFreeRange, 2, "fixed elevation")
            .shownOnly(),
        number<S, &S::bgTC>("Edit_TCBg", "FloatValue", -kFreeRange, kFreeRange, 2, "plane background of TC")
            .shownOnly(),
        checked<S, &S::useEquivHeight>("Checkbox_UseEquivHeight", "equivalent height").shownOnly(),
        checked<S, &S::includeRadon>("Checkbox_Radon", "radon corrections").shownOnly(),
    };
    return table;
}

}  // namespace velkor
