#include "processing/idw_interpolation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include <nanoflann.hpp>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#include <immintrin.h>
#define VELKOR_IDW_X86_VECTORS 1
#endif

#include "base/thread_pool.h"

namespace velkor {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

double lowerDistanceBound(double minDist) { return std::isfinite(minDist) && minDist > 0 ? minDist : 0.0; }

}  // namespace

bool idwEstimate(std::span<const TPointXYZ> points, double x, double y, double power, double maxRadius, int k,
                 double minDist, double blend, double& value) {
    value = 0;
    if (points.empty()) return false;
    std::vector<TWeightEntry> slots(static_cast<std::size_t>(std::max(k, 0)));
    const double floor = lowerDistanceBound(minDist);
    double sumW = 0, sumWZ = 0, sumZ = 0;
    int count = 0, inRange = 0;
    for (const TPointXYZ& p : points) {
        const double d2 = (p.X - x) * (p.X - x) + (p.Y - y) * (p.Y - y);
        if (d2 == 0) {
            value = p.Z;
            return true;
        }
        if (maxRadius > 0 && d2 > maxRadius * maxRadius) continue;
        const double w = 1.0 / std::pow(std::max(std::sqrt(d2), floor), power);
        if (k <= 0) {
            sumW += w, sumWZ += w * p.Z, ++count;
        } else {
            addWeightEntry(slots, k, w, p.Z, count);
        }
        sumZ += p.Z, ++inRange;
    }
    if (k > 0) {
        if (count == 0) return false;
        sumW = sumWZ = 0;
        for (int i = 0; i < count; ++i) sumW += slots[i].Weight, sumWZ += slots[i].Weight * slots[i].Z;
    }
    if (!(count > 0 && sumW > 0)) return false;
    const double idw = sumWZ / sumW;
    const double mean = inRange > 0 ? sumZ / inRange : idw;
    value = blend * idw + (1 - blend) * mean;
    return true;
}

void addWeightEntry(std::span<TWeightEntry> entries, int k, double weight, double z, int& count) {
    if (k <= 0) return;
    if (count < k) {
        entries[static_cast<std::size_t>(count++)] = {weight, z};
        return;
    }
    std::size_t smallest = 0;
    for (std::size_t i = 1; i < static_cast<std::size_t>(k); ++i)
        if (entries[i].Weight < entries[smallest].Weight) smallest = i;
    if (weight > entries[smallest].Weight) entries[smallest] = {weight, z};
}

namespace {

// The points with finite coordinates, as nanoflann reads them.
struct FinitePoints {
    std::vector<std::array<double, 2>> xy;
    std::size_t kdtree_get_point_count() const { return xy.size(); }
    double kdtree_get_pt(std::size_t i, std::size_t dim) const { return xy[i][dim]; }
    template <class Box>
    bool kdtree_get_bbox(Box&) const {
        return false;
    }
};

using PointTree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, FinitePoints>, FinitePoints,
                                                      2, std::uint32_t>;

constexpr std::size_t kNeighbourGrain = 1024;

}  // namespace

std::vector<double> nearestNeighbourDistances(std::span<const TPointXYZ> points) {
    if (points.size() < 2) return {};
    FinitePoints finite;
    std::vector<std::size_t> where;  // index of each finite point in points
    for (std::size_t i = 0; i < points.size(); ++i)
        if (std::isfinite(points[i].X) && std::isfinite(points[i].Y)) {
            finite.xy.push_back({points[i].X, points[i].Y});
            where.push_back(i);
        }
    std::vector<double> distances(points.size(), kNaN);
    if (finite.xy.size() < 2) return distances;
    const PointTree tree(2, finite, nanoflann::KDTreeSingleIndexAdaptorParams(16));
    parallelFor(finite.xy.size(), kNeighbourGrain, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            // The point itself is one of its two nearest (at 0); the other is its nearest neighbour.
            std::uint32_t index[2];
            double d2[2];
            const std::size_t found = tree.knnSearch(finite.xy[i].data(), 2, index, d2);
            const double nearest = found == 2 ? std::max(d2[0], d2[1]) : kInfinity;
            distances[where[i]] = std::isfinite(nearest) ? std::sqrt(nearest) : kNaN;
        }
    });
    return distances;
}

void quickSortDoubles(std::span<double> values, int first, int last) {
    while (first < last) {
        const double pivot = values[static_cast<std::size_t>((first + last) / 2)];
        int i = first, j = last;
        while (i <= j) {
            while (values[static_cast<std::size_t>(i)] < pivot) ++i;
            while (values[static_cast<std::size_t>(j)] > pivot) --j;
            if (i <= j) std::swap(values[static_cast<std::size_t>(i++)], values[static_cast<std::size_t>(j--)]);
        }
        // The smaller side recursively, the larger one in this loop: the depth stays logarithmic.
        if (j - first < last - i) {
            quickSortDoubles(values, first, j);
            first = i;
        } else {
            quickSortDoubles(values, i, last);
            last = j;
        }
    }
}

