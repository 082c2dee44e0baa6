#include "nasvd/nasvd_numerics.h"

#include <cblas.h>

#include <algorithm>
#include <barrier>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>

#include "core/error.h"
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

void ComputeShapeAndTotals_ColMajor(const float* matrix, int m, int n, std::vector<float>& shape,
                                    std::vector<float>& totals) {
    shape.assign(n > 0 ? n : 0, 0.0f);
    totals.assign(m > 0 ? m : 0, 0.0f);
    if (!matrix || m <= 0 || n <= 0) return;

    std::vector<float> sums(m, 0.0f);
    std::vector<float> means(n);
    for (int c = 0; c < n; ++c) {
        const float* column = matrix + static_cast<std::ptrdiff_t>(m) * c;
        for (int r = 0; r < m; ++r) sums[r] += column[r];
        means[c] = static_cast<float>(sumInDouble(column, m) / m);
    }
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
    for (int c = 0; c < n; ++c) {
        const double s = std::max<double>(shape[c], kFloor);
        float* column = matrix + static_cast<std::ptrdiff_t>(m) * c;
        for (int r = 0; r < m; ++r)
            column[r] = column[r] / static_cast<float>(std::sqrt(flooredTotals[r] * s));
    }
}

int NASVD_Hovgaard_SVDRecon_ColMajor(float* matrix, int m, int n, int k, float* scores,
                                     float* eigenvectors, float* singularValues) {
    if (!matrix || m <= 0 || n <= 0 || k <= 0)
        throw Error("NASVD_Hovgaard_SVDRecon_ColMajor: invalid arguments");
    checkNasvdCapacity(m, n, 1, UINT64_MAX);  // m*n must fit the 32-bit interface before the query

    // The query touches no array, so the size refusal comes before anything is allocated or
    // the caller's matrix is changed.
    std::int64_t workFloats = 1;
    if (const int info = querySgesddWorkspace(m, n, workFloats); info != 0) return info;
    checkNasvdCapacity(m, n, workFloats, physicalMemoryBytes());

    std::vector<float> shape, totals;
    ComputeShapeAndTotals_ColMajor(matrix, m, n, shape, totals);
    std::vector<float> rootShape(n), rootTotals(m);
    for (int c = 0; c < n; ++c) rootShape[c] = flooredRoot(shape[c]);
    for (int r = 0; r < m; ++r) rootTotals[r] = flooredRoot(totals[r]);
    NoiseAdjust_ColMajor(matrix, m, n, shape, totals);

    const int p = std::min(m, n);
    std::vector<float> s(p);
    std::vector<float> u(static_cast<std::size_t>(m) * p);
    std::vector<float> vt(static_cast<std::size_t>(p) * n);
    std::vector<float> work(static_cast<std::size_t>(workFloats));
    std::vector<int> iwork(8 * static_cast<std::size_t>(p));
    const int lwork = static_cast<int>(workFloats);
    int info = 0;
    applyBlasThreadCount(nasvdThreadCount(m, n));
    sgesddFunction()("S", &m, &n, matrix, &m, s.data(), u.data(), &m, vt.data(), &p, work.data(),
                     &lwork, iwork.data(), &info, 1);
    if (info != 0) return info;

    const int kk = std::min(k, p);
    if (scores) {
        for (int e = 0; e < kk; ++e) {
            float* column = scores + static_cast<std::ptrdiff_t>(m) * e;
            std::copy_n(u.data() + static_cast<std::ptrdiff_t>(m) * e, m, column);
            cblas_sscal(m, s[e], column, 1);
        }
        for (int r = 0; r < m; ++r) cblas_sscal(kk, rootTotals[r], scores + r, m);
    }
    if (eigenvectors) {
        for (int c = 0; c < n; ++c) {
            float* column = eigenvectors + static_cast<std::ptrdiff_t>(kk) * c;
            std::copy_n(vt.data() + static_cast<std::ptrdiff_t>(p) * c, kk, column);
            cblas_sscal(kk, rootShape[c], column, 1);
        }
    }
    if (singularValues) std::copy_n(s.data(), kk, singularValues);
    return 0;
}

