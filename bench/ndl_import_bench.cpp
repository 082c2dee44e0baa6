// Synchronisation of a generated NDL survey (100,000 spectra of 512 channels at 1 Hz, GPS at
// 2 Hz, altimeter and pressure at 10 Hz: 1.3 million records) and its whole import into a
// project, in MB of the file a second (wall time, on the process's pool: VELKOR_THREADS sets its
// size). Memory is reported as the growth of the peak resident set over the project's size.
// Beside it, its floors: the file read once; the two scratch files an import that copied its
// records would write (the listing and the synchronised stream, of the sizes this survey gives;
// the import reads the records where they lie and pastes them as they are synchronised, so it
// pays neither) written and read once, which is page cache filled and read; and the project's
// empty rows made alone (their spectra are fresh memory, about the size of the file: its first
// writes are what that costs, page by page).

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <fstream>

#include <fmt/format.h>

#include "bench/support/process_memory.h"
#include "base/thread_pool.h"
#include "bench/support/read_floor.h"
#include "core/project/gsf_project.h"
#include "import/import_warnings.h"
#include "import/ndl_layout.h"
#include "import/ndl_spectrum_records.h"
#include "import/ndl_tools_v2.h"
#include "import/ndl_v2_build.h"
#include "tests/base/support/callback_progress.h"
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
        test::CallbackProgress stages({}, [&](const std::string& step) { lap(step.substr(0, step.find(' '))); });
        ImportWarnings warnings;
        auto gsf = buildFromVersion2({files.ndl}, o, warnings, stages);
        lap({});
        projectBytes = static_cast<double>(gsf->rows()) * (gsf->cols() * sizeof(double) + 512 * sizeof(float));
        benchmark::DoNotOptimize(gsf->rows());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(files.ndl)));
    state.counters["MB"] = static_cast<double>(fs::file_size(files.ndl)) / 1e6;
    state.counters["peak_growth_over_project"] = (bench::peakResidentBytes() - before) / projectBytes;
    state.counters["project_MB"] = projectBytes / 1e6;
    state.counters["threads"] = ThreadPool::shared().threadCount();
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

// The sizes of the listing and of the synchronised stream of the survey, found once.
struct ScratchSizes {
    std::size_t listing = 0, synced = 0;
    int spectra = 0;
    TStringList headers{"Spectrum No", "Date"};  // and the layout's columns
};
const ScratchSizes& scratchSizes() {
    static const ScratchSizes sizes = [] {
        SurveyFiles& files = survey();
        TNDL_ToolsV2 tools;
        NdlScratchFolder scratch;
        const std::string temp = scratch.file("records.ndl");
        NdlKindList kinds;
        const auto index = tools.listAndSortNDL({files.ndl}, temp, kinds, nullptr);
        ScratchSizes s;
        s.listing = fs::file_size(temp);
        s.spectra = TNDL_ToolsV2::getTotalNoOfSpectraInList(index);
        NdlLayoutModel m(files.folder.file("NDL templates.ini"));
        m.setObjectData(kinds);
        const TStringList chosen = m.getGSFheaders();
        s.headers.insert(s.headers.end(), chosen.begin(), chosen.end());
        s.synced = tools.semi_Sync(temp, index, kinds, TNDL_spectrumNorrik::kClassId)->size();
        return s;
    }();
    return sizes;
}

// What the two scratch files cost that the import no longer writes: written through the scratch
// writer and read once.
void BM_ScratchFilesFloor(benchmark::State& state) {
    SurveyFiles& files = survey();
    const ScratchSizes& sizes = scratchSizes();
    const std::vector<std::uint8_t> block(NdlScratchWriter::kBuffer, 0x5A);
    std::uint64_t sum = 0;
    for (auto _ : state) {
        NdlScratchFolder scratch;
        for (const std::size_t size : {sizes.listing, sizes.synced}) {
            const std::string name = scratch.file(fmt::format("{}.ndl", size));
            NdlScratchWriter out(name);
            for (std::size_t done = 0; done < size; done += block.size())
                out.write(std::span(block).first(std::min(block.size(), size - done)));
            out.close();
            benchmark::DoNotOptimize(bench::readFilesOnce({name}, sum));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(files.ndl)));
    state.counters["scratch_MB"] = static_cast<double>(sizes.listing + sizes.synced) / 1e6;
}
BENCHMARK(BM_ScratchFilesFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Floor: the project's empty rows, as the import makes them. The memory freed before is given
// back to the system first, so that their spectra are fresh pages as in the import rather than
// the pages of the projects freed before.
void BM_EmptyRowsFloor(benchmark::State& state) {
    SurveyFiles& files = survey();
    const ScratchSizes& sizes = scratchSizes();
    for (auto _ : state) {
        state.PauseTiming();
        ::malloc_trim(0);
        state.ResumeTiming();
        TGSF project;
        project.initializeForImport(files.ncf, sizes.headers, sizes.spectra);
        benchmark::DoNotOptimize(project.rows());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(files.ndl)));
    state.counters["spectra"] = sizes.spectra;
}
BENCHMARK(BM_EmptyRowsFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_SemiSync(benchmark::State& state) {
    SurveyFiles& files = survey();
    TNDL_ToolsV2 tools;
    std::size_t records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        NdlScratchFolder scratch;
        const std::string temp = scratch.file("records.ndl");
        NdlKindList kinds;
        const auto index = tools.listAndSortNDL({files.ndl}, temp, kinds, nullptr);
        records = index.size();
        state.ResumeTiming();
        auto synced = tools.semi_Sync(temp, index, kinds, TNDL_spectrumNorrik::kClassId);
        benchmark::DoNotOptimize(synced->size());
    }
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_SemiSync)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
