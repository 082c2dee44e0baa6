// Solves per second of the fit engine on 300-channel energy spectra with 4, 6 and 8 standard
// spectra (photopeaks on a continuum) and Poisson-noisy measured spectra.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/fit/fit_engine.h"
#include "core/spectra/spectrum_types.h"
#include "tests/core/support/physical_spectra.h"

using namespace velkor;

namespace {

// Everything a solve needs, built once outside the timed loop: an engine with n standards and 16
// measured spectra mixed from the same standards.
struct Problem {
    TFitEngine engine;
    std::vector<TEnergySpectrum> measured;

    explicit Problem(std::size_t n) : engine(static_cast<std::uint16_t>(n), kEnergyChannels) {
        engine.setAnalysisWindow(20, 280);
        std::vector<TEnergySpectrum> standards;
        std::vector<double> amounts;
        for (std::size_t j = 0; j < n; ++j) {
            standards.push_back(test::physicalStandardSpectrum(j));
            engine.setStandardSpectrum(static_cast<std::uint16_t>(j), standards.back());
            // The first three standards are ten times as strong as the rest; with n = 4 the
            // amounts are 400, 400, 400 and 40.
            amounts.push_back(j < 3 ? 400.0 : 40.0);
        }
        // The fixed seed starts the generator alike in each run, so the timings of the two modes
        // for one n can be compared.
        std::mt19937 rng(12345);
        for (int r = 0; r < 16; ++r) measured.push_back(test::poissonMixture(standards, amounts, rng));
    }
};

void runSolves(benchmark::State& state, TFitMode mode) {
    Problem problem(static_cast<std::size_t>(state.range(0)));
    std::size_t r = 0;
    for (auto _ : state) {
        const bool ok = problem.engine.solve(problem.measured[r], mode);
        benchmark::DoNotOptimize(ok);
        // Steps through the 16 spectra in turn (15 is followed by 0), so the time does not hang on
        // one noise sample.
        r = (r + 1) % problem.measured.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SolveChiSquared(benchmark::State& state) { runSolves(state, fmChiSquared); }
void BM_SolveNNLS(benchmark::State& state) { runSolves(state, fmNNLS); }

}  // namespace

BENCHMARK(BM_SolveChiSquared)->Arg(4)->Arg(6)->Arg(8);
BENCHMARK(BM_SolveNNLS)->Arg(4)->Arg(6)->Arg(8);
