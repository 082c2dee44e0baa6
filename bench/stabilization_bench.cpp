#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "core/stabilization.h"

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
