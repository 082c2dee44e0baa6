// Survey-project throughput on a project of 100,000 records with 1,024-channel spectra and 40
// columns: saving and loading the GSF file from the page cache (/dev/shm), the peak memory of a
// load, and the re-stabilisation over all records on 1 to 8 threads, with and without full updates.
//
// peak_rss_over_project is the process's peak resident size during the load over the resident
// size before it, per byte of the loaded project in memory; the file is written by a child
// process, so the figure holds when this benchmark runs alone (--benchmark_filter=Load).
// identical_to_1_thread is 1 when every gain equals, bit for bit, that of the 1-thread run.
//
// Beside the load, copy_GBps is a plain read of the same file into freshly allocated memory in
// the same run, and load_over_copy the load's speed over it (the aim: at least 0.7). Beside the
// save, cp_GBps is the cp program copying the saved file, and save_over_cp the save's speed over
// it (the aim: at least 1).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "base/environment.h"
#include "base/file_io.h"
#include "core/project/gsf_project.h"
#include "tests/core/support/survey_project.h"
#include "bench/support/process_memory.h"

using namespace velkor;
using velkor::bench::peakResidentBytes;
using velkor::bench::residentBytes;

namespace {

constexpr int kRecords = 100'000;
constexpr int kColumns = 40;
constexpr int kChannels = 1024;

std::string benchFolder() { return fileExists("/dev/shm") || directoryExists("/dev/shm") ? "/dev/shm" : "/tmp"; }

std::unique_ptr<TGammaTools> benchCalibration() {
    auto tools = std::make_unique<TGammaTools>();
    tools->SetNCFdata("BENCH1024", {}, kChannels, {0.0f, 0.3f, 0.0f}, {3, 280}, 45292.5, {"K40", "U238", "Th232"},
                      {kNuclideK40, kNuclideU238, kNuclideTh232}, {100.0f, 200.0f, 300.0f},
                      test::surveyStandardSpectra(), {1.0f, 1.0f, 1.0f}, {0.5f, 1.25f, 0.001f}, 1, 1234.5f, 89,
                      {0.26f, 0.34f});
    return tools;
}

// Records of 6 s whose gain drifts slowly around 0.3; ten of them reach the minimum live time.
std::unique_ptr<TGSF> benchProject() {
    auto gsf = std::make_unique<TGSF>();
    TStringList headers;
    for (int c = 0; c < kColumns; ++c) headers.push_back("Quantity " + std::to_string(c));
    gsf->replaceGammatoolsObject(benchCalibration());
    gsf->Initialize(headers, kRecords);
    gsf->SetAllValid(true);
    gsf->getSpectra().InitSpectra(kChannels, kRecords);
    std::vector<TMCASpectrum> shapes;
    for (int k = 0; k < 16; ++k) shapes.push_back(test::mcaAtGain({40, 25, 30}, 6.0, 0.29 + 0.0013 * k, kChannels));
    for (int r = 0; r < kRecords; ++r) {
        for (int c = 0; c < kColumns; ++c) gsf->setValue(c, r, c * 1000.0 + r * 0.001);
        gsf->setSpectrum(r, shapes[static_cast<std::size_t>((r / 500) % 16)], 6.0f, 45292.5 + r / 86400.0);
    }
    gsf->InitializeOutputGrid();
    return gsf;
}

std::size_t projectBytes(const TGSF& gsf) {
    std::size_t bytes = std::size_t{8} * static_cast<std::size_t>(gsf.cols()) * static_cast<std::size_t>(gsf.rows()) +
                        std::size_t{4} * static_cast<std::size_t>(gsf.rows());
    for (int i = 0; i < gsf.getSpectra().count(); ++i)
        bytes += sizeof(TGammaSpectrum) + gsf.spectrum(i).MCASpectrum().size() * sizeof(float);
    return bytes;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds of the best of `runs` plain reads of the whole file into memory allocated for each.
double bestCopySeconds(const std::string& path, std::size_t size, int runs) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size]);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::size_t got = 0;
        while (fd >= 0 && got < size) {
            const ssize_t n = ::read(fd, copy.get() + got, size - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (fd >= 0) ::close(fd);
        benchmark::DoNotOptimize(copy.get()[size / 2]);
        best = std::min(best, secondsSince(start));
    }
    return best;
}

// Seconds of the best of `runs` copies of the file by the cp program.
double bestCpSeconds(const std::string& path, int runs) {
    const std::string target = path + ".cp";
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        std::remove(target.c_str());
        int exitCode = -1;
        const auto start = std::chrono::steady_clock::now();
        if (!runAndWait("cp", {path, target}, "", exitCode) || exitCode != 0) return -1.0;
        best = std::min(best, secondsSince(start));
    }
    std::remove(target.c_str());
    return best;
}

