#include "nasvd/nasvd_numerics.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "base/error.h"
#include "base/thread_pool.h"
#include "nasvd/lapack_backend.h"

namespace velkor {

namespace {

constexpr double kFloor = 1e-12;

// ThreadSanitizer instruments the clone resolvers, which the loader runs before the sanitizer
// has started: sanitized builds use the baseline code only.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#define VELKOR_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VELKOR_VECTOR_CLONES
#endif

float flooredRoot(float v) { return static_cast<float>(std::sqrt(std::max<double>(v, kFloor))); }

// Four partial sums, so the additions do not wait on one another.
double sumInDouble(const float* values, int count) {
    double part[4] = {0, 0, 0, 0};
    int i = 0;
    for (; i + 4 <= count; i += 4)
        for (int j = 0; j < 4; ++j) part[j] += values[i + j];
    for (; i < count; ++i) part[0] += values[i];
    return (part[0] + part[1]) + (part[2] + part[3]);
}

}  // namespace

namespace {

// Blocks of about this many elements share the bulk passes out over the pool; every element's
// result is computed as on one thread.
constexpr std::int64_t kElementsPerBlock = 1 << 16;

std::size_t columnsPerBlock(int m) {
    return static_cast<std::size_t>(std::max<std::int64_t>(1, kElementsPerBlock / m));
}

}  // namespace

void ComputeShapeAndTotals_ColMajor(const float* matrix, int m, int n, std::vector<float>& shape,
                                    std::vector<float>& totals) {
    shape.assign(n > 0 ? n : 0, 0.0f);
    totals.assign(m > 0 ? m : 0, 0.0f);
    if (!matrix || m <= 0 || n <= 0) return;

    // Each record's sum runs over the channels in order, each channel's mean over the records.
    std::vector<float> sums(m, 0.0f);
    std::vector<float> means(n);
    constexpr std::size_t kRecordsPerBlock = 4096;
    parallelFor(static_cast<std::size_t>(m), kRecordsPerBlock, [&](std::size_t begin, std::size_t end) {
        for (int c = 0; c < n; ++c) {
            const float* column = matrix + static_cast<std::ptrdiff_t>(m) * c;
            for (std::size_t r = begin; r < end; ++r) sums[r] += column[r];
        }
    });
    parallelFor(static_cast<std::size_t>(n), columnsPerBlock(m), [&](std::size_t begin, std::size_t end) {
        for (std::size_t c = begin; c < end; ++c)
            means[c] = static_cast<float>(sumInDouble(matrix + static_cast<std::ptrdiff_t>(m) * c, m) / m);
    });
    double meanSum = 0;
    for (float v : means) meanSum += v;
    if (meanSum == 0) throw Error("no counts in the chosen energy window");

    for (int c = 0; c < n; ++c) shape[c] = static_cast<float>(means[c] / meanSum);
    totals = std::move(sums);
}

void NoiseAdjust_ColMajor(float* matrix, int m, int n, const std::vector<float>& shape,
                          const std::vector<float>& totals) {
    if (!matrix || m <= 0 || n <= 0) return;
    std::vector<double> flooredTotals(m);
    for (int r = 0; r < m; ++r) flooredTotals[r] = std::max<double>(totals[r], kFloor);
    parallelFor(static_cast<std::size_t>(n), columnsPerBlock(m), [&](std::size_t begin, std::size_t end) {
        for (std::size_t c = begin; c < end; ++c) {
            const double s = std::max<double>(shape[c], kFloor);
            float* column = matrix + static_cast<std::ptrdiff_t>(m) * c;
            for (int r = 0; r < m; ++r) column[r] = column[r] / static_cast<float>(std::sqrt(flooredTotals[r] * s));
        }
    });
}

namespace {

// Rows begin .. end-1 of the m x n column-major matrix, widened to double into `block`
// (end-begin rows, column-major).
void widenRows(const float* matrix, int m, int n, int begin, int end, double* block) {
    const int rows = end - begin;
    for (int c = 0; c < n; ++c) {
        const float* column = matrix + static_cast<std::ptrdiff_t>(m) * c + begin;
        double* out = block + static_cast<std::ptrdiff_t>(rows) * c;
        for (int r = 0; r < rows; ++r) out[r] = column[r];
    }
}

// The upper triangle of X^T X (n x n, column-major) of the m x n matrix X, in double. Each part
// of kCrossProductRowsPerPart records is summed on its own and the parts are added in part
// order, so the sum is the same on any number of threads.
std::vector<double> crossProduct(const float* matrix, int m, int n) {
    const std::size_t square = static_cast<std::size_t>(n) * n;
    const std::size_t parts = (static_cast<std::size_t>(m) + kCrossProductRowsPerPart - 1) / kCrossProductRowsPerPart;
    const std::size_t window = std::min<std::size_t>(parts, kPartsInFlight);
    std::vector<double> sum(square, 0.0), slots(window * square);
    ThreadPool::shared().parallelForOrdered(
        parts, 1, window,
        [&](std::size_t part, std::size_t) {
            double* partial = slots.data() + (part % window) * square;
            const int first = static_cast<int>(part) * kCrossProductRowsPerPart;
            const int last = std::min(m, first + kCrossProductRowsPerPart);
            const auto block = std::make_unique_for_overwrite<double[]>(
                static_cast<std::size_t>(std::min(kRowsPerWidenedBlock, last - first)) * n);
            for (int begin = first; begin < last; begin += kRowsPerWidenedBlock) {
                const int end = std::min(last, begin + kRowsPerWidenedBlock);
                widenRows(matrix, m, n, begin, end, block.get());
                cblas_dsyrk(CblasColMajor, CblasUpper, CblasTrans, n, end - begin, 1.0, block.get(), end - begin,
                            begin == first ? 0.0 : 1.0, partial, n);
            }
        },
        [&](std::size_t part, std::size_t) {
            const double* partial = slots.data() + (part % window) * square;
            for (int c = 0; c < n; ++c)
                for (int r = 0; r <= c; ++r)
                    sum[r + static_cast<std::size_t>(n) * c] += partial[r + static_cast<std::size_t>(n) * c];
        });
    return sum;
}

// Records per block of the scores' product.
constexpr int kScoreRowsPerBlock = 1024;

}  // namespace

int NASVD_Hovgaard_SVDRecon_ColMajor(float* matrix, int m, int n, int k, float* scores, float* eigenvectors,
                                     float* singularValues) {
    if (!matrix || m <= 0 || n <= 0 || k <= 0) throw Error("NASVD_Hovgaard_SVDRecon_ColMajor: invalid arguments");
    checkNasvdCapacity(m, n, 1, UINT64_MAX);  // m*n must fit a 32-bit integer before the query

    // The query touches no array, so the size refusal comes before anything is allocated or
    // the caller's matrix is changed.
    DsyevdWorkspace workspace;
    if (const int info = queryDsyevdWorkspace(n, workspace); info != 0) return info;
    checkNasvdCapacity(m, n, workspace.doubles, physicalMemoryBytes());

    std::vector<float> shape, totals;
    ComputeShapeAndTotals_ColMajor(matrix, m, n, shape, totals);
    std::vector<float> rootShape(n), rootTotals(m);
    for (int c = 0; c < n; ++c) rootShape[c] = flooredRoot(shape[c]);
    for (int r = 0; r < m; ++r) rootTotals[r] = flooredRoot(totals[r]);
    NoiseAdjust_ColMajor(matrix, m, n, shape, totals);

    // The right singular vectors of the noise-adjusted matrix X are the eigenvectors of X^T X,
    // its singular values the roots of the eigenvalues. Summed in double, the cross product keeps
    // the float matrix's own precision: the singular values come out within a few 1e-8 of the
    // largest, as a float decomposition of X itself would give them.
    applyBlasThreadCount(1);  // the BLAS calls run on the pool's threads
    std::vector<double> gram = crossProduct(matrix, m, n);
    // A value that is not a number (or infinite) shows on the diagonal, a sum of squares: refused
    // as LAPACK refuses such a matrix argument (the fourth).
    for (int c = 0; c < n; ++c)
        if (!std::isfinite(gram[c + static_cast<std::size_t>(n) * c])) return -4;

    std::vector<double> eigenvalues(n), work(static_cast<std::size_t>(workspace.doubles));
    std::vector<int> iwork(static_cast<std::size_t>(workspace.ints));
    const int lwork = static_cast<int>(workspace.doubles), liwork = static_cast<int>(workspace.ints);
    int info = 0;
    dsyevdFunction()("V", "U", &n, gram.data(), &n, eigenvalues.data(), work.data(), &lwork, iwork.data(), &liwork,
                     &info, 1, 1);
    if (info != 0) return info;

    // Largest first (dsyevd gives them ascending); each eigenvector's largest element made
    // positive (the first of equal ones), so the signs do not depend on LAPACK's choices.
    const int kk = std::min({k, m, n});
    std::vector<double> right(static_cast<std::size_t>(n) * kk);
    for (int e = 0; e < kk; ++e) {
        const double* v = gram.data() + static_cast<std::size_t>(n) * (n - 1 - e);
        int largest = 0;
        for (int c = 1; c < n; ++c)
            if (std::fabs(v[c]) > std::fabs(v[largest])) largest = c;
        const double sign = v[largest] < 0 ? -1.0 : 1.0;
        for (int c = 0; c < n; ++c) right[c + static_cast<std::size_t>(n) * e] = sign * v[c];
    }

    // Scores: U S = X V, in double, over fixed blocks of records.
    if (scores) {
        parallelFor(static_cast<std::size_t>(m), kScoreRowsPerBlock, [&](std::size_t begin, std::size_t end) {
            const int first = static_cast<int>(begin), rows = static_cast<int>(end - begin);
            std::vector<double> block(static_cast<std::size_t>(rows) * n), product(static_cast<std::size_t>(rows) * kk);
            widenRows(matrix, m, n, first, first + rows, block.data());
            cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, rows, kk, n, 1.0, block.data(), rows, right.data(),
                        n, 0.0, product.data(), rows);
            for (int e = 0; e < kk; ++e)
                for (int r = 0; r < rows; ++r)
                    scores[first + r + static_cast<std::ptrdiff_t>(m) * e] =
                        static_cast<float>(product[r + static_cast<std::size_t>(rows) * e] * rootTotals[first + r]);
        });
    }
    if (eigenvectors) {
        for (int c = 0; c < n; ++c)
            for (int e = 0; e < kk; ++e)
                eigenvectors[e + static_cast<std::ptrdiff_t>(kk) * c] =
                    static_cast<float>(right[c + static_cast<std::size_t>(n) * e] * rootShape[c]);
    }
    if (singularValues)
        for (int e = 0; e < kk; ++e)
            singularValues[e] = static_cast<float>(std::sqrt(std::max(eigenvalues[n - 1 - e], 0.0)));
    return 0;
}

