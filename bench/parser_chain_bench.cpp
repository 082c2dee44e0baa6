// The whole chain a user runs from the parser dialog, on a generated survey folder of 46,000
// spectrum records, 145 MB (46 files of 1,000 s: per second one 1,024-channel spectrum of about
// 2,100 counts, five GPS fixes and now and then a temperature, CR LF lines): import of the
// folder, synchronisation, and the CSV, NGP and GSF exports, each step alone and the chain as a
// whole; the import and the CSV and GSF exports on one thread and on every core. Beside them, in
// the same run: as peers simdjson parsing the same lines and nothing else, and Python's
// json.loads line by line; as floors of the GSF export the re-stabilisation it asks for and the
// saving of the file, each alone. A file whose lines end with CR alone against the same file
// with LF shows that the line end costs nothing.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <simdjson.h>

#include "base/error.h"
#include "base/file_io.h"
#include "core/project/gsf_project.h"
#include "parser/importer_json.h"
#include "parser/kdaq_parser.h"
#include "parser/support/survey_folder.h"

using namespace velkor;
namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 46, kSecondsPerFile = 1000;
// Counts of a one-second spectrum of an airborne detector: nearly every channel one digit.
constexpr double kCountScale = 0.03;

struct Folder {
    std::string path;
    std::vector<std::string> files;
    std::uint64_t bytes = 0;
};

Folder writeFolder(const std::string& name, int files, int seconds, const std::string& lineEnd,
                   double countScale = 1.0) {
    Folder f;
    f.path = (fs::temp_directory_path() / name).string();
    // The generator is deterministic: a complete folder of an earlier run is used again.
    const fs::path done = fs::path(f.path) / ("complete_" + std::to_string(files) + "_" + std::to_string(seconds));
    if (fs::exists(done)) {
        for (int k = 0; k < files; ++k) f.files.push_back(f.path + "/survey_" + std::to_string(k) + ".json");
    } else {
        fs::remove_all(f.path);
        fs::create_directories(f.path);
        f.files = test::writeSurveyFolder(f.path, files, seconds, lineEnd, countScale);
        std::ofstream{done};
    }
    for (const auto& file : f.files) f.bytes += fs::file_size(file);
    return f;
}

const Folder& survey() {
    static const Folder folder =
        writeFolder("velkor_parser_chain_bench_46k", kFiles, kSecondsPerFile, "\r\n", kCountScale);
    return folder;
}

void failOnError(TKDAQParser& engine) {
    engine.onError = [](const void*, const std::string& msg) { throw Error(msg); };
}

// An engine that waits for each step, with the default template of the folder's first file.
std::unique_ptr<TKDAQParser> engineFor(const Folder& f) {
    TKDAQParser probe;
    probe.waitForThreads = true;
    probe.addFile(f.files.front());
    probe.importFiles();
    auto engine = std::make_unique<TKDAQParser>();
    engine->waitForThreads = true;
    engine->setImportTemplate(probe.createDefaultTemplate());
    for (const auto& file : f.files) engine->addFile(file);
    return engine;
}

void setBytes(benchmark::State& state, std::uint64_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

// The argument is the number of threads reading the files (0: every core). On one thread the
// rate is per core (process CPU time); on every core it is what the user waits for (wall time).
void BM_ImportFolder(benchmark::State& state) {
    const Folder& f = survey();
    auto engine = engineFor(f);
    failOnError(*engine);
    engine->importThreads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) engine->importFiles();
    state.counters["measurements"] = static_cast<double>(engine->velkorProject().measurements.size());
    setBytes(state, f.bytes);
}
BENCHMARK(BM_ImportFolder)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_ImportFolder)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The peer of the import: simdjson parsing every line of the folder, nothing done with it.
void BM_JsonParseOnlyPeer(benchmark::State& state) {
    const Folder& f = survey();
    std::vector<std::string> texts;
    for (const auto& file : f.files) texts.push_back(readTextFile(file));
    simdjson::dom::parser parser;
    for (auto _ : state) {
        std::size_t elements = 0;
        for (const std::string& text : texts) {
            std::size_t start = 0;
            while (start < text.size()) {
                std::size_t end = text.find('\n', start);
                if (end == std::string::npos) end = text.size();
                std::size_t length = end - start;
                if (length && text[start + length - 1] == '\r') --length;
                simdjson::dom::element root;
                if (length && parser.parse(text.data() + start, length, true).get(root) == simdjson::SUCCESS)
                    ++elements;
                start = end + 1;
            }
        }
        benchmark::DoNotOptimize(elements);
    }
    setBytes(state, f.bytes);
}
BENCHMARK(BM_JsonParseOnlyPeer)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