double linearQuantile(std::span<const double> sorted, double q) {
    const std::size_t n = sorted.size();
    if (n == 0) return kNaN;
    if (q <= 0) return sorted[0];
    if (q >= 1) return sorted[n - 1];
    const double pos = q * static_cast<double>(n - 1);
    const auto i = static_cast<std::size_t>(std::floor(pos));
    if (i + 1 >= n) return sorted[n - 1];
    const double f = pos - static_cast<double>(i);
    return sorted[i] * (1 - f) + sorted[i + 1] * f;
}

double suggestedMinDistance(std::span<const TPointXYZ> points, double factor, double q) {
    std::vector<double> kept;
    for (double d : nearestNeighbourDistances(points))
        if (!std::isnan(d) && d > 0) kept.push_back(d);
    if (kept.empty()) return kNaN;
    quickSortDoubles(kept, 0, static_cast<int>(kept.size()) - 1);
    const double c = linearQuantile(kept, q);
    return std::isnan(c) ? kNaN : factor * c;
}

// ---- many points at once ----

namespace {

// The sample loop runs on columns padded with far-away samples (weight 0) to whole blocks of 8,
// in vectors of four lanes. The lane layout fixes the order of every sum, so each
// instruction-set clone gives identical results; that order is not idwEstimate's (one sample
// after the other), so these estimates agree with its only to within rounding. Summing in
// sample order would give up the vectors, the loop's speed.
constexpr std::size_t kLanes = 4;
constexpr std::size_t kBlock = 2 * kLanes;
using Lanes = double __attribute__((vector_size(kLanes * sizeof(double)), aligned(8), may_alias));
using LaneMask = long long __attribute__((vector_size(kLanes * sizeof(long long)), aligned(8), may_alias));

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#define VELKOR_IDW_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VELKOR_IDW_CLONES
#endif

struct SampleColumns {
    std::vector<double> X, Y, Z;
    std::size_t count = 0;  // real samples
    double meanZ = 0;
};

SampleColumns sampleColumns(std::span<const TPointXYZ> points) {
    SampleColumns c;
    double sumZ = 0;
    for (const TPointXYZ& p : points) {
        if (!std::isfinite(p.X) || !std::isfinite(p.Y) || !std::isfinite(p.Z)) continue;
        c.X.push_back(p.X), c.Y.push_back(p.Y), c.Z.push_back(p.Z);
        sumZ += p.Z;
    }
    c.count = c.X.size();
    c.meanZ = c.count > 0 ? sumZ / static_cast<double>(c.count) : 0.0;
    const std::size_t padded = (c.count + kBlock - 1) / kBlock * kBlock;
    c.X.resize(padded, kInfinity), c.Y.resize(padded, kInfinity), c.Z.resize(padded, 0.0);
    return c;
}

struct WeightSums {
    double w = 0, wz = 0;
    bool coincident = false;
};

inline double laneSum(const Lanes& v) { return (v[0] + v[1]) + (v[2] + v[3]); }

// Weights 1 / max(d², floor²)^(power / 2) of every sample, summed.
VELKOR_IDW_CLONES
WeightSums plainSums(const SampleColumns& c, double x, double y, double power, double floor2) {
    const auto* vx = reinterpret_cast<const Lanes*>(c.X.data());
    const auto* vy = reinterpret_cast<const Lanes*>(c.Y.data());
    const auto* vz = reinterpret_cast<const Lanes*>(c.Z.data());
    const double exponent = -power / 2;
    Lanes sw{}, swz{};
    LaneMask hit{};
    for (std::size_t i = 0; i < c.X.size() / kLanes; ++i) {
        const Lanes dx = vx[i] - x, dy = vy[i] - y;
        const Lanes d2 = dx * dx + dy * dy;
        hit |= d2 == 0;
        const Lanes m = d2 > floor2 ? d2 : floor2;
        Lanes w;
        for (std::size_t l = 0; l < kLanes; ++l) w[l] = power == 2.0 ? 1.0 / m[l] : std::pow(m[l], exponent);
        sw += w;
        swz += w * vz[i];
    }
    return {laneSum(sw), laneSum(swz), (hit[0] | hit[1] | hit[2] | hit[3]) != 0};
}

void addSquareTail(const SampleColumns& c, double x, double y, double floor2, WeightSums& s);

// Power 2 with one division per two samples: 1/a + 1/b = (a + b)/(ab) and za/a + zb/b =
// (za·b + zb·a)/(ab). Whole blocks of samples only; the rest one by one.
VELKOR_IDW_CLONES
WeightSums pairedSquareSums(const SampleColumns& c, double x, double y, double floor2) {
    const auto* vx = reinterpret_cast<const Lanes*>(c.X.data());
    const auto* vy = reinterpret_cast<const Lanes*>(c.Y.data());
    const auto* vz = reinterpret_cast<const Lanes*>(c.Z.data());
    Lanes sw{}, swz{};
    LaneMask hit{};
    const std::size_t whole = c.count / kBlock * kBlock;
    for (std::size_t i = 0; i < whole / kLanes; i += 2) {
        const Lanes ax = vx[i] - x, ay = vy[i] - y, bx = vx[i + 1] - x, by = vy[i + 1] - y;
        const Lanes a2 = ax * ax + ay * ay, b2 = bx * bx + by * by;
        hit |= (a2 == 0) | (b2 == 0);
        const Lanes a = a2 > floor2 ? a2 : floor2, b = b2 > floor2 ? b2 : floor2;
        const Lanes r = 1.0 / (a * b);
        sw += (a + b) * r;
        swz += (vz[i] * b + vz[i + 1] * a) * r;
    }
    WeightSums s{laneSum(sw), laneSum(swz), (hit[0] | hit[1] | hit[2] | hit[3]) != 0};
    addSquareTail(c, x, y, floor2, s);
    return s;
}

// The tail of pairedSquareSums: the samples after the whole blocks, one by one.
void addSquareTail(const SampleColumns& c, double x, double y, double floor2, WeightSums& s) {
    for (std::size_t i = c.count / kBlock * kBlock; i < c.count; ++i) {
        const double dx = c.X[i] - x, dy = c.Y[i] - y;
        const double d2 = dx * dx + dy * dy;
        s.coincident = s.coincident || d2 == 0;
        const double w = 1.0 / std::max(d2, floor2);
        s.w += w, s.wz += w * c.Z[i];
    }
}

#ifdef VELKOR_IDW_X86_VECTORS
// Four consecutive doubles in both halves.
__attribute__((target("avx512f"), always_inline)) inline __m512d lanes(const double* from) {
    return _mm512_maskz_broadcast_f64x4(0xFF, _mm256_loadu_pd(from));
}

// pairedSquareSums at two points at once: the low four lanes of each vector are the lanes of
// (x0, y0), the high four those of (x1, y1), each with the very operations of pairedSquareSums.
__attribute__((target("avx512f"))) void pairedSquareSums2(const SampleColumns& c, double x0, double y0, double x1,
                                                          double y1, double floor2, WeightSums& s0, WeightSums& s1) {
    const __m512d qx = _mm512_mask_blend_pd(0xF0, _mm512_set1_pd(x0), _mm512_set1_pd(x1));
    const __m512d qy = _mm512_mask_blend_pd(0xF0, _mm512_set1_pd(y0), _mm512_set1_pd(y1));
    const __m512d f2 = _mm512_set1_pd(floor2), one = _mm512_set1_pd(1.0);
    __m512d sw = _mm512_setzero_pd(), swz = _mm512_setzero_pd();
    __mmask8 hit = 0;
    const std::size_t whole = c.count / kBlock * kBlock;
    for (std::size_t i = 0; i < whole; i += kBlock) {
        const __m512d ax = _mm512_sub_pd(lanes(&c.X[i]), qx), ay = _mm512_sub_pd(lanes(&c.Y[i]), qy);
        const __m512d bx = _mm512_sub_pd(lanes(&c.X[i + kLanes]), qx), by = _mm512_sub_pd(lanes(&c.Y[i + kLanes]), qy);
        const __m512d a2 = _mm512_add_pd(_mm512_mul_pd(ax, ax), _mm512_mul_pd(ay, ay));
        const __m512d b2 = _mm512_add_pd(_mm512_mul_pd(bx, bx), _mm512_mul_pd(by, by));
        // The squares are numbers of at least +0 (or infinite): the smaller is 0 where either is, and
        // the maximum instruction gives a2 > floor2 ? a2 : floor2.
        hit |= _mm512_cmp_pd_mask(_mm512_maskz_min_pd(0xFF, a2, b2), _mm512_setzero_pd(), _CMP_EQ_OQ);
        const __m512d a = _mm512_maskz_max_pd(0xFF, a2, f2), b = _mm512_maskz_max_pd(0xFF, b2, f2);
        const __m512d r = _mm512_div_pd(one, _mm512_mul_pd(a, b));
        sw = _mm512_add_pd(sw, _mm512_mul_pd(_mm512_add_pd(a, b), r));
        const __m512d za = lanes(&c.Z[i]), zb = lanes(&c.Z[i + kLanes]);
        swz = _mm512_add_pd(swz, _mm512_mul_pd(_mm512_add_pd(_mm512_mul_pd(za, b), _mm512_mul_pd(zb, a)), r));
    }
    alignas(64) double w[8], wz[8];
    _mm512_store_pd(w, sw), _mm512_store_pd(wz, swz);
    s0 = {(w[0] + w[1]) + (w[2] + w[3]), (wz[0] + wz[1]) + (wz[2] + wz[3]), (hit & 0x0F) != 0};
    s1 = {(w[4] + w[5]) + (w[6] + w[7]), (wz[4] + wz[5]) + (wz[6] + wz[7]), (hit & 0xF0) != 0};
    addSquareTail(c, x0, y0, floor2, s0);
    addSquareTail(c, x1, y1, floor2, s1);
}

bool hasAvx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

bool hasAvx512() {
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    return avx512;
}
#endif

WeightSums weightSums(const SampleColumns& c, double x, double y, double power, double floor2) {
    if (power == 2.0) {
        // The products of two squared distances leave the double range only for coordinates far
        // from any survey's; then the samples are taken one by one.
        const WeightSums s = pairedSquareSums(c, x, y, floor2);
        if (s.coincident || (std::isfinite(s.w) && std::isfinite(s.wz))) return s;
    }
    return plainSums(c, x, y, power, floor2);
}

// The whole-set estimate at (x, y) from the sums there.
bool finishAll(const SampleColumns& c, double x, double y, const TIdwParameters& p, const WeightSums& s,
               double& value) {
    if (s.coincident) {
        for (std::size_t i = 0; i < c.count; ++i) {
            const double dx = c.X[i] - x, dy = c.Y[i] - y;
            if (dx * dx + dy * dy == 0) {
                value = c.Z[i];
                return true;
            }
        }
    }
    if (!(s.w > 0)) return false;
    value = p.blend * (s.wz / s.w) + (1 - p.blend) * c.meanZ;
    return true;
}

bool queryApplies(const SampleColumns& c, double x, double y) {
    return c.count > 0 && std::isfinite(x) && std::isfinite(y);
}

// The whole-set estimate (no radius, no k-limit) from the columns.
bool estimateAll(const SampleColumns& c, double x, double y, const TIdwParameters& p, double& value) {
    value = 0;
    if (!queryApplies(c, x, y)) return false;
    const double floor = lowerDistanceBound(p.minDist);
    return finishAll(c, x, y, p, weightSums(c, x, y, p.power, floor * floor), value);
}

// The whole-set estimates at query points i and i + 1 (both in range); two at once where they can be.
void estimateAllTwo(const SampleColumns& c, std::span<const double> xs, std::span<const double> ys, std::size_t i,
                    const TIdwParameters& p, std::span<double> estimates, std::span<std::uint8_t> found) {
#ifdef VELKOR_IDW_X86_VECTORS
    if (p.power == 2.0 && hasAvx512() && queryApplies(c, xs[i], ys[i]) && queryApplies(c, xs[i + 1], ys[i + 1])) {
        const double floor = lowerDistanceBound(p.minDist), floor2 = floor * floor;
        WeightSums s[2];
        pairedSquareSums2(c, xs[i], ys[i], xs[i + 1], ys[i + 1], floor2, s[0], s[1]);
        for (std::size_t j = 0; j < 2; ++j) {
            const double x = xs[i + j], y = ys[i + j];
            // As weightSums: the samples one by one where a sum left the double range.
            if (!(s[j].coincident || (std::isfinite(s[j].w) && std::isfinite(s[j].wz))))
                s[j] = plainSums(c, x, y, p.power, floor2);
            estimates[i + j] = 0;
            found[i + j] = finishAll(c, x, y, p, s[j], estimates[i + j]) ? 1 : 0;
        }
        return;
    }
#endif
    for (std::size_t j = i; j < i + 2; ++j) found[j] = estimateAll(c, xs[j], ys[j], p, estimates[j]) ? 1 : 0;
}

// ---- the radius- or k-limited estimate over the samples in their order ----
//
// The estimate of idwEstimate, the same bits: the samples are taken in their order, with the same
// arithmetic and the same strongest-k slots, but whole blocks of consecutive samples that can
// change nothing are passed over. A sample can enter the slots only when it is nearer than the
// sample in the weakest slot (the weight falls as the distance grows), and a block counts for the
// radius only when its bounding box reaches into it; the box's distance is a lower bound of every
// sample's computed distance, since rounding keeps the order of its operands. Survey samples come
// line after line, so consecutive samples lie close together and most blocks are passed over
// after the first lines. Every other sample still goes through the loop of idwEstimate, so the
// slots, their order and so the order of the sums are the same as there.

constexpr std::size_t kOrderedBlock = 16;
constexpr std::size_t kBlocksPerGroup = 16;  // boxes of 256 samples around those of 16

struct BlockBox {
    double minX, maxX, minY, maxY;
};

struct OrderedSamples {
    std::vector<TPointXYZ> points;  // the finite samples in their order
    std::vector<BlockBox> boxes;    // of points[b * kOrderedBlock ..] each
    std::vector<BlockBox> groups;   // of boxes[g * kBlocksPerGroup ..] each
    double sumZ = 0;                // summed in order, as idwEstimate sums every sample
    bool sumsStayFinite = false;    // no sum of the values can overflow
};

OrderedSamples orderedSamples(const SampleColumns& c) {
    OrderedSamples s;
    s.points.reserve(c.count);
    double largest = 0;
    for (std::size_t i = 0; i < c.count; ++i) {
        s.points.push_back({c.X[i], c.Y[i], c.Z[i]});
        s.sumZ += c.Z[i];
        largest = std::max(largest, std::fabs(c.Z[i]));
    }
    s.sumsStayFinite = largest * static_cast<double>(c.count + 1) < 0.5 * std::numeric_limits<double>::max();
    const auto around = [](BlockBox& box, double minX, double maxX, double minY, double maxY) {
        box.minX = std::min(box.minX, minX), box.maxX = std::max(box.maxX, maxX);
        box.minY = std::min(box.minY, minY), box.maxY = std::max(box.maxY, maxY);
    };
    constexpr BlockBox kEmpty{kInfinity, -kInfinity, kInfinity, -kInfinity};
    for (std::size_t first = 0; first < s.points.size(); first += kOrderedBlock) {
        const std::size_t last = std::min(first + kOrderedBlock, s.points.size());
        BlockBox box = kEmpty;
        for (std::size_t i = first; i < last; ++i)
            around(box, s.points[i].X, s.points[i].X, s.points[i].Y, s.points[i].Y);
        if (s.boxes.size() % kBlocksPerGroup == 0) s.groups.push_back(kEmpty);
        around(s.groups.back(), box.minX, box.maxX, box.minY, box.maxY);
        s.boxes.push_back(box);
    }
    return s;
}

// Not above the distance² that idwEstimate computes for any sample in the box.
inline double boxDistance2(const BlockBox& b, double x, double y) {
    const double dx = std::max({b.minX - x, x - b.maxX, 0.0});
    const double dy = std::max({b.minY - y, y - b.maxY, 0.0});
    return dx * dx + dy * dy;
}

// The powers for which 1 / pow(d, power) never rises with d in the library's rounding (its error
// stays below 0.52 ulp, so results of nearer samples differ by more than it), and the queries for
// which every distance is a number: only there may a block be passed over for its distance.
bool orderedSearchApplies(const TIdwParameters& p, double x, double y) {
    return std::isfinite(x) && std::isfinite(y) && p.power >= 0.5 && p.power <= 1024;
}

// The C library's pow(m, 2), out of the compiler's sight: it would otherwise put m * m in its place.
[[gnu::noinline]] double libraryPow2(double m) {
    volatile double two = 2.0;
    return std::pow(m, two);
}

// pow(m, 2) of the C library, which is not always m * m rounded: where the exact square lies
// within 0.02 ulp of the midpoint between two doubles, the library may give the other one. Its
// error stays below 0.52 ulp, so everywhere else it gives m * m; the exact square (Dekker's
// split, without fused operations) says which case holds, and only the few near a midpoint, a
// power of two or the ends of the range go to the library.
inline double libraryPowerTwo(double m) {
    const double hi = m * m;
    if (!(hi > 0x1p-900 && hi < 0x1p900)) return libraryPow2(m);
    constexpr double kSplit = 134217729.0;  // 2^27 + 1
    const double t = kSplit * m, mh = t - (t - m), ml = m - mh;
    const double lo = ((mh * mh - hi) + 2 * mh * ml) + ml * ml;
    const auto bits = std::bit_cast<std::uint64_t>(hi);
    if ((bits & 0xFFFFFFFFFFFFFull) == 0) return libraryPow2(m);
    const double ulp = std::bit_cast<double>(((bits >> 52) - 52) << 52);
    return std::fabs(lo) < 0.48 * ulp ? hi : libraryPow2(m);
}

// The first slot of the smallest weight, as addWeightEntry finds it (weights are numbers here):
// the smallest in four independent chains, then the first slot that holds it.
inline std::size_t weakestSlot(std::span<const TWeightEntry> slots) {
    double least[4] = {slots[0].Weight, slots[0].Weight, slots[0].Weight, slots[0].Weight};
    std::size_t j = 1;
    for (; j + 4 <= slots.size(); j += 4)
        for (std::size_t l = 0; l < 4; ++l) least[l] = std::min(least[l], slots[j + l].Weight);
    for (; j < slots.size(); ++j) least[0] = std::min(least[0], slots[j].Weight);
    const double smallest = std::min(std::min(least[0], least[1]), std::min(least[2], least[3]));
    std::size_t at = 0;
    while (slots[at].Weight != smallest) ++at;
    return at;
}

#ifdef VELKOR_IDW_X86_VECTORS
// weakestSlot of up to 16 slots from their weights, padded with infinities to 16: the smallest
// in every lane of four vectors, then the first lane that holds it.
__attribute__((target("avx2"))) std::size_t weakestOf16(const double* weights) {
    const __m256d a = _mm256_loadu_pd(weights), b = _mm256_loadu_pd(weights + 4);
    const __m256d c = _mm256_loadu_pd(weights + 8), d = _mm256_loadu_pd(weights + 12);
    __m256d least = _mm256_min_pd(_mm256_min_pd(a, b), _mm256_min_pd(c, d));
    least = _mm256_min_pd(least, _mm256_permute2f128_pd(least, least, 1));
    least = _mm256_min_pd(least, _mm256_permute_pd(least, 5));
    const unsigned holds = unsigned(_mm256_movemask_pd(_mm256_cmp_pd(a, least, _CMP_EQ_OQ))) |
                           unsigned(_mm256_movemask_pd(_mm256_cmp_pd(b, least, _CMP_EQ_OQ))) << 4 |
                           unsigned(_mm256_movemask_pd(_mm256_cmp_pd(c, least, _CMP_EQ_OQ))) << 8 |
                           unsigned(_mm256_movemask_pd(_mm256_cmp_pd(d, least, _CMP_EQ_OQ))) << 12;
    return static_cast<std::size_t>(std::countr_zero(holds));
}
#endif

// The slot weights apart, padded with infinities to whole blocks of 16, for weakestOf16.
constexpr std::size_t kWeightBlock = 16;

inline double sampleWeight(double d2, double floor, double power) {
    const double m = std::max(std::sqrt(d2), floor);
    return 1.0 / (power == 2.0 ? libraryPowerTwo(m) : std::pow(m, power));
}

// The k strongest samples as idwEstimate keeps them: by weight, in the slots of addWeightEntry.
class WeightSlots {
public:
    explicit WeightSlots(int k)
        : k_(k),
          slots_(static_cast<std::size_t>(std::max(k, 0))),
          distance2_(slots_.size()),
          weight_((slots_.size() + kWeightBlock - 1) / kWeightBlock * kWeightBlock, kInfinity) {
#ifdef VELKOR_IDW_X86_VECTORS
        vectorSearch_ = k <= static_cast<int>(kWeightBlock) && hasAvx2();
#endif
    }

