#include "core/calibration/stabilization.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include <immintrin.h>

#include "base/error.h"

namespace velkor {

namespace {

constexpr int kOverflowElement = kEnergyChannels - 1;  // 299: everything from 2990 keV up

// Lower boundary of MCA channel n: t = n * a2 + A1 and B = t * n + a0, each rounded to Single.
// Both products are exact in double, so the fused forms give the same Single values as the
// double evaluation followed by rounding.
inline float boundary(float n, const StabilizationGeometry& g) { return std::fmaf(std::fmaf(n, g.a2, g.A1), n, g.a0); }

// The channel n holding energy edge m (B(n) < m <= B(n+1)) by bisection over the rising
// boundaries; used where the estimate below misses.
int ownerBySearch(float m, const StabilizationGeometry& g, int channels) {
    int lo = 0, hi = channels - 1;  // B(lo) < m <= B(hi)
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        (boundary(static_cast<float>(mid), g) < m ? lo : hi) = mid;
    }
    return lo;
}

// One energy edge m >= 1: the channel holding it, settled exactly against the boundaries of the
// channels around an estimate from the inverted quadratic; -1 when the edge lies at or below
// channel 0, -2 when the estimate missed by more than one channel.
inline int locateEdge(float m, const StabilizationGeometry& g, float& phi) {
    const float x = m - g.a0;
    if (!(x > 0.0f)) return -1;
    const float root = std::sqrt(std::max(std::fmaf(4.0f * g.a2, x, g.A1 * g.A1), 0.0f));
    // Half a channel below the estimate, so the edge lies in that channel or the next.
    const float n0 = std::floor(std::clamp((x + x) / (g.A1 + root) - 0.5f, 0.0f, 16777216.0f));
    const float b0 = boundary(n0, g), b1 = boundary(n0 + 1.0f, g), b2 = boundary(n0 + 2.0f, g);
    if (!(b0 < m && m <= b2)) return -2;
    const float lower = b1 < m ? b1 : b0;
    const float upper = b1 < m ? b2 : b1;
    phi = (m - lower) / (upper - lower);
    return static_cast<int>(n0) + (b1 < m);
}

// The channel holding each energy edge m = 1 .. topEdge and the share of it below the edge (a
// Single, kept in double). Edges whose estimate missed get owner -2 and are settled by the caller;
// returns false when there are any.
bool locateEdgesPortable(const StabilizationGeometry& g, int topEdge, int* owner, double* share) {
    bool allFound = true;
    for (int m = 1; m <= topEdge; ++m) {
        float phi = 0.0f;
        owner[m] = locateEdge(static_cast<float>(m), g, phi);
        share[m] = phi;
        allFound &= owner[m] != -2;
    }
    return allFound;
}

__attribute__((target("avx2,fma"), always_inline)) inline __m256 boundaryAvx2(__m256 n, __m256 a0, __m256 a1,
                                                                              __m256 a2) {
    return _mm256_fmadd_ps(_mm256_fmadd_ps(n, a2, a1), n, a0);
}

// The same, eight edges at a time; every operation that settles an edge is the correctly rounded
// IEEE one of the portable form, so both give identical results. Only the estimate differs: on a
// linear scale (a2 = 0) it is (m - a0) / A1 through one reciprocal, else the inverted quadratic
// from the fast approximations with one Newton step each; an estimate that misses by more than a
// channel sends the edge to the search either way, and the channel holding an edge is the same
// whichever estimate finds it. Writes up to 7 entries past topEdge.
template <bool kLinear>
__attribute__((target("avx2,fma"))) bool locateEdgesAvx2(const StabilizationGeometry& g, int topEdge, int* owner,
                                                         double* share) {
    const __m256 a0 = _mm256_set1_ps(g.a0), a1 = _mm256_set1_ps(g.A1), a2 = _mm256_set1_ps(g.a2);
    const __m256 a1Squared = _mm256_set1_ps(g.A1 * g.A1), a2Times4 = _mm256_set1_ps(4.0f * g.a2);
    const __m256 inverseA1 = _mm256_set1_ps(1.0f / g.A1);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f);
    const __m256 limit = _mm256_set1_ps(16777216.0f), eight = _mm256_set1_ps(8.0f);
    const __m256 tiny = _mm256_set1_ps(1e-30f), half = _mm256_set1_ps(0.5f), threeHalves = _mm256_set1_ps(1.5f);
    const __m256i missedOwner = _mm256_set1_epi32(-2), belowOwner = _mm256_set1_epi32(-1);
    __m256 m = _mm256_setr_ps(1, 2, 3, 4, 5, 6, 7, 8);
    __m256i missed = _mm256_setzero_si256();
    for (int base = 1; base <= topEdge; base += 8, m = _mm256_add_ps(m, eight)) {
        const __m256 x = _mm256_sub_ps(m, a0);
        __m256 estimate;
        if constexpr (kLinear) {
            estimate = _mm256_mul_ps(x, inverseA1);
        } else {
            const __m256 d = _mm256_max_ps(_mm256_fmadd_ps(a2Times4, x, a1Squared), tiny);
            const __m256 r = _mm256_rsqrt_ps(d);
            const __m256 root = _mm256_mul_ps(
                _mm256_mul_ps(d, r), _mm256_fnmadd_ps(_mm256_mul_ps(half, d), _mm256_mul_ps(r, r), threeHalves));
            const __m256 denominator = _mm256_add_ps(a1, root);
            const __m256 q = _mm256_rcp_ps(denominator);
            const __m256 inverse = _mm256_mul_ps(q, _mm256_fnmadd_ps(denominator, q, two));
            estimate = _mm256_mul_ps(_mm256_add_ps(x, x), inverse);
        }
        const __m256 n0 = _mm256_floor_ps(_mm256_min_ps(_mm256_max_ps(_mm256_sub_ps(estimate, half), zero), limit));
        const __m256 b0 = boundaryAvx2(n0, a0, a1, a2);
        const __m256 b1 = boundaryAvx2(_mm256_add_ps(n0, one), a0, a1, a2);
        const __m256 b2 = boundaryAvx2(_mm256_add_ps(n0, two), a0, a1, a2);
        const __m256 below1 = _mm256_cmp_ps(b1, m, _CMP_LT_OQ);
        const __m256 lower = _mm256_blendv_ps(b0, b1, below1);
        const __m256 upper = _mm256_blendv_ps(b1, b2, below1);
        const __m256 fraction = _mm256_div_ps(_mm256_sub_ps(m, lower), _mm256_sub_ps(upper, lower));
        const __m256 found = _mm256_and_ps(_mm256_cmp_ps(b0, m, _CMP_LT_OQ), _mm256_cmp_ps(m, b2, _CMP_LE_OQ));
        const __m256 inRange = _mm256_cmp_ps(x, zero, _CMP_GT_OQ);
        // The mask is -1 where true: n0 + (b1 < m).
        __m256i o = _mm256_sub_epi32(_mm256_cvttps_epi32(n0), _mm256_castps_si256(below1));
        o = _mm256_blendv_epi8(missedOwner, o, _mm256_castps_si256(found));
        o = _mm256_blendv_epi8(belowOwner, o, _mm256_castps_si256(inRange));
        missed = _mm256_or_si256(missed, _mm256_castps_si256(_mm256_andnot_ps(found, inRange)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(owner + base), o);
        _mm256_storeu_pd(share + base, _mm256_cvtps_pd(_mm256_castps256_ps128(fraction)));
        _mm256_storeu_pd(share + base + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(fraction, 1)));
    }
    // Lanes past topEdge may miss harmlessly; the caller settles only edges up to topEdge.
    return _mm256_testz_si256(missed, missed) != 0;
}

