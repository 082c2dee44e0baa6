// One full frame of the score and data maps: 100,000 and 500,000 coloured points.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <vector>

#include "platform/scatter_map_widget.h"

namespace {

// Times the drawing of a scatter map widget without needing a display. Each benchmark first calls
// this function, because Qt needs a QApplication before any widget exists, then fills the point
// arrays and the map outside the timed loop. Inside the loop it changes one map setting and asks
// for the image.
QApplication& app() {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps references to argc and argv, so they are static and outlive this call.
    static int argc = 1;
    static char name[] = "platform_scatter_map_bench";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

void BM_ScatterMapFrame(benchmark::State& state) {
    app();
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<double> x(n), y(n);
    std::vector<float> z(n);
    for (std::size_t i = 0; i < n; ++i) {
        // A survey grid of flight lines with a smooth value field.
        x[i] = 5.0f + 0.0001f * static_cast<float>(i % 1000);
        y[i] = 52.0f + 0.001f * static_cast<float>(i / 1000);
        z[i] = static_cast<float>((i * 7919) % 1000);
    }
    velkor::ScatterMapWidget map;
    map.resize(1000, 800);
    map.setPoints(x, y, z);
    map.setValueRange(0, 1000);
    for (auto _ : state) {
        map.setPointSize(3);  // forces a full redraw
        benchmark::DoNotOptimize(map.image().constBits());
    }
    // Counts points, not frames: 10 iterations over 100,000 points report 1,000,000 items.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_ScatterMapFrame)->Arg(100000)->Arg(500000)->Unit(benchmark::kMillisecond);

void BM_ScatterMapRecolour(benchmark::State& state) {
    app();
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<double> x(n), y(n);
    std::vector<float> z(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = static_cast<double>(i % 1000);
        y[i] = static_cast<double>(i / 1000);
        z[i] = static_cast<float>(i % 997);
    }
    velkor::ScatterMapWidget map;
    map.resize(1000, 800);
    map.setPoints(x, y, z);
    // Raised before each call, so no two iterations pass the same range: 901 first, then 902. The
    // largest z is 996, so the range covers every point from the 96th iteration on.
    double high = 900;
    for (auto _ : state) {
        map.setValueRange(0, high += 1);  // a new Z range recolours every point
        benchmark::DoNotOptimize(map.image().constBits());
    }
}
BENCHMARK(BM_ScatterMapRecolour)->Arg(500000)->Unit(benchmark::kMillisecond);

}  // namespace
