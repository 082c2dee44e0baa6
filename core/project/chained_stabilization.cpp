#include "core/project/chained_stabilization.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <limits>

#include "core/calibration/gain_search_pool.h"
#include "core/calibration/gamma_tools.h"
#include "core/spectra/gamma_spectra.h"

namespace velkor {

StabilizationGroups::StabilizationGroups(const TGammaSpectra& spectra, float minimumTC, int lld,
                                         float minElapsedLifetime)
    : spectra_(spectra), minimumTC_(minimumTC), lld_(lld), minElapsedLifetime_(minElapsedLifetime) {}

namespace {

// sum.add(spectrum), channel by channel in the same Single additions, over pointers that the
// compiler may take in wide steps.
void addChannels(TGammaSpectrum& sum, const TGammaSpectrum& spectrum) {
    sum._liveTime += spectrum._liveTime;
    float* __restrict to = sum.MCASpectrum().data();
    const float* __restrict from = spectrum.MCASpectrum().data();
    const std::size_t n = std::min(sum.MCASpectrum().size(), spectrum.MCASpectrum().size());
    using Lanes = float __attribute__((vector_size(16)));
    constexpr std::size_t kLanes = sizeof(Lanes) / sizeof(float);
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        Lanes a, b;
        std::memcpy(&a, to + i, sizeof a);
        std::memcpy(&b, from + i, sizeof b);
        a += b;
        std::memcpy(to + i, &a, sizeof a);
    }
    for (; i < n; ++i) to[i] += from[i];
}

// sum.getTC(lld, uld) < minimumTC with uld past the last channel, as that serial Single sum decides
// it. The channels are summed in double over independent lanes first, with the sum of their
// magnitudes: a serial Single sum of k values lies within k u / (1 - k u) of that magnitude sum
// (u = 2^-24) of the exact one, so wherever the exact sum is farther from the limit than that the
// answer is known; only a sum within the bound (or not finite) is summed as getTC sums it.
bool fewerCounts(const TGammaSpectrum& sum, int lld, float minimumTC) {
    const int uld = std::numeric_limits<std::int32_t>::max();
    const std::span<const float> channels = sum.MCASpectrum();
    const std::size_t first = static_cast<std::size_t>(std::max(lld, 0));
    if (minimumTC > 0.0f && first < channels.size()) {
        constexpr std::size_t kLanes = 8;
        double total[kLanes] = {}, magnitude[kLanes] = {};
        const float* x = channels.data() + first;
        const std::size_t count = channels.size() - first;
        std::size_t i = 0;
        for (; i + kLanes <= count; i += kLanes) {
            for (std::size_t k = 0; k < kLanes; ++k) {
                total[k] += x[i + k];
                magnitude[k] += std::fabs(static_cast<double>(x[i + k]));
            }
        }
        for (; i < count; ++i) {
            total[0] += x[i];
            magnitude[0] += std::fabs(static_cast<double>(x[i]));
        }
        double s = 0.0, a = 0.0;
        for (std::size_t k = 0; k < kLanes; ++k) {
            s += total[k];
            a += magnitude[k];
        }
        const double ku = static_cast<double>(count) * 0x1p-24;
        // Far below the Single range, so that no partial sum overflows; the double sums' own
        // rounding is covered by the margin.
        if (ku < 0.5 && std::isfinite(s) && a < 1e30) {
            const double bound = ku / (1.0 - ku) * a * 1.001 + 1e-30;
            if (s - bound > minimumTC) return false;
            if (s + bound < minimumTC) return true;
        }
    }
    return sum.getTC(lld, uld) < minimumTC;
}

}  // namespace

std::optional<StabilizationGroup> StabilizationGroups::add(const TGammaSpectrum& spectrum) {
    const int row = rows_++;
    if (!open_.sum) {
        open_.start = row;
        open_.sum = spectra_.createNewGammaSpectrumObject(&spectrum);
    } else {
        addChannels(*open_.sum, spectrum);
    }
    open_.end = rows_;
    // The group goes on while either of its sums is short; the live time is the cheaper to look at.
    if (open_.sum->_liveTime < minElapsedLifetime_ || fewerCounts(*open_.sum, lld_, minimumTC_)) return std::nullopt;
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