// The other peer: Python's json.loads line by line over the same folder, timed by Python.
void BM_PythonJsonLoadsPeer(benchmark::State& state) {
    const Folder& f = survey();
    const std::string command =
        "python3 -c \"import json,sys,time,glob\nt=time.perf_counter()\nfor n in "
        "sorted(glob.glob(sys.argv[1]+'/*.json')):\n"
        " [json.loads(l) for l in open(n,encoding='utf-8') if l.strip()]\nprint(time.perf_counter()-t)\" '" +
        f.path + "'";
    for (auto _ : state) {
        FILE* p = ::popen(command.c_str(), "r");
        double seconds = 0;
        if (!p || std::fscanf(p, "%lf", &seconds) != 1) {
            state.SkipWithError("python3 did not run");
            if (p) ::pclose(p);
            return;
        }
        ::pclose(p);
        state.SetIterationTime(seconds);
    }
    setBytes(state, f.bytes);
}
BENCHMARK(BM_PythonJsonLoadsPeer)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The synchronised project of the folder, made once for the export benchmarks.
TKDAQParser& synchronisedEngine() {
    static std::unique_ptr<TKDAQParser> engine = [] {
        auto e = engineFor(survey());
        failOnError(*e);
        e->importFiles();
        e->synchronize();
        return e;
    }();
    return *engine;
}

void BM_Synchronize(benchmark::State& state) {
    auto engine = engineFor(survey());
    failOnError(*engine);
    engine->importFiles();
    for (auto _ : state) {
        state.PauseTiming();
        engine->importFiles();
        state.ResumeTiming();
        engine->synchronize();
    }
}
BENCHMARK(BM_Synchronize)->Unit(benchmark::kMillisecond)->Iterations(2)->MeasureProcessCPUTime();

template <class Export>
void exportBench(benchmark::State& state, const std::string& name, Export run) {
    TKDAQParser& engine = synchronisedEngine();
    const std::string file = (fs::temp_directory_path() / name).string();
    for (auto _ : state) run(engine, file);
    setBytes(state, fs::file_size(file));
    fs::remove(file);
}

// The argument is the number of threads of the export (0: every core), as for the GSF export.
void BM_ExportCSV(benchmark::State& state) {
    synchronisedEngine().exportThreads = static_cast<unsigned>(state.range(0));
    exportBench(state, "velkor_chain_bench.csv",
                [](TKDAQParser& e, const std::string& file) { e.exportToCSV(file, ",", ";", -1, true); });
    synchronisedEngine().exportThreads = 0;
}
BENCHMARK(BM_ExportCSV)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_ExportCSV)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime();

void BM_ExportNGP(benchmark::State& state) {
    exportBench(state, "velkor_chain_bench.ngp", [](TKDAQParser& e, const std::string& file) { e.exportToNGP(file); });
}
BENCHMARK(BM_ExportNGP)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

// The argument is the number of threads of the export (0: every core). On one thread the rate
// is per core (process CPU time); on every core it is what the user waits for (wall time).
void BM_ExportGSF(benchmark::State& state) {
    synchronisedEngine().exportThreads = static_cast<unsigned>(state.range(0));
    exportBench(state, "velkor_chain_bench.gsf", [](TKDAQParser& e, const std::string& file) { e.exportToGSF(file); });
    synchronisedEngine().exportThreads = 0;
}
BENCHMARK(BM_ExportGSF)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_ExportGSF)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime();

