/*
 * Splits the re-stabilisation between two threads: the import's thread sums rows into groups and
 * queues each complete one, and a searching thread takes them in that order and keeps the
 * verdicts. The project is written only in finish, after the searching thread has been joined. One
 * mutex guards the queue, the flags, the count of rows done and the failure, and one condition
 * variable wakes both sides.
 */
#include "core/project/import_stabilization.h"

#include <optional>

#include "base/error.h"
#include "base/thread_pool.h"
#include "core/calibration/gain_search_pool.h"
#include "core/project/gsf_project.h"

namespace velkor {

ImportStabilization::ImportStabilization(TGSF& project, ThreadPool& team, const CancelToken& cancel, ImportRows made)
    : project_(project),
      cancel_(cancel),
      made_(made),
      groups_(project.getSpectra(), static_cast<float>(kImportStabCounts), kImportStabLLD, kImportMinElapsedLifetime),
      verdicts_(project.gammaTools(), kImportStabChi2) {
    if (team.helperCount() > 0 && !project.gammaTools().hasNotifyStabUpdate()) {
        // The calibration's copies for the helpers are made now, from the calibration the run
        // starts with, on the import's thread (in its heap, not in one of the searching thread's own).
        pool_.emplace(project.gammaTools(), team);
        // Started last because the search dereferences pool_, which has to hold its value by then.
        searcher_ = std::thread([this] { searchInTurn(); });
    }
}

ImportStabilization::~ImportStabilization() {
    if (!searcher_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    searcher_.join();
}

void ImportStabilization::rowMade(int row) {
    // rows_ is both the number of rows taken and the next index expected: after rows 0 to 4 only 5
    // passes.
    if (row != rows_) throw Error("ImportStabilization: the rows were not handed over in order");
    ++rows_;
    // Without a searching thread the rows are re-stabilised at the end (finish).
    if (!searcher_.joinable()) return;
    if (std::optional<StabilizationGroup> group = groups_.add(project_.getSpectra().Spectrum(row)))
        hand(std::move(*group));
}

void ImportStabilization::hand(StabilizationGroup group) {
    {
        std::unique_lock lock(mutex_);
        // A failed or ended search takes no more groups, so both also end the wait; otherwise a
        // full queue would block the import for good.
        if (made_ == ImportRows::OnItsThread)
            changed_.wait(lock, [&] { return waiting_.size() < kMostWaiting || failure_ || searched_; });
        if (!failure_) waiting_.push_back(std::move(group));
    }
    changed_.notify_all();
    raiseFailure();
}

void ImportStabilization::raiseFailure() {
    std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
}

void ImportStabilization::searchInTurn() {
    try {
        for (;;) {
            StabilizationGroup group;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || lastGroup_ || !waiting_.empty(); });
                // Stopping abandons the groups still waiting, while lastGroup_ lets the queue run
                // empty first.
                if (stopping_ || waiting_.empty()) break;
                group = std::move(waiting_.front());
                waiting_.pop_front();
            }
            // Runs without the lock, so the import can queue further groups meanwhile.
            verdicts_.search(group, false, &*pool_);
            cancel_.throwIfCancelled();
            std::lock_guard lock(mutex_);
            rowsDone_ = verdicts_.rowsDone();
            changed_.notify_all();
        }
    } catch (...) {
        std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    searched_ = true;
    changed_.notify_all();
}

void ImportStabilization::finish(ProgressSink& progress) {
    if (!searcher_.joinable()) {
        // Nothing was searched beside the import: the re-stabilisation after the build, on this thread.
        project_.RedoStabilization(kImportStabCounts, kImportStabLLD, kImportStabChi2, kImportMinElapsedLifetime, false,
                                   progress, cancel_, 1);
        return;
    }
    progress.start("Stabilizing the spectra");
    if (std::optional<StabilizationGroup> group = groups_.end()) hand(std::move(*group));
    std::unique_lock lock(mutex_);
    // Set only after the last group is queued, or the thread could find the queue empty and end
    // without searching it.
    lastGroup_ = true;
    changed_.notify_all();
    for (int told = -1; !searched_;) {
        if (rowsDone_ != told) {
            told = rowsDone_;
            lock.unlock();
            progress.setFraction(rows_ > 0 ? static_cast<double>(told) / rows_ : 1.0);
            lock.lock();
            // Looks at the state again before waiting, since a notice sent while the lock was
            // released would be missed.
            continue;
        }
        changed_.wait(lock);
    }
    lock.unlock();
    searcher_.join();
    pool_.reset();  // the helpers go back to the team
    raiseFailure();
    project_.applyStabilization(verdicts_.verdicts());
    progress.done();
}

}  // namespace velkor
