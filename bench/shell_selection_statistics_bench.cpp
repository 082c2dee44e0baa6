// The statistics lines of a one-column selection over 1,000,000 rows (mean, sample standard
// deviation, minimum and maximum), as the main window shows them on every selection change.
#include <benchmark/benchmark.h>

#include "core/grid/data_grid.h"
#include "shell/selection_statistics.h"

namespace {

constexpr int kRows = 1'000'000;

void BM_SelectionStatistics(benchmark::State& state) {
    velkor::TNPA table;
    table.Initialize({"Spectrum No", "Total count"}, kRows);
    for (int r = 0; r < kRows; ++r) {
        table.setValue(0, r, r);
        table.setValue(1, r, 1000.0 + static_cast<double>(r * 7919LL % 1000) * 0.5);
    }
    for (auto _ : state) benchmark::DoNotOptimize(velkor::rangeStatisticsLines(table, {1, 1, 1, kRows}));
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SelectionStatistics)->Unit(benchmark::kMillisecond);

}  // namespace
