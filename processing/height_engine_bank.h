#pragma once
// One fit engine per whole metre of flight height, 0 to 160 m, each holding the database's
// standard spectra at that height, so that a run only picks an engine by height and fits.

#include <cstdint>
#include <vector>

#include "base/progress.h"
#include "core/fit/fit_engine.h"
#include "core/standard_spectra/nss_database.h"

namespace velkor {

class HeightEngineBank {
public:
    static constexpr int kMaxHeight = 160;

    // Engines with the nuclides' spectra (interpolated between heights, broadened to the
    // resolution) over the analysis window lld .. uld. Raises velkor::Error when the database lacks
    // one of the nuclides.
    HeightEngineBank(TNSS& nss, const std::vector<int>& codes, const TResolution& resolution, int lld, int uld,
                     const CancelToken& cancel);

    int nuclideCount() const { return static_cast<int>(codes_.size()); }
    const TFitEngine& engine(int height) const { return engines_.at(static_cast<std::size_t>(height)); }

private:
    std::vector<int> codes_;
    std::vector<TFitEngine> engines_;
};

// The engine index of a height: rounded half to even; 160 for a height above 160 m or not a
// number, 0 for a negative height. offScale tells the caller the height was out of the bank's range.
int heightEngineIndex(double height, bool& offScale);

}  // namespace velkor