void BM_SaveAs(benchmark::State& state) {
    const auto gsf = benchProject();
    const std::string path = benchFolder() + "/velkor_gsf_bench_save_" + std::to_string(::getpid()) + ".gsf";
    // One save first, untimed, as cp gets it below: the first write of this many fresh pages costs
    // a virtual machine far more than any later one.
    gsf->SaveAs(path);
    double best = 1e30;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        gsf->SaveAs(path);
        best = std::min(best, secondsSince(start));
    }
    const auto size = static_cast<std::size_t>(std::filesystem::file_size(path));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    const double cp = bestCpSeconds(path, 3);
    state.counters["save_GBps"] = static_cast<double>(size) / best / 1e9;
    state.counters["cp_GBps"] = cp > 0 ? static_cast<double>(size) / cp / 1e9 : -1.0;
    state.counters["save_over_cp"] = cp > 0 ? cp / best : -1.0;
    std::remove(path.c_str());
}

void BM_SerializeToStream(benchmark::State& state) {
    const auto gsf = benchProject();
    std::size_t size = 0;
    for (auto _ : state) {
        ByteWriter w;
        gsf->serializeToStream(w);
        size = w.size();
        benchmark::DoNotOptimize(w.data().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_LoadFromFile(benchmark::State& state) {
    const std::string path = benchFolder() + "/velkor_gsf_bench_load_" + std::to_string(::getpid()) + ".gsf";
    // Written by a child, so that this process never held the project it is about to load.
    const pid_t child = ::fork();
    if (child == 0) {
        benchProject()->SaveAs(path);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        state.SkipWithError("the project file could not be written");
        return;
    }
    static const double before = residentBytes();
    std::size_t inMemory = 0, fileSize = 0;
    double best = 1e30;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TGSF gsf;
        gsf.LoadFromFile(path);
        best = std::min(best, secondsSince(start));
        if (gsf.rows() != kRecords || gsf.cols() != kColumns || gsf.spectrum(kRecords - 1).getLength() != kChannels)
            state.SkipWithError("the project read back differs");
        inMemory = projectBytes(gsf);
    }
    fileSize = static_cast<std::size_t>(std::filesystem::file_size(path));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
    state.counters["peak_rss_over_project"] = (peakResidentBytes() - before) / static_cast<double>(inMemory);
    // After the peak was taken: the copy's buffer is as large as the project.
    const double copy = bestCopySeconds(path, fileSize, 3);
    state.counters["load_GBps"] = static_cast<double>(fileSize) / best / 1e9;
    state.counters["copy_GBps"] = static_cast<double>(fileSize) / copy / 1e9;
    state.counters["load_over_copy"] = copy / best;
    std::remove(path.c_str());
}

// Bit patterns of every gain, to compare the runs.
std::vector<std::uint32_t> gains(const TGSF& gsf) {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(gsf.rows()));
    for (int r = 0; r < gsf.rows(); ++r) std::memcpy(&out[static_cast<std::size_t>(r)], &gsf.spectrum(r).A1, 4);
    return out;
}

// Re-stabilisation on 1 to 8 threads. With FullUpdate every group searches the whole interval on
// its own; without it (the import road) each group searches around the gain of the one before, so
// the groups run one after the other and the trials of each search are shared out.
void redoStabilization(benchmark::State& state, bool fullUpdate) {
    static const auto gsf = benchProject();
    static std::vector<std::uint32_t> oneThread[2];
    std::vector<std::uint32_t>& reference = oneThread[fullUpdate ? 1 : 0];
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) gsf->RedoStabilization(10000, 50, 3.0f, 60.0f, 0.00016, fullUpdate, threads);
    const auto result = gains(*gsf);
    if (threads == 1) reference = result;
    state.counters["identical_to_1_thread"] = reference.empty() ? -1.0 : static_cast<double>(result == reference);
    state.counters["records_per_second"] = benchmark::Counter(
        static_cast<double>(kRecords) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RedoStabilization(benchmark::State& state) { redoStabilization(state, true); }
void BM_RedoStabilizationChained(benchmark::State& state) { redoStabilization(state, false); }

}  // namespace

BENCHMARK(BM_SaveAs)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SerializeToStream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadFromFile)->Unit(benchmark::kMillisecond)->UseRealTime();
// Each re-stabilisation on 1, 2, 4 and 8 threads, once.
void onThreadCounts(benchmark::internal::Benchmark* b) {
    for (const int threads : {1, 2, 4, 8}) b->Arg(threads);
    b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_RedoStabilization)->Apply(onThreadCounts);
BENCHMARK(BM_RedoStabilizationChained)->Apply(onThreadCounts);
