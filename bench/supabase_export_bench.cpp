// Upload of 100,000 measurements with 8 scalar values each (and a spectrum, which is not sent) to
// the loopback Supabase stand-in of the tests. Needs the server: run it through
//   tests/parser/database/with_database.sh build/bench/supabase_export_bench
// and it skips itself without one. Reports the requests sent and the rows stored per second.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "parser/exporter_supabase.h"
#include "tests/parser/support/test_database.h"

using namespace velkor;

namespace {

constexpr int kMeasurements = 100000;
// The order matters: the constructor gives the first three labels to the GPS sensor and the other
// five to the spectrometer.
const char* const kLabels[] = {"Lat", "Lon", "Height", "Livetime", "Realtime", "Dose rate", "Temperature", "Pressure"};

// The project owns every object through unique_ptr, so the raw pointers kept here and in the
// constructor stay valid while its vectors grow. The exporter gets the project's address, so a
// Survey has to outlive it.
struct Survey {
    TVelkorProject project;
    TRecordQuantity* spectrum = nullptr;

    Survey() {
        project.sets.push_back(std::make_unique<TRecordSet>("Imported data.", "Data imported by the kDAQ parser.",
                                                            nullptr, true, false, false));
        TRecordSet* set = project.sets.back().get();
        // The scalars pick their sensor by position: the spectrometer has to stay at index 0 and
        // the GPS at index 1.
        project.sensors.push_back(
            std::make_unique<TRecordSensor>("NaI_1234", "", "1", "Spectrometer", R"({"Channels":16})"));
        project.sensors.push_back(std::make_unique<TRecordSensor>("GPS_0001", "", "1", "GPS", "{}"));
        TRecordUnit* unit = project.getUnit("u", "unit", true);
        spectrum = addQuantity(project.sensors[0].get(), "Spectrum", unit);
        std::vector<TRecordQuantity*> scalars;
        for (int k = 0; k < 8; ++k)
            scalars.push_back(addQuantity(project.sensors[k < 3 ? 1 : 0].get(), kLabels[k], unit));
        for (int i = 0; i < kMeasurements; ++i) {
            // Times are in days, one second apart: measurement 86,400 falls at 45414.5, exactly a
            // day after the first.
            project.measurements.push_back(std::make_unique<TRecordMeasurement>(45413.5 + i / 86400.0));
            auto& m = *project.measurements.back();
            m.data.push_back(std::make_unique<TRecordDataArray>(16, spectrum, set, 1.0));
            // The small step makes each quantity's value differ from one measurement to the next:
            // Lat runs from 52.0 to 52.099999, Lon from 6.0 to 6.099999.
            for (int k = 0; k < 8; ++k)
                m.data.push_back(std::make_unique<TRecordData>(scalars[k], set, (k == 0 ? 52.0 : 5.0) + i * 1e-6 + k));
        }
    }
    TRecordQuantity* addQuantity(TRecordSensor* sensor, const char* label, TRecordUnit* unit) {
        project.quantities.push_back(std::make_unique<TRecordQuantity>(sensor, label, "number", "", unit, -1e9f, 1e9f,
                                                                       1e-7f, 0.001f, smInterpolate));
        return project.quantities.back().get();
    }
};

void BM_SupabaseUpload(benchmark::State& state) {
    const auto db = test::TestDatabase::fromEnvironment();
    if (!db) {
        state.SkipWithError("no test database: run through tests/parser/database/with_database.sh");
        return;
    }
    // Built once, before the loop, so that making the measurements is not timed.
    Survey survey;
    std::int32_t calls = 0;
    std::string failure;
    for (auto _ : state) {
        // The reset and the exporter's setup stay out of the measured time; the exporter's
        // destruction at the end of the body is inside it.
        state.PauseTiming();
        db->control("reset");
        TExporterSupabase exporter(&survey.project, db->token, 1, db->settings());
        exporter.requiredQuantities = {survey.spectrum};
        for (const auto& q : survey.project.quantities) exporter.exportedQuantities.push_back(q.get());
        // Keeps the last message reported; the check after the loop turns it into a skipped
        // benchmark, so a failed upload does not pass for a fast one.
        exporter.onError = [&](const void*, const std::string& m) { failure = m; };
        state.ResumeTiming();
        exporter.runExport("");
        calls = exporter.serverCalls();
    }
    if (!failure.empty()) state.SkipWithError(failure.c_str());
    // 100,000 measurements make 900,000 rows; an upload of 10 s would give 90,000 rows per second.
    const double rows = kMeasurements * 9.0;  // a measurement row and 8 value rows each
    state.counters["requests"] = calls;
    state.counters["rows_per_s"] = benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate);
}
// Wall time, since waiting for the server's answers uses no CPU time here.
BENCHMARK(BM_SupabaseUpload)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
