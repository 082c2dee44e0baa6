// The main program's kDAQ JSON import of a generated survey (two files of an hour each: per
// second one 1,024-channel spectrum, five GPS fixes and now and then a temperature) into a
// project, on one core: conversion, listing, synchronisation, rows and re-stabilisation.

#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>

#include "base/thread_pool.h"
#include "core/project/gsf_project.h"
#include "import/kdaq_json_import.h"
#include "import/ndl_layout.h"
#include "parser/support/survey_folder.h"

using namespace velkor;
namespace fs = std::filesystem;

namespace {

struct Survey {
    NdlScratchFolder folder;
    std::vector<std::string> files;
    double bytes = 0;
    Survey() {
        files = test::writeSurveyFolder(folder.path(), 2, 3600);
        for (const std::string& f : files) bytes += static_cast<double>(fs::file_size(f));
    }
};

// The processor seconds of each step of the import (this thread), by the first word of its text.
double threadSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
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
        const double now = threadSeconds();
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

void BM_KdaqJsonIntoProject(benchmark::State& state) {
    ThreadPool::setSharedThreadCount(1);
    const Survey& survey = ::survey();
    std::vector<KdaqJsonFile> files;
    for (const std::string& f : survey.files) files.push_back(scanKdaqJsonFile(f));
    int rows = 0;
    for (auto _ : state) {
        KdaqJsonImport run(files, {}, calibrationOfFiles(files), "");
        ImportWarnings warnings;
        StepTimes steps(state);
        if (!run.prepare(warnings, steps, CancelToken::none())) state.SkipWithError("no records");
        NdlLayoutModel layout(survey.folder.file("templates.ini"));
        layout.setObjectData(run.kinds());
        auto project = run.finish(layout.getGSFheaders(), warnings, steps, CancelToken::none());
        steps.end();
        rows = project->rows();
        benchmark::DoNotOptimize(project.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * survey.bytes));
    for (auto& [name, counter] : state.counters)
        if (name.ends_with("_s")) counter = counter.value / static_cast<double>(state.iterations());
    state.counters["rows"] = rows;
    state.counters["MB"] = survey.bytes / 1e6;
}
BENCHMARK(BM_KdaqJsonIntoProject)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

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
