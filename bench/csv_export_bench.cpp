// The CSV export of a result table of 1,000,000 rows and 40 columns of survey-like values (times,
// coordinates, count rates, concentrations), every 10th row tagged: bytes of CSV written per
// second, the file's flush to disk included. Target: at least 200 MB/s.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/file_io.h"
#include "base/progress.h"
#include "core/project/gsf_project.h"
#include "processing/csv_export.h"

namespace {

constexpr int kRows = 1'000'000;
constexpr int kColumns = 40;

void fillSurveyTable(velkor::TNPA& table) {
    velkor::TStringList headers;
    for (int c = 0; c < kColumns; ++c) headers.push_back("Column " + std::to_string(c));
    table.Initialize(headers, kRows);
    for (int c = 0; c < kColumns; ++c) {
        auto cells = table.getColumn(c);
        for (int r = 0; r < kRows; ++r) {
            const double t = r * 0.1;
            double v = 0;
            switch (c % 4) {
                case 0: v = 45000.0 + t / 86400.0; break;                  // a date-time
                case 1: v = 512345.25 + 3.7 * t + c; break;                // an easting
                case 2: v = 120.0 + 40.0 * std::sin(t * 0.01 + c); break;  // a count rate
                default: v = 1.0 / (1.0 + (r + c) % 97); break;            // a concentration
            }
            cells[static_cast<std::size_t>(r)] = v;
        }
    }
    for (int r = 0; r < kRows; r += 10) table.Tag(r, 1);
}

void BM_ExportTable(benchmark::State& state) {
    const std::string folder = (std::filesystem::temp_directory_path() / "velkor-csv-export-bench").string();
    std::filesystem::create_directories(folder);
    velkor::TGSF gsf;
    fillSurveyTable(gsf.getOutput());
    velkor::CsvExportSettings settings{folder, "bench", false, false, true};
    std::uintmax_t bytes = 0;
    for (auto _ : state) {
        const auto written = velkor::exportCSV(gsf, settings, velkor::silentProgress(), velkor::CancelToken::none());
        bytes += std::filesystem::file_size(written.front());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ExportTable)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
