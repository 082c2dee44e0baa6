// The main program's kDAQ JSON import of a generated survey (seven files of an hour each, about
// 100 MB: per second one 1,024-channel spectrum, five GPS fixes and now and then a temperature)
// into a project: conversion, listing, synchronisation, rows and re-stabilisation, on the
// process's pool (VELKOR_THREADS sets its size; `VELKOR_THREADS=1 taskset -c 2` measures one
// core). Throughput is of the survey's bytes in wall time. Peers show the floor of the whole: the
// files read once, the re-stabilisation of the imported project alone, and simdjson parsing the
// lines alone.
//
// The first-run figures (BM_KdaqJsonFirstRun, run before anything else starts the pool) are those
// of a fresh process: every round forks a child for the work and one for its floor, the files read
// once and the spectra's bytes written into memory never touched before; five rounds, the least and
// the median of each. On one thread the work is the project's build without the re-stabilisation
// (conversion, listing, synchronisation and rows: at most 1.5 times the floor is the goal), on all
// of the machine's threads the whole import (at least the floor's speed, and 100 MB/s, are the
// goal); peak_rss_over_spectra is the work's peak resident size over the spectra's bytes.

#include <benchmark/benchmark.h>

#include <simdjson.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include "base/thread_pool.h"
#include "bench/support/fresh_process.h"
#include "bench/support/read_floor.h"
#include "core/project/gsf_project.h"
#include "import/kdaq_json_import.h"
#include "import/ndl_layout.h"
#include "import/ndl_v2_build.h"
#include "parser/importer_json.h"
#include "parser/kdaq_line_reader.h"
#include "parser/support/survey_folder.h"

using namespace velkor;
namespace fs = std::filesystem;

