#pragma once
// The window-method elevation correction: K, U, Th and total-count values of a table, less a
// plane background (and radon for U), scaled by a geometric factor and by the attenuation over
// the height above a baseline height. The results go into "Corrected K", "Corrected U",
// "Corrected Th" and "Corrected TC" (added when missing), the height above the baseline into
// "Equiv Height" when the equivalent height is used.

#include "base/progress.h"
#include "base/setting_table.h"
#include "core/grid/data_grid.h"
#include "processing/calibration_point.h"

namespace velkor {

struct TElevationCorrSettings {
    // Columns of the table; -1 for no choice.
    int height = -1, K = -1, U = -1, Th = -1, TC = -1, radon = -1, pressure = -1, temperature = -1;
    bool useFixedElev = false;
    double elevFixed = 0;
    bool useEquivHeight = false;
    bool includeRadon = false;
    double attK = 0.0068, attU = 0.0062, attTh = 0.0051, attTC = 0.0051;
    double baseline = 80.0;
    double bgK = 0, bgU = 0, bgTh = 0, bgTC = 0;
    double geo = 1.0;
    CalibrationPoint calibrationPoint;
};

// The elevation corrector's settings as its window shows and keeps them (section
// "Form_ElevationCorr" of the project's settings file), in the order of their keys.
const SettingTable<TElevationCorrSettings>& elevationCorrSettingTable();

class ElevationCorrection {
public:
    static constexpr const char* kCorrectedK = "Corrected K";
    static constexpr const char* kCorrectedU = "Corrected U";
    static constexpr const char* kCorrectedTh = "Corrected Th";
    static constexpr const char* kCorrectedTC = "Corrected TC";
    static constexpr const char* kEquivHeight = "Equiv Height";

    explicit ElevationCorrection(TElevationCorrSettings settings) : settings_(settings) {}

    // Raises velkor::Error naming the first column the run needs and has not got, or a
    // calibration pressure that is not above 0; the table then stays as it was. A cancelled
    // run changes nothing either. The rows are shared out over the pool (threads as in
    // withThreads, 0: the process's pool); the values do not depend on the thread count.
    void run(TNPA& table, ProgressSink& progress, const CancelToken& cancel, unsigned threads = 0) const;

private:
    void validate(const TNPA& table) const;

    TElevationCorrSettings settings_;
};

}  // namespace velkor
