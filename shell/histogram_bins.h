#pragma once
// The histogram of a column as the histogram view shows it: n + 1 bars at min + i * width, each
// counting the values nearest to it, so the first and the last bar collect half a bin each.

#include <span>
#include <vector>

namespace velkor {

struct HistogramBars {
    std::vector<double> x;       // the bars' positions
    std::vector<double> counts;  // the bars' heights
};

// Values that are not finite are not counted (and do not widen the range). When every counted
// value is the same (or bins < 1) there is no bin width: one bar at that value holds them all.
// No values: no bars.
HistogramBars histogramOf(std::span<const double> values, int bins);

// Every how many bars an axis label is shown so that no more than maxLabels are (at least one):
// 1, 2 or 5 times a power of ten.
int histogramLabelStep(std::size_t bars, int maxLabels);

}  // namespace velkor
