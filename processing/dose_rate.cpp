#include "processing/dose_rate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "base/environment.h"
#include "processing/table_correction.h"

namespace velkor {

namespace {

constexpr int kFirstElement = 2;  // elements 0 and 1 hold the live time and the scaler
// Records stabilised before their sums are taken together.
constexpr std::size_t kBatch = 64;

using TDoseWeights = std::array<double, kEnergyChannels>;

// model x centre energy in MeV of each element, the weight of its counts.
TDoseWeights doseWeights(float model) {
    TDoseWeights w{};
    for (int i = kFirstElement; i < kEnergyChannels; ++i)
        w[static_cast<std::size_t>(i)] = static_cast<double>(model) * (i + 0.5) * 0.01;
    return w;
}

// The sums of Lanes spectra side by side. Each sum is a chain of dependent single-precision
// additions in element order; running several chains at once keeps the processor busy while
// each addition waits for the one before it.
template <std::size_t Lanes>
void laneSums(const TEnergySpectrum* spectra, const TDoseWeights& w, float* sums) {
    std::array<float, Lanes> s{};
    for (std::size_t i = kFirstElement; i < kEnergyChannels; ++i)
        for (std::size_t l = 0; l < Lanes; ++l) s[l] = static_cast<float>(s[l] + w[i] * spectra[l][i]);
    std::ranges::copy(s, sums);
}

}  // namespace

std::string TDoseRateModels::defaultFileName() { return findProgramFile(kFileName); }

TStringList TDoseRateModels::detectorTypes(TIniFile& ini) { return ini.ReadSection(kSection); }

float TDoseRateModels::model(TIniFile& ini, const std::string& detectorType) {
    return static_cast<float>(ini.ReadFloat(kSection, detectorType, 0.0));
}

void doseRateSums(std::span<const TEnergySpectrum> spectra, float model, std::span<float> sums) {
    constexpr std::size_t kLanes = 8;
    const TDoseWeights w = doseWeights(model);
    std::size_t k = 0;
    for (; k + kLanes <= spectra.size(); k += kLanes) laneSums<kLanes>(&spectra[k], w, &sums[k]);
    for (; k < spectra.size(); ++k) laneSums<1>(&spectra[k], w, &sums[k]);
}

float doseRateSum(const TEnergySpectrum& S, float model) {
    float sum = 0.0f;
    doseRateSums({&S, 1}, model, {&sum, 1});
    return sum;
}

TDoseRateOutcome DoseRate::run(TGSF& gsf, ProgressSink& progress, const CancelToken& cancel) const {
    const int rows = gsf.rows();
    std::vector<double> values(static_cast<std::size_t>(rows));
    TDoseRateOutcome outcome;
    TGammaTools& tools = gsf.gammaTools();
    std::vector<TEnergySpectrum> stabilised(kBatch);
    std::array<float, kBatch> sums{};
    std::array<int, kBatch> batchRows{};
    progress.start("Dose rate");
    forEachRowBlock(rows, progress, cancel, [&](int first, int last) {
        for (int r = first; r < last;) {
            std::size_t n = 0;
            for (; r < last && n < kBatch; ++r) {
                const TGammaSpectrum& spectrum = gsf.spectrum(r);
                if (spectrum._liveTime == 0.0f) {
                    values[static_cast<std::size_t>(r)] = std::numeric_limits<double>::quiet_NaN();
                    ++outcome.zeroLiveTime;
                    continue;
                }
                stabilised[n] = tools.Stabilize(spectrum, 1.0f);
                batchRows[n++] = r;
            }
            doseRateSums({stabilised.data(), n}, model_, sums);
            for (std::size_t k = 0; k < n; ++k) {
                const int row = batchRows[k];
                values[static_cast<std::size_t>(row)] = static_cast<double>(sums[k]) / gsf.spectrum(row)._liveTime;
            }
        }
    });
    outcome.column = columnNamed(gsf, kColumn);
    std::ranges::copy(values, gsf.getColumn(outcome.column).begin());
    progress.done();
    return outcome;
}

}  // namespace velkor
