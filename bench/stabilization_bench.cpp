#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "base/thread_pool.h"
#include "core/calibration/gain_search_pool.h"
#include "core/calibration/gamma_tools.h"
#include "core/calibration/stabilization.h"
#include "bench/support/load_average.h"
#include "core/project/chained_stabilization.h"
#include "core/project/gsf_project.h"
#include "core/project/import_stabilization.h"
#include "tests/core/support/calibration_fixture.h"
#include "tests/core/support/survey_project.h"

using namespace velkor;

namespace {

// A 1024-channel survey-like spectrum: falling continuum with three photopeaks.
std::vector<float> surveySpectrum(int channels, float gain) {
    std::vector<float> h(static_cast<std::size_t>(channels));
    std::mt19937 rng(7);
    for (int n = 0; n < channels; ++n) {
        const double e = n * gain;  // energy element
        double lambda = 400.0 * std::exp(-e / 40.0) + 2.0;
        for (double peak : {146.0, 176.0, 261.0}) lambda += 30.0 * std::exp(-0.5 * std::pow((e - peak) / 4.0, 2));
        h[static_cast<std::size_t>(n)] = static_cast<float>(std::poisson_distribution<int>(lambda)(rng));
    }
    return h;
}

void BM_StabilizeMca1024(benchmark::State& state) {
    const auto h = surveySpectrum(1024, 0.3f);
    StabilizationWorkspace ws;
    TEnergySpectrum out{};
    const StabilizationGeometry g{0.1f, 0.3f, 1e-6f};
    for (auto _ : state) {
        ws.loadChannels(h, 1024);
        ws.stabilize(g, out);
        setFitHeader(out, 1.0f, 1.0f, 1024);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StabilizeMca1024);

// The trials of a fine pass: one loaded 512-channel spectrum stabilised at 400 gains 0.0001
// apart, a linear energy scale (state.range(0) == 0) or one with offset and quadratic term.
void BM_StabilizeGainSweep(benchmark::State& state) {
    const auto h = surveySpectrum(512, 0.6f);
    const bool linear = state.range(0) == 0;
    StabilizationWorkspace ws;
    ws.loadChannels(h, 512);
    TEnergySpectrum out{};
    for (auto _ : state) {
        for (int k = 0; k < 400; ++k) {
            const float gain = 0.58f + 0.0001f * static_cast<float>(k);
            ws.stabilize(linear ? StabilizationGeometry{0.0f, gain, 0.0f} : StabilizationGeometry{0.1f, gain, 2e-5f},
                         out);
            benchmark::DoNotOptimize(out.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_StabilizeGainSweep)->Arg(0)->Arg(1);

}  // namespace

namespace {

using velkor::testing_support::expectedElements;
using velkor::testing_support::loadKutCalibration;
using velkor::testing_support::mcaChannels;

// A calibration of three standard spectra and a 1024-channel survey spectrum of gain 0.6.
struct SearchSetup {
    TGammaTools tools;
    TGammaSpectrum spectrum = TGammaSpectrum::CreateSized(1024);

    SearchSetup() {
        loadKutCalibration(tools, 1024);
        spectrum._histogram = mcaChannels(tools, expectedElements(tools, {310.0f, 25.0f, 41.0f}, 60.0), 0.6f, 1024, 3);
        spectrum._liveTime = 60.0f;
        spectrum.A1 = 0.6f;
    }
};

// One step of the gain search: stabilise the loaded spectrum at a trial gain and fit it.
void BM_GainSearchStep(benchmark::State& state) {
    SearchSetup setup;
    StabilizationWorkspace ws;
    ws.loadChannels(setup.spectrum._histogram, 1024);
    TFitresults results(3);
    TEnergySpectrum buffer{};
    float gain = 0.55f;
    for (auto _ : state) {
        ws.stabilize({0.05f, gain, 1e-5f}, buffer);
        setFitHeader(buffer, 60.0f, 1.0f, 1024);
        setup.tools.fit(buffer, 60.0f, fmChiSquared, results);
        benchmark::DoNotOptimize(results.Chi2);
        gain = gain < 0.65f ? gain + 0.0001f : 0.55f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GainSearchStep);

// A whole full gain search (about 673 steps) of one summed spectrum.
void BM_UpdateStabilizationFull(benchmark::State& state) {
    SearchSetup setup;
    int steps = 0;
    setup.tools.setNotifyStabUpdate([&](TEnergySpectrum&, float, TFitresults&) { ++steps; });
    int searches = 0;
    for (auto _ : state) {
        setup.spectrum.A1 = 0.6f;
        benchmark::DoNotOptimize(setup.tools.UpdateStabilization(setup.spectrum, true, 0.01f));
        ++searches;
    }
    state.counters["steps"] = static_cast<double>(steps) / searches;
}
BENCHMARK(BM_UpdateStabilizationFull)->Unit(benchmark::kMillisecond);

// The same search with its trials shared out over 1 to 8 threads (threads kept between searches).
void BM_UpdateStabilizationFullShared(benchmark::State& state) {
    SearchSetup setup;
    ThreadPool team(static_cast<int>(state.range(0)));
    GainSearchPool pool(setup.tools, team);
    for (auto _ : state) {
        setup.spectrum.A1 = 0.6f;
        benchmark::DoNotOptimize(setup.tools.UpdateStabilization(setup.spectrum, true, 0.01f, pool));
    }
}
BENCHMARK(BM_UpdateStabilizationFullShared)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

namespace {

// A survey project as the imports make it: `records` one-second spectra of 512 channels (64 Poisson
// draws of 2,500 counts of the survey mixture at gain 0.6, in turn) with the survey calibration.
std::unique_ptr<TGSF> surveyProject(int records) {
    TMCASpectrum mean = test::mcaAtGain({1.0, 1.0, 1.0}, 1.0, 0.6, 512);
    double total = 0;
    for (float m : mean) total += m;
    std::mt19937 random(52);
    std::vector<TMCASpectrum> draws(64, TMCASpectrum(512));
    for (TMCASpectrum& d : draws)
        for (std::size_t c = 0; c < d.size(); ++c)
            d[c] = mean[c] > 0 ? static_cast<float>(std::poisson_distribution<int>(mean[c] * 2500.0 / total)(random))
                               : 0.0f;
    auto gsf = std::make_unique<TGSF>();
    gsf->initializeForImport(*test::makeSurveyCalibration(), {"Spectrum No"}, records);
    for (int r = 0; r < records; ++r) {
        gsf->setValue(0, r, r);
        gsf->setSpectrum(r, draws[static_cast<std::size_t>(r % 64)], 1.0f, 45292.5 + r / 86400.0);
    }
    return gsf;
}

// The import's re-stabilisation of the project of a GRE survey (95,000 records), after the build
// (RedoStabilization) and beside it (ImportStabilization, the rows handed over one by one), on
// state.range(1) threads (0: the machine's); groups, and trial fits per second of all threads.
void BM_ImportRestabilization(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const auto threads = static_cast<unsigned>(state.range(1));
    const bool beside = state.range(2) != 0;
    const auto gsf = surveyProject(records);
    for (auto _ : state) {
        if (beside) {
            withThreads(threads, [&](ThreadPool& team) {
                ImportStabilization run(*gsf, team, CancelToken::none());
                for (int r = 0; r < records; ++r) run.rowMade(r);
                run.finish(silentProgress());
            });
        } else {
            gsf->RedoStabilization(kImportStabCounts, kImportStabLLD, kImportStabChi2, kImportMinElapsedLifetime, false,
                                   silentProgress(), CancelToken::none(), threads);
        }
    }
    StabilizationGroups groups(gsf->getSpectra(), static_cast<float>(kImportStabCounts), kImportStabLLD,
                               kImportMinElapsedLifetime);
    int count = 0;
    for (int r = 0; r < records; ++r) count += groups.add(gsf->spectrum(r)).has_value();
    count += groups.end().has_value();
    state.counters["groups"] = count;
    state.counters["load_avg"] = bench::loadAverage();
}
BENCHMARK(BM_ImportRestabilization)
    ->ArgNames({"records", "threads", "beside"})
    ->Args({95000, 1, 0})
    ->Args({95000, 0, 0})
    ->Args({95000, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(false);

// The groups of that survey summed, without the searches.
void BM_StabilizationGroups(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const auto gsf = surveyProject(records);
    for (auto _ : state) {
        StabilizationGroups groups(gsf->getSpectra(), static_cast<float>(kImportStabCounts), kImportStabLLD,
                                   kImportMinElapsedLifetime);
        for (int r = 0; r < records; ++r) benchmark::DoNotOptimize(groups.add(gsf->spectrum(r)));
        benchmark::DoNotOptimize(groups.end());
    }
    state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_StabilizationGroups)->Arg(95000)->Unit(benchmark::kMillisecond);

}  // namespace
