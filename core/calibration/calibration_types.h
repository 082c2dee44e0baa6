#pragma once
// The small value records of a detector calibration, shared with the standard-spectra database
// and the processing dialogs.

#include <array>
#include <cstdint>
#include <vector>

namespace velkor {

// Three Singles, indexes 0, 1, 2: the stabilisation parameters a0, a1, a2, and in the same form
// the resolution parameters c0, c1, c2.
using TStabPar = std::array<float, 3>;

// First and last energy element of the fit, both included, in 10 keV units.
struct TAnalysisWindow {
    std::int32_t LLD = 0;
    std::int32_t ULD = 0;
    friend bool operator==(const TAnalysisWindow&, const TAnalysisWindow&) = default;
};

// The range of the gain A1 that a full stabilisation update searches.
struct TSTabInterval {
    float Min = 0;
    float Max = 0;
    friend bool operator==(const TSTabInterval&, const TSTabInterval&) = default;
};

// One nuclide window of the window method, in energy elements.
struct TWAWindow {
    std::int32_t lowerLevel = 0;
    std::int32_t upperLevel = 0;
};

// The detector's energy-resolution model as a named record.
struct TResolution {
    float c0 = 0;
    float c1 = 0;
    float c2 = 0;
};

using TIntArray = std::vector<std::int32_t>;

}  // namespace velkor
