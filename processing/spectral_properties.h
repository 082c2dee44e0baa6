#pragma once
// Quality figures of one spectrum: totals, a straight line through the logarithm of the counts,
// and position, width and peak-to-background ratio of a peak near an expected channel. On top
// of them the two quality checks of the spectrum viewer: the resolution and linearity check of
// the stabilised spectrum at the thorium, bismuth and potassium lines, and the peak search over
// the raw channels that helps to estimate a stabilisation function.

#include <span>
#include <string>
#include <vector>

#include "base/string_list.h"
#include "core/calibration/gamma_tools.h"
#include "core/spectra/gamma_spectrum.h"

namespace velkor {

class TSpectralProperties {
public:
    // Fills the six figures from the spectrum.
    void process(std::span<const float> spectrum);
    // Fits the peak expected at peakChannel; returns the five report lines. When no peak can be
    // fitted there (its samples leave the spectrum, the curve opens upwards, the vertex lies
    // outside the window, the fit is singular) the lines say so, peakPos is the expected channel
    // and peakRes 0.
    TStringList getPeakPosAndRes(std::span<const float> spectrum, int peakChannel, double& peakPos, double& peakRes,
                                 float ExpectedResInPercent) const;
    TStringList propertiesAsText() const;

    double totalCounts = 0;
    double absMax = 0;
    double Y0 = 0;
    double averageX = 0;
    double averageY = 0;
    double slope = 0;
};

// Counts below which the resolution check asks for a longer sum.
constexpr double kMinimumCountsForQualityCheck = 30000;

struct TPeakResolutionReport {
    bool enoughCounts = false;
    TStringList lines;  // the header lines, and with enough counts the three peaks
};

// The resolution and linearity check of the active spectrum: stabilised with its own gain (live
// time and scaler left out of the counts), smoothed, then the three natural peaks.
TPeakResolutionReport peakResolutionReport(TGammaTools& tools, const TGammaSpectrum& spectrum,
                                           float expectedResolutionPercent);

// The peaks of the raw channels, highest channel first, each as one text of its report lines.
std::vector<std::string> estimateStabFunction(std::span<const float> channels);

}  // namespace velkor
