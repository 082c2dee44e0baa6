// Survey-project throughput on a project of 100,000 records with 1,024-channel spectra and 40
// columns: saving and loading the GSF file from the page cache (/dev/shm), the peak memory of a
// load, and the re-stabilisation over all records on 1 to 8 threads, with and without full updates.
//
// peak_rss_over_project is the process's peak resident size during the load over the resident
// size before it, per byte of the loaded project in memory; the file is written by a child
// process, so the figure holds when this benchmark runs alone (--benchmark_filter=Load).
// identical_to_1_thread is 1 when every gain equals, bit for bit, that of the 1-thread run.
//
// Save and load run in rounds with their peers (see each), and report the least and the median
// time of each; *_over_* is the peer's least time over the product's (above 1: the product is
// faster).
//
// BM_SaveGrowth: the save of 10,000 and 100,000 records (or of the counts listed in
// VELKOR_BENCH_GROWTH_RECORDS instead, such as "10000,100000,1000000"), each round in a fresh
// process that builds the project and then saves it, beside cp with a flush of the saved file;
// save_us_per_record shows a growth that is not linear, peak_rss_over_file the save's peak
// resident size over its resident size before the save, per byte of the file. It runs first, before
// any other row starts the process's threads that the child could not inherit.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/file_io.h"
#include "core/project/gsf_project.h"
#include "tests/core/support/survey_project.h"
#include "bench/support/process_memory.h"
#include "bench/support/drift_survey_project.h"
#include "bench/support/growth_counts.h"
#include "bench/support/read_floor.h"

using namespace velkor;
using velkor::bench::peakResidentBytes;
using velkor::bench::residentBytes;

namespace {

constexpr int kRecords = 100'000;
constexpr int kColumns = 40;
constexpr int kChannels = 1024;

std::string benchFolder() { return fileExists("/dev/shm") || directoryExists("/dev/shm") ? "/dev/shm" : "/tmp"; }

// Records of 6 s whose gain drifts slowly around 0.3; ten of them reach the minimum live time.
std::unique_ptr<TGSF> benchProject(int records = kRecords) { return bench::driftSurveyProject(records); }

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

// Seconds of one call of f.
template <class F>
double timed(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return secondsSince(start);
}

// Rounds of the product and its peers, one after the other in each round, so that a change of the
// machine's load touches all of them alike.
constexpr int kRounds = 7;

// The least and the median time of the rounds, in milliseconds, as counters "<name>_min_ms" and
// "<name>_median_ms".
void reportRounds(benchmark::State& state, const std::string& name, std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    state.counters[name + "_min_ms"] = seconds.front() * 1e3;
    state.counters[name + "_median_ms"] = seconds[seconds.size() / 2] * 1e3;
}

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// The bytes copied into memory allocated for them (never touched before).
void copyIntoFreshMemory(const std::vector<std::uint8_t>& bytes) {
    const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[bytes.size()]);
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.get()[bytes.size() / 2]);
}

bool runCp(const std::string& from, const std::string& to) {
    int exitCode = -1;
    return runAndWait("cp", {from, to}, "", exitCode) && exitCode == 0;
}

// The file's data flushed to its device, as the save does before its rename.
void fsyncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The save against the cp program copying the saved file, without and with a flush of the copy
// to its device (the save flushes before its rename). Every write goes to a name that does not
// exist, so that none of them frees the pages of an earlier file.
void BM_SaveAs(benchmark::State& state) {
    const auto gsf = benchProject();
    const std::string path = benchFolder() + "/velkor_gsf_bench_save_" + std::to_string(::getpid()) + ".gsf";
    const std::string copy = path + ".cp";
    // One save first, untimed: the first write of this many fresh pages costs a virtual machine far
    // more than any later one.
    gsf->SaveAs(path);
    std::vector<double> save, cp, cpFsync;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            std::remove(path.c_str());
            save.push_back(timed([&] { gsf->SaveAs(path); }));
            std::remove(copy.c_str());
            bool copied = true;
            cp.push_back(timed([&] { copied = runCp(path, copy); }));
            std::remove(copy.c_str());
            cpFsync.push_back(timed([&] {
                copied = copied && runCp(path, copy);
                fsyncFile(copy);
            }));
            if (!copied) state.SkipWithError("cp failed");
        }
    }
    const auto size = static_cast<double>(std::filesystem::file_size(path));
    reportRounds(state, "save", save);
    reportRounds(state, "cp", cp);
    reportRounds(state, "cp_fsync", cpFsync);
    state.counters["save_GBps"] = size / minimum(save) / 1e9;
    state.counters["save_over_cp"] = minimum(cp) / minimum(save);
    state.counters["save_over_cp_fsync"] = minimum(cpFsync) / minimum(save);
    std::remove(copy.c_str());
    std::remove(path.c_str());
}

// One save of a project of `records` in a fresh process, built there first (not timed).
struct FreshSave {
    double seconds = -1;
    double peakBytes = 0;
};

