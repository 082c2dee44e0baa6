// A radon run over 100,000 records (blocks of 30, every background subtracted) for each method,
// on one thread (the run does not use the pool); the height engines are built inside each run.
// Target: at most 2 s per run.

#include <benchmark/benchmark.h>

#include "processing/radon_estimation.h"
#include "tests/processing/support/airborne_survey.h"

using namespace velkor;

namespace {

constexpr int kRecords = test::kBenchmarkRecords;

void BM_RadonRun(benchmark::State& state) {
    test::Survey& s = test::benchmarkSurvey();
    TRadonSettings settings;
    settings.method = static_cast<TRadonMethod>(state.range(0));
    settings.height.height = 1, settings.height.equivHeight = false;
    settings.cosmic = 2;
    const RadonEstimation run(settings);
    for (auto _ : state) {
        TRadonResult result = run.run(*s.gsf, 0, kRecords, s.nss.get(), silentProgress(), CancelToken::none());
        benchmark::DoNotOptimize(result.radonConcs.back());
    }
}
BENCHMARK(BM_RadonRun)
    ->Arg(rmFullFSA)
    ->Arg(rmWindowedFSA)
    ->Arg(rmSpectralRatio)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