bool cpuHasAvx2Fma() {
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported;
}

// sums[i] = h[0] + ... + h[i] in double; returns the total. Four interleaved running sums over
// the quarters keep the adds off one long dependency chain; the quarters are joined afterwards.
double runningSumsPortable(const float* h, std::size_t count, double* sums) {
    const std::size_t quarter = count / 4;
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (std::size_t i = 0; i < quarter; ++i) {
        s0 += h[i];
        s1 += h[quarter + i];
        s2 += h[2 * quarter + i];
        s3 += h[3 * quarter + i];
        sums[i] = s0;
        sums[quarter + i] = s1;
        sums[2 * quarter + i] = s2;
        sums[3 * quarter + i] = s3;
    }
    // Fewer than four channels leave the quarters empty: nothing to join, and no sum before them.
    if (quarter > 0) {
        for (std::size_t block = 1; block < 4; ++block) {
            const double offset = sums[block * quarter - 1];
            for (std::size_t i = block * quarter; i < (block + 1) * quarter; ++i) sums[i] += offset;
        }
    }
    double total = quarter > 0 ? sums[4 * quarter - 1] : 0.0;
    for (std::size_t i = 4 * quarter; i < count; ++i) {
        total += h[i];
        sums[i] = total;
    }
    return total;
}

