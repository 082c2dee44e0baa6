// The batch processor over a survey of 100,000 records of 1,024 channels with six standard spectra
// (stabilise, fit, append the result row), on one thread and on all: the window-method scheme of
// one record per block, and every record fitted by weighted least squares. CPU time is that of
// every thread of the process.
//
// Beside it, what no run can do faster: reading the records' channels once (a plain sum over them,
// on as many threads), and the room for the result table's rows (the first touch of its memory).

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <memory>
#include <numeric>
#include <thread>

#include "base/thread_pool.h"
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
// Wall time in milliseconds, with the CPU time of every thread.
void wallAndProcessTime(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}

void BM_TraditionalScheme(benchmark::State& state) { runScheme(state, fsTraditionalFit); }
void BM_FitEachScheme(benchmark::State& state) { runScheme(state, fsFitEach); }
BENCHMARK(BM_TraditionalScheme)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Apply(wallAndProcessTime)->Iterations(3);
BENCHMARK(BM_FitEachScheme)->Arg(1)->Arg(0)->Apply(wallAndProcessTime)->Iterations(3);

// range(0): threads as above.
void BM_SumOfAllChannels(benchmark::State& state) {
    const TGSF& gsf = survey();
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        std::atomic<double> total{0.0};
        withThreads(threads, [&](ThreadPool& pool) {
            pool.parallelFor(kRecords, 256, [&](std::size_t begin, std::size_t end) {
                // Eight running sums, so that the adds need not wait for one another.
                std::array<float, 8> sums{};
                for (std::size_t r = begin; r < end; ++r) {
                    const TMCASpectrum& channels = gsf.spectrum(static_cast<int>(r)).MCASpectrum();
                    for (std::size_t c = 0; c + 8 <= channels.size(); c += 8)
                        for (std::size_t k = 0; k < 8; ++k) sums[k] += channels[c + k];
                }
                total.fetch_add(std::accumulate(sums.begin(), sums.end(), 0.0));
            });
        });
        benchmark::DoNotOptimize(total.load());
    }
}
BENCHMARK(BM_SumOfAllChannels)->Arg(1)->Arg(0)->Apply(wallAndProcessTime)->Iterations(5);

void BM_ResultTableRoom(benchmark::State& state) {
    const TStringList headers = survey().getheadersIncludingFitResults();
    for (auto _ : state) {
        TNPA out;
        out.Initialize(headers, 0);
        out.addRows(kRecords);
        benchmark::DoNotOptimize(out.getColumn(0).data());
    }
}
BENCHMARK(BM_ResultTableRoom)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
