// The batch processor over a survey of 100,000 records of 1,024 channels with six standard spectra
// (stabilise, fit, append the result row), on one thread and on all: the window-method scheme of
// one record per block, and every record fitted by weighted least squares.

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <vector>

#include "processing/spectrum_batch.h"
#include "tests/core/support/survey_project.h"

using namespace velkor;

namespace {

constexpr int kRecords = 100000;
constexpr int kChannels = 1024;

// The survey calibration with three further standard spectra (shifted copies), so that every fit
// has six.
std::unique_ptr<TGammaTools> sixNuclideCalibration() {
    std::vector<TEnergySpectrum> spectra = test::surveyStandardSpectra();
    for (int k = 0; k < 3; ++k) {
        TEnergySpectrum s{};
        for (int e = 2; e + 7 * (k + 1) < kEnergyChannels; ++e) s[e + 7 * (k + 1)] = spectra[k][e] * 0.5f;
        spectra.push_back(s);
    }
    auto tools = std::make_unique<TGammaTools>();
    tools->SetNCFdata("B6", {}, kChannels, {0.0f, 0.29f, 0.0f}, {3, 280}, 45292.5,
                      {"K40", "U238", "Th232", "K40b", "U238b", "Th232b"}, {19040, 92238, 90232, 19041, 92239, 90233},
                      {100, 200, 300, 100, 200, 300}, spectra, {1, 1, 1, 1, 1, 1}, {0.5f, 1.25f, 0.001f}, 1, 1234.5f,
                      89, {0.45f, 0.75f});
    return tools;
}

TGSF& survey() {
    static std::unique_ptr<TGSF> gsf = [] {
        auto p = std::make_unique<TGSF>();
        p->replaceGammatoolsObject(sixNuclideCalibration());
        p->Initialize({"Spectrum No", "Height"}, kRecords);
        p->getSpectra().InitSpectra(kChannels, kRecords);
        std::vector<TMCASpectrum> made;
        for (int k = 0; k < 64; ++k)
            made.push_back(test::mcaAtGain({40.0 + k % 5, 12.0 + k % 7, 20.0 + k % 3}, 3.0, 0.29, kChannels));
        for (int r = 0; r < kRecords; ++r) {
            p->setValue(0, r, r);
            p->setValue(1, r, 50.0 + r % 100);
            TGammaSpectrum& s = p->spectrum(r);
            s.MCASpectrum() = made[static_cast<std::size_t>(r % 64)];
            s._liveTime = 1.0f;
            s.setStabilization(0.29f + 0.0005f * static_cast<float>(r % 7), true);
        }
        p->SetAllValid(true);
        return p;
    }();
    return *gsf;
}

// range(0): threads (0: all of the machine's).
void runScheme(benchmark::State& state, TFitScheme scheme) {
    TGSF& gsf = survey();
    TSpectrumProcessorSettings s;
    s.scheme = scheme;
    s.windows = defaultEnergyWindows();
    for (int k = 0; k < 3; ++k) s.windows.push_back({s.windows[k].LLD + 70, s.windows[k].ULD + 70});
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        TNPA out;
        out.Initialize(gsf.getheadersIncludingFitResults(), 0);
        SpectrumBatch batch(gsf, 0, kRecords, s);
        const TSpectrumBatchResult result = batch.run(out, silentProgress(), CancelToken::none(), threads);
        if (result.rowsAdded != kRecords) state.SkipWithError(("the run stopped: " + result.failure).c_str());
    }
    state.counters["threads"] = threads == 0 ? std::thread::hardware_concurrency() : threads;
    state.counters["records/s"] = benchmark::Counter(kRecords, benchmark::Counter::kIsIterationInvariantRate);
}
void BM_TraditionalScheme(benchmark::State& state) { runScheme(state, fsTraditionalFit); }
void BM_FitEachScheme(benchmark::State& state) { runScheme(state, fsFitEach); }
BENCHMARK(BM_TraditionalScheme)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FitEachScheme)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
