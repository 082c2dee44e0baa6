#include "processing/dose_rate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/environment.h"
#include "processing/table_correction.h"

namespace velkor {

std::string TDoseRateModels::defaultFileName() { return findProgramFile(kFileName); }

TStringList TDoseRateModels::detectorTypes(TIniFile& ini) { return ini.ReadSection(kSection); }

float TDoseRateModels::model(TIniFile& ini, const std::string& detectorType) {
    return static_cast<float>(ini.ReadFloat(kSection, detectorType, 0.0));
}

float doseRateSum(const TEnergySpectrum& S, float model) {
    float sum = 0.0f;
    for (int i = 2; i < kEnergyChannels; ++i)
        sum = static_cast<float>(sum + static_cast<double>(model) * (i + 0.5) * 0.01 * S[static_cast<std::size_t>(i)]);
    return sum;
}

TDoseRateOutcome DoseRate::run(TGSF& gsf, ProgressSink& progress, const CancelToken& cancel) const {
    const int rows = gsf.rows();
    std::vector<double> values(static_cast<std::size_t>(rows));
    TDoseRateOutcome outcome;
    TGammaTools& tools = gsf.gammaTools();
    progress.start("Dose rate");
    forEachRowBlock(rows, progress, cancel, [&](int first, int last) {
        for (int r = first; r < last; ++r) {
            const TGammaSpectrum& spectrum = gsf.spectrum(r);
            const float liveTime = spectrum._liveTime;
            if (liveTime == 0.0f) {
                values[static_cast<std::size_t>(r)] = std::numeric_limits<double>::quiet_NaN();
                ++outcome.zeroLiveTime;
                continue;
            }
            values[static_cast<std::size_t>(r)] =
                static_cast<double>(doseRateSum(tools.Stabilize(spectrum, 1.0f), model_)) / liveTime;
        }
    });
    outcome.column = columnNamed(gsf, kColumn);
    std::ranges::copy(values, gsf.getColumn(outcome.column).begin());
    progress.done();
    return outcome;
}

}  // namespace velkor