namespace {

// Sums over one channel of one order's pass: the new values, their squares and old x new.
struct ChannelSums {
    double sumNew = 0, sumNew2 = 0, sumOldNew = 0;
};

using FloatLanes = float __attribute__((vector_size(4 * sizeof(float)), aligned(4), may_alias));
using DoubleLanes = double __attribute__((vector_size(4 * sizeof(double))));

// Macros rather than functions: a function returning four doubles has a different calling
// convention in the AVX2 clone.
#define VELKOR_LOAD_LANES(p) (*reinterpret_cast<const FloatLanes*>(p))
#define VELKOR_WIDEN(v) __builtin_convertvector((v), DoubleLanes)
#define VELKOR_NARROW(v) __builtin_convertvector((v), FloatLanes)

inline double laneTotal(const DoubleLanes& v) { return (v[0] + v[1]) + (v[2] + v[3]); }

// One step of the running reconstruction: old + float(score x ev), rounded as Singles.
inline float addedTerm(float oldValue, float score, double ev) {
    const float product = static_cast<float>(static_cast<double>(score) * ev);
    return static_cast<float>(static_cast<double>(oldValue) + static_cast<double>(product));
}

// Adds term e to the running reconstruction of channels c0 .. c1-1 and sums each channel. Record r
// goes to lane r mod 4 and the lanes are added in a fixed order, so the sums do not depend on how
// the channels are shared among threads nor on the instruction-set clone. The first term starts
// from 0 without reading the work array.
VELKOR_VECTOR_CLONES void addTermToChannels(const float* score, const float* eigenvectors, int m, int k, int e, int c0,
                                            int c1, bool firstTerm, float* work, ChannelSums* sums) {
    const int whole = m / 4 * 4;
    for (int c = c0; c < c1; ++c) {
        const double ev = eigenvectors[e + static_cast<std::ptrdiff_t>(k) * c];
        const DoubleLanes evLanes = {ev, ev, ev, ev};
        float* column = work + static_cast<std::ptrdiff_t>(m) * c;
        DoubleLanes sumNew = {}, sumNew2 = {}, sumOldNew = {};
        for (int r = 0; r < whole; r += 4) {
            const DoubleLanes o = VELKOR_WIDEN(firstTerm ? FloatLanes{} : VELKOR_LOAD_LANES(column + r));
            const FloatLanes newValue =
                VELKOR_NARROW(o + VELKOR_WIDEN(VELKOR_NARROW(VELKOR_WIDEN(VELKOR_LOAD_LANES(score + r)) * evLanes)));
            *reinterpret_cast<FloatLanes*>(column + r) = newValue;
            const DoubleLanes nv = VELKOR_WIDEN(newValue);
            sumNew += nv;
            sumNew2 += nv * nv;
            sumOldNew += o * nv;
        }
        for (int r = whole; r < m; ++r) {
            const float oldValue = firstTerm ? 0.0f : column[r];
            const float newValue = addedTerm(oldValue, score[r], ev);
            column[r] = newValue;
            const double o = oldValue, nv = newValue;
            sumNew[r - whole] += nv;
            sumNew2[r - whole] += nv * nv;
            sumOldNew[r - whole] += o * nv;
        }
        sums[c] = {laneTotal(sumNew), laneTotal(sumNew2), laneTotal(sumOldNew)};
    }
}

// Terms 1 and 2 in one pass, with the sums addTermToChannels gives for each: the order-1 values
// stay in registers and the order-2 values go to work only when it is given.
VELKOR_VECTOR_CLONES void firstTwoTermsOfChannels(const float* scores, const float* eigenvectors, int m, int k, int c0,
                                                  int c1, float* work, ChannelSums* first, ChannelSums* second) {
    const int whole = m / 4 * 4;
    const float* score0 = scores;
    const float* score1 = scores + m;
    for (int c = c0; c < c1; ++c) {
        const double ev0 = eigenvectors[static_cast<std::ptrdiff_t>(k) * c];
        const double ev1 = eigenvectors[1 + static_cast<std::ptrdiff_t>(k) * c];
        const DoubleLanes ev0Lanes = {ev0, ev0, ev0, ev0}, ev1Lanes = {ev1, ev1, ev1, ev1};
        float* column = work ? work + static_cast<std::ptrdiff_t>(m) * c : nullptr;
        DoubleLanes sum1 = {}, sum1Squares = {}, sum2 = {}, sum2Squares = {}, sum12 = {};
        for (int r = 0; r < whole; r += 4) {
            const DoubleLanes zero = {};
            const DoubleLanes v1 = VELKOR_WIDEN(VELKOR_NARROW(
                zero + VELKOR_WIDEN(VELKOR_NARROW(VELKOR_WIDEN(VELKOR_LOAD_LANES(score0 + r)) * ev0Lanes))));
            const FloatLanes newValue =
                VELKOR_NARROW(v1 + VELKOR_WIDEN(VELKOR_NARROW(VELKOR_WIDEN(VELKOR_LOAD_LANES(score1 + r)) * ev1Lanes)));
            if (column) *reinterpret_cast<FloatLanes*>(column + r) = newValue;
            const DoubleLanes v2 = VELKOR_WIDEN(newValue);
            sum1 += v1;
            sum1Squares += v1 * v1;
            sum2 += v2;
            sum2Squares += v2 * v2;
            sum12 += v1 * v2;
        }
        for (int r = whole; r < m; ++r) {
            const float order1 = addedTerm(0.0f, score0[r], ev0);
            const float order2 = addedTerm(order1, score1[r], ev1);
            if (column) column[r] = order2;
            const double v1 = order1, v2 = order2;
            sum1[r - whole] += v1;
            sum1Squares[r - whole] += v1 * v1;
            sum2[r - whole] += v2;
            sum2Squares[r - whole] += v2 * v2;
            sum12[r - whole] += v1 * v2;
        }
        first[c] = {laneTotal(sum1), laneTotal(sum1Squares), 0.0};
        second[c] = {laneTotal(sum2), laneTotal(sum2Squares), laneTotal(sum12)};
    }
}

#undef VELKOR_LOAD_LANES
#undef VELKOR_WIDEN
#undef VELKOR_NARROW

// Elements per block of channels of one pass of the search.
constexpr std::int64_t kOrderElementsPerBlock = 1 << 16;

// The search; without a work array it makes its own, and touches it only when the search goes
// past order 2.
void scanEffectiveOrder(const float* scores, const float* eigenvectors, int m, int n, int k, float threshold,
                        float* work, float* distances, int& order, unsigned threads) {
    order = 0;
    if (m <= 0 || n <= 0 || k <= 0) throw Error("DetermineEffectiveOrder_ColMajor: non-positive dimensions");

    const double count = static_cast<double>(static_cast<std::int64_t>(m) * n);
    const double limit = threshold;

    std::unique_ptr<float[]> ownWork;
    const bool workGiven = work != nullptr;
    if (!workGiven) {
        ownWork.reset(new float[static_cast<std::size_t>(m) * n]);  // untouched until needed
        work = ownWork.get();
    }
    std::vector<ChannelSums> sums(static_cast<std::size_t>(n)), secondSums(static_cast<std::size_t>(n));
    // The sums of order i-1's values are those of order i's old values, added in the same order.
    double sumOld = 0, sumOld2 = 0;
    int i = 1;
    bool finished = false;
    bool rebuild = false;  // the work array must first be brought to order 2
    auto finishOrder = [&](const std::vector<ChannelSums>& channelSums) {
        double sumNew = 0, sumNew2 = 0, sumOldNew = 0;
        for (const ChannelSums& s : channelSums) {
            sumNew += s.sumNew;
            sumNew2 += s.sumNew2;
            sumOldNew += s.sumOldNew;
        }
        if (i == 1) {
            if (distances) distances[0] = std::numeric_limits<float>::quiet_NaN();
        } else {
            const double d = (count * sumOld2 - sumOld * sumOld) * (count * sumNew2 - sumNew * sumNew);
            double rho = 1;
            if (d > 0) rho = (count * sumOldNew - sumOld * sumNew) / std::sqrt(d);
            rho = std::fabs(std::clamp(rho, -1.0, 1.0));
            if (distances) distances[i - 1] = static_cast<float>(rho);
            if (rho >= limit) {
                order = i;
                finished = true;
            }
        }
        sumOld = sumNew;
        sumOld2 = sumNew2;
        if (++i > k) finished = true;
    };
    // Runs once per pass after every channel is done: adds the channels up in channel order.
    auto finishPass = [&]() noexcept {
        const bool firstTwo = i == 1 && k >= 2;
        finishOrder(sums);
        if (firstTwo && !finished) finishOrder(secondSums);
        rebuild = firstTwo && !finished && !workGiven;
    };
    // One pass over channels c0 .. c1-1; i, finished and rebuild change only in finishPass.
    auto pass = [&](int c0, int c1) {
        if (i == 1 && k >= 2) {
            firstTwoTermsOfChannels(scores, eigenvectors, m, k, c0, c1, workGiven ? work : nullptr, sums.data(),
                                    secondSums.data());
            return;
        }
        if (rebuild) {
            addTermToChannels(scores, eigenvectors, m, k, 0, c0, c1, true, work, sums.data());
            addTermToChannels(scores + m, eigenvectors, m, k, 1, c0, c1, false, work, sums.data());
        }
        addTermToChannels(scores + static_cast<std::ptrdiff_t>(m) * (i - 1), eigenvectors, m, k, i - 1, c0, c1, i == 1,
                          work, sums.data());
    };

    // Each pass shares its channels out over the pool in fixed blocks; the sums are added up in
    // channel order afterwards, so the split does not change them.
    const auto grain = static_cast<std::size_t>(std::max<std::int64_t>(1, kOrderElementsPerBlock / m));
    withThreads(threads, [&](ThreadPool& pool) {
        while (!finished) {
            pool.parallelFor(static_cast<std::size_t>(n), grain,
                             [&](std::size_t c0, std::size_t c1) { pass(static_cast<int>(c0), static_cast<int>(c1)); });
            finishPass();
        }
    });
}

}  // namespace

