// Import of a generated kDAQ survey (1,024-channel spectra at 1 Hz with a GPS at 5 Hz and a
// thermometer) and synchronisation of 1,000,000 scalar values onto 100,000 spectra.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/date_time.h"
#include "base/error.h"
#include "parser/importer_json.h"
#include "parser/synchronizer.h"

using namespace velkor;
namespace fs = std::filesystem;

namespace {

// Two benchmarks share this start time, in Unix milliseconds. The first writes survey files to the
// temporary folder once, then times reading them into a fresh project through the JSON importer.
// The second goes round the files: it builds measurements directly in memory and times only the
// synchroniser's run over them. Both build their project with the timer paused, so setup stays out
// of the figures.
constexpr std::int64_t kStart = 1714558830000;

struct Survey {
    std::vector<std::string> files;
    std::uint64_t bytes = 0;
};

// Two files of an hour each.
const Survey& survey() {
    // Built on the first call and kept for the process, so later calls return the same files. The
    // fixed seed makes repeated runs draw the same noise, and files left by an earlier run are
    // overwritten.
    static const Survey generated = [] {
        Survey out;
        const fs::path folder = fs::temp_directory_path() / "velkor_kdaq_bench";
        fs::create_directories(folder);
        std::mt19937 random(3);
        std::poisson_distribution<int> noise(1);
        for (int f = 0; f < 2; ++f) {
            const std::string path = (folder / ("survey_" + std::to_string(f) + ".json")).string();
            std::ofstream o(path, std::ios::binary);
            // Four header lines come first, each a JSON array of its own: the carrier, then one
            // per sensor. The eID values here must match those in the event lines below. Binary
            // mode keeps the written CRLF line ends as they are.
            o << R"([{"Hostname":"carrier","NorrikID":"N1","objectVersion":"1","CarrierVersion":"c","PSUVersion":"p"}])"
                 "\r\n"
              << R"([{"classID":"Spectrometer","eID":"NaI_1234","objectVersion":"1","sensorConfig":{},"sensorMeasures":[)"
                 R"({"measureLabel":"Spectrum","measureType":"array","measureUnit":"cnts"},{"measureLabel":"Livetime","measureUnit":"s"},)"
                 R"({"measureLabel":"Realtime","measureUnit":"s"}]}])"
                 "\r\n"
              << R"([{"classID":"GPS","eID":"GPS_0001","objectVersion":"1","sensorConfig":{},"sensorMeasures":[)"
                 R"({"measureLabel":"Date"},{"measureLabel":"Lat"},{"measureLabel":"Lon"},{"measureLabel":"Height"}]}])"
                 "\r\n"
              << R"([{"classID":"Thermometer","eID":"PT100_0001","objectVersion":"1","sensorConfig":{},"sensorMeasures":[)"
                 R"({"measureLabel":"Temperature"}]}])"
                 "\r\n";
            std::string line;
            for (int s = 0; s < 3600; ++s) {
                // The second file carries on where the first stops: f = 1, s = 0 gives kStart +
                // 3,600,000 ms.
                const std::int64_t t = kStart + 1000 * (s + 3600 * f);
                line = R"([{"eID":"NaI_1234","vT":)" + std::to_string(t) + R"(,"v":{"Spectrum":[)";
                for (int c = 0; c < 1024; ++c) {
                    // A falling exponential on a floor of 2: the mean is 402 in channel 0, about
                    // 21.9 in channel 512 and just under 3 in channel 1023. It is cut to an
                    // integer before the noise is added, so counts are never negative.
                    const double mean = 400.0 * std::exp(-6.0 * c / 1024.0) + 2;
                    if (c) line.push_back(',');
                    line += std::to_string(static_cast<int>(mean) + noise(random));
                }
                line += R"(],"Livetime":0.9812,"Realtime":1.0}}])"
                        "\r\n";
                o << line;
                for (int k = 0; k < 5; ++k)
                    o << R"([{"eID":"GPS_0001","vT":)" << t + 200 * k << R"(,"v":{"Date":)" << t + 200 * k
                      << R"(,"Lat":52.1234567,"Lon":5.1234567,"Height":41.25}}])"
                         "\r\n";
                // One reading every ten seconds, 360 per file. It is stamped t + 500 but written
                // after the fix at t + 800, so lines are not strictly in time order.
                if (s % 10 == 0)
                    o << R"([{"eID":"PT100_0001","vT":)" << t + 500
                      << R"(,"v":{"Temperature":21.5}}])"
                         "\r\n";
            }
            // Closing flushes the buffered text; file_size would otherwise miss the unwritten
            // tail.
            o.close();
            out.bytes += fs::file_size(path);
            out.files.push_back(path);
        }
        return out;
    }();
    return generated;
}

void BM_ImportKdaqSurvey(benchmark::State& state) {
    const Survey& s = survey();
    std::size_t measurements = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto project = std::make_unique<TVelkorProject>();
        project->sets.push_back(std::make_unique<TRecordSet>("Imported data.", "", nullptr, true, false, false));
        state.ResumeTiming();
        for (std::size_t i = 0; i < s.files.size(); ++i) {
            // Each file gets its own importer but the same project, so the measurements of both
            // files add up there.
            TImporterJSON importer(project.get());
            importer.fileNr = static_cast<std::int32_t>(i);
            importer.onError = [](const void*, std::uint32_t, const std::string& msg) { throw Error(msg); };
            importer.runImport(s.files[i]);
        }
        measurements = project->measurements.size();
        // Freeing the project is kept out of the timing too.
        state.PauseTiming();
        project.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes));
    state.counters["measurements"] = static_cast<double>(measurements);
    state.counters["MB"] = static_cast<double>(s.bytes) / 1e6;
}
BENCHMARK(BM_ImportKdaqSurvey)->Unit(benchmark::kMillisecond);

