#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "base/thread_pool.h"
#include "core/calibration/gain_search_pool.h"
#include "core/calibration/gamma_tools.h"
#include "core/calibration/stabilization.h"
#include "tests/core/support/calibration_fixture.h"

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