namespace {

struct Survey {
    NdlScratchFolder folder;
    std::vector<std::string> files;
    double bytes = 0;
    Survey() {
        files = test::writeSurveyFolder(folder.path(), 7, 3600);
        for (const std::string& f : files) bytes += static_cast<double>(fs::file_size(f));
    }
};

// The wall seconds of each step of the import, by the first word of its text.
double wallSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

class StepTimes : public ProgressSink {
public:
    explicit StepTimes(benchmark::State& state) : state_(state) {}
    void end() { lap({}); }

protected:
    void onStart(const std::string& text) override { lap(text.substr(0, text.find(' '))); }
    void onFraction(double) override {}
    void onDone() override {}

private:
    void lap(const std::string& next) {
        const double now = wallSeconds();
        if (!current_.empty()) state_.counters[current_ + "_s"] += now - last_;
        current_ = next;
        last_ = now;
    }
    benchmark::State& state_;
    std::string current_;
    double last_ = 0;
};

const Survey& survey() {
    static const Survey generated;
    return generated;
}

std::vector<KdaqJsonFile> scannedFiles() {
    std::vector<KdaqJsonFile> files;
    for (const std::string& f : survey().files) files.push_back(scanKdaqJsonFile(f));
    return files;
}

std::unique_ptr<TGSF> importSurvey(const std::vector<KdaqJsonFile>& files, ProgressSink& progress) {
    KdaqJsonImport run(files, {}, calibrationOfFiles(files), "");
    ImportWarnings warnings;
    if (!run.prepare(warnings, progress, CancelToken::none())) return nullptr;
    NdlLayoutModel layout(survey().folder.file("templates.ini"));
    layout.setObjectData(run.kinds());
    return run.finish(layout.getGSFheaders(), warnings, progress, CancelToken::none());
}

// ---------------------------------------------------------------- first runs

constexpr int kFirstRunRounds = 5;
constexpr int kSurveyRows = 7 * 3600;
constexpr double kSurveySpectraBytes = double{kSurveyRows} * 512 * sizeof(float);

// The import's own steps on the calling thread up to the rows, without the re-stabilisation.
bool buildWithoutStabilisation(const std::vector<KdaqJsonFile>& files) {
    const NdlScratchFolder scratch;
    TStringList ndlFiles, timeWarnings;
    ImportWarnings warnings;
    for (std::size_t k = 0; k < files.size(); ++k) {
        ndlFiles.push_back(scratch.file(std::to_string(k) + ".ndl"));
        convertJSONtoNDL(files[k].path, ndlFiles.back(), {}, nowLocal(), timeWarnings, warnings, silentProgress(),
                         CancelToken::none());
    }
    const auto calibration = calibrationOfFiles(files);
    NdlV2BuildOptions o;
    o.calibration = calibration.get();
    o.unixTimeColumn = true;
    const auto prepared = prepareVersion2(ndlFiles, o, warnings);
    if (!prepared) return false;
    NdlLayoutModel layout(survey().folder.file("templates.ini"));
    layout.setObjectData(prepared->kinds);
    const auto project = pasteVersion2(*prepared, ndlFiles, layout.getGSFheaders(), o, warnings);
    return project->rows() == kSurveyRows;
}

// The floor: the files read once, and the spectra's bytes written into memory never touched before.
bool surveyFloor() {
    std::uint64_t sum = 0;
    bench::readFilesOnce(survey().files, sum);
    const auto bytes = static_cast<std::size_t>(kSurveySpectraBytes);
    const std::unique_ptr<std::uint8_t[]> fresh(new std::uint8_t[bytes]);
    std::memset(fresh.get(), static_cast<int>(sum & 0x7F), bytes);
    benchmark::DoNotOptimize(fresh.get()[bytes / 2]);
    return true;
}

// state.range(0): threads (1: the build without the re-stabilisation; 0: the whole import on every
// thread of the machine).
void BM_KdaqJsonFirstRun(benchmark::State& state) {
    const Survey& survey = ::survey();
    // Scanned by this process before any pool exists; each child makes its own.
    const std::vector<KdaqJsonFile> files = scannedFiles();
    const int threads = static_cast<int>(state.range(0));
    auto work = [&] {
        ThreadPool::setSharedThreadCount(threads);
        if (threads == 1) return buildWithoutStabilisation(files);
        const auto project = importSurvey(files, silentProgress());
        return project && project->rows() == kSurveyRows;
    };
    std::vector<double> run, floor, peak;
    for (auto _ : state) {
        for (int round = 0; round < kFirstRunRounds; ++round) {
            const bench::FreshRun r = bench::inFreshProcess(work);
            const bench::FreshRun f = bench::inFreshProcess(surveyFloor);
            if (r.seconds < 0 || f.seconds < 0) {
                state.SkipWithError("a run or its floor failed");
                return;
            }
            run.push_back(r.seconds);
            floor.push_back(f.seconds);
            peak.push_back(r.peakBytes);
        }
    }
    bench::reportRounds(state, "run", run);
    bench::reportRounds(state, "floor", floor);
    state.counters["run_over_floor"] = bench::least(run) / bench::least(floor);
    state.counters["run_MB_per_s"] = survey.bytes / 1e6 / bench::least(run);
    state.counters["peak_rss_over_spectra"] = *std::max_element(peak.begin(), peak.end()) / kSurveySpectraBytes;
    state.counters["threads"] = threads > 0 ? threads : std::thread::hardware_concurrency();
}
BENCHMARK(BM_KdaqJsonFirstRun)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------- in one process

void BM_KdaqJsonIntoProject(benchmark::State& state) {
    const Survey& survey = ::survey();
    const std::vector<KdaqJsonFile> files = scannedFiles();
    int rows = 0;
    for (auto _ : state) {
        StepTimes steps(state);
        auto project = importSurvey(files, steps);
        steps.end();
        if (!project) state.SkipWithError("no records");
        rows = project ? project->rows() : 0;
        benchmark::DoNotOptimize(project.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * survey.bytes));
    for (auto& [name, counter] : state.counters)
        if (name.ends_with("_s")) counter = counter.value / static_cast<double>(state.iterations());
    state.counters["rows"] = rows;
    state.counters["MB"] = survey.bytes / 1e6;
    state.counters["threads"] = ThreadPool::shared().threadCount();
}
BENCHMARK(BM_KdaqJsonIntoProject)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Floor: the survey's files read once.
void BM_ReadFilesOnce(benchmark::State& state) {
    const Survey& survey = ::survey();
    std::uint64_t sum = 0;
    for (auto _ : state) benchmark::DoNotOptimize(bench::readFilesOnce(survey.files, sum));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * survey.bytes));
}
BENCHMARK(BM_ReadFilesOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

// Peer: the re-stabilisation of the imported project alone (each run starts from the
// calibration's gain with a full search, as the import's does), per byte of the survey.
void BM_ImportStabilisationAlone(benchmark::State& state) {
    const Survey& survey = ::survey();
    const auto project = importSurvey(scannedFiles(), silentProgress());
    for (auto _ : state)
        project->RedoStabilization(kImportStabCounts, kImportStabLLD, kImportStabChi2, kImportMinElapsedLifetime, false,
                                   silentProgress(), CancelToken::none());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * survey.bytes));
}
BENCHMARK(BM_ImportStabilisationAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Peer: simdjson's parse of every line of the survey, nothing taken from the documents.
void BM_SimdjsonLinesAlone(benchmark::State& state) {
    const Survey& survey = ::survey();
    simdjson::dom::parser parser;
    for (auto _ : state) {
        for (const std::string& path : survey.files) {
            std::FILE* file = std::fopen(path.c_str(), "rb");
            KdaqLineReader lines(file, std::filesystem::file_size(path), kdaqMaxLineLength(nullptr));
            for (std::string_view line; lines.next(line);) {
                simdjson::dom::element root;
                if (!line.empty()) benchmark::DoNotOptimize(parser.parse(line.data(), line.size(), false).get(root));
            }
            std::fclose(file);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * survey.bytes));
}
BENCHMARK(BM_SimdjsonLinesAlone)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

// The first stage alone: the files read and their events written as NDL records.
void BM_ConvertJSONtoNDL(benchmark::State& state) {
    const Survey& survey = ::survey();
    const NdlScratchFolder out;
    for (auto _ : state) {
        TStringList timeWarnings;
        ImportWarnings warnings;
        for (std::size_t k = 0; k < survey.files.size(); ++k)
            convertJSONtoNDL(survey.files[k], out.file(std::to_string(k) + ".ndl"), {}, nowLocal(), timeWarnings,
                             warnings, silentProgress(), CancelToken::none());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * survey.bytes));
}
BENCHMARK(BM_ConvertJSONtoNDL)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The second stage alone: the converted files listed and sorted, on one thread and on all.
void BM_ListAndSortNDL(benchmark::State& state) {
    const Survey& survey = ::survey();
    const NdlScratchFolder out;
    TStringList ndlFiles, timeWarnings;
    ImportWarnings warnings;
    for (std::size_t k = 0; k < survey.files.size(); ++k) {
        ndlFiles.push_back(out.file(std::to_string(k) + ".ndl"));
        convertJSONtoNDL(survey.files[k], ndlFiles.back(), {}, nowLocal(), timeWarnings, warnings, silentProgress(),
                         CancelToken::none());
    }
    const unsigned threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        TNDL_ToolsV2 tools;
        NdlKindList kinds;
        benchmark::DoNotOptimize(tools.listAndSortNDL(ndlFiles, out.file("records.ndl"), kinds, nullptr,
                                                      silentProgress(), CancelToken::none(), threads));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * survey.bytes));
}
BENCHMARK(BM_ListAndSortNDL)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