    void start(double floor, double power) { count = 0, weakestDistance2 = kInfinity, floor_ = floor, power_ = power; }

    // The sample at distance² d2 (in range, not at the query point) into the slots, if it is one of
    // the strongest so far. Always true: weights decide every case.
    bool take(double d2, double z) {
        if (count < k_) {
            const double w = sampleWeight(d2, floor_, power_);
            const auto at = static_cast<std::size_t>(count++);
            slots_[at] = {w, z}, weight_[at] = w, distance2_[at] = d2;
            if (count == k_) weakestDistance2 = distance2_[weakest_ = findWeakest()];
        } else if (d2 < weakestDistance2) {
            const double w = sampleWeight(d2, floor_, power_);
            if (w > slots_[weakest_].Weight) {
                slots_[weakest_] = {w, z}, weight_[weakest_] = w, distance2_[weakest_] = d2;
                weakestDistance2 = distance2_[weakest_ = findWeakest()];
            }
        }
        return true;
    }

    void sums(double& sumW, double& sumWZ) const {
        for (int i = 0; i < count; ++i) sumW += slots_[i].Weight, sumWZ += slots_[i].Weight * slots_[i].Z;
    }

    int count = 0;
    double weakestDistance2 = kInfinity;  // of the weakest slot, once all k are taken

private:
    std::size_t findWeakest() const {
#ifdef VELKOR_IDW_X86_VECTORS
        if (vectorSearch_) return weakestOf16(weight_.data());
#endif
        return weakestSlot(std::span(slots_).first(static_cast<std::size_t>(k_)));
    }

