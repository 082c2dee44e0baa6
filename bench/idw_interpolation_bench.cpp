// Inverse-distance interpolation. A survey of 5,370 samples along flight lines onto a 500 x 500
// grid: the 12 strongest samples within 1,000 m and every sample at power 2, on 1 and 8 threads,
// with the point-by-point estimate beside the first; bench/idw_peers.py times scipy's cKDTree and
// gdal_grid on the same samples and grid, interleaved with these. Then a 1000 x 1000 grid from
// 33,000 scattered samples (power 2, every sample; target at most 5 s on 8 threads), the same loop
// on a quarter of the grid on 1, 2, 4 and 8 threads for the speed-up, and the nearest-neighbour
// spacing of the 33,000 samples (target at most 50 ms).
// With VELKOR_IDW_SAMPLES=<file> set, the survey's samples are written there as "X,Y,Z" lines.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <thread>

#include "base/thread_pool.h"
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

// ---- the survey ----

constexpr int kLines = 30, kPerLine = 179;  // 5,370 samples
constexpr double kSide = 10000, kGridSide = 500;

// Lines 333 m apart flown back and forth, 56 m between samples, with some wander.
const std::vector<TPointXYZ>& survey() {
    static const std::vector<TPointXYZ> points = [] {
        std::mt19937_64 random(11);
        std::normal_distribution<double> wander(0, 8), noise(0, 3);
        std::vector<TPointXYZ> p;
        for (int line = 0; line < kLines; ++line)
            for (int i = 0; i < kPerLine; ++i) {
                const int along = line % 2 == 0 ? i : kPerLine - 1 - i;
                const double x = 50 + along * (kSide - 100) / (kPerLine - 1) + wander(random);
                const double y = 150 + line * (kSide - 300) / (kLines - 1) + 4 * wander(random);
                p.push_back({x, y, 20 + 10 * std::sin(x / 1500) * std::cos(y / 2100) + noise(random)});
            }
        if (const char* path = std::getenv("VELKOR_IDW_SAMPLES")) {
            std::FILE* file = std::fopen(path, "w");
            if (!file) throw std::runtime_error("cannot write the samples file");
            std::fprintf(file, "X,Y,Z\n");
            for (const TPointXYZ& s : p) std::fprintf(file, "%.17g,%.17g,%.17g\n", s.X, s.Y, s.Z);
            if (std::fclose(file) != 0) throw std::runtime_error("cannot write the samples file");
        }
        return p;
    }();
    return points;
}

// The cell centres of a kGridSide x kGridSide grid over the survey's square, row by row.
struct Grid {
    std::vector<double> xs, ys;
};

const Grid& surveyGrid() {
    static const Grid grid = [] {
        Grid g;
        const double cell = kSide / kGridSide;
        for (int i = 0; i < kGridSide; ++i)
            for (int j = 0; j < kGridSide; ++j) g.xs.push_back((j + 0.5) * cell), g.ys.push_back((i + 0.5) * cell);
        return g;
    }();
    return grid;
}

void surveyInterpolation(benchmark::State& state, const TIdwParameters& parameters) {
    const Grid& grid = surveyGrid();
    std::vector<double> out(grid.xs.size());
    std::vector<std::uint8_t> found(grid.xs.size());
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        idwInterpolate(survey(), grid.xs, grid.ys, parameters, out, found, silentProgress(), CancelToken::none(),
                       threads);
        benchmark::DoNotOptimize(out.back());
    }
    state.counters["threads"] = threads;
}

const TIdwParameters kNearest{2.0, 1000, 12, 0, 1.0};
const TIdwParameters kEverySample{2.0, 0, 0, 0, 1.0};

void BM_IdwSurveyNearest(benchmark::State& state) { surveyInterpolation(state, kNearest); }
BENCHMARK(BM_IdwSurveyNearest)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IdwSurveyEverySample(benchmark::State& state) { surveyInterpolation(state, kEverySample); }
BENCHMARK(BM_IdwSurveyEverySample)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The estimate point by point through idwEstimate, which takes every sample in turn.
void BM_IdwSurveyNearestPointByPoint(benchmark::State& state) {
    const Grid& grid = surveyGrid();
    std::vector<double> out(grid.xs.size());
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        withThreads(threads, [&](ThreadPool& pool) {
            pool.parallelFor(grid.xs.size(), 256, [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i)
                    idwEstimate(survey(), grid.xs[i], grid.ys[i], kNearest.power, kNearest.maxRadius, kNearest.k,
                                kNearest.minDist, kNearest.blend, out[i]);
            });
        });
        benchmark::DoNotOptimize(out.back());
    }
    state.counters["threads"] = threads;
}
BENCHMARK(BM_IdwSurveyNearestPointByPoint)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// ---- scattered samples ----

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
