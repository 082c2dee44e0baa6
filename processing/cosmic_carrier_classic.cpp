/*
 * Separates the background that grows with the cosmic value from the part that stays constant.
 * estimate slides a window over the records, sums, stabilises and smooths each one, and adds it to
 * the running sums of a straight-line fit kept per energy element, so no window is stored. After
 * the loop those sums give a slope and an intercept for each fitted element. fitCarrier is a
 * separate step that takes the intercepts and overwrites the project's fit results.
 */
#include "processing/cosmic_carrier_classic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/error.h"

namespace velkor {

namespace {

constexpr int kFirstCount = 2;
constexpr int kLastFitted = kEnergyChannels - 2;  // element 299 is not estimated

}  // namespace

// Dividing by the weights actually used keeps a flat spectrum flat at the clipped ends: for width
// 5, element 2 takes elements 2, 3 and 4 with weights 3, 2, 1 over 6. A width below 2 returns the
// input unchanged.
TEnergySpectrum smoothCountElements(const TEnergySpectrum& spectrum, int width) {
    const int h = width / 2;
    TEnergySpectrum result = spectrum;
    if (h <= 0) return result;
    for (int i = kFirstCount; i < kEnergyChannels; ++i) {
        const int first = std::max(kFirstCount, i - h);
        const int last = std::min(kEnergyChannels - 1, i + h);
        double weighted = 0, weights = 0;
        for (int j = first; j <= last; ++j) {
            const double w = h - std::abs(i - j) + 1;
            weighted += w * spectrum[static_cast<std::size_t>(j)];
            weights += w;
        }
        result[static_cast<std::size_t>(i)] = static_cast<float>(weighted / weights);
    }
    return result;
}

float CosmicCarrierClassic::cosmicValue(const TGSF& gsf, const TGammaSpectrum& sum, int first) const {
    if (settings_.cosmicInSpectrum) return sum.getLastChannelContent() / static_cast<float>(kWindow);
    return static_cast<float>(gsf.getAve(settings_.cosmicColumn, first, kWindow));
}

TCosmicCarrierEstimate CosmicCarrierClassic::estimate(TGSF& gsf, int top, int bottom, ProgressSink& progress,
                                                      const CancelToken& cancel) const {
    if (top < 0 || bottom > gsf.rows() || bottom > gsf.getSpectra().count())
        throw Error("The record range " + std::to_string(top) + " - " + std::to_string(bottom) +
                    " lies outside the project");
    if (!settings_.cosmicInSpectrum && (settings_.cosmicColumn < 0 || settings_.cosmicColumn >= gsf.cols()))
        throw Error("Choose a cosmic column");
    TCosmicCarrierEstimate result;
    // Windows overlap and start at each record that still has nine after it: 20 records give 11
    // windows.
    const int m = bottom - top - (kWindow - 1);
    if (m < 2) return result;  // no line through fewer than two windows
    progress.start("Separating cosmic and carrier backgrounds");
    double sx = 0, sxx = 0;
    std::vector<double> sy(kEnergyChannels, 0.0), sxy(kEnergyChannels, 0.0);
    for (int j = top; j < top + m; ++j) {
        cancel.throwIfCancelled();
        const std::unique_ptr<TGammaSpectrum> sum = gsf.getSpectra().copySpectrum(j, kWindow);
        const double x = cosmicValue(gsf, *sum, j);
        const double liveTime = sum->_liveTime;
        // The negated comparison refuses a NaN live time too.
        if (!(liveTime > 0)) throw Error("Record " + std::to_string(j) + ": the window has no live time");
        const TEnergySpectrum smoothed = smoothCountElements(gsf.gammaTools().Stabilize(*sum, 1.0f), kSmoothWidth);
        sx += x, sxx += x * x;
        for (int i = 0; i <= kLastFitted; ++i) {
            // Element 1 is the scaler, the same in every window: it is taken as it is.
            const double y = i == 1 ? smoothed[1] : smoothed[static_cast<std::size_t>(i)] / liveTime;
            sy[static_cast<std::size_t>(i)] += y;
            sxy[static_cast<std::size_t>(i)] += x * y;
        }
        progress.setFraction(static_cast<double>(j - top + 1) / m);
    }
    const double denominator = sxx - sx * sx / m;
    result.windows = m;
    // The tolerance scales with sxx, because rounding can leave a small remainder when all cosmic
    // values are equal.
    if (std::abs(denominator) <= 1e-12 * std::max(1.0, sxx)) return result;
    for (int i = 0; i <= kLastFitted; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // Least-squares slope: x = 1, 2, 3 with y = 5, 7, 9 gives (46 - 6 * 21 / 3) / (14 - 36 /
        // 3) = 2, and the intercept below is (21 - 2 * 6) / 3 = 3.
        const double a = (sxy[k] - sx * sy[k] / m) / denominator;
        result.cosmic[k] = static_cast<float>(a);
        result.carrier[k] = static_cast<float>((sy[k] - a * sx) / m);
    }
    progress.done();
    return result;
}

TEnergySpectrum CosmicCarrierClassic::fitCarrier(TGSF& gsf, const TEnergySpectrum& carrier) {
    TFitresults& results = gsf.getFitresults();
    gsf.gammaTools().fit(carrier, 1.0f, TFitMode::fmNNLS, results);
    return gsf.gammaTools().getFittedSpectrum(results);
}

const SettingTable<TCosmicCarrierClassicSettings>& cosmicClassicSettingTable() {
    static const SettingTable<TCosmicCarrierClassicSettings> table = cosmicSourceRows<TCosmicCarrierClassicSettings>();
    return table;
}

}  // namespace velkor
