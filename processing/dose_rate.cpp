#include "processing/dose_rate.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include <immintrin.h>

#include "base/environment.h"
#include "base/thread_pool.h"
#include "processing/table_correction.h"

namespace velkor {

namespace {

constexpr std::size_t kFirstElement = 2;  // elements 0 and 1 hold the live time and the scaler
// Records stabilised side by side and summed together: each sum is a chain of dependent
// single-precision additions in element order, and running many chains at once keeps the
// processor busy while each addition waits for the one before it.
constexpr std::size_t kLanes = 16;

using TDoseWeights = std::array<double, kEnergyChannels>;

// model x centre energy in MeV of each element, the weight of its counts.
TDoseWeights doseWeights(float model) {
    TDoseWeights w{};
    for (std::size_t i = kFirstElement; i < kEnergyChannels; ++i) w[i] = static_cast<double>(model) * (i + 0.5) * 0.01;
    return w;
}

// The sum of one spectrum, in element order.
float weightedSum(const TEnergySpectrum& S, const TDoseWeights& w) {
    float s = 0.0f;
    for (std::size_t i = kFirstElement; i < kEnergyChannels; ++i) s = static_cast<float>(s + w[i] * S[i]);
    return s;
}

using TDoseBlock = std::array<TEnergySpectrum, kLanes>;

// The sums of the kLanes spectra of a block one after the other (processors without AVX2).
void blockSumsPortable(const TDoseBlock& block, const TDoseWeights& w, float* sums) {
    for (std::size_t l = 0; l < kLanes; ++l) sums[l] = weightedSum(block[l], w);
}

// Four sums one step on: s + w x counts in double, rounded to single, as weightedSum does.
__attribute__((target("avx2"), always_inline)) inline __m128 addWeighted(__m128 s, double w, __m128 counts) {
    const __m256d product = _mm256_mul_pd(_mm256_set1_pd(w), _mm256_cvtps_pd(counts));
    return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(s), product));
}

// Elements i .. i+3 of the four spectra of group g (lanes 4g .. 4g+3), turned so that e[k]
// holds element i+k of all four.
struct TGroupElements {
    __m128 e0, e1, e2, e3;
};
__attribute__((target("avx2"), always_inline)) inline TGroupElements groupElements(const TDoseBlock& block,
                                                                                   std::size_t g, std::size_t i) {
    TGroupElements t{_mm_loadu_ps(&block[4 * g][i]), _mm_loadu_ps(&block[4 * g + 1][i]),
                     _mm_loadu_ps(&block[4 * g + 2][i]), _mm_loadu_ps(&block[4 * g + 3][i])};
    _MM_TRANSPOSE4_PS(t.e0, t.e1, t.e2, t.e3);
    return t;
}

// The sixteen sums one element on, the four groups side by side.
struct TBlockSums {
    __m128 s0, s1, s2, s3;
};
__attribute__((target("avx2"), always_inline)) inline void addElement(TBlockSums& s, double w, __m128 g0, __m128 g1,
                                                                      __m128 g2, __m128 g3) {
    s.s0 = addWeighted(s.s0, w, g0);
    s.s1 = addWeighted(s.s1, w, g1);
    s.s2 = addWeighted(s.s2, w, g2);
    s.s3 = addWeighted(s.s3, w, g3);
}

// The sums over the elements i + from .. i + 3.
__attribute__((target("avx2"), always_inline)) inline void addElements(TBlockSums& s, const TDoseBlock& block,
                                                                       const TDoseWeights& w, std::size_t i,
                                                                       std::size_t from) {
    const TGroupElements a = groupElements(block, 0, i), b = groupElements(block, 1, i);
    const TGroupElements c = groupElements(block, 2, i), d = groupElements(block, 3, i);
    if (from <= 0) addElement(s, w[i], a.e0, b.e0, c.e0, d.e0);
    if (from <= 1) addElement(s, w[i + 1], a.e1, b.e1, c.e1, d.e1);
    addElement(s, w[i + 2], a.e2, b.e2, c.e2, d.e2);
    addElement(s, w[i + 3], a.e3, b.e3, c.e3, d.e3);
}

