// The NASVD tool's whole job on a 100,000-record survey project of 512-channel spectra (load the
// GSF file, build the 100,000 x 265 matrix, decompose, effective order, reconstruct, store the
// "_naSVD.gsf" file) against the bare decomposition of the same matrix.
//
// job_per_bare is the whole job's time over that of a bare decomposition run right after each job.
// The job's memory is reported as counters: the peak resident size during the job less the
// resident size before it and less the size of the loaded project (measured by loading it alone),
// against the limit of 3 x records x channels x 4 bytes.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "nasvd/nasvd_session.h"
#include "tests/nasvd/support/survey_gsf.h"

namespace {

using namespace velkor;

constexpr int kRecords = 100000;
constexpr int kElements = 265;  // 200 to 2850 keV

// Resident and peak resident size in bytes from /proc/self/status.
std::int64_t statusBytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size())) * 1024;
    return -1;
}

void resetPeak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct SurveyFile {
    std::string folder;
    std::string path;
    std::int64_t projectBytes = 0;  // resident size the loaded project adds
};

const SurveyFile& surveyFile() {
    static const SurveyFile file = [] {
        SurveyFile f;
        f.folder = (std::filesystem::temp_directory_path() / "velkor-nasvd-session-bench").string();
        std::filesystem::create_directories(f.folder);
        f.path = f.folder + "/survey.gsf";
        {
            nasvd_test::SurveyProjectOptions options;
            options.records = kRecords;
            makeSurveyGsf(options)->SaveAs(f.path);
        }
        resetPeak();
        const std::int64_t before = statusBytes("VmRSS");
        {
            TGSF gsf(CoreProfile::Nasvd);
            gsf.LoadFromFile(f.path);
            f.projectBytes = statusBytes("VmRSS") - before;
        }
        malloc_trim(0);
        return f;
    }();
    return file;
}

// The project's matrix, as the job builds it.
NasvdMatrix projectMatrix(const SurveyFile& file) {
    TGSF gsf(CoreProfile::Nasvd);
    gsf.LoadFromFile(file.path);
    return buildProjectMatrix(gsf.getSpectra(), gsf.gammaTools(), {20, kElements, 1});
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Each job is followed (outside the timing) by a bare decomposition of the same matrix, so that
// the ratio compares the two under the same load of the machine.
void BM_NasvdWholeJob(benchmark::State& state) {
    const SurveyFile& file = surveyFile();
    const NasvdMatrix source = projectMatrix(file);
    NasvdJobSettings settings;  // 200 to 2850 keV, 8 eigenvectors, order at 0.95
    double beyondMB = 0, jobMs = 0, bareMs = 0;
    int terms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetPeak();
        const std::int64_t before = statusBytes("VmRSS");
        const auto started = std::chrono::steady_clock::now();
        state.ResumeTiming();
        {
            NasvdSession session;
            terms = session.runJob(file.path, settings).terms;
        }
        state.PauseTiming();
        jobMs += millisecondsSince(started);
        beyondMB = std::max(beyondMB, static_cast<double>(statusBytes("VmHWM") - before - file.projectBytes) / 1e6);
        {
            NasvdMatrix matrix = source;
            const auto bare = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(decomposeNasvd(matrix, 8).singularValues.data());
            bareMs += millisecondsSince(bare);
        }
        state.ResumeTiming();
    }
    state.counters["project_MB"] = static_cast<double>(file.projectBytes) / 1e6;
    state.counters["peak_beyond_project_MB"] = beyondMB;
    state.counters["limit_MB"] = 3.0 * kRecords * kElements * 4 / 1e6;
    state.counters["terms"] = terms;
    state.counters["bare_decomposition_ms"] = bareMs / static_cast<double>(state.iterations());
    state.counters["job_per_bare"] = jobMs / bareMs;
}
BENCHMARK(BM_NasvdWholeJob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The job's parts on the same project, one at a time.
void BM_NasvdJobSteps(benchmark::State& state) {
    const SurveyFile& file = surveyFile();
    const int step = static_cast<int>(state.range(0));
    NasvdSession session;
    session.run(file.path, {});
    double peakMB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetPeak();
        const std::int64_t before = statusBytes("VmRSS");
        state.ResumeTiming();
        switch (step) {
            case 0: {
                TGSF gsf(CoreProfile::Nasvd);
                gsf.LoadFromFile(file.path);
                break;
            }
            case 1: {
                NasvdMatrix m = buildProjectMatrix(session.project().getSpectra(), session.project().gammaTools(),
                                                   {20, kElements, 1});
                benchmark::DoNotOptimize(m.data());
                break;
            }
            case 2: benchmark::DoNotOptimize(session.effectiveOrder(0.95f).order); break;
            case 3: session.reconstruct(8); break;
            case 4:
                state.PauseTiming();
                session.reconstruct(8);
                state.ResumeTiming();
                session.store(file.folder + "/steps_naSVD.gsf");
                break;
            default: break;
        }
        state.PauseTiming();
        peakMB = static_cast<double>(statusBytes("VmHWM") - before) / 1e6;
        state.ResumeTiming();
    }
    // For the load: the peak less nothing (the loaded project is freed at the end of the step).
    state.counters["step_peak_MB"] = peakMB;
    static const char* names[] = {"load", "matrix", "order", "reconstruct", "store"};
    state.SetLabel(names[step]);
}
BENCHMARK(BM_NasvdJobSteps)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The decomposition alone (shape and totals, noise adjustment, the cross product and its
// eigenvectors, 8 terms restored) on the project's matrix.
void BM_NasvdBareDecomposition(benchmark::State& state) {
    const NasvdMatrix source = projectMatrix(surveyFile());
    NasvdMatrix matrix;
    for (auto _ : state) {
        state.PauseTiming();
        matrix = source;
        state.ResumeTiming();
        benchmark::DoNotOptimize(decomposeNasvd(matrix, 8).singularValues.data());
    }
}
BENCHMARK(BM_NasvdBareDecomposition)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
