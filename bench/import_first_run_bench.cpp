// The SDF survey import's project build (the import without the re-stabilisation the format
// prescribes) as the first work of a fresh process, beside its floor: the file read once and the
// same spectra bytes written into fresh memory. 24,000 records of 512 channels (about 100 MB of
// file), from the page cache. Every round forks a child for the build and one for the floor;
// five rounds on one thread and on all of the machine's threads. Each reports the least and the
// median time of both, build_over_floor (the build's least time over the floor's: at most 1.5 is
// the goal on one thread, at most 1 on all threads), the build's page faults per MB of spectra
// and its peak resident size over the spectra's bytes.

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "base/thread_pool.h"
#include "bench/support/fresh_process.h"
#include "bench/support/read_floor.h"
#include "bench/support/sdf_survey_file.h"
#include "core/project/gsf_project.h"
#include "import/ndl_tools_v2.h"
#include "import/sdf_import.h"
#include "tests/core/support/survey_project.h"

using namespace velkor;
using namespace velkor::bench;

namespace {

constexpr int kRecords = kSdfSurveyRecords;
constexpr int kRounds = 5;
constexpr double kSpectraBytes = double{kRecords} * 512 * sizeof(float);

using SurveyFile = SdfSurveyFile;

bool buildOnce(const SurveyFile& survey, int threads) {
    ThreadPool::setSharedThreadCount(threads);
    ImportWarnings warnings;
    TSDF_Stream stream(survey.sdf);
    auto gsf = buildFromSDF(stream, survey.ncf, warnings, silentProgress(), CancelToken::none());
    return gsf->rows() == kRecords;
}

// The floor: the file read once, and the spectra's bytes written into memory never touched before.
bool floorOnce(const SurveyFile& survey) {
    std::uint64_t sum = 0;
    readFilesOnce({survey.sdf}, sum);
    const auto bytes = static_cast<std::size_t>(kSpectraBytes);
    const std::unique_ptr<std::uint8_t[]> fresh(new std::uint8_t[bytes]);
    std::memset(fresh.get(), static_cast<int>(sum & 0x7F), bytes);
    benchmark::DoNotOptimize(fresh.get()[bytes / 2]);
    return true;
}

// state.range(0): threads of the build (0: every thread of the machine).
void BM_SdfBuildFirstRun(benchmark::State& state) {
    // Made by this process before any pool exists; each child makes its own.
    static const SurveyFile survey;
    const int threads = static_cast<int>(state.range(0));
    std::vector<double> build, floor, faults, peak;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const FreshRun b = inFreshProcess([&] { return buildOnce(survey, threads); });
            const FreshRun f = inFreshProcess([&] { return floorOnce(survey); });
            if (b.seconds < 0 || f.seconds < 0) {
                state.SkipWithError("a build or its floor failed");
                return;
            }
            build.push_back(b.seconds);
            floor.push_back(f.seconds);
            faults.push_back(b.faults);
            peak.push_back(b.peakBytes);
        }
    }
    reportRounds(state, "build", build);
    reportRounds(state, "floor", floor);
    state.counters["build_over_floor"] = least(build) / least(floor);
    state.counters["build_faults_per_MB"] = median(faults) / (kSpectraBytes / 1e6);
    state.counters["peak_rss_over_spectra"] = *std::max_element(peak.begin(), peak.end()) / kSpectraBytes;
    state.counters["threads"] = threads > 0 ? threads : std::thread::hardware_concurrency();
}

}  // namespace

BENCHMARK(BM_SdfBuildFirstRun)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
