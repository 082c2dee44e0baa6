// The batch processor over a survey of 100,000 records of 1,024 channels with six standard spectra
// (stabilise, fit, append the result row), on one thread and on all: the window-method scheme of
// one record per block, and every record fitted by weighted least squares. CPU time is that of
// every thread of the process.
//
// Beside it, what no run can do faster: reading the records' channels once (a plain sum over them,
// on as many threads), and the room for the result table's rows (the first touch of its memory).
//
// BM_FitEachScaling runs the fit on one thread, on all and the sum over all channels on all in
// turn, seven rounds, and reports the least and the median wall time of each, the scaling (least
// one-thread time over least all-thread time) and, per run, the CPUs it had on average (CPU time
// of every thread over wall time): on a machine shared with other work the scaling cannot exceed
// the CPUs that the all-thread run got over those the one-thread run got.
//
// BM_FitEachGrowth: the fit from 10,000 to 1,000,000 records, each round in a fresh process (see
// there).

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_pool.h"
#include "bench/support/fresh_process.h"
#include "bench/support/load_average.h"
#include "processing/spectrum_batch.h"
#include "tests/processing/support/batch_survey.h"

using namespace velkor;

namespace {

constexpr int kRecords = 100000;

TGSF& survey() {
    static std::unique_ptr<TGSF> gsf = test::makeBatchSurvey(kRecords, 6);
    return *gsf;
}

TSpectrumProcessorSettings settings(TFitScheme scheme) {
    TSpectrumProcessorSettings s;
    s.scheme = scheme;
    s.windows = defaultEnergyWindows();
    for (int k = 0; k < 3; ++k) s.windows.push_back({s.windows[k].LLD + 70, s.windows[k].ULD + 70});
    return s;
}

// One run over every record of gsf on `threads` threads into out; false when it stopped early.
bool runOnce(TGSF& gsf, const TSpectrumProcessorSettings& s, unsigned threads, std::string& failure, TNPA& out) {
    out.Initialize(gsf.getheadersIncludingFitResults(), 0);
    SpectrumBatch batch(gsf, 0, gsf.rows(), s);
    const TSpectrumBatchResult result = batch.run(out, silentProgress(), CancelToken::none(), threads);
    failure = result.failure;
    return result.rowsAdded == gsf.rows();
}
bool runOnce(const TSpectrumProcessorSettings& s, unsigned threads, std::string& failure, TNPA& out) {
    return runOnce(survey(), s, threads, failure, out);
}

void sumAllChannels(const TGSF& gsf, unsigned threads);

// The fit of every record on all threads at 10,000 and 100,000 records (VELKOR_BENCH_MILLION=1
// adds 1,000,000: about 4.1 GB of spectra, some 5 GB of memory), each round in a fresh process
// that makes its survey first (not measured), fits it and then sums its channels once (the floor).
// Five rounds; reports the least and the median time of the fit and of the floor, the fit's least
// time per record, and its peak resident size, the survey's included, over the spectra's bytes and
// per record, and that peak's growth over the survey: linear growth keeps the figures per record
// flat. Registered before the others, so that its children are forked before this process starts
// its pool.
void BM_FitEachGrowth(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const TSpectrumProcessorSettings s = settings(fsFitEach);
    const double spectraBytes = static_cast<double>(records) * 1024 * sizeof(float);
    std::vector<double> fit, floor, peak, growth;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            const bench::FreshRun run = bench::inFreshProcess([&] {
                auto gsf = test::makeBatchSurvey(records, 6);
                bench::markFreshRun();
                auto out = std::make_unique<TNPA>();
                std::string failure;
                const bool complete = runOnce(*gsf, s, 0, failure, *out);
                bench::markFreshRun();
                sumAllChannels(*gsf, 0);
                // The child ends here: nothing is freed in the time measured.
                benchmark::DoNotOptimize(gsf.release());
                benchmark::DoNotOptimize(out.release());
                return complete;
            });
            if (run.seconds < 0 || run.marks < 2) {
                state.SkipWithError("a run failed or stopped early");
                return;
            }
            fit.push_back(run.mark[1].seconds - run.mark[0].seconds);
            floor.push_back(run.seconds - run.mark[1].seconds);
            peak.push_back(run.mark[1].peak);
            growth.push_back(run.mark[1].peak - run.mark[0].resident);
        }
    }
    bench::reportRounds(state, "fit", fit);
    bench::reportRounds(state, "sum_all_channels", floor);
    state.counters["fit_min_us_per_record"] = bench::least(fit) * 1e6 / records;
    const double most = *std::max_element(peak.begin(), peak.end());
    state.counters["peak_rss_over_spectra"] = most / spectraBytes;
    state.counters["peak_bytes_per_record"] = most / records;
    state.counters["fit_growth_bytes_per_record"] = *std::max_element(growth.begin(), growth.end()) / records;
    state.counters["records"] = records;
    state.counters["threads"] = std::thread::hardware_concurrency();
    state.counters["load_avg"] = bench::loadAverage();
}
void growthSizes(benchmark::internal::Benchmark* b) {
    b->Arg(10'000)->Arg(100'000);
    if (const char* million = std::getenv("VELKOR_BENCH_MILLION"); million && *million == '1') b->Arg(1'000'000);
    b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_FitEachGrowth)->Apply(growthSizes);

