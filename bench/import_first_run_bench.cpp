// The survey imports as the first work of a fresh program, each beside its floor: the files read
// once and the project's spectra bytes written into fresh memory. Each survey is about 100 MB of
// file from the page cache:
// - SDF: 24,000 records of 1,024 channels (the spectrum and a raw-count field);
// - NDF (NDL version 1): 48,000 one-second spectra of 512 channels with a height and a temperature;
// - GRE: one logging run of 95,000 records of the 500-channel probe;
// - Terratec AGRS text: two flights of 42,500 records (256 channels in hexadecimal);
// - generic text spectra: 32,000 lines of 1,024 channel counts;
// - kDAQ JSON (the program's import): seven files of an hour, 25,200 spectra of 1,024 channels;
//   the kDAQ import pastes its records through the NDL version-2 build, measured on its own below;
// - NDL version 2: 40,000 spectra of 512 channels with GPS, altimeter and pressure records.
// The projects hold 512 channels a spectrum.
//
// Every round starts this program again for the import and again for the floor
// (bench/support/fresh_program.h): the survey files are written by the benchmark's process, but
// nothing it made or freed is in the child's memory. Five rounds on one thread, where the import
// stops where the re-stabilisation its format prescribes starts (the build: build_over_floor, the
// build's least time over the floor's, at most 1.5 is the goal), and five on all of the machine's
// threads with everything (whole_over_floor, at most 1 is the goal; the build's part and the
// re-stabilisation's, the rest of the import, are reported as well). Each reports the least and
// the median time of each, the import's page faults per MB of spectra, per record its least time
// (of the whole import on all threads, of the build on one) and peak, and the load average of the
// machine after the rounds.
//
// The peak: the highest resident size of the child while the import ran (the kernel's high-water
// mark of its memory, reset at the import's start) less its resident size at the start, the
// largest of the rounds, over the spectra's bytes (peak_rss_over_spectra, at most 1.1 is the
// goal); build_peak_over_spectra is the same up to the end of the build. It counts everything the
// import holds at its worst: the spectra, the table's columns, the calibration, the file's
// buffers, the threads' stacks and heaps, and what the heap keeps of memory freed on the way.
// peak_rss_over_project is the peak over what the project holds (the spectra's channels, the
// table's cells and the rows' tags), so that a survey with many columns shows what the import
// holds beside its project; it is given where the rounds made the whole project (not on one
// thread for a format that re-stabilises, whose rounds stop before).
// Neither the import nor the floor frees what it made: the child ends there.
//
// BM_SdfGrowth: the SDF import on all threads at 10,000 and 100,000 records (about 42 and 420 MB
// of file); VELKOR_BENCH_MILLION=1 adds 1,000,000 records (4.2 GB of file in the temporary folder,
// about 2 GB of spectra; some 7 GB of memory). Time and peak memory per record show whether they
// grow linearly.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "base/thread_pool.h"
#include "bench/support/fresh_program.h"
#include "bench/support/import_surveys.h"
#include "bench/support/load_average.h"
#include "bench/support/read_floor.h"
#include "core/project/gsf_project.h"
#include "import/generic_spectra_import.h"
#include "import/gre_object.h"
#include "import/kdaq_json_import.h"
#include "import/ndl_layout.h"
#include "import/ndl_v1_build.h"
#include "import/ndl_v2_build.h"
#include "import/sdf_import.h"
#include "import/terratec_import.h"

using namespace velkor;
using namespace velkor::bench;