    int k_;
    std::vector<TWeightEntry> slots_;
    std::vector<double> distance2_, weight_;
    std::size_t weakest_ = 0;  // the first slot of the smallest weight, once all k are taken
    double floor_ = 0, power_ = 2;
    bool vectorSearch_ = false;  // weakestOf16 in place of weakestSlot
};

enum class Ordered { None, Found, Undecided };

// The estimate of idwEstimate at (x, y) from the samples that can count, in their order, with the
// strongest kept in `slots`; Undecided where the slots cannot tell.
template <class Slots>
Ordered scanOrdered(const OrderedSamples& s, Slots& slots, double x, double y, const TIdwParameters& p, double& value) {
    value = 0;
    if (s.points.empty()) return Ordered::None;
    const int k = p.k;
    const double floor = lowerDistanceBound(p.minDist);
    const bool radius = p.maxRadius > 0;
    const double radius2 = p.maxRadius * p.maxRadius;
    // The plain mean counts only where the blend leaves it a share, or where it could be no number.
    const bool mean = p.blend != 1.0 || !s.sumsStayFinite;
    const bool eachInRange = k <= 0 || (mean && radius);
    double sumW = 0, sumWZ = 0, sumZ = 0;
    int count = 0, inRange = 0;
    slots.start(floor, p.power);
    // Whether no sample of the box can count: none in range (and so none at (x, y)), or none
    // nearer than the weakest of the k strongest when the others need not be counted.
    const auto passOver = [&](const BlockBox& box) {
        const double reach = boxDistance2(box, x, y);
        if (radius && reach > radius2) return true;
        return !eachInRange && slots.count == k && reach >= slots.weakestDistance2;
    };
    for (std::size_t g = 0; g < s.groups.size(); ++g) {
        if (passOver(s.groups[g])) continue;
        const std::size_t lastBlock = std::min((g + 1) * kBlocksPerGroup, s.boxes.size());
        for (std::size_t b = g * kBlocksPerGroup; b < lastBlock; ++b) {
            if (passOver(s.boxes[b])) continue;
            const std::size_t first = b * kOrderedBlock, last = std::min(first + kOrderedBlock, s.points.size());
            for (std::size_t i = first; i < last; ++i) {
                const TPointXYZ& q = s.points[i];
                const double d2 = (q.X - x) * (q.X - x) + (q.Y - y) * (q.Y - y);
                if (d2 == 0) {
                    value = q.Z;
                    return Ordered::Found;
                }
                if (radius && d2 > radius2) continue;
                if (k <= 0) {
                    const double w = sampleWeight(d2, floor, p.power);
                    sumW += w, sumWZ += w * q.Z, ++count;
                } else if (!slots.take(d2, q.Z)) {
                    return Ordered::Undecided;
                }
                if (eachInRange) sumZ += q.Z, ++inRange;
            }
        }
    }
    if (k > 0) {
        if (slots.count == 0) return Ordered::None;
        count = slots.count;
        slots.sums(sumW, sumWZ);
    }
    if (!(count > 0 && sumW > 0)) return Ordered::None;
    const double idw = sumWZ / sumW;
    if (!radius) sumZ = s.sumZ, inRange = static_cast<int>(s.points.size());
    // Without a share for the mean, the blend gives the weighted mean exactly (the mean is a number).
    const double plain = !mean ? 0.0 : inRange > 0 ? sumZ / inRange : idw;
    value = p.blend * idw + (1 - p.blend) * plain;
    return Ordered::Found;
}

#ifdef VELKOR_IDW_X86_VECTORS
// At power 2 the slots can be kept by distance² alone, and the weights computed once at the end:
// a nearer sample weighs more, and two samples weigh the same only when their distances² are equal
// or lie within a relative kTieMargin of each other, both under the minimum distance, or out where
// a weight is no normal number. Where a choice could meet such a case, take() says so and the
// weights decide (WeightSlots).
constexpr double kTieMargin = 1e-9;
constexpr double kLargestOrderedSquare = 0x1p900;

// The lanes of v at or above `below` and under `most`.
__attribute__((target("avx2"), always_inline)) inline __m256d withinBelow(__m256d v, __m256d below, __m256d most) {
    return _mm256_and_pd(_mm256_cmp_pd(v, below, _CMP_GE_OQ), _mm256_cmp_pd(v, most, _CMP_LT_OQ));
}

// Up to 16 slots, their distances² in four vectors (padded with -infinity), the weakest slot marked
// by a lane mask; all of it stays in registers through the loop of estimateBySquares.
class SquareSlots {
public:
    explicit SquareSlots(int k) : k_(k) {}