// Running sums of four consecutive channels inside one register: x + (x one lane up) + (that two
// lanes up).
__attribute__((target("avx2,fma"), always_inline)) inline __m256d laneSums(__m128 four) {
    const __m256d x = _mm256_cvtps_pd(four);
    const __m256d x1 = _mm256_add_pd(x, _mm256_blend_pd(_mm256_permute4x64_pd(x, 0x90), _mm256_setzero_pd(), 1));
    return _mm256_add_pd(x1, _mm256_permute2f128_pd(x1, x1, 0x08));
}

// The same sums, four quarters at a time in AVX2 registers (equal to the portable form up to the
// order of the double additions).
__attribute__((target("avx2,fma"))) double runningSumsAvx2(const float* h, std::size_t count, double* sums) {
    const std::size_t quarter = count / 16 * 4;  // a multiple of 4
    if (quarter == 0) return runningSumsPortable(h, count, sums);
    __m256d carry0 = _mm256_setzero_pd(), carry1 = carry0, carry2 = carry0, carry3 = carry0;
    for (std::size_t i = 0; i < quarter; i += 4) {
        const __m256d r0 = _mm256_add_pd(laneSums(_mm_loadu_ps(h + i)), carry0);
        const __m256d r1 = _mm256_add_pd(laneSums(_mm_loadu_ps(h + quarter + i)), carry1);
        const __m256d r2 = _mm256_add_pd(laneSums(_mm_loadu_ps(h + 2 * quarter + i)), carry2);
        const __m256d r3 = _mm256_add_pd(laneSums(_mm_loadu_ps(h + 3 * quarter + i)), carry3);
        _mm256_storeu_pd(sums + i, r0);
        _mm256_storeu_pd(sums + quarter + i, r1);
        _mm256_storeu_pd(sums + 2 * quarter + i, r2);
        _mm256_storeu_pd(sums + 3 * quarter + i, r3);
        carry0 = _mm256_permute4x64_pd(r0, 0xFF);
        carry1 = _mm256_permute4x64_pd(r1, 0xFF);
        carry2 = _mm256_permute4x64_pd(r2, 0xFF);
        carry3 = _mm256_permute4x64_pd(r3, 0xFF);
    }
    for (std::size_t block = 1; block < 4; ++block) {
        const __m256d offset = _mm256_set1_pd(sums[block * quarter - 1]);
        for (std::size_t i = block * quarter; i < (block + 1) * quarter; i += 4) {
            _mm256_storeu_pd(sums + i, _mm256_add_pd(_mm256_loadu_pd(sums + i), offset));
        }
    }
    double total = sums[4 * quarter - 1];
    for (std::size_t i = 4 * quarter; i < count; ++i) {
        total += h[i];
        sums[i] = total;
    }
    return total;
}

}  // namespace

void StabilizationWorkspace::loadChannels(std::span<const float> channels, int mcaChannels) {
    if (mcaChannels < 2) {
        throw Error("Error in TGammaTools.Stabilize - invalid number of MCA channels: " + std::to_string(mcaChannels));
    }
    const auto c = static_cast<std::size_t>(mcaChannels);
    if (prefix_.size() < c + 1) prefix_.resize(c + 1);
    channelCount_ = mcaChannels;
    const std::size_t given = std::min(c, channels.size());
    double* s = prefix_.data();
    s[0] = 0.0;
    const double tail = !portable_ && cpuHasAvx2Fma() ? runningSumsAvx2(channels.data(), given, s + 1)
                                                      : runningSumsPortable(channels.data(), given, s + 1);
    for (std::size_t i = given; i < c; ++i) s[i + 1] = tail;
}

