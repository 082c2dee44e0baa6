// The SDF project build alone and the whole import, re-stabilisation included: 24,000 records
// of 1,024 channels (the 512-channel spectrum and a 512-channel raw-count field) with time, date
// and four sensor fields, about 100 MB read from a file through the page cache, on the process's
// pool (VELKOR_THREADS). Throughput is of the file's bytes in wall time, beside the file read
// once.

#include <benchmark/benchmark.h>

#include <fstream>

#include "base/thread_pool.h"
#include "bench/support/read_floor.h"
#include "core/project/gsf_project.h"
#include "import/ndl_tools_v2.h"
#include "import/sdf_import.h"
#include "tests/core/support/survey_project.h"

using namespace velkor;

namespace {

constexpr int kRecords = 24000;  // about 100 MB

struct SurveyFile {
    NdlScratchFolder folder;
    std::string sdf = folder.file("survey.sdf");
    std::string ncf = folder.file("detector.ncf");
    std::size_t bytes = 0;

    SurveyFile() {
        TSDF_DDList list;
        for (const char* name : {"Time", "Date", "Height", "Temperature", "Pressure", "Counts"})
            list.CreateItem("Norrik", name, "", 1, name[0] == 'C' ? 0 : 18, 1, 2);
        list.CreateItem("Norrik", "Spectrum", "", 1, 17, 512, 0);
        list.CreateItem("Norrik", "Raw counts", "", 1, 0, 512, 0);
        TSDF_Stream out;
        out.SetDDList(list);
        ByteWriter w;
        out.WriteHeader(w);
        std::ofstream file(sdf, std::ios::binary);
        for (int i = 0; i < kRecords; ++i) {
            for (double v : {1.0 * i, 45000.0 + i / 86400.0, 120.0, 15.5, 1013.0}) w.writeF64(v);
            w.writeI32(i);
            w.writeF32(1.0f);
            for (int c = 1; c < 512; ++c) w.writeF32(static_cast<float>((c * 7 + i) % 50));
            for (int c = 0; c < 512; ++c) w.writeI32(c);
            if (w.size() > (1 << 24)) flush(file, w);
        }
        flush(file, w);
        test::makeSurveyCalibration()->SaveAs(ncf);
    }
    void flush(std::ofstream& file, ByteWriter& w) {
        file.write(reinterpret_cast<const char*>(w.data().data()), static_cast<std::streamsize>(w.size()));
        bytes += w.size();
        w.data().clear();
    }
};

SurveyFile& survey() {
    static SurveyFile file;
    return file;
}

void BM_BuildFromSDF(benchmark::State& state) {
    SurveyFile& survey = ::survey();
    for (auto _ : state) {
        ImportWarnings warnings;
        TSDF_Stream stream(survey.sdf);
        auto gsf = buildFromSDF(stream, survey.ncf, warnings, silentProgress(), CancelToken::none());
        if (gsf->rows() != kRecords) state.SkipWithError("records lost");
        benchmark::DoNotOptimize(gsf->rows());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * survey.bytes));
    state.counters["threads"] = ThreadPool::shared().threadCount();
}
BENCHMARK(BM_BuildFromSDF)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The whole import: the build and the re-stabilisation.
void BM_ImportSDF(benchmark::State& state) {
    SurveyFile& survey = ::survey();
    for (auto _ : state) {
        ImportWarnings warnings;
        auto gsf =
            importSDF(survey.sdf, {.calibrationFile = survey.ncf}, warnings, silentProgress(), CancelToken::none());
        if (gsf->rows() != kRecords) state.SkipWithError("records lost");
        benchmark::DoNotOptimize(gsf->rows());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * survey.bytes));
    state.counters["threads"] = ThreadPool::shared().threadCount();
}
BENCHMARK(BM_ImportSDF)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Floor: the file read once.
void BM_ReadFileOnce(benchmark::State& state) {
    SurveyFile& survey = ::survey();
    std::uint64_t sum = 0;
    for (auto _ : state) benchmark::DoNotOptimize(bench::readFilesOnce({survey.sdf}, sum));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * survey.bytes));
}
BENCHMARK(BM_ReadFileOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
