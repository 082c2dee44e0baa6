// The table commands on 1,000,000 rows: deleting the tagged rows (every third one) of a table of
// 30 columns, and computing a new column from an expression over three columns (parsed once,
// evaluated per row, every row before anything is written).
#include <benchmark/benchmark.h>

#include "base/progress.h"
#include "core/grid/data_grid.h"
#include "shell/column_expression.h"
#include "shell/table_commands.h"

namespace {

constexpr int kRows = 1'000'000;
constexpr int kColumns = 30;

velkor::TNPA surveyTable() {
    velkor::TStringList headers;
    for (int c = 0; c < kColumns; ++c) headers.push_back("Column " + std::to_string(c));
    velkor::TNPA table;
    table.Initialize(headers, kRows);
    for (int c = 0; c < kColumns; ++c) {
        auto cells = table.getColumn(c);
        for (int r = 0; r < kRows; ++r) cells[static_cast<std::size_t>(r)] = r * 0.25 + c;
    }
    return table;
}

void BM_DeleteTaggedRows(benchmark::State& state) {
    const velkor::TNPA original = surveyTable();
    for (auto _ : state) {
        state.PauseTiming();
        velkor::TNPA table = original;
        for (int r = 0; r < kRows; r += 3) table.SetTag(r, true, 0);
        state.ResumeTiming();
        benchmark::DoNotOptimize(velkor::deleteTaggedRows(table));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DeleteTaggedRows)->Unit(benchmark::kMillisecond);

void BM_AppendColumnExpression(benchmark::State& state) {
    const velkor::TNPA table = surveyTable();
    velkor::CancelToken cancel;
    for (auto _ : state) {
        velkor::TColumnExpression expression(table);
        expression.setExpression("C1*2+C2/3-C0");
        benchmark::DoNotOptimize(expression.evaluateAll(velkor::silentProgress(), cancel));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_AppendColumnExpression)->Unit(benchmark::kMillisecond);

}  // namespace