    [[gnu::target("avx2")]] void start(double floor, double) {
        count = 0, weakestDistance2 = kInfinity, floor_ = floor;
        lowest_ = std::max(floor * floor * (1 + kTieMargin), 0x1p-900);
        std::fill(std::begin(d2_), std::end(d2_), -kInfinity);
    }

    // As WeightSlots::take; false where the weights might choose otherwise than the distances².
    [[gnu::target("avx2")]] bool take(double d2, double z) {
        if (count < k_) {
            z_[count] = z, d2_[count++] = d2;
            if (count < k_) return true;
            for (std::size_t v = 0; v < 4; ++v) lanes_[v] = _mm256_load_pd(d2_ + 4 * v);
            return chooseWeakest();
        }
        if (!(d2 < weakestDistance2)) return true;
        if (d2 >= weakestDistance2 * (1 - kTieMargin)) return false;
        z_[weakest_] = z;
        const __m256d value = _mm256_set1_pd(d2);
        for (std::size_t v = 0; v < 4; ++v) lanes_[v] = _mm256_blendv_pd(lanes_[v], value, weakestLane_[v]);
        return chooseWeakest();
    }

    [[gnu::target("avx2")]] void sums(double& sumW, double& sumWZ) {
        if (count == k_)
            for (std::size_t v = 0; v < 4; ++v) _mm256_store_pd(d2_ + 4 * v, lanes_[v]);
        for (int i = 0; i < count; ++i) {
            const double w = sampleWeight(d2_[i], floor_, 2.0);
            sumW += w, sumWZ += w * z_[i];
        }
    }

