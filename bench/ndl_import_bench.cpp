// Synchronisation of a generated NDL survey (100,000 spectra of 512 channels at 1 Hz, GPS at
// 2 Hz, altimeter and pressure at 10 Hz: 1.3 million records) and its whole import into a
// project, in MB of the file a second, with the file read once beside it. Memory is reported as
// the growth of the peak resident set over the project's size.

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <fstream>

#include "bench/support/process_memory.h"
#include "bench/support/read_floor.h"
#include "core/project/gsf_project.h"
#include "import/import_warnings.h"
#include "import/ndl_layout.h"
#include "import/ndl_spectrum_records.h"
#include "import/ndl_tools_v2.h"
#include "import/ndl_v2_build.h"
#include "tests/core/support/survey_project.h"
#include "tests/import/support/ndl_stream_generator.h"

using namespace velkor;
namespace fs = std::filesystem;

namespace {

constexpr int kSpectra = 100000;

struct SurveyFiles {
    NdlScratchFolder folder;
    std::string ndl, ncf;

    // Made in a child process, so that the generator's memory does not count in the import's peak.
    SurveyFiles() {
        ndl = folder.file("survey.ndl");
        ncf = folder.file("detector.ncf");
        const pid_t child = ::fork();
        if (child == 0) {
            write();
            std::_Exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("survey not made");
    }
    void write() const {
        const auto bytes = test::generateNdlSurvey({.spectra = kSpectra, .jitterSeconds = 0.02, .gapEvery = 500});
        std::ofstream(ndl, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        test::makeSurveyCalibration()->SaveAs(ncf);
    }
};

SurveyFiles& survey() {
    static SurveyFiles files;
    return files;
}

void BM_WholeImport(benchmark::State& state) {
    SurveyFiles& files = survey();
    const double before = bench::peakResidentBytes();
    double projectBytes = 0;
    for (auto _ : state) {
        NdlV2BuildOptions o;
        o.calibrationFile = files.ncf;
        o.chooseLayout = [&](const NdlKindList& kinds) -> std::optional<TStringList> {
            NdlLayoutModel m(files.folder.file("NDL templates.ini"));
            m.setObjectData(kinds);
            return m.getGSFheaders();
        };
        auto last = std::chrono::steady_clock::now();
        std::string current;
        auto lap = [&](const std::string& next) {
            const auto now = std::chrono::steady_clock::now();
            if (!current.empty()) state.counters[current] = std::chrono::duration<double>(now - last).count();
            current = next;
            last = now;
        };
        o.stepChanged = [&](const std::string& step) { lap(step.substr(0, step.find(' '))); };
        ImportWarnings warnings;
        auto gsf = buildFromVersion2({files.ndl}, o, warnings);
        lap({});
        projectBytes = static_cast<double>(gsf->rows()) * (gsf->cols() * sizeof(double) + 512 * sizeof(float));
        benchmark::DoNotOptimize(gsf->rows());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(files.ndl)));
    state.counters["MB"] = static_cast<double>(fs::file_size(files.ndl)) / 1e6;
    state.counters["peak_growth_over_project"] = (bench::peakResidentBytes() - before) / projectBytes;
    state.counters["project_MB"] = projectBytes / 1e6;
}
BENCHMARK(BM_WholeImport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Floor: the survey's file read once.
void BM_ReadFileOnce(benchmark::State& state) {
    SurveyFiles& files = survey();
    std::uint64_t sum = 0;
    for (auto _ : state) benchmark::DoNotOptimize(bench::readFilesOnce({files.ndl}, sum));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(files.ndl)));
}
BENCHMARK(BM_ReadFileOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SemiSync(benchmark::State& state) {
    SurveyFiles& files = survey();
    TNDL_ToolsV2 tools;
    std::size_t records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        NdlScratchFolder scratch;
        const std::string temp = scratch.file("records.ndl");
        NdlKindList kinds;
        const auto index = tools.listAndSortNDL({files.ndl}, temp, kinds, nullptr, nullptr);
        records = index.size();
        state.ResumeTiming();
        auto synced = tools.semi_Sync(temp, index, kinds, TNDL_spectrumNorrik::kClassId, nullptr);
        benchmark::DoNotOptimize(synced->size());
    }
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_SemiSync)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