namespace {

constexpr int kRounds = 5;
constexpr int kProjectChannels = 512;

// The files of a survey as a child reads them: its folder, its calibration and its files.
struct SurveyFiles {
    std::string folder, ncf;
    std::vector<std::string> files;
    std::string file(const std::string& name) const { return folder + "/" + name; }
};

using Import = std::function<std::unique_ptr<TGSF>(const SurveyFiles&, ProgressSink&, const CancelToken&)>;

struct ImportCase {
    std::string name;  // the child's argument that names the format
    std::function<void(ImportSurvey&)> write;
    Import import;
    int records = 0;            // the project's rows
    bool restabilises = false;  // the format prescribes a re-stabilisation at the end
    double spectraBytes() const { return double{kProjectChannels} * sizeof(float) * records; }
};

// Marks (markFreshProgram) the start of the import's first step that re-stabilises, and where asked
// cancels the import there.
class RestabilisationMark : public ProgressSink {
public:
    RestabilisationMark(CancelToken& cancel, bool stopThere) : cancel_(cancel), stopThere_(stopThere) {}
    bool marked() const { return marked_; }

protected:
    void onStart(const std::string& text) override {
        std::string lower = text;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (marked_ || lower.find("stabiliz") == std::string::npos) return;
        marked_ = true;
        markFreshProgram();
        if (stopThere_) cancel_.cancel();
    }
    void onFraction(double) override {}
    void onDone() override {}

private:
    CancelToken& cancel_;
    bool stopThere_;
    bool marked_ = false;
};

// What a project holds of its survey: the channels of its spectra, and its table's cells and the
// rows' tags.
double projectBytes(const TGSF& project) {
    const double rows = project.rows();
    return rows * (double{kProjectChannels} * sizeof(float) + project.cols() * sizeof(double) + sizeof(TTag_Record));
}

// The import on `threads` threads (0: all), in full or up to its re-stabilisation; its first mark
// is the end of the build. False when the project is not the survey's.
bool importOnce(const ImportCase& c, const SurveyFiles& survey, int threads, bool whole) {
    ThreadPool::setSharedThreadCount(threads);
    CancelToken cancel;
    RestabilisationMark progress(cancel, !whole);
    std::unique_ptr<TGSF> project;
    try {
        project = c.import(survey, c.restabilises ? static_cast<ProgressSink&>(progress) : silentProgress(), cancel);
    } catch (const Cancelled&) {
        return !whole && progress.marked();
    }
    if (!c.restabilises) markFreshProgram();
    if (c.restabilises && !progress.marked()) return false;
    const bool complete = project && project->rows() == c.records &&
                          project->spectrum(0).MCASpectrum().size() == std::size_t{kProjectChannels};
    if (complete) tellFreshProgramMade(projectBytes(*project));
    benchmark::DoNotOptimize(project.release());
    return complete;
}

// The floor: the files read once, and the spectra's bytes written into memory never touched before.
bool floorOnce(const ImportCase& c, const SurveyFiles& survey) {
    std::uint64_t sum = 0;
    readFilesOnce(survey.files, sum);
    const auto bytes = static_cast<std::size_t>(c.spectraBytes());
    auto* fresh = new std::uint8_t[bytes];
    std::memset(fresh, static_cast<int>(sum & 0x7F), bytes);
    benchmark::DoNotOptimize(fresh[bytes / 2]);
    return true;
}

// The rounds of one row: threads of the import (0: every thread of the machine; then the whole
// import, else up to its re-stabilisation).
void runRounds(benchmark::State& state, const ImportCase& c, int threads) {
    ImportSurvey survey;
    c.write(survey);
    const bool whole = threads != 1;
    // The arguments of a child (childWork): what it runs, the case, then the survey's files.
    const auto childArguments = [&](const char* work) {
        std::vector<std::string> args = {work,
                                         c.name,
                                         std::to_string(c.records),
                                         std::to_string(threads),
                                         whole ? "1" : "0",
                                         survey.folder.path(),
                                         survey.ncf};
        args.insert(args.end(), survey.files.begin(), survey.files.end());
        return args;
    };
    std::vector<double> build, all, restab, floor, faults, peak, buildPeak, made;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const FreshRun b = inFreshProgram(childArguments("import"));
            const FreshRun f = inFreshProgram(childArguments("floor"));
            if (b.seconds < 0 || b.marks < 1 || f.seconds < 0) {
                state.SkipWithError("an import or its floor failed");
                return;
            }
            build.push_back(b.mark[0].seconds);
            all.push_back(b.seconds);
            restab.push_back(b.seconds - b.mark[0].seconds);
            floor.push_back(f.seconds);
            faults.push_back(b.faults);
            peak.push_back(b.peakBytes);
            buildPeak.push_back(b.mark[0].peak);
            made.push_back(b.madeBytes);
        }
    }
    const double spectra = c.spectraBytes();
    reportRounds(state, "build", build);
    if (whole) reportRounds(state, "whole", all);
    reportRounds(state, "floor", floor);
    state.counters["build_over_floor"] = least(build) / least(floor);
    if (whole) state.counters["whole_over_floor"] = least(all) / least(floor);
    if (whole && c.restabilises) reportRounds(state, "restab", restab);
    state.counters["faults_per_MB"] = median(faults) / (spectra / 1e6);
    const double peakBytes = *std::max_element(peak.begin(), peak.end());
    state.counters["peak_rss_over_spectra"] = peakBytes / spectra;
    state.counters["build_peak_over_spectra"] = *std::max_element(buildPeak.begin(), buildPeak.end()) / spectra;
    // A run that stopped at the re-stabilisation made no whole project; the rounds' projects are
    // the same.
    const double project = *std::max_element(made.begin(), made.end());
    if (project > 0) state.counters["peak_rss_over_project"] = peakBytes / project;
    state.counters["peak_bytes_per_record"] = peakBytes / c.records;
    state.counters["us_per_record"] = least(whole ? all : build) * 1e6 / c.records;
    state.counters["file_MB"] = survey.bytes / 1e6;
    state.counters["spectra_MB"] = spectra / 1e6;
    state.counters["records"] = c.records;
    state.counters["threads"] = threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency());
    state.counters["load_avg"] = loadAverage();
}