// 100,000 spectra at 1 Hz; a GPS at 5 Hz with Lat and Lon: 1,000,000 scalar values.
void BM_SynchronizeMillionValues(benchmark::State& state) {
    // Declared outside the loop so that the previous round's project is freed by the assignment
    // below, while the timer is paused.
    std::unique_ptr<TVelkorProject> kept;
    for (auto _ : state) {
        state.PauseTiming();
        kept = std::make_unique<TVelkorProject>();
        TVelkorProject& project = *kept;
        project.sets.push_back(std::make_unique<TRecordSet>("Imported data.", "", nullptr, true, false, false));
        TRecordSet* set = project.sets[0].get();
        auto* nai = project.getSensor("NaI_1234", true);
        nai->classID = "Spectrometer";
        auto* gps = project.getSensor("GPS_0001", true);
        gps->classID = "GPS";
        auto* spectrum = project.getQuantity(nai, "Spectrum", true);
        auto* lat = project.getQuantity(gps, "Lat", true);
        auto* lon = project.getQuantity(gps, "Lon", true);
        const TDateTime start = unixMsToDateTime(static_cast<double>(kStart));
        // 100,000 seconds of five fixes and one spectrum each.
        project.measurements.reserve(600000);
        for (int s = 0; s < 100000; ++s) {
            for (int k = 0; k < 5; ++k) {
                // Times are in days, hence the division by 86400. Fixes fall at 0.1, 0.3, 0.5, 0.7
                // and 0.9 s past each spectrum, so none shares a spectrum's time.
                auto m = std::make_unique<TRecordMeasurement>(start + (s + 0.2 * k + 0.1) / 86400.0);
                m->data.push_back(std::make_unique<TRecordData>(lat, set, 52.0 + 1e-6 * s));
                m->data.push_back(std::make_unique<TRecordData>(lon, set, 5.0 + 1e-6 * k));
                project.measurements.push_back(std::move(m));
            }
            // Appended after its second's five fixes although its time is 0.1 s before the first
            // of them, so the list is not sorted by time.
            auto m = std::make_unique<TRecordMeasurement>(start + s / 86400.0);
            m->data.push_back(std::make_unique<TRecordDataArray>(1024, spectrum, set, 1.0));
            project.measurements.push_back(std::move(m));
        }
        // Counts what the fixes hold: 500,000 measurements of two values give 1,000,000.
        std::size_t values = 0;
        for (const auto& m : project.measurements)
            if (!m->hasQuantity(spectrum)) values += m->data.size();
        state.counters["values"] = static_cast<double>(values);
        TSynchronizer sync(&project);
        sync.syncQuantity = spectrum;
        // Thirty seconds as a fraction of a day.
        sync.maxTimeDifference = 30.0f / 86400.0f;
        state.ResumeTiming();
        sync.runSynchronize();
        benchmark::DoNotOptimize(project.sets.back().get());
    }
}
// The count is fixed because every round also pays for an untimed build of 600,000 measurements.
BENCHMARK(BM_SynchronizeMillionValues)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
