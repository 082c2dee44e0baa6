// The SDF project build alone and the whole import, re-stabilisation included: 24,000 records
// of 1,024 channels (the 512-channel spectrum and a 512-channel raw-count field) with time, date
// and four sensor fields, about 100 MB read from a file through the page cache, on the process's
// pool (VELKOR_THREADS). Throughput is of the file's bytes in wall time, beside the file read
// once.

#include <benchmark/benchmark.h>

#include <fstream>

#include "base/thread_pool.h"
#include "bench/support/read_floor.h"
#include "bench/support/sdf_survey_file.h"
#include "core/project/gsf_project.h"
#include "import/ndl_tools_v2.h"
#include "import/sdf_import.h"
#include "tests/core/support/survey_project.h"

using namespace velkor;

namespace {

constexpr int kRecords = bench::kSdfSurveyRecords;  // about 100 MB
using SurveyFile = bench::SdfSurveyFile;

SurveyFile& survey() {
    static SurveyFile file;
    return file;
}

void BM_BuildFromSDF(benchmark::State& state) {
    SurveyFile& survey = ::survey();
    for (auto _ : state) {
        ImportWarnings warnings;
        TSDF_Stream stream(survey.sdf);
        auto gsf = buildFromSDF(stream, survey.ncf, warnings, silentProgress(), CancelToken::none());
        if (gsf->rows() != kRecords) state.SkipWithError("records lost");
        benchmark::DoNotOptimize(gsf->rows());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * survey.bytes));
    state.counters["threads"] = ThreadPool::shared().threadCount();
}
BENCHMARK(BM_BuildFromSDF)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The whole import: the build and the re-stabilisation.
void BM_ImportSDF(benchmark::State& state) {
    SurveyFile& survey = ::survey();
    for (auto _ : state) {
        ImportWarnings warnings;
        auto gsf =
            importSDF(survey.sdf, {.calibrationFile = survey.ncf}, warnings, silentProgress(), CancelToken::none());
        if (gsf->rows() != kRecords) state.SkipWithError("records lost");
        benchmark::DoNotOptimize(gsf->rows());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * survey.bytes));
    state.counters["threads"] = ThreadPool::shared().threadCount();
}
BENCHMARK(BM_ImportSDF)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Floor: the file read once.
void BM_ReadFileOnce(benchmark::State& state) {
    SurveyFile& survey = ::survey();
    std::uint64_t sum = 0;
    for (auto _ : state) benchmark::DoNotOptimize(bench::readFilesOnce({survey.sdf}, sum));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * survey.bytes));
}
BENCHMARK(BM_ReadFileOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
