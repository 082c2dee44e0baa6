// Writing and reading the spectra block of a large survey: 100,000 spectra of 1,024 channels.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/spectra/gamma_spectra.h"

using namespace velkor;

namespace {

constexpr int kSpectra = 100000;
constexpr int kChannels = 1024;

// Built on the first call and shared by both benchmarks, which reach it before their timed loops,
// so building it is never measured.
const TGammaSpectra& survey() {
    static const TGammaSpectra list = [] {
        TGammaSpectra l;
        l.InitSpectra(kChannels, kSpectra);
        for (int i = 0; i < kSpectra; ++i) {
            TMCASpectrum& ch = l.Spectrum(i).MCASpectrum();
            // Values cycle through 0 to 96, shifted by one per spectrum: spectrum 96 starts at 96
            // and its channel 1 is back at 0.
            for (int c = 0; c < kChannels; ++c) ch[static_cast<std::size_t>(c)] = static_cast<float>((i + c) % 97);
            l.Spectrum(i)._liveTime = 1.0f;
            // The divisor is a double because integer division would give the first 86,400 spectra
            // the same time.
            l.Spectrum(i).TimeStamp = 45292.5 + i / 86400.0;
        }
        return l;
    }();
    return list;
}

const std::vector<std::uint8_t>& surveyBlock() {
    static const std::vector<std::uint8_t> bytes = [] {
        ByteWriter w;
        survey().serializeToStream(w);
        return w.take();
    }();
    return bytes;
}

void BM_WriteSpectraBlock(benchmark::State& state) {
    const TGammaSpectra& list = survey();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A new writer each pass, so no pass appends to the block of the one before.
        ByteWriter w;
        list.serializeToStream(w);
        bytes = w.size();
        benchmark::DoNotOptimize(w.data().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_ReadSpectraBlock(benchmark::State& state) {
    const std::vector<std::uint8_t>& bytes = surveyBlock();
    for (auto _ : state) {
        // Constructed inside the loop, so filling an empty list and destroying it both count in
        // the time.
        TGammaSpectra list;
        ByteReader r(bytes);
        list.serializeFromStream(r);
        benchmark::DoNotOptimize(list.Spectrum(kSpectra - 1).MCASpectrum().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

}  // namespace

// With real time, the bytes per second are also taken over wall time.
BENCHMARK(BM_WriteSpectraBlock)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadSpectraBlock)->Unit(benchmark::kMillisecond)->UseRealTime();