    int count = 0;
    double weakestDistance2 = kInfinity;

private:
    // The weakest slot, the first of the largest distance², and whether the weights would surely
    // choose it: the largest is neither below lowest_ nor above kLargestOrderedSquare, and no other
    // lies within kTieMargin below it.
    [[gnu::target("avx2")]] bool chooseWeakest() {
        const __m256d* l = lanes_;
        __m256d most = _mm256_max_pd(_mm256_max_pd(l[0], l[1]), _mm256_max_pd(l[2], l[3]));
        most = _mm256_max_pd(most, _mm256_permute2f128_pd(most, most, 1));
        most = _mm256_max_pd(most, _mm256_permute_pd(most, 5));
        weakestDistance2 = _mm256_cvtsd_f64(most);
        const __m256d below = _mm256_mul_pd(most, _mm256_set1_pd(1 - kTieMargin));
        const __m256d close =
            _mm256_or_pd(_mm256_or_pd(withinBelow(l[0], below, most), withinBelow(l[1], below, most)),
                         _mm256_or_pd(withinBelow(l[2], below, most), withinBelow(l[3], below, most)));
        unsigned holds = 0;
        for (std::size_t v = 0; v < 4; ++v) {
            weakestLane_[v] = _mm256_cmp_pd(l[v], most, _CMP_EQ_OQ);
            holds |= unsigned(_mm256_movemask_pd(weakestLane_[v])) << (4 * v);
        }
        weakest_ = static_cast<std::size_t>(std::countr_zero(holds));
        if ((holds & (holds - 1)) != 0) {  // the same distance² in more slots: the first is the weakest
            const __m256i at = _mm256_set1_epi64x(static_cast<long long>(weakest_));
            for (std::size_t v = 0; v < 4; ++v) {
                const auto first = static_cast<long long>(4 * v);
                const __m256i lane = _mm256_setr_epi64x(first, first + 1, first + 2, first + 3);
                weakestLane_[v] = _mm256_castsi256_pd(_mm256_cmpeq_epi64(lane, at));
            }
        }
        return _mm256_movemask_pd(close) == 0 && weakestDistance2 >= lowest_ &&
               weakestDistance2 <= kLargestOrderedSquare;
    }

