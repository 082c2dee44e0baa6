#pragma once
// The classic cosmic and carrier background estimate: over windows of ten consecutive records,
// a straight line per energy element of the count rate against the cosmic value; its slope is the
// cosmic background per unit of cosmic value, its intercept the carrier background.

#include "base/progress.h"
#include "base/setting_table.h"
#include "core/project/gsf_project.h"

namespace velkor {

struct TCosmicCarrierClassicSettings {
    bool cosmicInSpectrum = true;  // the cosmic value is the last MCA channel of the window sum / 10
    int cosmicColumn = 0;          // otherwise the mean of this column over the window
};

// The cosmic source as the cosmic background windows show and keep it, for a table of S whose
// member path Path reaches the source (none: S is the source).
template <class S, auto... Path>
SettingTable<S> cosmicSourceRows() {
    using C = TCosmicCarrierClassicSettings;
    return {
        checked<S, Path..., &C::cosmicInSpectrum>("CB_CosmicInSpectrum", "the cosmic value is the last MCA channel"),
        item<S, Path..., &C::cosmicColumn>("CB_CosmicColumn", "the cosmic column"),
    };
}

// The classic estimator's settings as its window shows and keeps them (section "Form_CosmicBG"
// of the project's settings file), in the order of their keys.
const SettingTable<TCosmicCarrierClassicSettings>& cosmicClassicSettingTable();

struct TCosmicCarrierEstimate {
    TEnergySpectrum cosmic{};   // slopes, elements 0 .. 298; element 299 stays 0
    TEnergySpectrum carrier{};  // intercepts, elements 0 .. 298; element 299 stays 0
    int windows = 0;
};

class CosmicCarrierClassic {
public:
    static constexpr int kWindow = 10;
    static constexpr int kSmoothWidth = 5;

    explicit CosmicCarrierClassic(TCosmicCarrierClassicSettings settings) : settings_(settings) {}

    // Records top .. bottom - 1 take part. Each window's stabilised sum is smoothed over its count
    // elements (2 .. 299) only and divided by the window's live time, so element 0 reads 1 and
    // element 1 keeps the scaler. Elements whose line is undefined (fewer than two windows, all
    // cosmic values equal) get 0. Raises velkor::Error for a range or column outside the project.
    TCosmicCarrierEstimate estimate(TGSF& gsf, int top, int bottom, ProgressSink& progress,
                                    const CancelToken& cancel) const;

    // Fits the carrier intercepts with the calibration (NNLS, live time 1) into the project's fit
    // results; the fitted spectrum is what is stored as the carrier background.
    static TEnergySpectrum fitCarrier(TGSF& gsf, const TEnergySpectrum& carrier);

private:
    float cosmicValue(const TGSF& gsf, const TGammaSpectrum& sum, int first) const;

    TCosmicCarrierClassicSettings settings_;
};

// Triangular smoothing (weights 1, 2, 3, 2, 1 for width 5) of the count elements 2 .. 299 only,
// clipped to that range; elements 0 (live time) and 1 (scaler) are kept.
TEnergySpectrum smoothCountElements(const TEnergySpectrum& spectrum, int width);

}  // namespace velkor
