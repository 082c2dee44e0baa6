// Synthetic spectra of a calibration: expected counts, counting noise, generated and fitted tests.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/error.h"
#include "base/number_text.h"
#include "core/calibration/gamma_tools.h"

namespace velkor {

// Each element is the sum over the standards of spectrum value times concentration times live
// time. The sum runs in double and is narrowed to Single once at the end, so small contributions
// are not rounded away one standard at a time. The concentrations must match the standards in
// number and order, or the call throws.
TEnergySpectrum TGammaTools::expectedCounts(const TSingleArray& concsInBq, float Livetime, bool scaled) const {
    checkConsistent("generateTestSpectrum");
    if (concsInBq.size() != FNuclideSpectra.size()) {
        throw Error("Error in TGammaTools.generateTestSpectrum - " + std::to_string(concsInBq.size()) +
                    " concentrations for " + std::to_string(FNuclideSpectra.size()) + " standard spectra");
    }
    std::array<double, kEnergyChannels> lambda{};
    for (std::size_t i = 0; i < FNuclideSpectra.size(); ++i) {
        double weight = static_cast<double>(concsInBq[i]) * Livetime;
        // With a concentration of 10, a live time of 3 and a scaling factor of 2 the weight is 15
        // instead of 30.
        if (scaled) weight /= FScalingFactors[i];
        for (int e = 0; e < kEnergyChannels; ++e) lambda[e] += FNuclideSpectra[i][e] * weight;
    }
    TEnergySpectrum counts{};
    for (int e = 0; e < kEnergyChannels; ++e) counts[e] = static_cast<float>(lambda[e]);
    return counts;
}

// Noise is drawn around the unscaled expected counts. The channel vector has 512 entries, and
// those from kEnergyChannels upwards stay 0.
std::unique_ptr<TGammaSpectrum> TGammaTools::generateTestSpectrum(const TSingleArray& concsInBq, float Livetime) {
    const TEnergySpectrum lambda = expectedCounts(concsInBq, Livetime, false);
    TMCASpectrum channels(512, 0.0f);
    for (int e = 0; e < kEnergyChannels; ++e) {
        // An expected count that is not above 0 is copied unchanged, so the noise generator gets
        // positive means only.
        channels[e] = lambda[e] > 0.0f ? static_cast<float>(random_.countingNoise(lambda[e])) : lambda[e];
    }
    auto spectrum = std::make_unique<TGammaSpectrum>(TGammaSpectrum::CreateSized(512));
    spectrum->setData(nowLocal(), Livetime, channels, 1.0f, true);
    return spectrum;
}

std::unique_ptr<TGammaSpectrum> TGammaTools::generateTestSpectrum() {
    return generateTestSpectrum(TSingleArray(FNuclideSpectra.size(), 1.0f), 1.0f);
}

// A negative SimsMode returns the scaled expectation without noise. Mode 0 draws each element
// binomially, mode 1 uses counting noise where the expectation is large enough and the binomial
// elsewhere, and mode 2 applies counting noise to the unscaled expectation.
TEnergySpectrum TGammaTools::generateTestSpectrum300(const TSingleArray& concsInBq, float Livetime, int SimsMode) {
    if (SimsMode > 2) throw Error("Invalid SimsMode for generating artifical spectra " + std::to_string(SimsMode));
    const TEnergySpectrum lambda = expectedCounts(concsInBq, Livetime, true);
    if (SimsMode < 0) return lambda;
    if (SimsMode == 2) {
        const TEnergySpectrum unscaled = expectedCounts(concsInBq, Livetime, false);
        TEnergySpectrum counts{};
        for (int e = 0; e < kEnergyChannels; ++e) {
            counts[e] =
                unscaled[e] > 0.0f ? static_cast<float>(raiseToWhole(random_.countingNoise(unscaled[e]))) : 0.0f;
        }
        return counts;
    }
    double total = 0;
    for (float v : lambda) total += v;
    // The clamp keeps a negative sum from giving a negative number of events.
    const auto events = static_cast<std::int64_t>(raiseToWhole(std::max(total, 0.0)));
    TEnergySpectrum counts{};
    for (int e = 0; e < kEnergyChannels; ++e) {
        const double l = lambda[e];
        // The test on the square puts the border at about 2.24 counts: an expectation of 2 gives 4
        // and goes to the binomial, 3 gives 9 and takes counting noise.
        if (SimsMode == 1 && l > 0.0 && l * l >= 5.0) {
            counts[e] = static_cast<float>(raiseToWhole(random_.countingNoise(l)));
        } else {
            // Each element is drawn on its own from the same number of events, so the counts need
            // not add up to `events`.
            counts[e] = total > 0.0 ? static_cast<float>(random_.binomial(events, l / total)) : 0.0f;
        }
    }
    return counts;
}

// Events are dealt out one at a time to slots shared in proportion to the expected counts, so the
// tallies add up to exactly `events`, unlike the separate draws of generateTestSpectrum300.
TEnergySpectrum TGammaTools::generateTestSpectrum300FullyBinomial(const TSingleArray& concsInBq, float Livetime,
                                                                  float minimumProbability) {
    // The negated form also refuses a NaN.
    if (!(minimumProbability > 0.0f && minimumProbability <= 1.0f)) {
        throw Error(
            "Error in TGammaTools.generateTestSpectrum300FullyBinomial - the minimum probability must lie "
            "above 0 and at most 1, not " +
            floatToStr(minimumProbability));
    }
    const TEnergySpectrum lambda = expectedCounts(concsInBq, Livetime, true);
    double total = 0;
    for (float v : lambda) total += v;
    TEnergySpectrum counts{};
    if (!(total > 0.0)) return counts;
    // A smaller minimum probability gives a finer table: 0.5 makes two slots per element on
    // average, 0.01 makes a hundred.
    const double slotCount = std::nearbyint(kEnergyChannels / static_cast<double>(minimumProbability));
    const auto slots = static_cast<std::int64_t>(slotCount);
    // The slot table holds, in element order, round(slots * lambda / T) slots per element (capped at
    // the table's end; slots left over belong to element 0). It is kept as the end of each element's
    // run, so a draw finds its element by bisection instead of a table of every slot.
    std::array<std::int64_t, kEnergyChannels> runEnd{};
    std::int64_t start = 0;
    for (int e = 0; e < kEnergyChannels; ++e) {
        // With 1000 slots, an element expecting 2 of 8 counts gets 250. The maximum below turns a
        // negative share into an empty run, which keeps runEnd ascending as the bisection needs.
        const auto share = static_cast<std::int64_t>(std::nearbyint(slotCount * (lambda[e] / total)));
        start = std::min(slots, start + std::max<std::int64_t>(share, 0));
        runEnd[e] = start;
    }
    const auto events = static_cast<std::int64_t>(std::nearbyint(total));
    std::array<std::int64_t, kEnergyChannels> tally{};
    for (std::int64_t k = 0; k < events; ++k) {
        const std::int64_t slot = random_.uniformInt(slots);
        // The first run end above the slot names the element. With run ends 3, 3 and 7, slot 2
        // falls to element 0 and slot 3 to element 2, as element 1 has an empty run; slot 8 lies
        // past the last run and goes to element 0.
        const auto it = std::upper_bound(runEnd.begin(), runEnd.end(), slot);
        ++tally[it == runEnd.end() ? 0 : static_cast<std::size_t>(it - runEnd.begin())];
    }
    for (int e = 0; e < kEnergyChannels; ++e) counts[e] = static_cast<float>(tally[e]);
    return counts;
}

TEnergySpectrum TGammaTools::generateAndFitSpectrum(const TSingleArray& concsInBq, TFitMode fitMode,
                                                    TFitresults& FitResults, float Livetime) {
    const TEnergySpectrum spectrum = generateTestSpectrum300(concsInBq, Livetime, 1);
    fit(spectrum, Livetime, fitMode, FitResults);
    return spectrum;
}

// Lengthens the live time step by step until the relative error of each concentration is within
// its target. A wrong number of targets, or one outside 0 to 1, returns an all-zero spectrum and
// leaves FitResults untouched.
TEnergySpectrum TGammaTools::generateAndFitSpectrum(const TSingleArray& concsInBq, TFitMode fitMode,
                                                    TFitresults& FitResults, const TSingleArray& Error,
                                                    float LiveTimeStep) {
    TEnergySpectrum spectrum{};
    if (Error.size() != FNuclideSpectra.size()) return spectrum;
    TSingleArray target(Error.size());
    for (std::size_t i = 0; i < Error.size(); ++i) {
        if (!(Error[i] >= 0.0f && Error[i] <= 1.0f)) return spectrum;
        // A target of 0 is replaced by 1, which accepts a relative error of up to 100 percent.
        target[i] = Error[i] == 0.0f ? 1.0f : Error[i];
    }
    float t = 0.0f;
    // If no step meets the targets, the spectrum and fit of the last one are returned.
    for (int step = 0; step < 5001; ++step) {
        t = static_cast<float>(t + static_cast<double>(LiveTimeStep));
        // Each step draws a new spectrum for the whole time t; counts of earlier steps are not
        // carried over.
        spectrum = generateTestSpectrum300(concsInBq, t, 1);
        fit(spectrum, t, fitMode, FitResults);
        bool precise = true;
        for (std::size_t i = 0; i < target.size() && precise; ++i) {
            const double conc = FitResults.Conc[i];
            // A fitted concentration of exactly 0 has no relative error and does not hold up the
            // search. An sConc of 0.5 on a concentration of 10 gives 0.05, which meets a target of
            // 0.1.
            if (conc != 0.0) precise = std::fabs(FitResults.sConc[i] / conc) <= target[i];
        }
        if (precise) break;
    }
    return spectrum;
}

}  // namespace velkor