    int k_;
    double floor_ = 0, lowest_ = 0;
    std::size_t weakest_ = 0;
    __m256d lanes_[4], weakestLane_[4];
    alignas(32) double d2_[kWeightBlock];
    double z_[kWeightBlock];
};

// Everything inlined, so that the slots stay in registers.
__attribute__((target("avx2"), flatten)) Ordered estimateBySquares(const OrderedSamples& s, double x, double y,
                                                                   const TIdwParameters& p, double& value) {
    SquareSlots slots(p.k);
    return scanOrdered(s, slots, x, y, p, value);
}
#endif

// Whether the slots may be kept by distance² (estimateBySquares).
bool bySquaresApplies(const TIdwParameters& p) {
#ifdef VELKOR_IDW_X86_VECTORS
    return p.power == 2.0 && p.k >= 1 && p.k <= static_cast<int>(kWeightBlock) && hasAvx2();
#else
    (void)p;
    return false;
#endif
}

bool estimateOrdered(const OrderedSamples& s, WeightSlots& slots, double x, double y, const TIdwParameters& p,
                     bool bySquares, double& value) {
#ifdef VELKOR_IDW_X86_VECTORS
    if (bySquares) {
        const Ordered result = estimateBySquares(s, x, y, p, value);
        if (result != Ordered::Undecided) return result == Ordered::Found;
    }
#else
    (void)bySquares;
#endif
    return scanOrdered(s, slots, x, y, p, value) == Ordered::Found;
}

constexpr std::size_t kQueryGrain = 256;
constexpr std::size_t kProgressQueries = 65536;

}  // namespace