void BM_ImportFirstRun(benchmark::State& state, const ImportCase& c) {
    runRounds(state, c, static_cast<int>(state.range(0)));
}

// ---------------------------------------------------------------- the formats

ImportCase sdf(int records) {
    return {"sdf", [records](ImportSurvey& s) { writeSdfSurvey(s, records); },
            [](const SurveyFiles& s, ProgressSink& progress, const CancelToken& cancel) {
                ImportWarnings warnings;
                return importSDF(s.files.front(), {.calibrationFile = s.ncf}, warnings, progress, cancel);
            },
            records, true};
}

constexpr int kNdfSpectra = 48000;
const ImportCase kNdf{"ndf", [](ImportSurvey& s) { writeNdfSurvey(s, kNdfSpectra); },
                      [](const SurveyFiles& s, ProgressSink& progress, const CancelToken& cancel) {
                          ImportWarnings warnings;
                          NdlV1Descriptors descriptors;
                          return importVersion1(s.files, s.ncf, descriptors, warnings, progress, cancel);
                      },
                      kNdfSpectra, false};

constexpr int kGreRecords = 95000;
const ImportCase kGre{"gre", [](ImportSurvey& s) { writeGreSurvey(s, kGreRecords); },
                      // The folder import, the program's.
                      [](const SurveyFiles& s, ProgressSink& progress, const CancelToken& cancel) {
                          ImportWarnings warnings;
                          return importGREFiles(s.folder, s.files, {.calibrationFile = s.ncf}, warnings, progress,
                                                cancel);
                      },
                      kGreRecords, true};

constexpr int kTerratecRecordsPerFile = 42500;
const ImportCase kTerratec{"terratec", [](ImportSurvey& s) { writeTerratecSurvey(s, 2, kTerratecRecordsPerFile); },
                           [](const SurveyFiles& s, ProgressSink& progress, const CancelToken& cancel) {
                               ImportWarnings warnings;
                               return importTerratec(s.files, s.ncf, warnings, progress, cancel);
                           },
                           2 * kTerratecRecordsPerFile, true};

constexpr int kTextLines = 32000;
// Its spectra get the calibration's gain; nothing is re-stabilised.
const ImportCase kText{"text", [](ImportSurvey& s) { writeTextSpectraSurvey(s, kTextLines); },
                       [](const SurveyFiles& s, ProgressSink& progress, const CancelToken& cancel) {
                           ImportWarnings warnings;
                           return importGenericSpectra(s.files.front(), textSpectraSettings(s.ncf), warnings, progress,
                                                       cancel);
                       },
                       kTextLines, false};

// The layout the import tests' surveys are given: every column of the layout model's choice.
TStringList chosenColumns(const SurveyFiles& s, const NdlKindList& kinds) {
    NdlLayoutModel layout(s.file("NDL templates.ini"));
    layout.setObjectData(kinds);
    return layout.getGSFheaders();
}

