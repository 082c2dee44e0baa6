#pragma once
// The re-stabilisation of a project's rows group by group, each group's gain searched from the
// gain of the group before (TGSF::RedoStabilization without FullUpdate), in two parts that may
// run on two threads: StabilizationGroups sums the rows, in row order, into groups, and
// ChainedStabilization searches each group's gain and gives it its verdict, in group order. Both
// are used by RedoStabilization one after the other on one thread, and by an import that
// re-stabilises the rows it has made while it still makes the next (ImportStabilization), so that
// either way every group and every gain is the same.

#include <memory>
#include <optional>
#include <vector>

#include "core/spectra/gamma_spectrum.h"

namespace velkor {

class GainSearchPool;
class TGammaSpectra;
class TGammaTools;

// The gain step of the re-stabilisation's search.
inline constexpr float kStabilizationSearchStep = 0.01f;

// The outcome of one group of rows start .. end - 1: the gain its rows take and whether it is valid;
// `outside`: the fit was good enough, but the gain it found lies outside the calibration's interval.
struct StabilizationVerdict {
    int start, end;
    float gain;
    bool valid;
    bool outside;
};

// Rows start .. end - 1 and the sum of their spectra (the header of the first).
struct StabilizationGroup {
    int start = 0;
    int end = 0;
    std::unique_ptr<TGammaSpectrum> sum;
};

// Sums the spectra of consecutive rows until the sum holds minimumTC counts in lld and above and
// minElapsedLifetime seconds of live time; the rows that are left at the end make the last group.
// The groups are those of TGammaSpectra::getSpectrumSummedTC taken from the first row on.
class StabilizationGroups {
public:
    StabilizationGroups(const TGammaSpectra& spectra, float minimumTC, int lld, float minElapsedLifetime);

    // The next row's spectrum; the group it completes, if it does.
    std::optional<StabilizationGroup> add(const TGammaSpectrum& spectrum);
    // The group the last rows left open, if any.
    std::optional<StabilizationGroup> end();

private:
    const TGammaSpectra& spectra_;
    float minimumTC_;
    int lld_;
    float minElapsedLifetime_;
    int rows_ = 0;
    StabilizationGroup open_;
};

// The verdicts of a re-stabilisation in group order. A gain outside the calibration's interval
// (set by the search when it had none) is not valid, however well it fits: a partial search may
// walk out of it step by step.
class ChainedStabilization {
public:
    // Starts from the calibration's gain (stabilisation parameter 1).
    ChainedStabilization(TGammaTools& calibration, float chi2);

    // The verdict of the next group from its fit's chi-square and the gain the search found.
    void decide(int start, int end, float chiSquare, float gain);
    // The next group's gain searched around the gain of the group before (a full search with
    // fullUpdate or after an invalid group), with the trials shared out over pool when given,
    // then its verdict.
    void search(StabilizationGroup& group, bool fullUpdate, GainSearchPool* pool);

    const std::vector<StabilizationVerdict>& verdicts() const { return verdicts_; }
    // The row after the last group decided.
    int rowsDone() const { return verdicts_.empty() ? 0 : verdicts_.back().end; }

private:
    TGammaTools& calibration_;
    float chi2_;
    float gain_;
    bool valid_ = false;
    std::vector<StabilizationVerdict> verdicts_;
};

}  // namespace velkor
