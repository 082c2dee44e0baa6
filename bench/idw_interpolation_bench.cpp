// Inverse-distance interpolation of a 1000 x 1000 grid from 33,000 scattered samples (power 2,
// no radius, every sample; target at most 5 s on 8 threads), the same loop on a quarter of the
// grid on 1, 2, 4 and 8 threads for the speed-up, and the nearest-neighbour spacing of the
// 33,000 samples (target at most 50 ms).

#include <benchmark/benchmark.h>

#include <random>
#include <thread>

#include "processing/idw_interpolation.h"

using namespace velkor;

namespace {

constexpr int kSamples = 33000;

const std::vector<TPointXYZ>& samples() {
    static const std::vector<TPointXYZ> points = [] {
        std::mt19937_64 random(5);
        std::uniform_real_distribution<double> coordinate(0, 10000), value(0, 80);
        std::vector<TPointXYZ> p(kSamples);
        for (TPointXYZ& s : p) s = {coordinate(random), coordinate(random), value(random)};
        return p;
    }();
    return points;
}

void gridInterpolation(benchmark::State& state, int side) {
    std::vector<double> xs, ys;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) xs.push_back(5 + 10.0 * j), ys.push_back(5 + 10.0 * i);
    std::vector<double> out(xs.size());
    std::vector<std::uint8_t> found(xs.size());
    const TIdwParameters parameters{2.0, 0, 0, 10.0, 0.8};
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        idwInterpolate(samples(), xs, ys, parameters, out, found, silentProgress(), CancelToken::none(), threads);
        benchmark::DoNotOptimize(out.back());
    }
    state.counters["threads"] = threads;
    state.counters["points"] = static_cast<double>(xs.size());
}

void BM_IdwGrid(benchmark::State& state) { gridInterpolation(state, 1000); }
BENCHMARK(BM_IdwGrid)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_IdwQuarterGrid(benchmark::State& state) { gridInterpolation(state, 500); }
BENCHMARK(BM_IdwQuarterGrid)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_NearestNeighbours(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(nearestNeighbourDistances(samples()).back());
}
BENCHMARK(BM_NearestNeighbours)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
