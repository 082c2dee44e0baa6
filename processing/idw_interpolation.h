#pragma once
// Inverse-distance interpolation of scattered samples: the estimate at a point with a minimum
// distance below which all samples weigh the same, an optional search radius, an optional limit
// to the k strongest samples and a blend with the plain mean; the nearest-neighbour spacing of
// the samples, from which the minimum distance is suggested; and the estimate at many points at
// once, on the process's pool, with the same results for any number of threads.

#include <cstdint>
#include <span>
#include <vector>

#include "base/progress.h"

namespace velkor {

struct TPointXYZ {
    double X = 0, Y = 0, Z = 0;
};

struct TWeightEntry {
    double Weight = 0, Z = 0;
};

// The estimate at (x, y); false (value 0) when there is none. A sample at exactly (x, y) decides
// (the first such). minDist not finite or not above 0 sets no lower bound on the distances.
bool idwEstimate(std::span<const TPointXYZ> points, double x, double y, double power, double maxRadius, int k,
                 double minDist, double blend, double& value);

// Keeps in entries[0 .. count) the k entries of largest weight seen so far (entries holds k).
void addWeightEntry(std::span<TWeightEntry> entries, int k, double weight, double z, int& count);

// For each point, the distance to its nearest other point (NaN where there is none or a
// coordinate is not finite); empty below two points. From a k-d tree: M log M, not M².
std::vector<double> nearestNeighbourDistances(std::span<const TPointXYZ> points);

// Sorts values[first .. last] ascending in place (NaN-free values).
void quickSortDoubles(std::span<double> values, int first, int last);

// The q-quantile of ascending values by linear interpolation; NaN for none.
double linearQuantile(std::span<const double> sorted, double q);

// factor x the q-quantile of the positive nearest-neighbour distances; NaN when there is none.
double suggestedMinDistance(std::span<const TPointXYZ> points, double factor, double q);

struct TIdwParameters {
    double power = 2.0;
    double maxRadius = 0;  // 0: every sample
    int k = 0;             // 0: every sample
    double minDist = 0;
    double blend = 1.0;
};

// estimates[i] := the estimate at (xs[i], ys[i]) (0 where there is none, found[i] then 0). Samples
// whose position or value is not a number are left out. Raises Cancelled when cancelled.
// threads as in withThreads (0: the process's pool); the results do not depend on it.
// With a radius or a k-limit each estimate is the bits of idwEstimate's. With neither (every
// sample counts) the weights are summed in four lanes, added up at the end, where idwEstimate
// sums them one after the other: the estimate is then idwEstimate's to within rounding (in its
// last bits), not always the same bits. The lanes fix the order of those sums, so the results
// are the same on every processor, build and thread count.
void idwInterpolate(std::span<const TPointXYZ> points, std::span<const double> xs, std::span<const double> ys,
                    const TIdwParameters& parameters, std::span<double> estimates, std::span<std::uint8_t> found,
                    ProgressSink& progress, const CancelToken& cancel, unsigned threads = 0);

}  // namespace velkor
