// Project-level work on a survey project: preparing an import, checking spectra, re-running the
// energy stabilisation, fitting summed records into result rows, look-up and gap filling.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "base/error.h"
#include "base/stored_name.h"
#include "base/thread_pool.h"
#include "core/calibration/gain_search_pool.h"
#include "core/project/chained_stabilization.h"
#include "core/project/gsf_project.h"

namespace velkor {
namespace {

constexpr std::uint16_t kInvalidStabilizationReason = 4;
constexpr int kWarningEvent = 1;  // the log's kind of a warning

// Workers (a calibration of their own with its fit engine and scratch, and what else a thread
// keeps between items) made by the first block that needs one and handed to one block at a time,
// so that there are never more than threads running blocks at once.
template <class Worker>
class WorkerShelf {
public:
    template <class Make>
    std::unique_ptr<Worker> take(Make make) {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                std::unique_ptr<Worker> w = std::move(free_.back());
                free_.pop_back();
                return w;
            }
        }
        return make();
    }
    void give(std::unique_ptr<Worker> w) {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(w));
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<Worker>> free_;
};

// A worker taken from the shelf for one block, put back when the block ends (failed or not).
template <class Worker>
class ShelfLoan {
public:
    template <class Make>
    ShelfLoan(WorkerShelf<Worker>& shelf, Make make) : shelf_(shelf), worker_(shelf.take(make)) {}
    ~ShelfLoan() { shelf_.give(std::move(worker_)); }
    ShelfLoan(const ShelfLoan&) = delete;
    ShelfLoan& operator=(const ShelfLoan&) = delete;
    Worker& operator*() const { return *worker_; }
    Worker* operator->() const { return worker_.get(); }

private:
    WorkerShelf<Worker>& shelf_;
    std::unique_ptr<Worker> worker_;
};

// A calibration of the worker's own: the fit engine and the stabilisation scratch are per thread.
std::unique_ptr<TGammaTools> calibrationCopy(const TGammaTools& tools) { return tools.workerCopy(); }

}  // namespace

// ---------------------------------------------------------------- import preparation

// The column names take the form the file can hold (storableNames, base/stored_name.h); names
// changed so are logged once, as a warning.
void TGSF::initializeForImport(const std::string& NCFfileName, const TStringList& NPAHeaders, int rowCount) {
    _gammaTools->LoadFromFile(NCFfileName);
    GammaSpectra->InitSpectra(512, rowCount);
    std::vector<std::string> renamed;
    Initialize(storableNames(NPAHeaders, &renamed), rowCount);
    SetAllValid(true);
    log(0, "Imported " + NCFfileName);
    if (!renamed.empty()) log(kWarningEvent, renamedColumnsNote(renamed));
}

void TGSF::initializeForImport(const TGammaTools& tools, const TStringList& NPAHeaders, int rowCount) {
    _gammaTools->copyFrom(tools);
    GammaSpectra->InitSpectra(512, rowCount);
    std::vector<std::string> renamed;
    Initialize(storableNames(NPAHeaders, &renamed), rowCount);
    SetAllValid(true);
    log(0, "Imported " + tools.FDetectorID);
    if (!renamed.empty()) log(kWarningEvent, renamedColumnsNote(renamed));
}

void TGSF::setSpectrum(int row, std::span<const float> spectrum, float livetime, TDateTime acqTime) {
    checkRow(row, "setSpectrum");
    TGammaSpectrum& s = GammaSpectra->Spectrum(row);
    s.setSpectrum(spectrum);
    s.TimeStamp = acqTime;
    s._liveTime = livetime;
    s.setStabilization(-1.0f, false);
}

bool TGSF::checkSpectrum(std::span<const float> spectrum, float livetime) {
    if (!(livetime > 0.0f)) return false;
    // In runs of 64 channels with no branch inside a run, so that the comparisons go several
    // channels at a time; a channel below 0 or that is no number fails the spectrum.
    constexpr std::size_t kRun = 64;
    const float* v = spectrum.data();
    const std::size_t n = spectrum.size();
    std::size_t i = 0;
    for (; i + kRun <= n; i += kRun) {
        unsigned failed = 0;
        for (std::size_t k = 0; k < kRun; ++k) failed |= !(v[i + k] >= 0.0f);
        if (failed) return false;
    }
    for (; i < n; ++i)
        if (!(v[i] >= 0.0f)) return false;
    return true;
}

// ---------------------------------------------------------------- stabilisation

