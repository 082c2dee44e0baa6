// The column-text imports on realistic sizes: generic text spectra (1,024 channel counts a line,
// semicolon-separated, decimal comma in the values, about 100 MB), reported as bytes of input a
// second in wall time beside the file read once; the parse of their channel fields alone, in one
// pass beside cut first; and the merge of a 1,000,000-line auxiliary file into a project of
// 100,000 rows.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>

#include "core/project/gsf_project.h"
#include "import/aux_data_merge.h"
#include "import/generic_spectra_import.h"
#include "import/text_import.h"
#include "base/thread_pool.h"
#include "bench/support/import_surveys.h"
#include "bench/support/read_floor.h"
#include "tests/core/support/survey_project.h"

using namespace velkor;
namespace fs = std::filesystem;

namespace {

constexpr int kSpectrumLines = 32000;  // about 100 MB
constexpr int kAuxLines = 1000000;
constexpr int kProjectRows = 100000;
constexpr double kSecond = 1.0 / 86400;

fs::path benchFolder() {
    const fs::path folder = fs::temp_directory_path() / "velkor_text_import_bench";
    fs::create_directories(folder);
    return folder;
}

const bench::ImportSurvey& spectraSurvey() {
    static const auto survey = [] {
        auto s = std::make_unique<bench::ImportSurvey>();
        bench::writeTextSpectraSurvey(*s, kSpectrumLines);
        return s;
    }();
    return *survey;
}

const std::string& spectraFile() { return spectraSurvey().files.front(); }

void BM_GenericSpectraImport(benchmark::State& state) {
    const GenericSpectraSettings s = bench::textSpectraSettings(spectraSurvey().ncf);
    const std::string& file = spectraFile();
    for (auto _ : state) {
        ImportWarnings warnings;
        auto gsf = importGenericSpectra(file, s, warnings, silentProgress(), CancelToken::none());
        benchmark::DoNotOptimize(gsf.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(file)));
    state.counters["MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
    state.counters["threads"] = ThreadPool::shared().threadCount();
}
BENCHMARK(BM_GenericSpectraImport)->Unit(benchmark::kMillisecond)->UseRealTime();

// Floor: the spectra file read once.
void BM_SpectraFileReadOnce(benchmark::State& state) {
    const std::string& file = spectraFile();
    std::uint64_t sum = 0;
    for (auto _ : state) benchmark::DoNotOptimize(bench::readFilesOnce({file}, sum));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(file)));
}
BENCHMARK(BM_SpectraFileReadOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

// The channel fields of the spectra file's lines, as numbers: read in one pass by the field
// reader (the import's way), and cut into fields first and read one by one (the floor of the
// old way), in fields a second. The lines are in memory: this is the parse alone.
std::vector<std::string> spectrumLines(std::size_t count) {
    TextLineReader reader(spectraFile());
    std::vector<std::string> lines;
    std::string_view line;
    reader.next(line);  // the header
    while (lines.size() < count && reader.next(line)) lines.emplace_back(line);
    return lines;
}

void BM_ChannelFieldsInOnePass(benchmark::State& state) {
    const auto lines = spectrumLines(2000);
    std::vector<float> channels(bench::kTextSpectraChannels);
    std::size_t fields = 0;
    for (auto _ : state) {
        for (const std::string& line : lines) {
            DelimitedFieldReader reader(line, ';');
            std::string_view field;
            for (int k = 0; k < 3; ++k) reader.next(field);
            fields += reader.nextWholeNumbers(channels.data(), channels.size());
            benchmark::DoNotOptimize(channels.data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(fields));
}
BENCHMARK(BM_ChannelFieldsInOnePass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChannelFieldsSplitThenRead(benchmark::State& state) {
    const auto lines = spectrumLines(2000);
    std::vector<float> channels(bench::kTextSpectraChannels);
    LineFields split;
    std::size_t fields = 0;
    for (auto _ : state) {
        for (const std::string& line : lines) {
            splitDelimited(line, ';', split);
            for (std::size_t c = 0; c < channels.size() && c + 3 < split.size(); ++c, ++fields) {
                double v = 0;
                parseNumber(split[c + 3], true, v);
                channels[c] = static_cast<float>(v);
            }
            benchmark::DoNotOptimize(channels.data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(fields));
}
BENCHMARK(BM_ChannelFieldsSplitThenRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// One line every 0.1 s: time, altitude, temperature, pressure.
const std::string& auxFile() {
    static const std::string path = [] {
        const std::string p = (benchFolder() / "aux.csv").string();
        std::ofstream o(p, std::ios::binary);
        std::mt19937 random(3);
        std::uniform_real_distribution<double> noise(-1, 1);
        o << "Time,Alt,Temp,Pressure\r\n";
        for (int k = 0; k < kAuxLines; ++k)
            o << fmt::format("{:.9f},{:.2f},{:.1f},{:.1f}\r\n", 45000 + k * 0.1 * kSecond, 80 + noise(random),
                             12 + noise(random), 1013 + noise(random));
        return p;
    }();
    return path;
}

std::unique_ptr<TGSF> projectOfOneRowPerSecond() {
    auto gsf = std::make_unique<TGSF>();
    gsf->initializeForImport(*test::makeSurveyCalibration(), {"Spectrum No", "Time"}, kProjectRows);
    auto time = gsf->getColumn(1);
    for (int r = 0; r < kProjectRows; ++r) time[static_cast<std::size_t>(r)] = 45000 + (r + 0.02) * kSecond;
    return gsf;
}

void BM_AuxDataMerge(benchmark::State& state) {
    AuxMergeSettings s;
    s.mergeColumns = {1, 2, 3};
    s.mergeNames = {"Alt", "Temp", "Pressure"};
    s.auxSyncColumn = 0;
    s.gsfSyncColumn = 1;
    s.missing = TMissingValues::Interpolate;
    const std::string& file = auxFile();
    for (auto _ : state) {
        state.PauseTiming();
        auto gsf = projectOfOneRowPerSecond();
        ImportWarnings warnings;
        state.ResumeTiming();
        mergeAuxData(*gsf, file, s, warnings, silentProgress(), CancelToken::none());
        benchmark::DoNotOptimize(gsf.get());
    }
}
BENCHMARK(BM_AuxDataMerge)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
