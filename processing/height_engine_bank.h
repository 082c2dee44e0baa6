#pragma once
// One fit engine per whole metre of flight height, 0 to 160 m, each holding the database's
// standard spectra at that height, so that a run only picks an engine by height and fits.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/progress.h"
#include "base/string_list.h"
#include "core/fit/fit_engine.h"
#include "core/grid/data_grid.h"
#include "core/standard_spectra/nss_database.h"
#include "processing/calibration_point.h"

namespace velkor {

// One standard spectrum of every engine: the database's spectrum of the nuclide at the engine's
// height, or the same given spectrum at every height.
struct BankSpectrum {
    int code = 0;
    std::optional<TEnergySpectrum> fixed;
};

class HeightEngineBank {
public:
    static constexpr int kMaxHeight = 160;

    // Engines with the nuclides' spectra (interpolated between heights, broadened to the
    // resolution) over the analysis window lld .. uld. Raises velkor::Error when the database lacks
    // one of the nuclides.
    HeightEngineBank(TNSS& nss, const std::vector<int>& codes, const TResolution& resolution, int lld, int uld,
                     const CancelToken& cancel);
    // The spectra in index order, over the union of the windows (element bounds, both included).
    HeightEngineBank(TNSS& nss, const std::vector<BankSpectrum>& spectra, const TResolution& resolution,
                     const std::vector<std::pair<int, int>>& windows, const CancelToken& cancel);

    int nuclideCount() const { return static_cast<int>(codes_.size()); }
    const TFitEngine& engine(int height) const { return engines_.at(static_cast<std::size_t>(height)); }
    // For a caller that fits on one thread with the bank's own engines.
    TFitEngine& engine(int height) { return engines_.at(static_cast<std::size_t>(height)); }

private:
    std::vector<int> codes_;
    std::vector<TFitEngine> engines_;
};

// The engine index of a height: rounded half to even; 160 for a height above 160 m or not a
// number, 0 for a negative height. offScale tells the caller the height was out of the bank's range.
int heightEngineIndex(double height, bool& offScale);

// Where a run takes a block's flight height from (columns of the project, -1 for no choice).
struct TFlightHeightSettings {
    int height = -1, pressure = -1, temperature = -1;
    bool useFixedElev = false;
    int elevFixed = 0, elevBase = 0;  // metres, whole numbers
    bool equivHeight = true;
    CalibrationPoint calibrationPoint;
};

// The height in metres over rows first .. first + count - 1: the fixed elevation or the mean of the
// height column less the baseline, as the equivalent height at the calibration's temperature and
// pressure when asked (unchanged when the pressure or temperature column is missing or the
// equivalent height cannot be formed).
double flightHeight(const TNPA& table, const TFlightHeightSettings& s, int first, int count);
// The description lines of where the heights came from, appended to lines.
void appendFlightHeightLines(const TNPA& table, const TFlightHeightSettings& s, TStringList& lines);

}  // namespace velkor