// The same sums four lanes to a register, with the same correctly rounded operations in the same
// order, so both give identical results.
__attribute__((target("avx2"))) void blockSumsAvx2(const TDoseBlock& block, const TDoseWeights& w, float* sums) {
    static_assert(kLanes == 16 && (kEnergyChannels - kFirstElement) % 4 == 2);
    TBlockSums s{_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    std::size_t i = kFirstElement;
    for (; i + 4 <= kEnergyChannels; i += 4) addElements(s, block, w, i, 0);
    // Elements 298 and 299: the last four, of which the first two are summed already.
    addElements(s, block, w, kEnergyChannels - 4, 2);
    _mm_storeu_ps(sums, s.s0);
    _mm_storeu_ps(sums + 4, s.s1);
    _mm_storeu_ps(sums + 8, s.s2);
    _mm_storeu_ps(sums + 12, s.s3);
}

// Asks for the channels of the next record while this one is stabilised: each record's channels
// lie apart from the others', where the processor's own prefetching starts afresh.
void prefetchChannels(const TGammaSpectrum& spectrum) {
    const auto* p = reinterpret_cast<const char*>(spectrum._histogram.data());
    const std::size_t bytes = spectrum._histogram.size() * sizeof(float);
    for (std::size_t b = 0; b < bytes; b += 64) __builtin_prefetch(p + b);
}

// Records stabilised into the lanes of a block and summed a block at a time; nothing is
// allocated per record.
class DoseBatch {
public:
    DoseBatch(TGammaTools& tools, float model, std::vector<double>& values)
        : tools_(tools), w_(doseWeights(model)), block_(std::make_unique<TDoseBlock>()), values_(values) {}

    // Stabilises the record into the next lane; sums the block once every lane is taken.
    void add(const TGammaSpectrum& spectrum, int row) {
        tools_.StabilizeCounts(spectrum, (*block_)[taken_]);
        rows_[taken_] = row;
        liveTimes_[taken_++] = spectrum._liveTime;
        if (taken_ == kLanes) flush();
    }

    // values[row] := sum / live time of every record taken since the last flush (the lanes not
    // taken hold older records and are summed for nothing).
    void flush() {
        static const bool avx2 = __builtin_cpu_supports("avx2");
        std::array<float, kLanes> sums{};
        (avx2 ? blockSumsAvx2 : blockSumsPortable)(*block_, w_, sums.data());
        for (std::size_t k = 0; k < taken_; ++k)
            values_[static_cast<std::size_t>(rows_[k])] = static_cast<double>(sums[k]) / liveTimes_[k];
        taken_ = 0;
    }

private:
    TGammaTools& tools_;
    const TDoseWeights w_;
    std::unique_ptr<TDoseBlock> block_;
    std::array<int, kLanes> rows_{};
    std::array<float, kLanes> liveTimes_{};
    std::size_t taken_ = 0;
    std::vector<double>& values_;
};

}  // namespace

std::string TDoseRateModels::defaultFileName() { return findProgramFile(kFileName); }

TStringList TDoseRateModels::detectorTypes(TIniFile& ini) { return ini.ReadSection(kSection); }

float TDoseRateModels::model(TIniFile& ini, const std::string& detectorType) {
    return static_cast<float>(ini.ReadFloat(kSection, detectorType, 0.0));
}

float doseRateSum(const TEnergySpectrum& S, float model) { return weightedSum(S, doseWeights(model)); }

namespace {

// Rows per block of the pool's loop: each block stabilises and sums its records with a batch of
// its own thread; every record's value comes from its own spectrum alone, so the values are the
// same on any number of threads.
constexpr std::size_t kRowsPerTask = 1024;

// One batch per thread that takes part, handed out to the blocks that run at once: the first
// works with the project's calibration, the others with worker copies of it.
class DoseBatches {
public:
    DoseBatches(TGammaTools& tools, float model, std::vector<double>& values)
        : tools_(tools), model_(model), values_(values) {}

    DoseBatch& take() {
        std::lock_guard lock(mutex_);
        if (!free_.empty()) {
            DoseBatch* batch = free_.back();
            free_.pop_back();
            return *batch;
        }
        TGammaTools* tools = &tools_;
        if (!batches_.empty()) tools = copies_.emplace_back(tools_.workerCopy()).get();
        return *batches_.emplace_back(std::make_unique<DoseBatch>(*tools, model_, values_));
    }
    void give(DoseBatch& batch) {
        std::lock_guard lock(mutex_);
        free_.push_back(&batch);
    }

private:
    TGammaTools& tools_;
    const float model_;
    std::vector<double>& values_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<TGammaTools>> copies_;
    std::vector<std::unique_ptr<DoseBatch>> batches_;
    std::vector<DoseBatch*> free_;
};

}  // namespace

TDoseRateOutcome DoseRate::run(TGSF& gsf, ProgressSink& progress, const CancelToken& cancel, unsigned threads) const {
    const int rows = gsf.rows();
    std::vector<double> values(static_cast<std::size_t>(rows));
    TDoseRateOutcome outcome;
    std::atomic<int> zeroLiveTime = 0;
    DoseBatches batches(gsf.gammaTools(), model_, values);
    const TGSF& records = gsf;
    progress.start("Dose rate");
    withThreads(threads, [&](ThreadPool& pool) {
        forEachRowBlock(rows, progress, cancel, [&](int first, int last) {
            const auto count = static_cast<std::size_t>(last - first);
            pool.parallelFor(
                count, kRowsPerTask,
                [&](std::size_t begin, std::size_t end) {
                    DoseBatch& batch = batches.take();
                    int zero = 0;
                    const int lastOfTask = first + static_cast<int>(end);
                    for (int r = first + static_cast<int>(begin); r < lastOfTask; ++r) {
                        const TGammaSpectrum& spectrum = records.spectrum(r);
                        if (r + 1 < lastOfTask) prefetchChannels(records.spectrum(r + 1));
                        if (spectrum._liveTime != 0.0f) {
                            batch.add(spectrum, r);
                            continue;
                        }
                        values[static_cast<std::size_t>(r)] = std::numeric_limits<double>::quiet_NaN();
                        ++zero;
                    }
                    batch.flush();
                    batches.give(batch);
                    zeroLiveTime += zero;
                },
                &cancel);
        });
    });
    outcome.zeroLiveTime = zeroLiveTime;
    outcome.column = columnNamed(gsf, kColumn);
    std::ranges::copy(values, gsf.getColumn(outcome.column).begin());
    progress.done();
    return outcome;
}

const SettingTable<TDoserateWindowSettings>& doserateSettingTable() {
    using S = TDoserateWindowSettings;
    static const SettingTable<S> table{item<S, &S::detectorType>("CB_DetectorTypes", "detector type")};
    return table;
}

}  // namespace velkor