constexpr int kKdaqFiles = 7, kKdaqSeconds = 3600;
// The files scanned, converted, listed, synchronised, pasted and re-stabilised, as the dialog runs it.
const ImportCase kKdaq{"kdaq_json", [](ImportSurvey& s) { writeKdaqSurvey(s, kKdaqFiles, kKdaqSeconds); },
                       [](const SurveyFiles& s, ProgressSink& progress, const CancelToken& cancel) {
                           std::vector<KdaqJsonFile> files;
                           for (const std::string& f : s.files) files.push_back(scanKdaqJsonFile(f));
                           KdaqJsonImport run(files, {}, calibrationOfFiles(files), "");
                           ImportWarnings warnings;
                           return importKdaqJson(
                               run, [&](const NdlKindList& kinds) { return chosenColumns(s, kinds); }, warnings,
                               progress, cancel);
                       },
                       kKdaqFiles* kKdaqSeconds, true};

constexpr int kNdlSpectra = 40000;
// Prepared, then pasted with its rows re-stabilised beside the paste, as the NDL dialog builds it.
const ImportCase kNdl{"ndl_v2",
                      [](ImportSurvey& s) { writeNdlSurvey(s, {.spectra = kNdlSpectra, .jitterSeconds = 0.02}); },
                      [](const SurveyFiles& s, ProgressSink& progress, const CancelToken& cancel) {
                          NdlV2BuildOptions o;
                          o.calibrationFile = s.ncf;
                          ImportWarnings warnings;
                          const auto prepared = prepareVersion2(s.files, o, warnings, progress, cancel);
                          if (!prepared) return std::unique_ptr<TGSF>();
                          auto project = std::make_unique<TGSF>();
                          pasteVersion2Stabilised(*project, *prepared, s.files, chosenColumns(s, prepared->kinds), o, 0,
                                                  nullptr, warnings, progress, cancel);
                          return project;
                      },
                      kNdlSpectra, true};

void bothThreadCounts(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(BM_ImportFirstRun, sdf, sdf(kSdfSurveyRecords))->Apply(bothThreadCounts);
BENCHMARK_CAPTURE(BM_ImportFirstRun, ndf, kNdf)->Apply(bothThreadCounts);
BENCHMARK_CAPTURE(BM_ImportFirstRun, gre, kGre)->Apply(bothThreadCounts);
BENCHMARK_CAPTURE(BM_ImportFirstRun, terratec, kTerratec)->Apply(bothThreadCounts);
BENCHMARK_CAPTURE(BM_ImportFirstRun, text, kText)->Apply(bothThreadCounts);
BENCHMARK_CAPTURE(BM_ImportFirstRun, kdaq_json, kKdaq)->Apply(bothThreadCounts);
BENCHMARK_CAPTURE(BM_ImportFirstRun, ndl_v2, kNdl)->Apply(bothThreadCounts);

// ---------------------------------------------------------------- growth

// state.range(0): records. On all threads, the whole import.
void BM_SdfGrowth(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    runRounds(state, sdf(records), 0);
}

void growthSizes(benchmark::internal::Benchmark* b) {
    b->Arg(10'000)->Arg(100'000);
    if (const char* million = std::getenv("VELKOR_BENCH_MILLION"); million && *million == '1') b->Arg(1'000'000);
    b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_SdfGrowth)->Apply(growthSizes);

// A round's child: "import" or "floor", the case's name, its records, the import's threads (0:
// all), 1 for the whole import (else up to its re-stabilisation), the survey's folder, its
// calibration and its files.
bool childWork(std::span<const std::string> args) {
    if (args.size() < 8) return false;
    static const ImportCase* const kCases[] = {&kNdf, &kGre, &kTerratec, &kText, &kKdaq, &kNdl};
    ImportCase c = sdf(0);
    if (args[1] != c.name) {
        const auto* found =
            std::find_if(std::begin(kCases), std::end(kCases), [&](const ImportCase* k) { return k->name == args[1]; });
        if (found == std::end(kCases)) return false;
        c = **found;
    }
    c.records = std::stoi(args[2]);
    const SurveyFiles survey{args[5], args[6], {args.begin() + 7, args.end()}};
    if (args[0] == "floor") return floorOnce(c, survey);
    return importOnce(c, survey, std::stoi(args[3]), args[4] == "1");
}

}  // namespace

int main(int argc, char** argv) {
    runFreshProgramWork(argc, argv, childWork);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
