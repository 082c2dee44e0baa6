// The first load of a GSF project in a fresh process, what opening a project costs: 100,000
// records of 1,024 channels and 40 columns, read from the page cache (/dev/shm). Every round forks
// a child for the load and another for its peer, read() of the whole file into memory allocated
// for it, so that neither finds memory an earlier one mapped. Five rounds on one thread and on
// all of the machine's threads; each reports the least and the median time of load and read,
// load_over_read (the read's least time over the load's: above 1, the load is faster), the load's
// page faults per MB of spectra (getrusage, minor and major) and its peak resident size over the
// spectra's bytes (peak_rss_over_spectra; the child's peak over its resident size before the load)
// and over the project's bytes in memory, the grid's included (peak_rss_over_project). What the
// peak holds beyond the spectra's channels: the grid's cells (8 bytes a cell, 7.8 % of the spectra
// here) and tags, 32 bytes and a pointer a spectrum, and what any first load in a process takes
// whatever its size (the file's 1 MiB read window, the code it runs first, the pool's stacks),
// which weighs most in the smallest growth row.
//
// BM_FirstLoadGrowth: the same on all threads for 10,000 and 100,000 records (and for the counts
// listed in VELKOR_BENCH_GROWTH_RECORDS instead, such as "10000,100000,1000000"), with the load's
// time per record (load_us_per_record), so that a growth that is not linear shows. The file of
// 1,000,000 records takes 4.1 GB in /dev/shm, its load as much again.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/environment.h"
#include "base/file_io.h"
#include "base/thread_pool.h"
#include "bench/support/fresh_process.h"
#include "bench/support/drift_survey_project.h"
#include "bench/support/growth_counts.h"
#include "bench/support/read_floor.h"
#include "core/project/gsf_project.h"
#include "tests/core/support/survey_project.h"

using namespace velkor;
using namespace velkor::bench;

namespace {

constexpr int kRecords = 100'000;
constexpr int kColumns = 40;
constexpr int kChannels = 1024;
constexpr int kRounds = 5;
constexpr double spectraBytes(int records) { return double{1.0} * records * kChannels * sizeof(float); }
// The project in memory as the project benchmark counts it: spectra with their headers and the grid.
constexpr double projectBytes(int records) {
    return spectraBytes(records) + double{1.0} * records * (sizeof(TGammaSpectrum) + 8.0 * kColumns + 4.0);
}

std::string benchFolder() { return directoryExists("/dev/shm") ? "/dev/shm" : "/tmp"; }

void writeProject(const std::string& path, int records) { bench::driftSurveyProject(records)->SaveAs(path); }

bool loadProject(const std::string& path, int threads, int records) {
    ThreadPool::setSharedThreadCount(threads);
    TGSF gsf;
    gsf.LoadFromFile(path);
    return gsf.rows() == records && gsf.spectrum(records - 1).getLength() == kChannels;
}

// The project's file, written once by a child, so that this process never made the pool or held
// the project; removed at the end of the program.
struct ProjectFile {
    std::string path;
    bool written = false;
    explicit ProjectFile(int records)
        : path(benchFolder() + "/velkor_gsf_first_load_" + std::to_string(::getpid()) + "_" + std::to_string(records) +
               ".gsf") {
        const pid_t child = ::fork();
        if (child == 0) {
            try {
                writeProject(path, records);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        written = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    ProjectFile(const ProjectFile&) = delete;
    ProjectFile& operator=(const ProjectFile&) = delete;
    ~ProjectFile() { std::remove(path.c_str()); }
};

const std::string& projectFile() {
    static const ProjectFile file(kRecords);
    static const std::string none;
    return file.written ? file.path : none;
}

// Rounds of the load on `threads` (0: every thread of the machine) beside read() of the file, with
// the figures the header describes.
void loadRounds(benchmark::State& state, const std::string& path, int threads, int records) {
    const auto size = static_cast<std::size_t>(std::filesystem::file_size(path));
    std::vector<double> load, read, faults, peak;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const FreshRun l = inFreshProcess([&] { return loadProject(path, threads, records); });
            const FreshRun r = inFreshProcess([&] { return readIntoFreshMemory(path, size); });
            if (l.seconds < 0 || r.seconds < 0) {
                state.SkipWithError("a load or a read failed");
                return;
            }
            load.push_back(l.seconds);
            read.push_back(r.seconds);
            faults.push_back(l.faults);
            peak.push_back(l.peakBytes);
        }
    }
    reportRounds(state, "load", load);
    reportRounds(state, "read", read);
    state.counters["load_over_read"] = least(read) / least(load);
    state.counters["load_faults_per_MB"] = median(faults) / (spectraBytes(records) / 1e6);
    state.counters["peak_rss_over_spectra"] = *std::max_element(peak.begin(), peak.end()) / spectraBytes(records);
    state.counters["peak_rss_over_project"] = *std::max_element(peak.begin(), peak.end()) / projectBytes(records);
    state.counters["threads"] = threads > 0 ? threads : std::thread::hardware_concurrency();
}

// state.range(0): threads of the load (0: every thread of the machine).
void BM_FirstLoad(benchmark::State& state) {
    const std::string& path = projectFile();
    if (path.empty()) {
        state.SkipWithError("the project file could not be written");
        return;
    }
    loadRounds(state, path, static_cast<int>(state.range(0)), kRecords);
}

// state.range(0): records of the project, loaded on every thread of the machine. The file is
// written for the row and removed after it.
void BM_FirstLoadGrowth(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const ProjectFile file(records);
    if (!file.written) {
        state.SkipWithError("the project file could not be written");
        return;
    }
    loadRounds(state, file.path, 0, records);
    state.counters["records"] = records;
    state.counters["load_us_per_record"] = state.counters["load_min_ms"] * 1e3 / records;
}

}  // namespace

BENCHMARK(BM_FirstLoad)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstLoadGrowth)
    ->Apply(bench::growthRecordCounts)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