void DetermineEffectiveOrder_ColMajor(const float* scores, const float* eigenvectors, int m, int n, int k,
                                      float threshold, float* work, float* distances, int& order) {
    order = 0;
    if (!scores || !eigenvectors || !work) throw Error("DetermineEffectiveOrder_ColMajor: nil pointer argument");
    scanEffectiveOrder(scores, eigenvectors, m, n, k, threshold, work, distances, order, 1);
}

void determineEffectiveOrderOnCores(const float* scores, const float* eigenvectors, int m, int n, int k,
                                    float threshold, float* work, float* distances, int& order, unsigned threads) {
    order = 0;
    if (!scores || !eigenvectors) throw Error("DetermineEffectiveOrder_ColMajor: nil pointer argument");
    scanEffectiveOrder(scores, eigenvectors, m, n, k, threshold, work, distances, order, threads);
}

void reconstructFromScores(const float* scores, const float* eigenvectors, int m, int n, int k, int terms,
                           const float* recordFactors, float* out) {
    reconstructFromScores(scores, eigenvectors, m, n, k, terms, recordFactors, out, 0, m);
}

namespace {

// Record r's reconstruction goes to row(r), n values.
template <class Row>
void reconstructRecords(const float* scores, const float* eigenvectors, int m, int n, int k, int terms,
                        const float* recordFactors, int firstRecord, int recordCount, Row row) {
    if (!scores || !eigenvectors || m <= 0 || n <= 0 || k <= 0 || terms <= 0 || firstRecord < 0 || recordCount < 0 ||
        recordCount > m - firstRecord)
        throw Error("reconstructFromScores: invalid arguments");
    terms = std::min(terms, k);

    // Eigenvector rows laid out channel-contiguous so the inner loop runs along a spectrum.
    std::vector<double> rows(static_cast<std::size_t>(terms) * n);
    for (int e = 0; e < terms; ++e)
        for (int c = 0; c < n; ++c)
            rows[static_cast<std::size_t>(e) * n + c] = eigenvectors[e + static_cast<std::ptrdiff_t>(k) * c];

    for (int r = firstRecord; r < firstRecord + recordCount; ++r) {
        float* spectrum = row(r);
        std::fill_n(spectrum, n, 0.0f);
        for (int e = 0; e < terms; ++e) {
            const double score = scores[r + static_cast<std::ptrdiff_t>(m) * e];
            const double* eigenvector = rows.data() + static_cast<std::size_t>(e) * n;
            for (int c = 0; c < n; ++c)
                spectrum[c] = static_cast<float>(static_cast<double>(spectrum[c]) + score * eigenvector[c]);
        }
        if (recordFactors) {
            const double factor = recordFactors[r];
            for (int c = 0; c < n; ++c) spectrum[c] = static_cast<float>(static_cast<double>(spectrum[c]) * factor);
        }
    }
}

}  // namespace

void reconstructFromScores(const float* scores, const float* eigenvectors, int m, int n, int k, int terms,
                           const float* recordFactors, float* out, int firstRecord, int recordCount) {
    if (!out) throw Error("reconstructFromScores: invalid arguments");
    reconstructRecords(scores, eigenvectors, m, n, k, terms, recordFactors, firstRecord, recordCount,
                       [out, n](int r) { return out + static_cast<std::ptrdiff_t>(n) * r; });
}

void reconstructFromScores(const float* scores, const float* eigenvectors, int m, int n, int k, int terms,
                           const float* recordFactors, float* const* rows, int firstRecord, int recordCount) {
    if (!rows) throw Error("reconstructFromScores: invalid arguments");
    reconstructRecords(scores, eigenvectors, m, n, k, terms, recordFactors, firstRecord, recordCount,
                       [rows](int r) { return rows[r]; });
}

}  // namespace velkor
