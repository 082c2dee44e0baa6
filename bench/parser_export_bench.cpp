// The parser library's CSV and NGP exports on one core, of a project built in memory: 20,000
// spectrometer records of 1,024 whole-count channels with a live time and a position each. Beside
// them in the same run, the peer of the CSV export: the same rows formatted with std::to_chars
// and written to a file. Targets: the CSV export at least 0.8 times the peer's bytes per second;
// the NGP export at least 150 MB/s.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "parser/exporter_csv.h"
#include "parser/exporter_ngp.h"
#include "parser/support/export_fixture.h"

using namespace velkor;
namespace fs = std::filesystem;

namespace {

constexpr int kRecords = 20'000, kChannels = 1024;

test::SurveyFixture& survey() {
    static test::SurveyFixture* f = [] {
        auto* fixture = new test::SurveyFixture;
        std::mt19937 random(7);
        std::vector<float> channels(kChannels);
        for (int r = 0; r < kRecords; ++r) {
            auto& m = fixture->addMeasurement(45413.5 + r / 86400.0);
            for (int c = 0; c < kChannels; ++c)
                channels[static_cast<std::size_t>(c)] = static_cast<float>(random() % (c < 200 ? 600 : 40));
            fixture->addArray(m, fixture->spectrum, channels);
            fixture->addValue(m, fixture->livetime, 0.987);
            fixture->addValue(m, fixture->lat, 52.0 + r * 1e-5);
            fixture->addValue(m, fixture->lon, 5.0 + r * 1e-5);
        }
        return fixture;
    }();
    return *f;
}

std::string outputFile(const char* name) { return (fs::temp_directory_path() / name).string(); }

// The dialog's CSV choices: values apart by commas, channels by semicolons.
void configure(TExporterCSV& e) { e.spectrumDelimiter = std::string(1, ';'); }
void configure(TExporterNGP&) {}

template <class Exporter>
void exportBench(benchmark::State& state, const char* name) {
    test::SurveyFixture& f = survey();
    const std::string file = outputFile(name);
    std::uintmax_t bytes = 0;
    for (auto _ : state) {
        Exporter e(&f.project);
        e.threads = 1;  // the one-core figures
        e.requiredQuantities = {f.spectrum};
        for (const auto& q : f.project.quantities) e.exportedQuantities.push_back(q.get());
        configure(e);
        e.runExport(file);
        bytes += fs::file_size(file);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    fs::remove(file);
}

void BM_ParserCsvExport(benchmark::State& state) { exportBench<TExporterCSV>(state, "velkor_parser_export.csv"); }
BENCHMARK(BM_ParserCsvExport)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();

void BM_ParserNgpExport(benchmark::State& state) { exportBench<TExporterNGP>(state, "velkor_parser_export.ngp"); }
BENCHMARK(BM_ParserNgpExport)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();

// The peer: every row's time, channels, live time and position formatted with std::to_chars into
// a buffer written in 1 MB pieces.
void BM_ToCharsCsvPeer(benchmark::State& state) {
    test::SurveyFixture& f = survey();
    const std::string file = outputFile("velkor_parser_export_peer.csv");
    std::uintmax_t bytes = 0;
    for (auto _ : state) {
        FILE* out = std::fopen(file.c_str(), "wb");
        std::string buffer;
        buffer.reserve(2 << 20);
        char text[64];
        const auto number = [&](auto value, auto... format) {
            buffer.append(
                text, static_cast<std::size_t>(std::to_chars(text, text + sizeof text, value, format...).ptr - text));
        };
        for (const auto& m : f.project.measurements) {
            number(m->timestamp, std::chars_format::fixed, 8);
            for (const auto& d : m->data) {
                buffer.push_back(',');
                if (const auto* a = dynamic_cast<const TRecordDataArray*>(d.get())) {
                    bool first = true;
                    for (float c : a->elements()) {
                        if (!first) buffer.push_back(';');
                        first = false;
                        number(static_cast<std::int64_t>(c));
                    }
                } else {
                    number(d->value, std::chars_format::general, 15);
                }
            }
            buffer += "\r\n";
            if (buffer.size() > (1 << 20)) {
                std::fwrite(buffer.data(), 1, buffer.size(), out);
                bytes += buffer.size();
                buffer.clear();
            }
        }
        std::fwrite(buffer.data(), 1, buffer.size(), out);
        bytes += buffer.size();
        std::fclose(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    fs::remove(file);
}
BENCHMARK(BM_ToCharsCsvPeer)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();

}  // namespace
