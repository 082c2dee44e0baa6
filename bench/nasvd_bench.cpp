// Decomposition of a 100,000 x 300 synthetic survey: the whole NASVD routine (shape and totals,
// noise adjustment, the cross product summed in double on the pool, its eigenvectors, 8 terms
// restored), the same with one term, and for reference LAPACK's float sgesdd of the
// noise-adjusted matrix (what scipy.linalg.svd does, see nasvd_numpy_reference.py) at 1, 4 and 8
// BLAS threads. nasvd_numpy_reference.py runs this program and scipy in turns on the same matrix.
//
// With VELKOR_NASVD_MATRIX=<file> set, the noise-adjusted matrix is written there: int32 rows,
// int32 cols, then the float32 values column-major. With VELKOR_NASVD_RESULT=<file> set, the
// routine's result is written there once: int32 rows, cols, terms, then float32 singular values,
// scores (rows x terms), eigenvectors (terms x cols), all column-major, then the totals (rows)
// and the shape (cols) of the noise adjustment.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "nasvd/lapack_backend.h"
#include "nasvd/nasvd_matrix.h"
#include "nasvd/nasvd_numerics.h"
#include "tests/nasvd/support/synthetic_survey.h"

extern "C" void sgesdd_(const char* jobz, const int* m, const int* n, float* a, const int* lda, float* s, float* u,
                        const int* ldu, float* vt, const int* ldvt, float* work, const int* lwork, int* iwork,
                        int* info, std::size_t jobzLength);

namespace {

using namespace velkor;

constexpr int kRecords = 100000;
constexpr int kChannels = kEnergyChannels;
constexpr int kTerms = 8;

struct SurveyMatrices {
    NasvdMatrix raw;       // counts per unit live time
    NasvdMatrix adjusted;  // noise-adjusted
    std::vector<float> shape, totals;
};

class File {
public:
    explicit File(const char* path) : file_(std::fopen(path, "wb")) {
        if (!file_) throw std::runtime_error("cannot write the file");
    }
    ~File() {
        if (file_) std::fclose(file_);
    }
    template <class T>
    void write(const T* values, std::size_t count) {
        if (std::fwrite(values, sizeof(T), count, file_) != count) throw std::runtime_error("cannot write the file");
    }
    void close() {
        const bool ok = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!ok) throw std::runtime_error("cannot write the file");
    }

private:
    std::FILE* file_;
};

const SurveyMatrices& survey() {
    static const SurveyMatrices matrices = [] {
        const auto synthetic = nasvd_test::makeSyntheticSurvey(kRecords, 1.0, 20240611, false);
        SurveyMatrices built;
        built.raw = buildNasvdMatrix(synthetic.measured, 0, kChannels);
        built.adjusted = built.raw;
        ComputeShapeAndTotals_ColMajor(built.adjusted.data(), kRecords, kChannels, built.shape, built.totals);
        NoiseAdjust_ColMajor(built.adjusted.data(), kRecords, kChannels, built.shape, built.totals);
        if (const char* path = std::getenv("VELKOR_NASVD_MATRIX")) {
            File file(path);
            const int dims[2] = {kRecords, kChannels};
            file.write(dims, 2);
            file.write(built.adjusted.data(), built.adjusted.values().size());
            file.close();
        }
        return built;
    }();
    return matrices;
}

void writeResult(const char* path, const std::vector<float>& singularValues, const std::vector<float>& scores,
                 const std::vector<float>& eigenvectors) {
    File file(path);
    const int dims[3] = {kRecords, kChannels, kTerms};
    file.write(dims, 3);
    file.write(singularValues.data(), singularValues.size());
    file.write(scores.data(), scores.size());
    file.write(eigenvectors.data(), eigenvectors.size());
    file.write(survey().totals.data(), survey().totals.size());
    file.write(survey().shape.data(), survey().shape.size());
    file.close();
}

// The whole routine on the counts matrix, on the process's pool.
void BM_NasvdDecomposition(benchmark::State& state) {
    const NasvdMatrix& raw = survey().raw;
    std::vector<float> a, scores(static_cast<std::size_t>(kRecords) * kTerms), eigenvectors(kTerms * kChannels),
        singularValues(kTerms);
    for (auto _ : state) {
        state.PauseTiming();
        a = raw.values();
        state.ResumeTiming();
        const int info = NASVD_Hovgaard_SVDRecon_ColMajor(a.data(), kRecords, kChannels, kTerms, scores.data(),
                                                          eigenvectors.data(), singularValues.data());
        if (info != 0) throw std::runtime_error("decomposition failed");
    }
    static bool written = false;
    if (const char* path = std::getenv("VELKOR_NASVD_RESULT"); path && !written) {
        writeResult(path, singularValues, scores, eigenvectors);
        written = true;
    }
}
BENCHMARK(BM_NasvdDecomposition)->Unit(benchmark::kMillisecond)->UseRealTime();

// The routine with a single term: the floor of its passes over the matrix, with the scores'
// product at its smallest.
void BM_NasvdDecompositionOneTerm(benchmark::State& state) {
    const NasvdMatrix& raw = survey().raw;
    std::vector<float> a, scores(kRecords), eigenvectors(kChannels), singularValues(1);
    for (auto _ : state) {
        state.PauseTiming();
        a = raw.values();
        state.ResumeTiming();
        if (NASVD_Hovgaard_SVDRecon_ColMajor(a.data(), kRecords, kChannels, 1, scores.data(), eigenvectors.data(),
                                             singularValues.data()) != 0)
            throw std::runtime_error("decomposition failed");
    }
}
BENCHMARK(BM_NasvdDecompositionOneTerm)->Unit(benchmark::kMillisecond)->UseRealTime();

// LAPACK's float SVD of the noise-adjusted matrix with U and VT (economy size); args: records,
// BLAS threads.
void BM_SgesddNoiseAdjusted(benchmark::State& state) {
    int m = static_cast<int>(state.range(0)), n = kChannels;
    const int threads = static_cast<int>(state.range(1));
    const NasvdMatrix& adjusted = survey().adjusted;
    const std::vector<float> source(adjusted.data(), adjusted.data() + static_cast<std::size_t>(m) * n);
    int p = std::min(m, n), info = 0, lwork = -1;
    std::vector<float> a, s(p), u(static_cast<std::size_t>(m) * p), vt(static_cast<std::size_t>(p) * n), work(1);
    std::vector<int> iwork(8 * static_cast<std::size_t>(p));
    sgesdd_("S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &p, work.data(), &lwork, iwork.data(), &info,
            1);
    lwork = static_cast<int>(work[0]);
    work.resize(lwork);
    applyBlasThreadCount(threads);
    for (auto _ : state) {
        state.PauseTiming();
        a = source;
        state.ResumeTiming();
        sgesdd_("S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &p, work.data(), &lwork, iwork.data(),
                &info, 1);
        if (info != 0) throw std::runtime_error("sgesdd failed");
    }
    applyBlasThreadCount(1);
    state.counters["threads"] = threads;
}
BENCHMARK(BM_SgesddNoiseAdjusted)->ArgsProduct({{kRecords}, {1, 4, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
