#include "core/project/chained_stabilization.h"

#include <cstdint>
#include <limits>

#include "core/calibration/gain_search_pool.h"
#include "core/calibration/gamma_tools.h"
#include "core/spectra/gamma_spectra.h"

namespace velkor {

StabilizationGroups::StabilizationGroups(const TGammaSpectra& spectra, float minimumTC, int lld,
                                         float minElapsedLifetime)
    : spectra_(spectra), minimumTC_(minimumTC), lld_(lld), minElapsedLifetime_(minElapsedLifetime) {}

std::optional<StabilizationGroup> StabilizationGroups::add(const TGammaSpectrum& spectrum) {
    const int row = rows_++;
    if (!open_.sum) {
        open_.start = row;
        open_.sum = spectra_.createNewGammaSpectrumObject(&spectrum);
    } else {
        open_.sum->add(spectrum);
    }
    open_.end = rows_;
    const int uld = std::numeric_limits<std::int32_t>::max();
    if (open_.sum->getTC(lld_, uld) < minimumTC_ || open_.sum->_liveTime < minElapsedLifetime_) return std::nullopt;
    return std::exchange(open_, {});
}

std::optional<StabilizationGroup> StabilizationGroups::end() {
    if (!open_.sum) return std::nullopt;
    return std::exchange(open_, {});
}

ChainedStabilization::ChainedStabilization(TGammaTools& calibration, float chi2)
    : calibration_(calibration), chi2_(chi2), gain_(calibration.getStabPar(1)) {}

void ChainedStabilization::decide(int start, int end, float chiSquare, float gain) {
    const TSTabInterval& interval = calibration_.FStabInterval;
    const bool fits = chi2_ > chiSquare;
    const bool outside = !(gain >= interval.Min && gain <= interval.Max);
    valid_ = fits && !outside;
    if (valid_) gain_ = gain;
    verdicts_.push_back({start, end, gain_, valid_, fits && outside});
}

void ChainedStabilization::search(StabilizationGroup& group, bool fullUpdate, GainSearchPool* pool) {
    TGammaSpectrum& sum = *group.sum;
    sum.A1 = gain_;
    const bool full = fullUpdate || !valid_;
    const float chiSquare = pool ? calibration_.UpdateStabilization(sum, full, kStabilizationSearchStep, *pool)
                                 : calibration_.UpdateStabilization(sum, full, kStabilizationSearchStep);
    const float gain = sum.A1;
    group.sum.reset();
    decide(group.start, group.end, chiSquare, gain);
}

}  // namespace velkor
