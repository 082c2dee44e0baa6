// The airborne correction of 100,000 records (smart fit + NNLS, every background subtracted), on
// one thread and on all of them; the engines are built inside each run.

#include <benchmark/benchmark.h>

#include <thread>

#include "processing/airborne_correction.h"
#include "tests/processing/support/airborne_survey.h"

using namespace velkor;

namespace {

constexpr int kRecords = test::kBenchmarkRecords;

void BM_AirborneCorrection(benchmark::State& state) {
    test::Survey& s = test::benchmarkSurvey();
    TAirborneCorrSettings settings;
    settings.height = 1, settings.cosmic = 2, settings.radon = 3;
    settings.equivHeight = false, settings.cosmicBG = true, settings.includeRadon = true;
    settings.fitMethod = 1, settings.smartFitSteps = 3;
    const AirborneCorrection run(settings);
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        TAirborneCorrResult result =
            run.run(*s.gsf, 0, kRecords, *s.nss, silentProgress(), CancelToken::none(), threads);
        benchmark::DoNotOptimize(result.table->value(4, 0));
    }
    state.counters["threads"] = threads == 0 ? std::thread::hardware_concurrency() : threads;
}
BENCHMARK(BM_AirborneCorrection)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