FreshSave saveInFreshProcess(int records, const std::string& path) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        FreshSave run;
        try {
            const auto gsf = benchProject(records);
            // The peak resident size from here on (the build's own peak forgotten).
            if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
                std::fputs("5", f);
                std::fclose(f);
            }
            const double before = residentBytes();
            run.seconds = timed([&] { gsf->SaveAs(path); });
            run.peakBytes = peakResidentBytes() - before;
        } catch (...) {
            run.seconds = -1;
        }
        const ssize_t written = ::write(fds[1], &run, sizeof run);
        ::_exit(written == static_cast<ssize_t>(sizeof run) ? 0 : 1);
    }
    ::close(fds[1]);
    FreshSave run;
    if (child < 0 || ::read(fds[0], &run, sizeof run) != static_cast<ssize_t>(sizeof run)) run = {};
    ::close(fds[0]);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    return run;
}

// state.range(0): records of the project.
void BM_SaveGrowth(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const std::string path = benchFolder() + "/velkor_gsf_bench_growth_" + std::to_string(::getpid()) + ".gsf";
    const std::string copy = path + ".cp";
    std::vector<double> save, cpFsync, peak;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            std::remove(path.c_str());
            const FreshSave s = saveInFreshProcess(records, path);
            std::remove(copy.c_str());
            bool copied = true;
            const double c = timed([&] {
                copied = runCp(path, copy);
                fsyncFile(copy);
            });
            if (s.seconds < 0 || !copied) {
                state.SkipWithError("a save or its copy failed");
                break;
            }
            save.push_back(s.seconds);
            cpFsync.push_back(c);
            peak.push_back(s.peakBytes);
        }
    }
    if (!save.empty()) {
        const auto size = static_cast<double>(std::filesystem::file_size(path));
        reportRounds(state, "save", save);
        reportRounds(state, "cp_fsync", cpFsync);
        state.counters["records"] = records;
        state.counters["save_us_per_record"] = minimum(save) * 1e6 / records;
        state.counters["save_over_cp_fsync"] = minimum(cpFsync) / minimum(save);
        state.counters["peak_rss_over_file"] = *std::max_element(peak.begin(), peak.end()) / size;
    }
    std::remove(copy.c_str());
    std::remove(path.c_str());
}

// The growth rows, each a single timed round of its own.
void growthRows(benchmark::internal::Benchmark* b) {
    bench::growthRecordCounts(b);
    b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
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

// The load from the page cache against read() of the whole file into fresh memory and a memcpy of
// its bytes into fresh memory. The peak memory is that of the first load, before any peer ran.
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
    const double before = residentBytes();
    const auto fileSize = static_cast<std::size_t>(std::filesystem::file_size(path));
    std::vector<double> load, read, copy;
    std::vector<std::uint8_t> bytes;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            {
                TGSF gsf;
                load.push_back(timed([&] { gsf.LoadFromFile(path); }));
                if (gsf.rows() != kRecords || gsf.cols() != kColumns ||
                    gsf.spectrum(kRecords - 1).getLength() != kChannels)
                    state.SkipWithError("the project read back differs");
                if (round == 0) {
                    state.counters["peak_rss_over_project"] =
                        (peakResidentBytes() - before) / static_cast<double>(projectBytes(gsf));
                }
            }
            // The next load gets fresh memory too, as the peers do, not the pages this one freed.
            ::malloc_trim(0);
            if (bytes.empty()) bytes = readWholeFile(path);
            read.push_back(timed([&] { bench::readIntoFreshMemory(path, fileSize); }));
            copy.push_back(timed([&] { copyIntoFreshMemory(bytes); }));
        }
    }
    reportRounds(state, "load", load);
    reportRounds(state, "read", read);
    reportRounds(state, "memcpy", copy);
    state.counters["load_GBps"] = static_cast<double>(fileSize) / minimum(load) / 1e9;
    state.counters["load_over_read"] = minimum(read) / minimum(load);
    state.counters["load_over_memcpy"] = minimum(copy) / minimum(load);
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
    for (auto _ : state)
        gsf->RedoStabilization(10000, 50, 3.0f, 60.0f, fullUpdate, silentProgress(), CancelToken::none(), threads);
    const auto result = gains(*gsf);
    if (threads == 1) reference = result;
    state.counters["identical_to_1_thread"] = reference.empty() ? -1.0 : static_cast<double>(result == reference);
    state.counters["records_per_second"] = benchmark::Counter(
        static_cast<double>(kRecords) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RedoStabilization(benchmark::State& state) { redoStabilization(state, true); }
void BM_RedoStabilizationChained(benchmark::State& state) { redoStabilization(state, false); }

}  // namespace

BENCHMARK(BM_SaveGrowth)->Apply(growthRows);
BENCHMARK(BM_SaveAs)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SerializeToStream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadFromFile)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// Each re-stabilisation on 1, 2, 4 and 8 threads, once.
void onThreadCounts(benchmark::internal::Benchmark* b) {
    for (const int threads : {1, 2, 4, 8}) b->Arg(threads);
    b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_RedoStabilization)->Apply(onThreadCounts);
BENCHMARK(BM_RedoStabilizationChained)->Apply(onThreadCounts);