void TGSF::applyStabilization(const std::vector<StabilizationVerdict>& verdicts) {
    int invalidCount = 0, outsideCount = 0;
    for (const StabilizationVerdict& v : verdicts) {
        outsideCount += v.outside;
        for (int r = v.start; r < v.end; ++r) {
            GammaSpectra->Spectrum(r).setStabilization(v.gain, v.valid);
            if (!v.valid) {
                Tag(r, kInvalidStabilizationReason);
                ++invalidCount;
            } else if (GetReason(r) & kInvalidStabilizationReason) {
                ClearReason(r, kInvalidStabilizationReason);
                if (GetReason(r) == 0) ClearTag(r);
            }
        }
    }
    if (invalidCount >= 1 && profileFacts(profile_).logsInvalidStabilization) {
        // A calibration that does not fit the survey leads the search out of its interval.
        if (outsideCount >= 1) {
            const TSTabInterval& interval = _gammaTools->FStabInterval;
            log(0, fmt::format("{} {} stabilized at a gain outside the calibration's interval {} to {}", outsideCount,
                               outsideCount == 1 ? "group" : "groups", interval.Min, interval.Max));
        }
        log(0, std::to_string(invalidCount) + " spectra tagged with invalid stabilization");
    }
    StoreA1InNPA();
}

void TGSF::RedoStabilization(int stabCounts, int stabLLD, float Chi2, float minElapsedLifetime, bool FullUpdate,
                             ProgressSink& progress, const CancelToken& cancel, unsigned threads) {
    const int rowCount = rows();
    if (GammaSpectra->count() != rowCount)
        throw Error(
            fmt::format("Error in TGSF.RedoStabilization: {} spectra for {} rows", GammaSpectra->count(), rowCount));
    withThreads(threads, [&](ThreadPool& team) {
        const float minimumTC = static_cast<float>(stabCounts);
        const int uld = std::numeric_limits<std::int32_t>::max();
        // The threads this run can have, the calling one included.
        const std::size_t pool = team.helperCount() + 1;
        progress.start("Stabilizing the spectra");

        // The verdicts are kept and written when every group has one, so that a cancelled or failed run
        // changes nothing.
        ChainedStabilization verdicts(*_gammaTools, Chi2);
        // After each verdict, in group order: the share of the rows done, and the check for a stop.
        auto reported = [&] {
            progress.setFraction(static_cast<double>(verdicts.rowsDone()) / rowCount);
            cancel.throwIfCancelled();
        };
        auto finish = [&] {
            applyStabilization(verdicts.verdicts());
            progress.done();
        };
        // A full search does not look at the gain it starts from, so with FullUpdate every group stands
        // alone and whole groups go to the threads, when there are enough of them and no callback of
        // the gain search wants to see every trial in order. The verdicts are taken in group order
        // while later groups are still searched.
        if (FullUpdate && pool > 1 && !_gammaTools->hasNotifyStabUpdate()) {
            std::vector<std::pair<int, int>> groups;  // the groups depend only on counts and live times
            for (int index = 0; index < rowCount;) {
                const int start = index;
                GammaSpectra->getSpectrumSummedTC(index, minimumTC, stabLLD, uld, minElapsedLifetime);
                groups.emplace_back(start, index);
            }
            if (groups.size() >= 4 * pool) {
                // The interval the search falls back to is set once, so every copy starts from the same one.
                if (_gammaTools->FStabInterval.Min <= 0.0f || _gammaTools->FStabInterval.Max <= 0.0f)
                    _gammaTools->FStabInterval = {0.3f, 3.0f};
                const float from = _gammaTools->getStabPar(1);
                WorkerShelf<TGammaTools> calibrations;
                parallelForOrdered<std::pair<float, float>>(
                    team, groups.size(),
                    [&](std::size_t g) {
                        ShelfLoan<TGammaTools> tools(calibrations, [this] { return calibrationCopy(*_gammaTools); });
                        int index = groups[g].first;
                        auto sum =
                            GammaSpectra->getSpectrumSummedTC(index, minimumTC, stabLLD, uld, minElapsedLifetime);
                        sum->A1 = from;
                        const float chiSquare = tools->UpdateStabilization(*sum, true, kStabilizationSearchStep);
                        return std::pair<float, float>(chiSquare, sum->A1);
                    },
                    [&](std::size_t g, const std::pair<float, float>& r) {
                        verdicts.decide(groups[g].first, groups[g].second, r.first, r.second);
                        reported();
                    });
                finish();
                return;
            }
        }

        // Otherwise each group searches around the gain of the one before, one group at a time, and the
        // trials of each search are shared out over the threads.
        std::optional<GainSearchPool> searchPool;
        if (pool > 1 && rowCount > 0) searchPool.emplace(*_gammaTools, team);
        StabilizationGroups groups(*GammaSpectra, minimumTC, stabLLD, minElapsedLifetime);
        int row = 0;
        auto nextGroup = [&]() -> std::optional<StabilizationGroup> {
            while (row < rowCount)
                if (std::optional<StabilizationGroup> group = groups.add(GammaSpectra->Spectrum(row++))) return group;
            return groups.end();
        };
        // With helpers, the calling thread sums the next group while they take the trials of this one.
        for (std::optional<StabilizationGroup> group = nextGroup(), next; group; group = std::move(next)) {
            next.reset();
            if (searchPool) searchPool->runBeside([&] { next = nextGroup(); });
            verdicts.search(*group, FullUpdate, searchPool ? &*searchPool : nullptr);
            if (searchPool) searchPool->finishBeside();
            else next = nextGroup();
            reported();
        }
        finish();
    });
}

