// The calibration's gain search: the trial gains of a coarse and a fine pass, each stabilised and
// fitted, serially or shared out among the threads of a GainSearchPool.

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/error.h"
#include "base/number_text.h"
#include "core/calibration/gain_search_pool.h"
#include "core/calibration/gamma_tools.h"

namespace velkor {

float TGammaTools::UpdateStabilization(TGammaSpectrum& Spectrum, bool fullUpdate, float searchStep) {
    return updateStabilization(Spectrum, fullUpdate, searchStep, nullptr);
}

float TGammaTools::UpdateStabilization(TGammaSpectrum& Spectrum, bool fullUpdate, float searchStep,
                                       GainSearchPool& pool) {
    if (&pool.calibration() != this)
        throw Error("Error in TGammaTools.UpdateStabilization - the worker pool belongs to another calibration");
    return updateStabilization(Spectrum, fullUpdate, searchStep, pool.threads() > 1 ? &pool : nullptr);
}

namespace {

constexpr float kNoChiSquare = 1e38f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The trial gains of one pass: from `from` while to >= gain, the gain growing by `by` as a Single;
// the count bound keeps a step too small to change the Single from running forever.
class TrialGains {
public:
    TrialGains(float from, float to, double by)
        : gain_(from), to_(to), by_(by), bound_(std::floor((static_cast<double>(to) - from) / by) + 2.0) {}
    bool next(float& gain) {
        if (!(to_ >= gain_ && count_ < bound_)) return false;
        gain = gain_;
        ++count_;
        gain_ = static_cast<float>(gain_ + by_);
        return true;
    }

private:
    float gain_, to_;
    double by_, bound_, count_ = 0;
};

// Trials handed to the pool at a time, so that a tiny step does not make an unbounded list.
constexpr std::size_t kTrialsPerRound = GainSearchPool::kMaxTrials;

}  // namespace

float TGammaTools::updateStabilization(TGammaSpectrum& Spectrum, bool fullUpdate, float searchStep,
                                       GainSearchPool* pool) {
    if (!(searchStep > 0.0f)) {
        throw Error("Error in TGammaTools.UpdateStabilization - invalid search step " + floatToStr(searchStep));
    }
    fitEngine();
    if (FStabInterval.Min <= 0.0f || FStabInterval.Max <= 0.0f) FStabInterval = {0.3f, 3.0f};
    if (Spectrum.getLength() < FMCAChannels) {
        throw Error("Error in TGammaTools.UpdateStabilization - the spectrum holds " +
                    std::to_string(Spectrum.getLength()) + " channels, the calibration needs " +
                    std::to_string(FMCAChannels));
    }
    workspace_.loadChannels(Spectrum._histogram, FMCAChannels);
    const std::uint64_t spectrumId = pool ? pool->nextSpectrumId() : 0;

    const double step = searchStep;
    float low = FStabInterval.Min, high = FStabInterval.Max;
    if (!fullUpdate) {
        low = static_cast<float>(std::max(0.3, Spectrum.A1 - 0.1));
        high = static_cast<float>(std::min(3.0, Spectrum.A1 + 0.1));
    }
    float bestGain = 0.0f;
    bool found = false;
    // Only a strictly smaller chi-square replaces the best: ties keep the earlier gain.
    const auto pass = [&](float from, float to, double by) {
        float best = kNoChiSquare;
        const auto consider = [&](float gain, float chi2) {
            if (chi2 < best) {
                best = chi2;
                bestGain = gain;
                found = true;
            }
        };
        TrialGains trials(from, to, by);
        if (!pool) {
            for (float gain; trials.next(gain);) consider(gain, stabilizeAndFitAt(Spectrum, gain));
            return;
        }
        for (;;) {
            trialGains_.clear();
            for (float gain; trialGains_.size() < kTrialsPerRound && trials.next(gain);) trialGains_.push_back(gain);
            if (trialGains_.empty()) return;
            const bool keepRecords = hasNotifyStabUpdate();
            pool->evaluate(*this, Spectrum._histogram, spectrumId, Spectrum._liveTime, trialGains_, keepRecords);
            // The callbacks see the trials here in the serial order, and the chi-square is read after
            // the callback, as in the serial search. A trial that failed on a worker is repeated here,
            // so that its error reaches the caller after the trials before it.
            for (std::size_t k = 0; k < trialGains_.size(); ++k) {
                const float gain = trialGains_[k];
                if (pool->trialFailed(k)) {
                    consider(gain, stabilizeAndFitAt(Spectrum, gain));
                } else if (!keepRecords) {
                    consider(gain, pool->trialChi2(k));
                } else {
                    TFitresults& record = pool->trialRecord(k);
                    if (NotifyStabUpdate) NotifyStabUpdate(pool->trialInput(k), gain, record);
                    consider(gain, record.valid ? record.Chi2 : kNaN);
                }
            }
        }
    };
    pass(low, high, step);
    if (!found) return std::numeric_limits<float>::infinity();
    const float coarseBest = bestGain;
    pass(static_cast<float>(coarseBest - 2.0 * step), static_cast<float>(coarseBest + 2.0 * step), step / 100.0);
    stabilizeAndFitAt(Spectrum, bestGain);
    Spectrum.A1 = bestGain;
    return searchResults_->rmsq;
}

}  // namespace velkor
