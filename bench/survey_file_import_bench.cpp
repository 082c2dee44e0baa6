// Whole imports of generated surveys of about 100 MB each, re-stabilisation included, in MB of
// file a second (wall time, on the process's pool: VELKOR_THREADS sets its size), each beside its
// floors: the same files read once, and where the import re-stabilises, that re-stabilisation
// alone (the same call on the imported project, which the groups' gain searches bound: each
// group's search starts from the gain of the group before), and the project's empty rows made
// alone (their spectra are fresh memory, once to twice the size of the file: its first
// writes are what that costs, page by page):
// - Terratec AGRS text: two flights of 42,500 one-second records (256 channels in hexadecimal);
// - GRE: one logging run of 95,000 records of the 500-channel probe;
// - NDL version 1 (NDF stream): 48,000 one-second spectra of 512 channels with a height and a
//   temperature each second (this import has no re-stabilisation of its own).
// The surveys are those of the import tests' generators.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/thread_pool.h"
#include "bench/support/import_surveys.h"
#include "bench/support/read_floor.h"
#include "core/project/gsf_project.h"
#include "import/gre_object.h"
#include "import/ndl_tools_v2.h"
#include "import/ndl_v1_build.h"
#include "import/terratec_import.h"

using namespace velkor;

namespace {

constexpr int kTerratecRecordsPerFile = 42500;
constexpr int kGreRecords = 95000;
constexpr int kNdfSpectra = 48000;

using Survey = bench::ImportSurvey;

void report(benchmark::State& state, const Survey& survey) {
    state.SetBytesProcessed(static_cast<std::int64_t>(static_cast<double>(state.iterations()) * survey.bytes));
    state.counters["MB"] = survey.bytes / 1e6;
    state.counters["threads"] = ThreadPool::shared().threadCount();
}

// The survey that Write makes, made once.
template <void (*Write)(Survey&)>
const Survey& made() {
    static Survey survey;
    static const bool written = (Write(survey), true);
    (void)written;
    return survey;
}

void readOnce(benchmark::State& state, const Survey& survey) {
    std::uint64_t sum = 0;
    for (auto _ : state) benchmark::DoNotOptimize(bench::readFilesOnce(survey.files, sum));
    report(state, survey);
}

// A project of that many empty rows, as the import makes it.
void emptyRowsOnly(benchmark::State& state, const Survey& survey, int rows) {
    for (auto _ : state) {
        TGSF project;
        project.initializeForImport(survey.ncf, TGRE_Object::getColumnHeaders(), rows);
        benchmark::DoNotOptimize(project.rows());
    }
    report(state, survey);
}

// The re-stabilisation the import ends with, alone, on the project the import made.
void restabilisationOnly(benchmark::State& state, const Survey& survey, TGSF& project, int stabCounts) {
    for (auto _ : state)
        project.RedoStabilization(stabCounts, 50, 3.0f, 60.0f, false, silentProgress(), CancelToken::none());
    report(state, survey);
}

// ---------------------------------------------------------------- Terratec

void writeTerratec(Survey& s) { bench::writeTerratecSurvey(s, 2, kTerratecRecordsPerFile); }

void BM_TerratecImport(benchmark::State& state) {
    const Survey& survey = made<writeTerratec>();
    for (auto _ : state) {
        ImportWarnings warnings;
        auto gsf = importTerratec(survey.files, survey.ncf, warnings, silentProgress(), CancelToken::none());
        if (gsf->rows() != 2 * kTerratecRecordsPerFile) state.SkipWithError("records lost");
        benchmark::DoNotOptimize(gsf.get());
    }
    report(state, survey);
}
BENCHMARK(BM_TerratecImport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_TerratecReadOnce(benchmark::State& state) { readOnce(state, made<writeTerratec>()); }
BENCHMARK(BM_TerratecReadOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TerratecEmptyRowsFloor(benchmark::State& state) {
    emptyRowsOnly(state, made<writeTerratec>(), 2 * kTerratecRecordsPerFile);
}
BENCHMARK(BM_TerratecEmptyRowsFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_TerratecRestabilisationFloor(benchmark::State& state) {
    const Survey& survey = made<writeTerratec>();
    static const auto project = [&] {
        ImportWarnings warnings;
        return importTerratec(survey.files, survey.ncf, warnings, silentProgress(), CancelToken::none());
    }();
    restabilisationOnly(state, survey, *project, 10000);
}
BENCHMARK(BM_TerratecRestabilisationFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// ---------------------------------------------------------------- GRE

void writeGre(Survey& s) { bench::writeGreSurvey(s, kGreRecords); }

void BM_GreImport(benchmark::State& state) {
    const Survey& survey = made<writeGre>();
    for (auto _ : state) {
        ImportWarnings warnings;
        auto gsf =
            importGREFile(survey.files.front(), survey.ncf, false, warnings, silentProgress(), CancelToken::none());
        if (gsf->rows() != kGreRecords) state.SkipWithError("records lost");
        benchmark::DoNotOptimize(gsf.get());
    }
    report(state, survey);
}
BENCHMARK(BM_GreImport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_GreReadOnce(benchmark::State& state) { readOnce(state, made<writeGre>()); }
BENCHMARK(BM_GreReadOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GreEmptyRowsFloor(benchmark::State& state) { emptyRowsOnly(state, made<writeGre>(), kGreRecords); }
BENCHMARK(BM_GreEmptyRowsFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_GreRestabilisationFloor(benchmark::State& state) {
    const Survey& survey = made<writeGre>();
    static const auto project = [&] {
        ImportWarnings warnings;
        return importGREFile(survey.files.front(), survey.ncf, false, warnings, silentProgress(), CancelToken::none());
    }();
    restabilisationOnly(state, survey, *project, 10000);
}
BENCHMARK(BM_GreRestabilisationFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// ---------------------------------------------------------------- NDL version 1

void writeNdf(Survey& s) { bench::writeNdfSurvey(s, kNdfSpectra); }

void BM_NdfImport(benchmark::State& state) {
    const Survey& survey = made<writeNdf>();
    for (auto _ : state) {
        ImportWarnings warnings;
        NdlV1Descriptors descriptors;
        auto gsf =
            importVersion1(survey.files, survey.ncf, descriptors, warnings, silentProgress(), CancelToken::none());
        if (gsf->rows() != kNdfSpectra) state.SkipWithError("records lost");
        benchmark::DoNotOptimize(gsf.get());
    }
    report(state, survey);
}
BENCHMARK(BM_NdfImport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_NdfReadOnce(benchmark::State& state) { readOnce(state, made<writeNdf>()); }
BENCHMARK(BM_NdfReadOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NdfEmptyRowsFloor(benchmark::State& state) { emptyRowsOnly(state, made<writeNdf>(), kNdfSpectra); }
BENCHMARK(BM_NdfEmptyRowsFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
