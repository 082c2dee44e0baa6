// The spectrum viewer's fits on a survey of 1,024-channel records: selecting one record (copy,
// stabilise, fit and the curves of the plot) and the growing-range fit over 50,000 records.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "processing/spectrum_fitter.h"
#include "tests/processing/support/fitter_project.h"

using namespace velkor;

namespace {

constexpr int kChannels = 1024;

// rows records of kChannels channels at gains around 0.29 elements per channel, made from 64
// distinct mixtures.
std::unique_ptr<TGSF> surveyProject(int rows) {
    auto gsf = test::makeMixtureProject(64, kChannels, 0.29);
    std::vector<TMCASpectrum> made;
    for (int r = 0; r < 64; ++r) made.push_back(gsf->spectrum(r).MCASpectrum());
    gsf->addRows(rows - 64);
    for (int r = 0; r < rows; ++r) {
        TGammaSpectrum& s = gsf->spectrum(r);
        s.MCASpectrum() = made[static_cast<std::size_t>(r % 64)];
        for (float& v : s.MCASpectrum()) v *= 3.0f;  // a survey second: a few thousand counts
        s._liveTime = test::recordLiveTime(r);
        s.setStabilization(0.29f + 0.0005f * static_cast<float>(r % 7), true);
    }
    return gsf;
}

void BM_SelectRecord(benchmark::State& state) {
    auto gsf = surveyProject(2000);
    SpectrumFitter fitter;
    fitter.setProject(gsf.get());
    int index = 0;
    for (auto _ : state) {
        fitter.setActiveSpectrum(index, 1);
        benchmark::DoNotOptimize(fitter.lastPlot().fit[150]);
        index = (index + 37) % gsf->rows();
    }
}
BENCHMARK(BM_SelectRecord)->Unit(benchmark::kMillisecond);

// The whole survey in ranges that grow until K is known to a given relative uncertainty; 0: every
// record alone, 1e-9: one range over everything.
void BM_ConditionalFitSurvey(benchmark::State& state) {
    const int rows = 50000;
    static std::unique_ptr<TGSF> gsf = surveyProject(rows);
    const float k = state.range(0) < 0 ? 1e-9f : static_cast<float>(state.range(0)) * 1e-3f;
    const std::vector<float> limits = {k, 0.0f, 0.0f};
    SpectrumFitter fitter;
    fitter.setProject(gsf.get());
    std::size_t ranges = 0;
    for (auto _ : state) {
        ranges = 0;
        for (int next = 0; next < rows; ++ranges) {
            const TNPA_Row row = fitter.conditionalFit(next, next, limits, false, true, fmChiSquared);
            benchmark::DoNotOptimize(row.data());
        }
    }
    state.counters["ranges"] = static_cast<double>(ranges);
}
// Limits in thousandths: every record alone, ranges of a few records, one range over everything.
BENCHMARK(BM_ConditionalFitSurvey)->Arg(0)->Arg(30)->Arg(-1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
