#pragma once
// The re-stabilisation every import ends with (TGSF::RedoStabilization): the counts summed per
// group, the lower channel limit, the fit's chi-square limit and the least live time of a group.
//
// ImportStabilization runs it beside the import that makes the rows: the import hands over each
// row as soon as its spectrum is made, the rows are summed into groups on the import's thread,
// and each complete group's gain is searched on a thread of the run's own (the trials shared out
// over the pool's helpers) while the import makes the next rows. The project ends as
// RedoStabilization with these settings (without FullUpdate) run after the last row leaves it,
// bit for bit and for any number of threads. With a pool of one thread, or when a callback on the
// calibration wants to see every fit on the calling thread, there is no thread to search beside
// the import: finish runs RedoStabilization itself, on the import's thread. While the run exists
// the import must not touch the project's calibration, nor the spectra of the rows it handed over.

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "base/progress.h"
#include "core/calibration/gain_search_pool.h"
#include "core/project/chained_stabilization.h"

namespace velkor {

inline constexpr int kImportStabCounts = 10000;
inline constexpr int kImportStabLLD = 50;
inline constexpr float kImportStabChi2 = 3.0f;
inline constexpr float kImportMinElapsedLifetime = 60.0f;

class TGSF;
class ThreadPool;

// How an import hands its rows over. One that hands them over on its own thread while none of the
// team's threads work for it (it makes them alone, or between its parallel loops) waits in rowMade
// while a few groups wait for the search, so that the search has the machine's threads to itself
// and the sums waiting do not pile up. One that hands them over while the team's threads make
// the next rows for it (from an ordered loop) never waits: the helpers the search needs would be
// held up making the rows it waits for.
enum class ImportRows { OnItsThread, WithTheTeam };

class ImportStabilization {
public:
    // Starts from the project's calibration as it is now; team: the threads of the import. The
    // project outlives the run, also when the import fails: the search reads its calibration
    // until the run has ended.
    ImportStabilization(TGSF& project, ThreadPool& team, const CancelToken& cancel,
                        ImportRows made = ImportRows::WithTheTeam);
    // A run that did not finish is stopped; the project's stabilisation stays as it was.
    ~ImportStabilization();
    ImportStabilization(const ImportStabilization&) = delete;
    ImportStabilization& operator=(const ImportStabilization&) = delete;

    // The next row (from 0 on) is made. A failure of the search so far, Cancelled included, is
    // raised here. Rows after the last one handed over may be removed before finish.
    void rowMade(int row);
    // After the last row: waits for the last verdicts, telling progress the share of the rows
    // done (one stage), and gives the rows their gains, tags and log lines as RedoStabilization
    // does. A failed or cancelled search changes nothing and is raised.
    void finish(ProgressSink& progress);

private:
    // Groups that may wait for the search at a time, for an import that makes its rows on its thread.
    static constexpr std::size_t kMostWaiting = 16;

    void searchInTurn();
    void hand(StabilizationGroup group);
    void raiseFailure();

    TGSF& project_;
    const CancelToken& cancel_;
    const ImportRows made_;
    StabilizationGroups groups_;
    ChainedStabilization verdicts_;  // the searching thread's until it has ended
    int rows_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<StabilizationGroup> waiting_;
    bool lastGroup_ = false;  // no group comes after those waiting
    bool stopping_ = false;
    bool searched_ = false;  // the searching thread has ended
    int rowsDone_ = 0;
    std::exception_ptr failure_;
    std::optional<GainSearchPool> pool_;  // the searching thread's helpers
    std::thread searcher_;                // last, so that it ends before the members it uses go
};

}  // namespace velkor