// range(0): threads (0: all of the machine's).
void runScheme(benchmark::State& state, TFitScheme scheme) {
    const TSpectrumProcessorSettings s = settings(scheme);
    const auto threads = static_cast<unsigned>(state.range(0));
    std::string failure;
    for (auto _ : state) {
        TNPA out;
        if (!runOnce(s, threads, failure, out)) state.SkipWithError(("the run stopped: " + failure).c_str());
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

// The channels of every record of gsf summed once on `threads` threads.
void sumAllChannels(const TGSF& gsf, unsigned threads) {
    std::atomic<double> total{0.0};
    withThreads(threads, [&](ThreadPool& pool) {
        pool.parallelFor(static_cast<std::size_t>(gsf.rows()), 256, [&](std::size_t begin, std::size_t end) {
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
void sumAllChannels(unsigned threads) { sumAllChannels(survey(), threads); }

// range(0): threads as above.
void BM_SumOfAllChannels(benchmark::State& state) {
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) sumAllChannels(threads);
}
BENCHMARK(BM_SumOfAllChannels)->Arg(1)->Arg(0)->Apply(wallAndProcessTime)->Iterations(5);

double processSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Wall and CPU seconds of the rounds of one run.
struct Rounds {
    std::vector<double> wall, cpu;
    template <class F>
    void time(F&& f) {
        const double cpu0 = processSeconds();
        const auto start = std::chrono::steady_clock::now();
        f();
        wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cpu.push_back(processSeconds() - cpu0);
    }
    double least() const { return *std::min_element(wall.begin(), wall.end()); }
    // "<name>_min_ms", "<name>_median_ms" and "<name>_cpus": CPU time over wall time of the
    // round with the median wall time.
    void report(benchmark::State& state, const std::string& name) const {
        std::vector<std::size_t> order(wall.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return wall[a] < wall[b]; });
        const std::size_t median = order[order.size() / 2];
        state.counters[name + "_min_ms"] = wall[order.front()] * 1e3;
        state.counters[name + "_median_ms"] = wall[median] * 1e3;
        state.counters[name + "_cpus"] = cpu[median] / wall[median];
    }
};

void BM_FitEachScaling(benchmark::State& state) {
    const TSpectrumProcessorSettings s = settings(fsFitEach);
    Rounds one, all, sum;
    std::string failure;
    bool complete = true, identical = true;
    for (auto _ : state) {
        for (int round = 0; round < 7; ++round) {
            TNPA byOne, byAll;
            one.time([&] { complete = runOnce(s, 1, failure, byOne) && complete; });
            all.time([&] { complete = runOnce(s, 0, failure, byAll) && complete; });
            sum.time([&] { sumAllChannels(0); });
            // Bit for bit: the cells' bytes, NaNs included.
            for (int c = 0; c < byOne.cols() && identical; ++c) {
                const auto a = byOne.getColumn(c), b = byAll.getColumn(c);
                identical = a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size_bytes()) == 0;
            }
            identical = identical && byOne.cols() == byAll.cols();
        }
    }
    state.counters["identical_to_one_thread"] = identical ? 1.0 : 0.0;
    if (!complete) state.SkipWithError(("the run stopped: " + failure).c_str());
    one.report(state, "one_thread");
    all.report(state, "all_threads");
    sum.report(state, "sum_all_channels");
    state.counters["threads"] = std::thread::hardware_concurrency();
    state.counters["scaling"] = one.least() / all.least();
}
BENCHMARK(BM_FitEachScaling)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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
