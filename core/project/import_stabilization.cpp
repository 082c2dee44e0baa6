#include "core/project/import_stabilization.h"

#include <optional>

#include "base/error.h"
#include "base/thread_pool.h"
#include "core/calibration/gain_search_pool.h"
#include "core/project/gsf_project.h"

namespace velkor {

ImportStabilization::ImportStabilization(TGSF& project, ThreadPool& team, const CancelToken& cancel)
    : project_(project),
      team_(team),
      cancel_(cancel),
      groups_(project.getSpectra(), static_cast<float>(kImportStabCounts), kImportStabLLD, kImportMinElapsedLifetime),
      verdicts_(project.gammaTools(), kImportStabChi2) {
    if (team.helperCount() > 0 && !project.gammaTools().hasNotifyStabUpdate())
        searcher_ = std::thread([this] { searchInTurn(); });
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
    if (row != rows_) throw Error("ImportStabilization: the rows were not handed over in order");
    ++rows_;
    if (std::optional<StabilizationGroup> group = groups_.add(project_.getSpectra().Spectrum(row)))
        hand(std::move(*group));
}

void ImportStabilization::hand(StabilizationGroup group) {
    if (!searcher_.joinable()) {
        // One thread: the group is searched at once, as RedoStabilization's loop would.
        verdicts_.search(group, false, nullptr);
        cancel_.throwIfCancelled();
        return;
    }
    {
        std::lock_guard lock(mutex_);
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
        // The calibration's copies for the helpers are made now, from the calibration the run
        // starts with.
        GainSearchPool pool(project_.gammaTools(), team_);
        for (;;) {
            StabilizationGroup group;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || lastGroup_ || !waiting_.empty(); });
                if (stopping_ || waiting_.empty()) break;
                group = std::move(waiting_.front());
                waiting_.pop_front();
            }
            verdicts_.search(group, false, &pool);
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
    progress.start("Stabilizing the spectra");
    if (std::optional<StabilizationGroup> group = groups_.end()) hand(std::move(*group));
    if (searcher_.joinable()) {
        std::unique_lock lock(mutex_);
        lastGroup_ = true;
        changed_.notify_all();
        for (int told = -1; !searched_;) {
            if (rowsDone_ != told) {
                told = rowsDone_;
                lock.unlock();
                progress.setFraction(rows_ > 0 ? static_cast<double>(told) / rows_ : 1.0);
                lock.lock();
                continue;
            }
            changed_.wait(lock);
        }
        lock.unlock();
        searcher_.join();
        raiseFailure();
    }
    project_.applyStabilization(verdicts_.verdicts());
    progress.done();
}

}  // namespace velkor
