// Whole imports of generated surveys of about 100 MB each, re-stabilisation included, in MB of
// file a second (wall time, on the process's pool: VELKOR_THREADS sets its size), each beside its
// floor, the same files read once:
// - Terratec AGRS text: two flights of 42,500 one-second records (256 channels in hexadecimal);
// - GRE: one logging run of 95,000 records of the 500-channel probe;
// - NDL version 1 (NDF stream): 48,000 one-second spectra of 512 channels with a height and a
//   temperature each second (this import has no re-stabilisation of its own).
// The spectra are Poisson draws of the survey calibration's three standards at its gain, so
// that the re-stabilisation finds the gain it searches in real data.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/byte_stream.h"
#include "base/thread_pool.h"
#include "bench/support/read_floor.h"
#include "core/project/gsf_project.h"
#include "import/gre_object.h"
#include "import/ndl_tools_v2.h"
#include "import/ndl_v1_build.h"
#include "import/sdf_datatools.h"
#include "import/terratec_import.h"
#include "tests/core/support/survey_project.h"

using namespace velkor;
namespace fs = std::filesystem;

namespace {

constexpr int kTerratecRecordsPerFile = 42500;
constexpr int kGreRecords = 95000;
constexpr int kNdfSpectra = 48000;
constexpr int kNoisyVariants = 64;
constexpr double kCountsPerSecond = 2500;

// kNoisyVariants Poisson draws of one second of the survey's mixture on `channels` channels.
std::vector<std::vector<int>> noisySpectra(int channels) {
    const double gain = 0.6 * 512.0 / channels;
    TMCASpectrum mean = test::mcaAtGain({1.0, 1.0, 1.0}, 1.0, gain, channels);
    double total = 0;
    for (float m : mean) total += m;
    for (float& m : mean) m = static_cast<float>(m * kCountsPerSecond / total);
    std::mt19937 random(52);
    std::vector<std::vector<int>> out(kNoisyVariants, std::vector<int>(static_cast<std::size_t>(channels)));
    for (auto& spectrum : out)
        for (int c = 0; c < channels; ++c)
            spectrum[static_cast<std::size_t>(c)] =
                mean[static_cast<std::size_t>(c)] > 0
                    ? std::poisson_distribution<int>(mean[static_cast<std::size_t>(c)])(random)
                    : 0;
    return out;
}

struct Survey {
    NdlScratchFolder folder;
    std::string ncf = folder.file("detector.ncf");
    std::vector<std::string> files;
    double bytes = 0;
    Survey() { test::makeSurveyCalibration()->SaveAs(ncf); }
    void add(const std::string& path) {
        files.push_back(path);
        bytes += static_cast<double>(fs::file_size(path));
    }
};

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

// ---------------------------------------------------------------- Terratec

void writeTerratec(Survey& s) {
    const auto spectra = noisySpectra(kTerratecChannels);
    for (int f = 0; f < 2; ++f) {
        const std::string path = s.folder.file(fmt::format("flight_{}.txt", f));
        std::ofstream out(path, std::ios::binary);
        out << "Fiducial_Height_Slive_Stime_Spectrum\r\n";
        std::string line;
        for (int r = 0; r < kTerratecRecordsPerFile; ++r) {
            const int k = f * kTerratecRecordsPerFile + r;
            line = fmt::format("{} {:.1f} 0.98 {} ", k + 1, 80 + k % 40 * 0.5, 36000 + k);
            line.append(124, 'x');
            for (int counts : spectra[static_cast<std::size_t>(k % kNoisyVariants)])
                fmt::format_to(std::back_inserter(line), "{:02x}{:02x}", counts & 0xFF, (counts >> 8) & 0xFF);
            line += "0c00\r\n";
            out << line;
        }
        out.close();
        s.add(path);
    }
}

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

// ---------------------------------------------------------------- GRE

void writeGre(Survey& s) {
    const auto spectra = noisySpectra(TGRE_Object::kChannels512);
    const std::string path = s.folder.file("run.gre");
    ByteWriter w;
    std::ofstream out(path, std::ios::binary);
    for (int r = 0; r < kGreRecords; ++r) {
        const auto& counts = spectra[static_cast<std::size_t>(r % kNoisyVariants)];
        int total = 0;
        for (int c : counts) total += c;
        w.writeI32(1000 * r / 10);        // depth, mm
        w.writeI16(600);                  // speed, cm/min
        w.writeI32(36000000 + 1000 * r);  // logging time, ms since midnight
        for (int k = 0; k < 4; ++k) w.writeU16(0);
        w.writeU16(static_cast<std::uint16_t>(total / 10));
        for (std::uint8_t b : {1, 0, 2, 0}) w.writeU8(b);  // auto temperature, offset, version, 500 channels
        w.writeU16(1000);                                  // acquisition time, ms
        w.writeI32(total);
        w.writeU8(25);
        w.writeU8(0);
        for (int k = 0; k < 16; ++k) w.writeU8(0);
        for (int c : counts) w.writeU16(static_cast<std::uint16_t>(c));
        w.writeU32(0);
        if (w.size() > (1u << 24)) {
            out.write(reinterpret_cast<const char*>(w.data().data()), static_cast<std::streamsize>(w.size()));
            w.data().clear();
        }
    }
    out.write(reinterpret_cast<const char*>(w.data().data()), static_cast<std::streamsize>(w.size()));
    out.close();
    s.add(path);
}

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

// ---------------------------------------------------------------- NDL version 1

void writeNdf(Survey& s) {
    const auto spectra = noisySpectra(512);
    TSDF_DDList list;
    list.CreateItem("Norrik", "Spectrum", "", 1, 17, 512, 0);
    list.CreateItem("Norrik", "Height", "", 1, 17, 1, 0);
    list.CreateItem("Norrik", "Temperature", "", 1, 17, 1, 0);
    TNDF_Stream stream;
    stream.SetDDList(list);
    ByteWriter w;
    stream.WriteHeader(w);
    const std::string path = s.folder.file("logger.ndl");
    std::ofstream out(path, std::ios::binary);
    auto record = [&](std::uint16_t index, double time) {
        w.writeU16(index);
        w.writeU16(0);
        w.writeF64(time);
    };
    for (int r = 0; r < kNdfSpectra; ++r) {
        const double t = 45000.0 + r / 86400.0;
        record(0, t);
        // Channel 0 holds the live time in seconds.
        const auto& counts = spectra[static_cast<std::size_t>(r % kNoisyVariants)];
        w.writeF32(1.0f);
        for (std::size_t c = 1; c < counts.size(); ++c) w.writeF32(static_cast<float>(counts[c]));
        record(1, t + 0.3 / 86400.0);
        w.writeF32(80.0f + static_cast<float>(r % 40) * 0.5f);
        record(2, t + 0.6 / 86400.0);
        w.writeF32(15.0f + static_cast<float>(r % 7) * 0.1f);
        if (w.size() > (1u << 24)) {
            out.write(reinterpret_cast<const char*>(w.data().data()), static_cast<std::streamsize>(w.size()));
            w.data().clear();
        }
    }
    out.write(reinterpret_cast<const char*>(w.data().data()), static_cast<std::streamsize>(w.size()));
    out.close();
    s.add(path);
}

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

}  // namespace
