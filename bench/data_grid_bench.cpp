// Grid stream throughput and the memory of a load, on a survey-sized grid of 1,000,000 rows by
// 40 columns (324 MB). peak_rss_over_grid is the peak resident size of the process over what it
// held before the load (the input file's pages, or the stream in memory, not counted), per grid
// byte; the figure holds when the benchmark runs alone (--benchmark_filter), since the peak is
// the process's lifetime peak.

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "base/byte_stream.h"
#include "core/grid/data_grid.h"
#include "bench/support/process_memory.h"

using namespace velkor;
using velkor::bench::peakResidentBytes;
using velkor::bench::residentBytes;

namespace {

constexpr int kRows = 1'000'000;
constexpr int kCols = 40;

// Row 999999 adds just 999.999, so the value ranges of two columns never overlap and a read
// shifted by a column shows up.
double cell(int c, int r) { return c * 1000.0 + r * 0.001; }

TStringList headerNames() {
    TStringList names;
    for (int c = 0; c < kCols; ++c) names.push_back("Quantity " + std::to_string(c));
    return names;
}

// The stream of the benchmark grid, handed to `put` block by block, without the grid itself.
template <class Put>
void emitStream(Put&& put) {
    std::string text;
    // The byte length written before the text covers these line ends as well; for the 40 names it
    // is 10 * 12 + 30 * 13 = 510.
    for (const auto& n : headerNames()) text += n + "\r\n";
    const std::uint16_t version = TNPA::objectVersion;
    const auto n = static_cast<std::int32_t>(text.size());
    const std::int32_t counts[2] = {kCols, kRows};
    put(&version, sizeof version);
    put(&n, sizeof n);
    put(text.data(), text.size());
    put(counts, sizeof counts);
    // One buffer is refilled for each column, so the cells take 8 MB here rather than the 320 MB
    // of all columns.
    std::vector<double> column(kRows);
    for (int c = 0; c < kCols; ++c) {
        for (int r = 0; r < kRows; ++r) column[static_cast<std::size_t>(r)] = cell(c, r);
        put(column.data(), column.size() * sizeof(double));
    }
    const std::vector<TTag_Record> tags(kRows, TTag_Record{255, 0, 0});
    put(tags.data(), tags.size() * sizeof(TTag_Record));
}

std::vector<std::uint8_t> buildStream() {
    ByteWriter w;
    // Room for 8 bytes a cell, 4 for each row's tag and the short header, so the buffer need not
    // grow while the stream is put in.
    w.reserve(std::size_t{8} * kCols * kRows + std::size_t{4} * kRows + 4096);
    emitStream([&](const void* p, std::size_t size) { w.writeBytes(p, size); });
    return w.take();
}

std::size_t gridBytes(const TNPA& g) {
    return std::size_t{8} * static_cast<std::size_t>(g.cols()) * static_cast<std::size_t>(g.rows()) +
           std::size_t{4} * static_cast<std::size_t>(g.rows());
}

void checkLoaded(benchmark::State& state, const TNPA& g) {
    // Checks the shape and, of the values, only the last cell, 39999.999. The exact comparison
    // works because the same cell() made the stream and the doubles are written as raw bytes.
    if (g.rows() != kRows || g.cols() != kCols || g.value(kCols - 1, kRows - 1) != cell(kCols - 1, kRows - 1))
        state.SkipWithError("the grid read back differs");
}

void BM_LoadFromFile(benchmark::State& state) {
    const std::string path = "/tmp/velkor_data_grid_bench_" + std::to_string(::getpid()) + ".npa";
    {
        // The inner block closes the file, so its buffered bytes are written out before the load
        // opens it.
        std::ofstream file(path, std::ios::binary);
        emitStream([&](const void* p, std::size_t size) {
            file.write(static_cast<const char*>(p), static_cast<std::streamsize>(size));
        });
    }
    // Static because the library may call this function several times with other iteration counts;
    // the peak never falls, so the baseline has to stay that of the first call.
    static const double before = residentBytes();
    std::size_t size = 0;
    for (auto _ : state) {
        TNPA g;
        g.LoadFromFile(path);
        checkLoaded(state, g);
        size = gridBytes(g);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["peak_rss_over_grid"] = (peakResidentBytes() - before) / static_cast<double>(size);
    std::remove(path.c_str());
}

void BM_StreamRead(benchmark::State& state) {
    // Built before the baseline is read, so that its bytes are already part of it.
    const auto bytes = buildStream();
    static const double before = residentBytes();
    std::size_t size = 0;
    for (auto _ : state) {
        TNPA g;
        ByteReader r(bytes);
        g.serializeFromStream(r);
        checkLoaded(state, g);
        size = gridBytes(g);
    }
    // Counts stream bytes, whereas BM_LoadFromFile counts the bytes of the grid in memory.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["peak_rss_over_grid"] = (peakResidentBytes() - before) / static_cast<double>(size);
}

void BM_StreamWrite(benchmark::State& state) {
    TNPA g;
    {
        // The inner block frees the stream before the timing starts.
        const auto bytes = buildStream();
        ByteReader r(bytes);
        g.serializeFromStream(r);
    }
    std::size_t size = 0;
    for (auto _ : state) {
        // A new writer each time and no reserve, so growth of its buffer is part of the measured
        // time.
        ByteWriter w;
        g.serializeToStream(w);
        size = w.size();
        benchmark::DoNotOptimize(w.data().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_HeaderLookUps(benchmark::State& state) {
    TNPA g;
    g.Initialize(headerNames(), 1);
    // Added after the 40 others and spelled in other case than the needle, so a search in column
    // order meets it last.
    g.addCol("Spectrum No");
    const std::string needle = "spectrum no";
    for (auto _ : state) {
        benchmark::DoNotOptimize(g.HeaderToColumnIndex(needle));
        benchmark::DoNotOptimize(g.IndexOfHeader(needle));
    }
}

}  // namespace

BENCHMARK(BM_LoadFromFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HeaderLookUps);
