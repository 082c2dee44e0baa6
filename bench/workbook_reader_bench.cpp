// Opening a workbook of 50,000 cells (5,000 rows of 10, one column of texts) and reading every cell.
// Target: at most 100 ms.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "base/file_io.h"
#include "processing/workbook_reader.h"

using namespace velkor;

namespace {

// The workbook is generated once per process, on the first call, and its bytes stay in memory, so
// neither the script nor the disk is part of the timing. If the script fails, the empty vector is
// kept and the benchmark skips.
const std::vector<std::uint8_t>& largeWorkbook() {
    static const std::vector<std::uint8_t> bytes = [] {
        const std::string path = (std::filesystem::temp_directory_path() / "velkor-bench-large.xlsx").string();
        const std::string command =
            "/usr/bin/python3 '" VELKOR_SOURCE_DIR "/tests/tools/workbook_fixtures.py' large '" + path + "'";
        if (std::system(command.c_str()) != 0) return std::vector<std::uint8_t>{};
        auto data = readWholeFile(path);
        std::filesystem::remove(path);
        return data;
    }();
    return bytes;
}

void BM_ReadWorkbook50000Cells(benchmark::State& state) {
    const auto& bytes = largeWorkbook();
    if (bytes.empty()) {
        state.SkipWithError("the workbook fixture needs /usr/bin/python3 with openpyxl");
        return;
    }
    for (auto _ : state) {
        // The parse is inside the timed loop together with the reads. Rows and columns count from
        // 1, so 5000 x 10 reads give the 50,000 cells; handing over the sum keeps the compiler
        // from dropping them.
        const auto book = readXlsxWorkbook(bytes, "large.xlsx");
        double sum = 0;
        for (int r = 1; r <= 5000; ++r) {
            for (int c = 1; c <= 10; ++c) sum += book->cell(0, r, c).number;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReadWorkbook50000Cells)->Unit(benchmark::kMillisecond);

}  // namespace