// The floor of the GSF export: the re-stabilisation the file asks for, alone, the same call on
// the spectra of the exported file (each group's gain search starts from the gain of the group
// before, so the groups follow one another and only each search's trials share the cores).
// Beside it, the saving of the same file, which is the rest of the export's work.
TGSF& exportedGsf() {
    static std::unique_ptr<TGSF> gsf = [] {
        const std::string file = (fs::temp_directory_path() / "velkor_chain_bench_floor.gsf").string();
        synchronisedEngine().exportToGSF(file);
        auto g = std::make_unique<TGSF>(CoreProfile::Parser);
        g->LoadFromFile(file);
        fs::remove(file);
        return g;
    }();
    return *gsf;
}

void BM_GsfRestabilisationFloor(benchmark::State& state) {
    TGSF& gsf = exportedGsf();
    for (auto _ : state)
        gsf.RedoStabilization(10000, 50, 3.0f, 60.0f, false, silentProgress(), CancelToken::none(),
                              static_cast<unsigned>(state.range(0)));
    state.counters["rows"] = gsf.rows();
}
BENCHMARK(BM_GsfRestabilisationFloor)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_GsfRestabilisationFloor)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_GsfSaveFloor(benchmark::State& state) {
    TGSF& gsf = exportedGsf();
    const std::string file = (fs::temp_directory_path() / "velkor_chain_bench_save.gsf").string();
    for (auto _ : state) gsf.SaveAs(file);
    setBytes(state, fs::file_size(file));
    fs::remove(file);
}
BENCHMARK(BM_GsfSaveFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// What the user waits for: import, synchronise, CSV, NGP and GSF one after another.
void BM_WholeChain(benchmark::State& state) {
    const Folder& f = survey();
    auto engine = engineFor(f);
    failOnError(*engine);
    const std::string base = (fs::temp_directory_path() / "velkor_chain_bench_all").string();
    for (auto _ : state) {
        engine->importFiles();
        engine->synchronize();
        engine->exportToCSV(base + ".csv", ",", ";", -1, true);
        engine->exportToNGP(base + ".ngp");
        engine->exportToGSF(base + ".gsf");
    }
    for (const char* ext : {".csv", ".ngp", ".gsf"}) fs::remove(base + ext);
    setBytes(state, f.bytes);
}
BENCHMARK(BM_WholeChain)->Unit(benchmark::kMillisecond)->Iterations(2)->MeasureProcessCPUTime();

// One file of 2,000 s, its lines ending with CR alone or with LF.
void importOneFile(benchmark::State& state, const std::string& lineEnd, const std::string& name) {
    static std::map<std::string, Folder> folders;
    auto it = folders.find(name);
    if (it == folders.end()) it = folders.emplace(name, writeFolder(name, 1, 2000, lineEnd)).first;
    const Folder& f = it->second;
    for (auto _ : state) {
        TVelkorProject project;
        project.sets.push_back(std::make_unique<TRecordSet>("Imported data.", "", nullptr, true, false, false));
        TImporterJSON importer(&project);
        importer.onError = [](const void*, std::uint32_t, const std::string& msg) { throw Error(msg); };
        importer.runImport(f.files.front());
        benchmark::DoNotOptimize(project.measurements.size());
    }
    setBytes(state, f.bytes);
}

void BM_ImportFileLinesEndingWithLF(benchmark::State& state) { importOneFile(state, "\n", "velkor_bench_lf"); }
BENCHMARK(BM_ImportFileLinesEndingWithLF)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
void BM_ImportFileLinesEndingWithCR(benchmark::State& state) { importOneFile(state, "\r", "velkor_bench_cr"); }
BENCHMARK(BM_ImportFileLinesEndingWithCR)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