void TGSF::StoreA1InNPA() {
    const int column = addCol("Stab");
    auto cells = getColumn(column);
    for (int r = 0; r < rows(); ++r) cells[static_cast<std::size_t>(r)] = GammaSpectra->Spectrum(r).A1;
}

// ---------------------------------------------------------------- fitting into result rows

TNPA_Row TGSF::AppendFitresultstoNPARow(const TNPA_Row& aRow, bool asPPM, bool asOxides, bool asRelErrors) {
    TNPA_Row row = aRow;
    const TSingleArray values = _gammaTools->getFitresultsAsValues(getFitresults(), asPPM, asOxides, asRelErrors);
    row.insert(row.end(), values.begin(), values.end());
    return row;
}

namespace {

// The fit input of a summed spectrum: background subtracted when the project has one.
TEnergySpectrum fitInput(TGammaTools& tools, const TGammaSpectrum& sum, bool background, const TEnergySpectrum& bg) {
    return background ? tools.StabilizeAndSubtractBG(sum, bg) : tools.Stabilize(sum, 1.0f);
}

}  // namespace

TNPA_Row TGSF::fitSpectra(int index, int count) {
    if (index < 0 || index >= rows())
        throw Error(fmt::format("Index out of range error in TGSF.fitSpectra, index = {} of {}", index, rows()));
    count = std::min(count, rows() - index);
    const auto sum = GammaSpectra->copySpectrum(index, count);
    const TEnergySpectrum energy = fitInput(*_gammaTools, *sum, hasBackground(), BGSpectrum);
    _gammaTools->ChiSqFit(energy, sum->_liveTime, getFitresults());
    return AppendFitresultstoNPARow(getRowsAsAverage(index, count), false, false, false);
}

std::vector<TNPA_Row> TGSF::fitSpectra(const std::vector<std::pair<int, int>>& ranges, unsigned threads) {
    for (auto& [index, count] : ranges)
        if (index < 0 || index >= rows())
            throw Error(fmt::format("Index out of range error in TGSF.fitSpectra, index = {} of {}", index, rows()));
    const bool background = hasBackground();
    TFitresults& shared = getFitresults();
    // The workers start from a copy taken here: the calling thread replaces `shared` as fits come in.
    const TFitresults initial = shared;
    struct Worker {
        std::unique_ptr<TGammaTools> tools;
        TFitresults results;
    };
    struct Fit {
        TNPA_Row row;
        TFitresults results{0};
    };
    std::vector<TNPA_Row> rowsOut(ranges.size());
    withThreads(threads, [&](ThreadPool& pool) {
        WorkerShelf<Worker> workers;
        parallelForOrdered<Fit>(
            pool, ranges.size(),
            [&](std::size_t k) {
                ShelfLoan<Worker> w(workers, [&] {
                    return std::make_unique<Worker>(Worker{calibrationCopy(*_gammaTools), initial});
                });
                const int index = ranges[k].first;
                const int count = std::min(ranges[k].second, rows() - index);
                const auto sum = GammaSpectra->copySpectrum(index, count);
                const TEnergySpectrum energy = fitInput(*w->tools, *sum, background, BGSpectrum);
                w->tools->ChiSqFit(energy, sum->_liveTime, w->results);
                Fit fit{getRowsAsAverage(index, count), w->results};
                const TSingleArray values = w->tools->getFitresultsAsValues(w->results, false, false, false);
                fit.row.insert(fit.row.end(), values.begin(), values.end());
                return fit;
            },
            [&](std::size_t k, Fit& fit) {
                rowsOut[k] = std::move(fit.row);
                shared = std::move(fit.results);
            });
    });
    return rowsOut;
}

// ---------------------------------------------------------------- look-up and repair

int TGSF::indexOf(int spectrumReference) const {
    if (cols() == 0) return -1;
    const auto column = getColumn(0);
    for (int r = rows() - 1; r >= 0; --r)
        if (std::nearbyint(column[static_cast<std::size_t>(r)]) == static_cast<double>(spectrumReference)) return r;
    return -1;
}

void TGSF::interpolateOldSDF() {
    const int n = rows();
    for (int c = 0; c < cols(); ++c) {
        auto v = getColumn(c);
        if (n == 0) continue;
        double prev = v[0];
        int last = 0;
        for (int r = 1; r < n; ++r) {
            double value = v[static_cast<std::size_t>(r)];
            if (value != 0.0) {  // NaN counts as a value
                for (int q = last + 1; q < r; ++q)
                    v[static_cast<std::size_t>(q)] =
                        prev + static_cast<double>(q - last) / static_cast<double>(r - last) * (value - prev);
                last = r;
            } else {
                v[static_cast<std::size_t>(r)] = prev;
                value = prev;
            }
            prev = value;
        }
    }
}

}  // namespace velkor
