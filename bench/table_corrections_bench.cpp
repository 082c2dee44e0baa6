// The table corrections over 1,000,000 rows on one core: window elevation correction, time lag,
// coordinate conversion with the offset correction, borehole corrections; and the dose rate per
// record (each record's spectrum is stabilised first), beside the time it takes only to read the
// same spectra from memory.

#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cmath>
#include <memory>

#include "processing/borehole_corrections.h"
#include "processing/coordinate_conversion.h"
#include "processing/dose_rate.h"
#include "processing/elevation_correction.h"
#include "processing/time_lag.h"
#include "tests/processing/support/fitter_project.h"

using namespace velkor;

namespace {

constexpr int kRows = 1000000;

// A survey table of kRows: time in days at 1 Hz, a flight track, heights, window values.
TNPA surveyTable() {
    TNPA t;
    t.Initialize(
        {"No", "Time", "Lat", "Lon", "Height", "K", "U", "Th", "TC", "Radon", "Pres", "Temp", "Cable", "Depth"}, kRows);
    for (int r = 0; r < kRows; ++r) {
        const double row[] = {double(r),
                              45000.0 + r / 86400.0,
                              52.0 + 1e-5 * r,
                              5.0 + 2e-5 * std::sin(r * 1e-3),
                              60.0 + 40.0 * std::sin(r * 1e-2),
                              300.0 + r % 17,
                              60.0 + r % 11,
                              80.0 + r % 13,
                              3000.0 + r % 101,
                              2.0,
                              950.0 + r % 50,
                              15.0,
                              150.0 + r % 50,
                              5.0};
        for (int c = 0; c < 14; ++c) t.setValue(c, r, row[c]);
    }
    return t;
}

const TNPA& table() {
    static const TNPA t = surveyTable();
    return t;
}

// Each run on a fresh copy of the table, so that it adds its five columns, as a first run does;
// on 1 and 8 threads. bench/elevation_correction_numpy.py sets it beside numpy.
void BM_ElevationCorrection(benchmark::State& state) {
    TElevationCorrSettings s;
    s.height = 4, s.K = 5, s.U = 6, s.Th = 7, s.TC = 8, s.radon = 9, s.pressure = 10, s.temperature = 11;
    s.useEquivHeight = s.includeRadon = true;
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto t = std::make_unique<TNPA>(table());
        state.ResumeTiming();
        ElevationCorrection(s).run(*t, silentProgress(), CancelToken::none(), threads);
        state.PauseTiming();
        t.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["threads"] = threads;
}
BENCHMARK(BM_ElevationCorrection)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TimeLag(benchmark::State& state) {
    TNPA t = table();
    const int columns[] = {4, 9};
    for (auto _ : state) TimeLag(1, 2.5).run(t, columns, silentProgress(), CancelToken::none());
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_TimeLag)->Unit(benchmark::kMillisecond);

void BM_CoordinateConversion(benchmark::State& state) {
    TNPA t = table();
    const auto system = state.range(0) ? TTargetSystem::RD : TTargetSystem::UTM;
    for (auto _ : state) CoordinateConversion::convert(t, 2, 3, system, silentProgress(), CancelToken::none());
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_CoordinateConversion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CableCorrection(benchmark::State& state) {
    TNPA t = table();
    CoordinateConversion::convert(t, 2, 3, TTargetSystem::RD, silentProgress(), CancelToken::none());
    for (auto _ : state)
        doCableConversion(t, {.cableColumn = 12, .depthColumn = 13, .useCableLengths = true}, silentProgress(),
                          CancelToken::none());
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_CableCorrection)->Unit(benchmark::kMillisecond);

// Arg 1: a diameter column that changes from row to row; 0: every property fixed.
void BM_BoreholeCorrections(benchmark::State& state) {
    TNPA t = table();
    TBoreholeCorrSettings s;
    s.diameter.column = 12;  // a caliper log: 150 to 199 mm
    if (!state.range(0)) s.diameter.fixed = 150;
    s.casing.fixed = 5, s.matrixDensity.fixed = 2.3, s.fluidDensity.fixed = 1.0;
    s.K = 5, s.U = 6, s.Th = 7;
    s.reference.FormationDensity = 2.15;
    for (auto _ : state) {
        TStringList memo;
        BoreholeCorrections(s, {}).run(t, memo, silentProgress(), CancelToken::none());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BoreholeCorrections)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A project of 20,000 records of 1024 channels (80 MB of channels, well beyond the caches, so the
// records come from memory as they would for a survey of 1,000,000), shared by the two benchmarks below.
constexpr int kDoseRecords = 100000;
TGSF& doseProject() {
    static const auto gsf = test::makeMixtureProject(kDoseRecords, 1024, 0.3);
    return *gsf;
}

// Per record of 1024 channels: the stabilisation and the dose sum, on 1, 2, 4 and 8 threads (the
// speed-up is the 1-thread time over the n-thread time; the load of the machine bounds it). Each
// runs for two seconds: runs of a few iterations showed as little as half the steady speed-up.
void BM_DoseRatePerRecord(benchmark::State& state) {
    TGSF& gsf = doseProject();
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) DoseRate(0.05f).run(gsf, silentProgress(), CancelToken::none(), threads);
    state.SetItemsProcessed(state.iterations() * kDoseRecords);
    state.SetBytesProcessed(state.iterations() * kDoseRecords * 1024 * 4);
    state.counters["threads"] = threads;
}
BENCHMARK(BM_DoseRatePerRecord)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->MinTime(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Sum of the channels in four running sums of eight lanes, so that the adds keep up with the
// loads: as fast as the channels can be read.
__attribute__((target("avx2"))) float channelTotal(const TMCASpectrum& h) {
    __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
    const float* p = h.data();
    std::size_t i = 0;
    for (; i + 32 <= h.size(); i += 32) {
        s0 = _mm256_add_ps(s0, _mm256_loadu_ps(p + i));
        s1 = _mm256_add_ps(s1, _mm256_loadu_ps(p + i + 8));
        s2 = _mm256_add_ps(s2, _mm256_loadu_ps(p + i + 16));
        s3 = _mm256_add_ps(s3, _mm256_loadu_ps(p + i + 24));
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, _mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3)));
    float total = 0;
    for (float v : lanes) total += v;
    for (; i < h.size(); ++i) total += p[i];
    return total;
}

// The floor of the one above: only reading the same channels from memory, a plain sum over all
// channels of all records.
void BM_ReadSpectraFloor(benchmark::State& state) {
    if (!__builtin_cpu_supports("avx2")) {
        state.SkipWithError("needs AVX2");
        return;
    }
    const TGSF& gsf = doseProject();
    for (auto _ : state) {
        float total = 0;
        for (int r = 0; r < kDoseRecords; ++r) total += channelTotal(gsf.spectrum(r).MCASpectrum());
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kDoseRecords);
    state.SetBytesProcessed(state.iterations() * kDoseRecords * 1024 * 4);
}
BENCHMARK(BM_ReadSpectraFloor)->Unit(benchmark::kMillisecond);

void BM_DoseRateSum(benchmark::State& state) {
    TEnergySpectrum S{};
    for (int i = 0; i < kEnergyChannels; ++i) S[static_cast<std::size_t>(i)] = 100.0f / (1 + i);
    for (auto _ : state) {
        float total = 0;
        for (int r = 0; r < 1000; ++r) total += doseRateSum(S, 0.05f + r * 1e-6f);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DoseRateSum);

}  // namespace
