// The batch processor over a survey of 100,000 records of 1,024 channels with six standard spectra
// (stabilise, fit, append the result row), on one thread and on all: the window-method scheme of
// one record per block, and every record fitted by weighted least squares.

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

#include "processing/spectrum_batch.h"
#include "tests/processing/support/batch_survey.h"

using namespace velkor;

namespace {

constexpr int kRecords = 100000;

TGSF& survey() {
    static std::unique_ptr<TGSF> gsf = test::makeBatchSurvey(kRecords, 6);
    return *gsf;
}

// range(0): threads (0: all of the machine's).
void runScheme(benchmark::State& state, TFitScheme scheme) {
    TGSF& gsf = survey();
    TSpectrumProcessorSettings s;
    s.scheme = scheme;
    s.windows = defaultEnergyWindows();
    for (int k = 0; k < 3; ++k) s.windows.push_back({s.windows[k].LLD + 70, s.windows[k].ULD + 70});
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        TNPA out;
        out.Initialize(gsf.getheadersIncludingFitResults(), 0);
        SpectrumBatch batch(gsf, 0, kRecords, s);
        const TSpectrumBatchResult result = batch.run(out, silentProgress(), CancelToken::none(), threads);
        if (result.rowsAdded != kRecords) state.SkipWithError(("the run stopped: " + result.failure).c_str());
    }
    state.counters["threads"] = threads == 0 ? std::thread::hardware_concurrency() : threads;
    state.counters["records/s"] = benchmark::Counter(kRecords, benchmark::Counter::kIsIterationInvariantRate);
}
void BM_TraditionalScheme(benchmark::State& state) { runScheme(state, fsTraditionalFit); }
void BM_FitEachScheme(benchmark::State& state) { runScheme(state, fsFitEach); }
BENCHMARK(BM_TraditionalScheme)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_FitEachScheme)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
