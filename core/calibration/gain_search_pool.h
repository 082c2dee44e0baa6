#pragma once
// Threads that share out the trial gains of one pass of the gain search
// (TGammaTools::UpdateStabilization). Each trial is stabilised and fitted on its own, so a pass
// splits into independent steps; the caller picks the best gain from the per-trial results in trial
// order, which keeps the outcome bit for bit that of a serial search on any number of threads.
// The helpers are threads of a ThreadPool, lent for as long as the search pool lives, so that a
// re-stabilisation of many groups takes them once and keeps to the pool's size. Between passes
// they spin briefly rather than sleep: a pass of a chained search lasts only a few fits.
//
// A trial gives the same result on whichever thread it runs, so the caller never waits for a
// helper that the system has put aside, or that is still busy with other work of the pool: once the
// blocks are handed out it works through the trials still open itself, from the end, and the first
// result published for a trial counts.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "base/thread_pool.h"
#include "core/fit/fit_results.h"
#include "core/spectra/spectrum_types.h"
#include "core/calibration/stabilization.h"

namespace velkor {

class TGammaTools;

class GainSearchPool {
public:
    // Trials of one pass handed out at a time.
    static constexpr std::size_t kMaxTrials = 4096;

    // Borrows the helpers of `threads` (ThreadPool::helperCount(): none inside a block of it, or
    // from a pool of one thread), each with its own copy of the calibration (fit engine and its
    // settings included); the calling thread works on every pass too. The calibration must outlive
    // the search pool and keep its standard spectra and fit settings while it exists.
    GainSearchPool(const TGammaTools& calibration, ThreadPool& threads);
    ~GainSearchPool();
    GainSearchPool(const GainSearchPool&) = delete;
    GainSearchPool& operator=(const GainSearchPool&) = delete;

    unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }
    const TGammaTools& calibration() const { return *calibration_; }

    // Work of the calling thread's own (the next group's sum) to do beside the trials: it runs on
    // the calling thread once the next pass long enough to keep the helpers busy has been handed
    // out, before the caller takes trials itself, or at the latest in finishBeside.
    void runBeside(std::function<void()> work);
    // Runs the work given to runBeside if no pass has run it; raises what it raised.
    void finishBeside();

private:
    friend class TGammaTools;

    static constexpr std::size_t kMaxBlock = 64;

    // One pass: what a thread needs to evaluate its share of the trials.
    struct Pass {
        std::span<const float> channels;  // the spectrum being searched
        int mcaChannels = 0;
        std::uint64_t spectrumId = 0;    // changes when another spectrum (or call) begins
        StabilizationGeometry geometry;  // a0 and a2; A1 is the trial gain
        float liveTime = 0;
        std::size_t trials = 0;
        bool keepRecords = false;  // each trial's fit input and record kept for the callback
    };

    struct Worker {
        std::unique_ptr<TGammaTools> tools;
        std::uint64_t loadedSpectrum = 0;
    };

    // Evaluates every trial gain on all threads (at most kMaxTrials); afterwards trialChi2(k), or
    // trialFailed(k), and with keepRecords the fit input and record of each trial. The caller's own
    // calibration, with the spectrum loaded, does its share. A failed trial only is marked: the
    // caller repeats it to raise its error on its own thread.
    void evaluate(TGammaTools& caller, std::span<const float> channels, std::uint64_t spectrumId, float liveTime,
                  std::span<const float> gains, bool keepRecords);
    float trialChi2(std::size_t k) const;
    bool trialFailed(std::size_t k) const;
    TEnergySpectrum& trialInput(std::size_t k) { return inputs_[k]; }
    TFitresults& trialRecord(std::size_t k) { return records_[k]; }
    std::uint64_t nextSpectrumId() { return ++spectrumIds_; }

    void stopWorkers();
    void workerLoop(Worker& worker);
    // Claims blocks of the current pass until none is left; `loaded` is the spectrum the thread's
    // workspace holds (nullptr for the caller, whose workspace holds it already).
    void workOnBlocks(TGammaTools& tools, std::uint64_t* loaded);
    // Computes trial k of pass `generation` on this thread, unless it is done already, and publishes it.
    void runTrial(TGammaTools& tools, std::uint32_t generation, std::size_t k, float gain,
                  const StabilizationGeometry& geometry, float liveTime, bool keepRecords);
    bool trialDone(std::uint32_t generation, std::size_t k) const;

    // A pass of at least this many trials a thread takes the work beside it.
    static constexpr std::size_t kTrialsBesideWork = 8;
    void runBesideWork();

    std::function<void()> beside_;
    std::exception_ptr besideFailure_;

    const TGammaTools* calibration_;
    std::vector<std::unique_ptr<Worker>> workers_;
    ThreadPool::Lease lease_;  // the helpers' threads; ended before the workers go
    std::uint64_t spectrumIds_ = 0;

    // Written by the caller only while no block can be claimed and no thread reads it.
    Pass pass_;
    std::span<const float> gains_;
    std::vector<TEnergySpectrum> inputs_;
    std::vector<TFitresults> records_;

    // Per trial: the generation of the pass that published it (high half) and its chi-square bits
    // or the failure mark (low half); and the generation whose thread writes its record.
    std::unique_ptr<std::atomic<std::uint64_t>[]> published_;
    std::unique_ptr<std::atomic<std::uint32_t>[]> recordWriter_;

    // Generation in the high half, next trial to hand out in the low half.
    std::atomic<std::uint64_t> claim_{0};
    // Generation in the high half, number of trials that may be handed out in the low half.
    std::atomic<std::uint64_t> limit_{0};
    // Threads between a claim and the end of their copy of the pass.
    std::atomic<std::uint32_t> readers_{0};
    std::atomic<std::uint32_t> generation_{0};
    std::atomic<std::uint32_t> sleepingWorkers_{0};
    std::atomic<bool> stop_{false};
};

}  // namespace velkor
