/*
 * Judges a spectrum by the logarithm of its counts: a straight line through all of it, a parabola
 * over a single peak, and a second line through the samples on both sides of that peak as its
 * background. Both free functions first call process, whose totals and maximum serve as
 * thresholds, and then getPeakPosAndRes on a smoothed copy. The peak fit reads none of the stored
 * figures, so it needs no earlier process call; propertiesAsText prints whatever the last process
 * call left.
 */
#include "processing/spectral_properties.h"

#include <algorithm>
#include <cmath>

#include "base/error.h"
#include "base/number_text.h"
#include "base/numerics.h"

namespace velkor {

namespace {

std::string f2(double v) { return floatToStrF(v, 2); }

// Straight line by least squares; with fewer than two distinct x: slope 0 through the mean.
void lineFit(const std::vector<double>& x, const std::vector<double>& y, double& slope, double& intercept) {
    const bool distinct = !x.empty() && std::any_of(x.begin(), x.end(), [&](double v) { return v != x.front(); });
    if (distinct) {
        linearRegression(x, y, slope, intercept);
        return;
    }
    slope = 0;
    intercept = 0;
    // With no samples at all the loop does not run, so nothing is divided by zero and the
    // intercept stays 0.
    for (double v : y) intercept += v / static_cast<double>(y.size());
}

// Counts below 1 are raised to 1, so the logarithm is never negative or undefined. The index is
// not checked here; callers test it with inside first.
double logCounts(std::span<const float> s, long index) {
    return std::log(std::max(1.0, static_cast<double>(s[static_cast<std::size_t>(index)])));
}

bool inside(std::span<const float> s, long index) { return index >= 0 && index < static_cast<long>(s.size()); }

}  // namespace

void TSpectralProperties::process(std::span<const float> s) {
    totalCounts = absMax = averageX = slope = 0;
    std::vector<double> x, y;
    for (std::size_t k = 0; k < s.size(); ++k) {
        const double v = s[k];
        // Channels below one count are left out of the line, whereas logCounts would enter them as
        // 0.
        if (v >= 1.0) {
            x.push_back(static_cast<double>(k));
            y.push_back(std::log(v));
        }
        absMax = std::max(v, absMax);
        averageX += v * static_cast<double>(k);
        totalCounts += v;
    }
    // An empty spectrum is divided by 1, which leaves both averages 0 instead of NaN.
    const double n = s.empty() ? 1.0 : static_cast<double>(s.size());
    averageX /= n;
    averageY = totalCounts / n;
    lineFit(x, y, slope, Y0);
}

TStringList TSpectralProperties::getPeakPosAndRes(std::span<const float> s, int p, double& peakPos, double& peakRes,
                                                  float R) const {
    TStringList lines{"Spectrum quality check for peak in channel " + std::to_string(p)};
    peakPos = p;
    peakRes = 0;
    const auto noPeak = [&] {
        lines.push_back("No peak found at channel " + std::to_string(p));
        return lines;
    };
    // The fit window in channels grows with the square root of the position: for p = 261 and R =
    // 10 it is 0.1 x sqrt(17487) = 13.2, so 13 samples at offsets -6 to 6.
    std::int64_t w = roundHalfEven(R * 0.01 * std::sqrt(static_cast<double>(p) * 67.0));
    // The parabola gets at least six samples, at offsets -3 to 2.
    if (w <= 5) w = 6;
    std::vector<double> x, y;
    for (std::int64_t i = 0; i < w; ++i) {
        const long at = p + static_cast<long>(i - w / 2);
        if (!inside(s, at)) return noPeak();
        // Offsets from p, not channels, are the x values, so the vertex v is directly the
        // deviation from the expected channel.
        x.push_back(static_cast<double>(i - w / 2));
        y.push_back(logCounts(s, at));
    }
    double a = 0, b = 0, c = 0, v = 0, W = 0;
    try {
        parabolaFit(x, y, a, b, c, v, W);
    } catch (const Error&) {
        return noPeak();
    }
    // Written as !(a < 0) so that a NaN is refused too; c must not be 0 because the ratio below
    // divides by it.
    if (!(a < 0) || !std::isfinite(v) || std::fabs(v) > static_cast<double>(w) / 2.0 || c == 0) return noPeak();
    peakPos = p + v;
    peakRes = W;
    // Six samples ending just left of the left half-width, seven from the right half-width on.
    std::vector<double> bx, by;
    const std::int64_t left = roundHalfEven(peakPos - W), right = roundHalfEven(peakPos + W);
    for (int j = -6; j <= 6; ++j) {
        const long at = static_cast<long>((j < 0 ? left : right) + j);
        // Unlike in the peak window, samples beyond the spectrum are merely dropped here; two
        // remaining ones are enough for a line.
        if (!inside(s, at)) continue;
        bx.push_back(j);
        by.push_back(logCounts(s, at));
    }
    if (bx.size() < 2) return noPeak();
    double bSlope = 0, I = 0;
    lineFit(bx, by, bSlope, I);
    lines.push_back("Actual position (channel): " + f2(peakPos));
    lines.push_back("Position deviation (%): " + f2(std::fabs(v * 100.0 / p)));
    lines.push_back("Peak width in (%): " + f2(std::fabs(W * 100.0 / peakPos)) +
                    " (which in channels equals): " + std::to_string(roundHalfEven(W)));
    lines.push_back("Peak to background ratio (%): " + f2(std::fabs((c - I) * 100.0 / c)));
    return lines;
}

TStringList TSpectralProperties::propertiesAsText() const {
    return {"Total counts: " + floatToStrF(totalCounts, 0),
            "Absolute maximum: " + floatToStrF(absMax, 0),
            "Average Y: " + f2(averageY),
            "Y(x=0): " + f2(Y0),
            "Average X (weighted): " + floatToStrF(averageX, 0),
            "Slope: " + floatToStrF(slope, 5)};
}

TPeakResolutionReport peakResolutionReport(TGammaTools& tools, const TGammaSpectrum& spectrum,
                                           float expectedResolutionPercent) {
    TEnergySpectrum energy = tools.Stabilize(spectrum, 1.0f);
    // Must come before the smoothing, which would spread these two values into the neighbouring
    // elements.
    energy[0] = energy[1] = 0.0f;  // live time and scaler are no counts
    const TSingleArray smoothed = savitzkyGolaySmooth(energy, 15);
    TSpectralProperties properties;
    properties.process(smoothed);
    TPeakResolutionReport report;
    report.lines = {"Spectral resolution and linearity check", "Detector ID: " + tools.FDetectorID,
                    "Total counts in spectrum " + std::to_string(roundHalfEven(properties.totalCounts))};
    report.enoughCounts = properties.totalCounts >= kMinimumCountsForQualityCheck;
    // With too few counts the report ends after its three header lines.
    if (!report.enoughCounts) return report;
    report.lines.push_back(std::string(39, '_'));
    const struct {
        const char* title;
        int element;
    } peaks[] = {{"2610 keV (232Th)", 261}, {"1740 keV (214Bi)", 174}, {"1460 keV (40K)", 146}};
    for (const auto& peak : peaks) {
        // The first peak is recognised by its element, so a blank line precedes the others only;
        // reordering the table means changing this test.
        if (peak.element != 261) report.lines.emplace_back();
        report.lines.emplace_back(peak.title);
        double pos = 0, res = 0;
        for (std::string& line :
             properties.getPeakPosAndRes(smoothed, peak.element, pos, res, expectedResolutionPercent))
            report.lines.push_back(std::move(line));
    }
    return report;
}

std::vector<std::string> estimateStabFunction(std::span<const float> channels) {
    TSpectralProperties properties;
    properties.process(channels);
    const TSingleArray S = savitzkyGolaySmooth(channels, 15);
    // Signed, so that n - 5 goes negative for a short spectrum and the search loop does not run.
    const long n = static_cast<long>(S.size());
    std::vector<double> D(S.size(), 0.0);
    for (long i = 3; i <= n - 3 && i + 2 < n; ++i) {
        double d = 0;
        for (int j = -2; j <= 2; ++j) d += j * static_cast<double>(S[static_cast<std::size_t>(i + j)]);
        // Least-squares slope over five channels, 10 being the sum of the squared j: a rise of 3
        // per channel sums to 30 and gives 3.
        D[static_cast<std::size_t>(i)] = d / 10.0;
    }
    std::vector<std::string> entries;
    for (long a = n - 5; a >= 1; --a) {
        const auto at = static_cast<std::size_t>(a);
        // A candidate is where the slope turns from non-negative to negative, and the smoothed
        // count exceeds a thousandth of the unsmoothed maximum, which drops ripples in the tail.
        if (!(D[at] < 0 && D[at - 1] >= 0 && S[at] > 0.001 * properties.absMax)) continue;
        double pos = 0, res = 0;
        const TStringList lines = properties.getPeakPosAndRes(S, static_cast<int>(a), pos, res, 10.0f);
        std::string text;
        for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
        // A candidate whose fit fails still gives an entry, holding the heading and the line that
        // no peak was found.
        entries.push_back(std::move(text));
    }
    return entries;
}

}  // namespace velkor