namespace {

// Sums over one channel of one order's pass: the new values, their squares and old x new.
struct ChannelSums {
    double sumNew = 0, sumNew2 = 0, sumOldNew = 0;
};

using FloatLanes = float __attribute__((vector_size(4 * sizeof(float)), aligned(4), may_alias));
using DoubleLanes = double __attribute__((vector_size(4 * sizeof(double))));

// Adds term e to the running reconstruction of channels c0 .. c1-1 and sums each channel. Record r
// goes to lane r mod 4 and the lanes are added in a fixed order, so the sums do not depend on how
// the channels are shared among threads nor on the instruction-set clone. The first term starts
// from 0 without reading the work array.
VELKOR_VECTOR_CLONES void addTermToChannels(const float* score, const float* eigenvectors, int m, int k,
                                            int e, int c0, int c1, bool firstTerm, float* work,
                                            ChannelSums* sums) {
    const int whole = m / 4 * 4;
    for (int c = c0; c < c1; ++c) {
        const double ev = eigenvectors[e + static_cast<std::ptrdiff_t>(k) * c];
        const DoubleLanes evLanes = {ev, ev, ev, ev};
        float* column = work + static_cast<std::ptrdiff_t>(m) * c;
        DoubleLanes sumNew = {}, sumNew2 = {}, sumOldNew = {};
        for (int r = 0; r < whole; r += 4) {
            const FloatLanes oldValue = firstTerm ? FloatLanes{} : *reinterpret_cast<const FloatLanes*>(column + r);
            const DoubleLanes s = __builtin_convertvector(*reinterpret_cast<const FloatLanes*>(score + r), DoubleLanes);
            const FloatLanes product = __builtin_convertvector(s * evLanes, FloatLanes);
            const DoubleLanes o = __builtin_convertvector(oldValue, DoubleLanes);
            const FloatLanes newValue =
                __builtin_convertvector(o + __builtin_convertvector(product, DoubleLanes), FloatLanes);
            *reinterpret_cast<FloatLanes*>(column + r) = newValue;
            const DoubleLanes nv = __builtin_convertvector(newValue, DoubleLanes);
            sumNew += nv;
            sumNew2 += nv * nv;
            sumOldNew += o * nv;
        }
        for (int r = whole; r < m; ++r) {
            const float oldValue = firstTerm ? 0.0f : column[r];
            const float product = static_cast<float>(static_cast<double>(score[r]) * ev);
            const float newValue = static_cast<float>(static_cast<double>(oldValue) + static_cast<double>(product));
            column[r] = newValue;
            const double o = oldValue, nv = newValue;
            sumNew[r - whole] += nv;
            sumNew2[r - whole] += nv * nv;
            sumOldNew[r - whole] += o * nv;
        }
        auto total = [](const DoubleLanes& v) { return (v[0] + v[1]) + (v[2] + v[3]); };
        sums[c] = {total(sumNew), total(sumNew2), total(sumOldNew)};
    }
}

// Below this many elements per thread, starting threads costs more than it saves.
constexpr std::int64_t kOrderElementsPerThread = 1 << 18;

void scanEffectiveOrder(const float* scores, const float* eigenvectors, int m, int n, int k,
                        float threshold, float* work, float* distances, int& order, unsigned threads) {
    order = 0;
    if (!scores || !eigenvectors || !work)
        throw Error("DetermineEffectiveOrder_ColMajor: nil pointer argument");
    if (m <= 0 || n <= 0 || k <= 0)
        throw Error("DetermineEffectiveOrder_ColMajor: non-positive dimensions");

    const double count = static_cast<double>(static_cast<std::int64_t>(m) * n);
    const double limit = threshold;
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    const std::int64_t bySize = static_cast<std::int64_t>(m) * n / kOrderElementsPerThread;
    threads = static_cast<unsigned>(std::clamp<std::int64_t>(std::min<std::int64_t>(threads, bySize), 1, n));

    std::vector<ChannelSums> sums(static_cast<std::size_t>(n));
    // The sums of order i-1's values are those of order i's old values, added in the same order.
    double sumOld = 0, sumOld2 = 0;
    int i = 1;
    bool finished = false;
    // Runs once per order after every channel is done: adds the channels up in channel order.
    auto finishOrder = [&]() noexcept {
        double sumNew = 0, sumNew2 = 0, sumOldNew = 0;
        for (const ChannelSums& s : sums) {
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
    auto channels = [&](unsigned t, int& c0, int& c1) {
        c0 = static_cast<int>(static_cast<std::int64_t>(n) * t / threads);
        c1 = static_cast<int>(static_cast<std::int64_t>(n) * (t + 1) / threads);
    };

    if (threads == 1) {
        while (!finished) {
            addTermToChannels(scores + static_cast<std::ptrdiff_t>(m) * (i - 1), eigenvectors, m, k, i - 1, 0, n,
                              i == 1, work, sums.data());
            finishOrder();
        }
        return;
    }
    std::barrier sync(static_cast<std::ptrdiff_t>(threads), finishOrder);
    auto worker = [&](unsigned t) {
        int c0 = 0, c1 = 0;
        channels(t, c0, c1);
        // i and finished change only in finishOrder, which runs before the barrier lets anyone on.
        while (!finished) {
            addTermToChannels(scores + static_cast<std::ptrdiff_t>(m) * (i - 1), eigenvectors, m, k, i - 1, c0, c1,
                              i == 1, work, sums.data());
            sync.arrive_and_wait();
        }
    };
    std::vector<std::jthread> team;
    team.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t) team.emplace_back(worker, t);
    worker(0);
}

}  // namespace

void DetermineEffectiveOrder_ColMajor(const float* scores, const float* eigenvectors, int m,
                                      int n, int k, float threshold, float* work,
                                      float* distances, int& order) {
    scanEffectiveOrder(scores, eigenvectors, m, n, k, threshold, work, distances, order, 1);
}

void determineEffectiveOrderOnCores(const float* scores, const float* eigenvectors, int m, int n,
                                    int k, float threshold, float* work, float* distances,
                                    int& order, unsigned threads) {
    scanEffectiveOrder(scores, eigenvectors, m, n, k, threshold, work, distances, order, threads);
}

void reconstructFromScores(const float* scores, const float* eigenvectors, int m, int n, int k,
                           int terms, const float* recordFactors, float* out) {
    reconstructFromScores(scores, eigenvectors, m, n, k, terms, recordFactors, out, 0, m);
}

namespace {

// Record r's reconstruction goes to row(r), n values.
template <class Row>
void reconstructRecords(const float* scores, const float* eigenvectors, int m, int n, int k, int terms,
                        const float* recordFactors, int firstRecord, int recordCount, Row row) {
    if (!scores || !eigenvectors || m <= 0 || n <= 0 || k <= 0 || terms <= 0 || firstRecord < 0 ||
        recordCount < 0 || recordCount > m - firstRecord)
        throw Error("reconstructFromScores: invalid arguments");
    terms = std::min(terms, k);

    // Eigenvector rows laid out channel-contiguous so the inner loop runs along a spectrum.
    std::vector<double> rows(static_cast<std::size_t>(terms) * n);
    for (int e = 0; e < terms; ++e)
        for (int c = 0; c < n; ++c)
            rows[static_cast<std::size_t>(e) * n + c] =
                eigenvectors[e + static_cast<std::ptrdiff_t>(k) * c];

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
            for (int c = 0; c < n; ++c)
                spectrum[c] = static_cast<float>(static_cast<double>(spectrum[c]) * factor);
        }
    }
}

}  // namespace

void reconstructFromScores(const float* scores, const float* eigenvectors, int m, int n, int k,
                           int terms, const float* recordFactors, float* out, int firstRecord,
                           int recordCount) {
    if (!out) throw Error("reconstructFromScores: invalid arguments");
    reconstructRecords(scores, eigenvectors, m, n, k, terms, recordFactors, firstRecord, recordCount,
                       [out, n](int r) { return out + static_cast<std::ptrdiff_t>(n) * r; });
}

void reconstructFromScores(const float* scores, const float* eigenvectors, int m, int n, int k,
                           int terms, const float* recordFactors, float* const* rows,
                           int firstRecord, int recordCount) {
    if (!rows) throw Error("reconstructFromScores: invalid arguments");
    reconstructRecords(scores, eigenvectors, m, n, k, terms, recordFactors, firstRecord, recordCount,
                       [rows](int r) { return rows[r]; });
}

}  // namespace velkor
