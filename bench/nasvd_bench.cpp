// Decomposition of a 100,000 x 300 synthetic survey: the bare sgesdd call on the noise-adjusted
// matrix (what numpy.linalg.svd does, see nasvd_numpy_reference.py) at 1, 2, 4 and 8 BLAS
// threads and at smaller record counts, and the whole NASVD routine with the chosen thread count.
// With VELKOR_NASVD_MATRIX=<file> set, the noise-adjusted matrix is written there for the numpy
// script: int32 rows, int32 cols, then the float32 values column-major.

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

namespace {

using namespace velkor;

constexpr int kRecords = 100000;
constexpr int kChannels = kEnergyChannels;

struct SurveyMatrices {
    NasvdMatrix raw;       // counts per unit live time
    NasvdMatrix adjusted;  // noise-adjusted
};

void writeMatrix(const NasvdMatrix& matrix, const char* path) {
    std::FILE* file = std::fopen(path, "wb");
    if (!file) throw std::runtime_error("cannot write the matrix file");
    const int dims[2] = {matrix.rows(), matrix.cols()};
    bool ok = std::fwrite(dims, sizeof(int), 2, file) == 2;
    ok = ok && std::fwrite(matrix.data(), sizeof(float), matrix.values().size(), file) == matrix.values().size();
    ok = std::fclose(file) == 0 && ok;
    if (!ok) throw std::runtime_error("cannot write the matrix file");
}

const SurveyMatrices& survey() {
    static const SurveyMatrices matrices = [] {
        const auto synthetic = nasvd_test::makeSyntheticSurvey(kRecords, 1.0, 20240611, false);
        SurveyMatrices built;
        built.raw = buildNasvdMatrix(synthetic.measured, 0, kChannels);
        built.adjusted = built.raw;
        std::vector<float> shape, totals;
        ComputeShapeAndTotals_ColMajor(built.adjusted.data(), kRecords, kChannels, shape, totals);
        NoiseAdjust_ColMajor(built.adjusted.data(), kRecords, kChannels, shape, totals);
        if (const char* path = std::getenv("VELKOR_NASVD_MATRIX")) writeMatrix(built.adjusted, path);
        return built;
    }();
    return matrices;
}

// The first `rows` records of the noise-adjusted matrix, column-major.
std::vector<float> leadingRows(const NasvdMatrix& matrix, int rows) {
    std::vector<float> out(static_cast<std::size_t>(rows) * matrix.cols());
    for (int c = 0; c < matrix.cols(); ++c)
        std::copy_n(matrix.data() + static_cast<std::size_t>(matrix.rows()) * c, rows,
                    out.data() + static_cast<std::size_t>(rows) * c);
    return out;
}

// Query and decomposition exactly as the NASVD routine calls them.
void sgesdd(std::vector<float>& a, int m, int n) {
    const int p = std::min(m, n);
    std::int64_t workFloats = 0;
    if (querySgesddWorkspace(m, n, workFloats) != 0) throw std::runtime_error("query failed");
    std::vector<float> s(p), u(static_cast<std::size_t>(m) * p), vt(static_cast<std::size_t>(p) * n), work(workFloats);
    std::vector<int> iwork(8 * p);
    const int lwork = static_cast<int>(workFloats);
    int info = 0;
    sgesddFunction()("S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &p, work.data(), &lwork,
                     iwork.data(), &info, 1);
    if (info != 0) throw std::runtime_error("sgesdd failed");
    benchmark::DoNotOptimize(s.data());
}

// Args: records, BLAS threads.
void BM_SgesddNoiseAdjusted(benchmark::State& state) {
    const int m = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const auto source = leadingRows(survey().adjusted, m);
    applyBlasThreadCount(threads);
    std::vector<float> a;
    for (auto _ : state) {
        state.PauseTiming();
        a = source;
        state.ResumeTiming();
        sgesdd(a, m, kChannels);
    }
    state.counters["records"] = m;
    state.counters["threads"] = threads;
}
BENCHMARK(BM_SgesddNoiseAdjusted)
    ->ArgsProduct({{kRecords}, {1, 2, 4, 6, 8}})
    ->ArgsProduct({{1000, 3000, 10000, 30000}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The whole routine (shape and totals, noise adjustment, decomposition, 8 terms restored) on
// the counts matrix, with the thread count the routine chooses.
void BM_NasvdDecomposition(benchmark::State& state) {
    const NasvdMatrix& raw = survey().raw;
    std::vector<float> a, scores(static_cast<std::size_t>(kRecords) * 8), eigenvectors(8 * kChannels),
        singularValues(8);
    for (auto _ : state) {
        state.PauseTiming();
        a = raw.values();
        state.ResumeTiming();
        const int info = NASVD_Hovgaard_SVDRecon_ColMajor(a.data(), kRecords, kChannels, 8, scores.data(),
                                                          eigenvectors.data(), singularValues.data());
        if (info != 0) throw std::runtime_error("decomposition failed");
    }
    state.counters["threads"] = nasvdThreadCount(kRecords, kChannels);
}
BENCHMARK(BM_NasvdDecomposition)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
