// A main window grid showing a survey table of 40 columns (offscreen): the time of setTable, the
// grid's reset and the columns fitted to their values, which the open of a project spends on the
// window's thread for each of its grids; the reset alone, the fitting alone, and the cells of a
// 1200 x 500 grid drawn. The grid goes back to empty
// between rounds, as a closed project leaves it. 100,000 and 1,000,000 rows.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <memory>
#include <string>

#include "core/grid/data_grid.h"
#include "shell/ui/npa_grid_view.h"
#include "bench/support/offscreen_app.h"

using namespace velkor;

namespace {

constexpr int kColumns = 40;

std::unique_ptr<TNPA> surveyTable(int rows) {
    auto table = std::make_unique<TNPA>();
    TStringList headers;
    for (int c = 0; c < kColumns; ++c) headers.push_back("Quantity " + std::to_string(c));
    table->Initialize(headers, rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < kColumns; ++c) table->setValue(c, r, c * 1000.0 + r * 0.001 - (c % 3 == 0 ? 5e3 : 0));
    return table;
}

struct ShownGrid {
    std::unique_ptr<TNPA> table;
    NpaGridView grid;
    explicit ShownGrid(int rows) : table(surveyTable(rows)) {
        grid.resize(1200, 500);
        grid.show();
        QApplication::processEvents();
    }
};

void BM_SetTable(benchmark::State& state) {
    bench::offscreenApp();
    ShownGrid shown(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        shown.grid.setTable(shown.table.get());
        state.PauseTiming();
        QApplication::processEvents();
        shown.grid.setTable(nullptr);
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

// The model's reset alone: what the grid's rows cost, without the widths.
void BM_Reset(benchmark::State& state) {
    bench::offscreenApp();
    ShownGrid shown(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        shown.grid.gridModel().setTable(shown.table.get());
        state.PauseTiming();
        QApplication::processEvents();
        shown.grid.setTable(nullptr);
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_FitColumnWidths(benchmark::State& state) {
    bench::offscreenApp();
    ShownGrid shown(static_cast<int>(state.range(0)));
    shown.grid.setTable(shown.table.get());
    for (auto _ : state) shown.grid.fitColumnWidths();
}

// The grid's cells drawn once, as at the first paint after an open.
void BM_PaintCells(benchmark::State& state) {
    bench::offscreenApp();
    ShownGrid shown(static_cast<int>(state.range(0)));
    shown.grid.setTable(shown.table.get());
    QImage image(shown.grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) shown.grid.viewport()->render(&image);
}

BENCHMARK(BM_SetTable)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reset)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitColumnWidths)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintCells)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
