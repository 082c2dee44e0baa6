/*
 * Counts values into evenly spaced bars and chooses how far apart their labels stand. histogramOf
 * goes over the values twice, because the range must be known before a value can be assigned to a
 * bar.
 */
#include "shell/histogram_bins.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkor {

HistogramBars histogramOf(std::span<const double> values, int bins) {
    double min = std::numeric_limits<double>::infinity(), max = -min;
    std::size_t finite = 0;
    for (const double v : values) {
        if (!std::isfinite(v)) continue;
        min = std::min(min, v);
        max = std::max(max, v);
        ++finite;
    }
    HistogramBars bars;
    if (finite == 0) return bars;
    if (!(max > min) || bins < 1) {
        bars.x = {min};
        bars.counts = {static_cast<double>(finite)};
        return bars;
    }
    const auto n = static_cast<std::size_t>(bins);
    std::vector<std::size_t> counters(n + 1, 0);
    for (const double v : values) {
        // Has to match the filter of the first pass, since a NaN or infinite value has no valid
        // index.
        if (!std::isfinite(v)) continue;
        // Round to nearest, halves to even (the default rounding mode).
        const auto index = static_cast<std::size_t>(std::nearbyint(bins * (v - min) / (max - min)));
        // The cap keeps a rounded result within the last counter. With 4 bins over 0 to 10, the
        // value 3 gives 1.2 and lands in bar 1 at 2.5.
        ++counters[std::min(index, n)];
    }
    const double width = (max - min) / bins;
    for (std::size_t i = 0; i <= n; ++i) {
        bars.x.push_back(min + width * static_cast<double>(i));
        bars.counts.push_back(static_cast<double>(counters[i]));
    }
    return bars;
}

int histogramLabelStep(std::size_t bars, int maxLabels) {
    const auto most = static_cast<std::size_t>(std::max(1, maxLabels));
    // For 45 bars and 10 labels, step 1 needs 45 labels, step 2 needs 23 and step 5 needs 9, so 5
    // is returned. The test step >= bars also ends the search for zero bars.
    for (std::size_t magnitude = 1;; magnitude *= 10)
        for (const std::size_t m : {1, 2, 5}) {
            const std::size_t step = m * magnitude;
            if ((bars + step - 1) / step <= most || step >= bars) return static_cast<int>(step);
        }
}

}  // namespace velkor