void idwInterpolate(std::span<const TPointXYZ> points, std::span<const double> xs, std::span<const double> ys,
                    const TIdwParameters& parameters, std::span<double> estimates, std::span<std::uint8_t> found,
                    ProgressSink& progress, const CancelToken& cancel, unsigned threads) {
    const std::size_t n = std::min({xs.size(), ys.size(), estimates.size(), found.size()});
    const SampleColumns columns = sampleColumns(points);
    const bool general = parameters.maxRadius > 0 || parameters.k > 0;
    OrderedSamples ordered;
    if (general) ordered = orderedSamples(columns);
    const bool bySquares = bySquaresApplies(parameters);
    const auto body = [&](std::size_t begin, std::size_t end) {
        WeightSlots slots(parameters.k);
        std::size_t i = begin;
        if (!general)
            for (; i + 2 <= end; i += 2) estimateAllTwo(columns, xs, ys, i, parameters, estimates, found);
        for (; i < end; ++i) {
            bool ok;
            if (!general) ok = estimateAll(columns, xs[i], ys[i], parameters, estimates[i]);
            else if (orderedSearchApplies(parameters, xs[i], ys[i]))
                ok = estimateOrdered(ordered, slots, xs[i], ys[i], parameters, bySquares, estimates[i]);
            else
                ok = idwEstimate(ordered.points, xs[i], ys[i], parameters.power, parameters.maxRadius, parameters.k,
                                 parameters.minDist, parameters.blend, estimates[i]);
            found[i] = ok ? 1 : 0;
        }
    };
    progress.start("Interpolating");
    withThreads(threads, [&](ThreadPool& pool) {
        for (std::size_t first = 0; first < n; first += kProgressQueries) {
            const std::size_t chunk = std::min(kProgressQueries, n - first);
            pool.parallelFor(
                chunk, kQueryGrain, [&](std::size_t b, std::size_t e) { body(first + b, first + e); }, &cancel);
            progress.setFraction(static_cast<double>(first + chunk) / static_cast<double>(n));
        }
    });
    progress.done();
}

}  // namespace velkor