void StabilizationWorkspace::locateEdges(const StabilizationGeometry& g, int topEdge) {
    const int c = channelCount_;
    // The top edge follows from the geometry and the channel count.
    const EdgeKey key{std::bit_cast<std::uint32_t>(g.a0), std::bit_cast<std::uint32_t>(g.A1),
                      std::bit_cast<std::uint32_t>(g.a2), c, portable_};
    if (edgesLocated_ && key == edgesKey_) return;
    edgesLocated_ = false;
    bool allFound = false;
    if (portable_ || !cpuHasAvx2Fma()) allFound = locateEdgesPortable(g, topEdge, owner_.data(), share_.data());
    else if (g.a2 == 0.0f) allFound = locateEdgesAvx2<true>(g, topEdge, owner_.data(), share_.data());
    else allFound = locateEdgesAvx2<false>(g, topEdge, owner_.data(), share_.data());
    if (!allFound) {
        for (int m = 1; m <= topEdge; ++m) {
            if (owner_[m] != -2) continue;
            const float edge = static_cast<float>(m);
            const int n = ownerBySearch(edge, g, c);
            const float lower = boundary(static_cast<float>(n), g);
            const float upper = boundary(static_cast<float>(n + 1), g);
            owner_[m] = n;
            share_[m] = (edge - lower) / (upper - lower);
        }
    }
    edgesKey_ = key;
    edgesLocated_ = true;
}

void StabilizationWorkspace::stabilize(const StabilizationGeometry& g, TEnergySpectrum& elements) {
    const int c = channelCount_;
    if (c < 2) throw Error("Error in TGammaTools.Stabilize - no spectrum loaded");
    if (!std::isfinite(g.a0) || !std::isfinite(g.A1) || !std::isfinite(g.a2)) {
        throw Error("Error in TGammaTools.Stabilize - invalid stabilisation parameters");
    }
    // The widths B(n+1) - B(n) = A1 + a2 (2n + 1) must stay positive over the MCA range.
    const double a1 = g.A1, a2 = g.a2;
    if (!(a1 + a2 > 0.0) || !(a1 + a2 * (2.0 * c - 3.0) > 0.0)) {
        throw Error(
            "Error in TGammaTools.Stabilize - the stabilisation parameters give MCA channels "
            "without width");
    }
    const float lastBoundary = boundary(static_cast<float>(c - 1), g);
    const bool caseA = lastBoundary >= static_cast<float>(kOverflowElement);
    const int topEdge = caseA ? kOverflowElement : static_cast<int>(std::floor(lastBoundary));
    if (topEdge < 1) throw Error("Error in TGammaTools.Stabilize - the MCA range ends below 10 keV");

    locateEdges(g, topEdge);

    // Counts below each edge: the channels wholly below it plus the share of the channel holding
    // it, in proportion to the overlap; each element is the difference of its two edges.
    const double* s = prefix_.data();
    double below = 0.0;  // counts below edge m, then below the top edge
    for (int m = 1; m <= topEdge; ++m) {
        const int n = owner_[m];
        const double previous = below;
        below = n < 0 ? 0.0 : s[n] + (s[n + 1] - s[n]) * share_[m];
        elements[m - 1] = static_cast<float>(below - previous);
    }
    if (caseA) {
        elements[kOverflowElement] = static_cast<float>(s[c] - below);
        return;
    }
    // Case B: the MCA range ends inside element j. The elements above repeat the last complete one
    // and element 299 takes what is left, so the total stays that of the spectrum.
    const int j = topEdge;
    const float partial = static_cast<float>(s[c - 1] - below);
    const float p = elements[j - 1];
    const double lastChannel = s[c] - s[c - 1];
    const double rest = lastChannel + partial - static_cast<double>(p) * (kOverflowElement - j);
    for (int k = j; k < kOverflowElement; ++k) elements[k] = p;
    elements[kOverflowElement] = static_cast<float>(rest);
}

void setFitHeader(TEnergySpectrum& elements, float liveTime, float chiScaler, int mcaChannels) {
    elements[0] = liveTime;
    elements[1] = static_cast<float>(static_cast<double>(chiScaler) * kEnergyChannels / mcaChannels);
}

void subtractBackground(TEnergySpectrum& elements, float liveTime, const TEnergySpectrum& background) {
    const double t = liveTime;
    for (int e = 0; e < kEnergyChannels; ++e) {
        elements[e] = static_cast<float>(elements[e] - t * background[e]);
    }
}

}  // namespace velkor
