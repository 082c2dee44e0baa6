#include "processing/spectrum_batch.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "base/error.h"
#include "base/number_text.h"
#include "base/thread_pool.h"
#include "processing/spectrum_fitter.h"

namespace velkor {

namespace {

constexpr float kNoLimit = 1e10f;
// A block of steps is fitted before the calling thread appends its rows and reports; it is cut
// short after this many records summed, so the user interface keeps reacting.
constexpr std::size_t kStepsPerBlock = 16384;
constexpr long kRecordsPerBlock = 131072;
constexpr std::size_t kStepsPerTask = 16;

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string messageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

std::vector<TEnergyWindowKeV> defaultEnergyWindows() { return {{1370, 1570}, {1660, 1860}, {2410, 2810}}; }

TSpectrumProcessorSettings TSpectrumProcessorWindowSettings::run() const {
    TSpectrumProcessorSettings s = *this;
    s.useGuideline = useSmooth && smoothColumn >= 0;
    s.guidelineColumn = std::max(0, smoothColumn);
    return s;
}

const SettingTable<TSpectrumProcessorWindowSettings>& spectrumProcessorSettingTable() {
    using S = TSpectrumProcessorWindowSettings;
    static const SettingTable<S> table{
        checked<S, &S::plotWhileProcessing>("CB_PlotWhileProcessing", "draw the fits while processing"),
        checked<S, &S::useSmooth>("cb_UseSmooth", "sums end where the guideline column changes"),
        whole<S, &S::runningAverage>("Edit_RunningAverage", 1, 10000, "records per block of the repeated fit"),
        whole<S, &S::smartFit>("Edit_SmartFit", 1, 10000, "records summed per record of the smart fit"),
        whole<S, &S::traditionalSmooth>("Edit_TraditionalSmooth", 1, 100, "records per block of the 3-window fit"),
        item<S, &S::smoothColumn>("CB_Smooth", "the guideline column").ignoringUnlisted(),
        checked<S, &S::averageAux>("CB_InterpolateAuxData", "the row is the range's average grid row"),
        checked<S, &S::useNNLS>("CB_UseNNLS", "non-negative least squares").shownOnly(),
    };
    return table;
}

std::vector<float> conditionalLimits(const TStringList& uncertainties, const TStringList& nuclideNames) {
    std::vector<float> limits;
    for (std::size_t k = 0; k < uncertainties.size(); ++k) {
        const std::string text = trimmed(uncertainties[k]);
        double percent = 0.0;
        if (!text.empty() && !tryStrToFloat(text, percent)) {
            const std::string name = k < nuclideNames.size() ? nuclideNames[k] : std::to_string(k + 1);
            throw Error(fmt::format("The uncertainty of {} is not a number: \"{}\"", name, text));
        }
        limits.push_back(percent == 0.0 ? kNoLimit : static_cast<float>(percent / 100.0));
    }
    return limits;
}

namespace {

// The window in elements; velkor::Error when it is not a window of the energy spectrum.
std::pair<int, int> windowElements(const TGammaTools& tools, std::size_t k, const TEnergyWindowKeV& w) {
    const int lld = w.LLD / 10, uld = w.ULD / 10;
    if (!(0 <= lld && lld < uld && uld < kEnergyChannels))
        throw Error(fmt::format("The window of {} ({} to {} keV) is not a window of the energy spectrum",
                                tools.getNuclideName(static_cast<int>(k)), w.LLD, w.ULD));
    return {lld, uld};
}

}  // namespace

void applyEnergyWindows(TGammaTools& tools, const std::vector<TEnergyWindowKeV>& windows) {
    for (std::size_t k = 0; k < windows.size(); ++k) windowElements(tools, k, windows[k]);
    for (std::size_t k = 0; k < windows.size(); ++k) {
        const auto [lld, uld] = windowElements(tools, k, windows[k]);
        tools.setWAWindow(static_cast<int>(k), lld, uld);
    }
}

// ---------------------------------------------------------------- the range and its steps

SpectrumBatch::SpectrumBatch(TGSF& gsf, int index, int count, TSpectrumProcessorSettings settings)
    : gsf_(gsf), index_(index), count_(count), settings_(std::move(settings)) {
    if (index < 0 || count < 0 || index + count > gsf.rows())
        throw Error(
            fmt::format("Records {} to {} are not in the project ({} records)", index, index + count, gsf.rows()));
    const auto inRange = [](int v, int lo, int hi, const char* what) {
        if (v < lo || v > hi) throw Error(fmt::format("{} must lie between {} and {}, not {}", what, lo, hi, v));
    };
    inRange(settings_.smartFit, 1, 10000, "The smoothing factor");
    inRange(settings_.runningAverage, 1, 10000, "The number of records to average");
    inRange(settings_.traditionalSmooth, 1, 100, "The number of spectra to sum");
    if (settings_.useGuideline) inRange(settings_.guidelineColumn, 0, gsf.cols() - 1, "The guideline column");
    const std::size_t nuclides = static_cast<std::size_t>(gsf.gammaTools().getNoOfSS());
    if (settings_.scheme == fsTraditionalFit && (nuclides < 3 || settings_.windows.size() != nuclides))
        throw Error("The window method needs at least three nuclides and a window for each");
    // What the run would refuse is refused here, before anything is fitted.
    if (settings_.scheme == fsConditionalFit)
        limits_ = conditionalLimits(settings_.uncertainties, gsf.gammaTools().FNuclideNames);
    if (settings_.scheme == fsTraditionalFit)
        for (std::size_t k = 0; k < nuclides; ++k) windowElements(gsf.gammaTools(), k, settings_.windows[k]);
    limit_ = index + count;
    const int m = settings_.scheme == fsSmartFit      ? settings_.smartFit
                  : settings_.scheme == fsRepeatedFit ? settings_.runningAverage
                                                      : 1;
    end_ = limit_ - m + 1;
}

int SpectrumBatch::guidelineLength(int i, int maximum) const {
    if (!settings_.useGuideline) return std::min(maximum, limit_ - i);
    const std::span<const double> g = static_cast<const TNPA&>(gsf_).getColumn(settings_.guidelineColumn);
    const double line = std::nearbyint(g[static_cast<std::size_t>(i)]);
    int n = 1;
    while (n < maximum && i + n < limit_ && std::nearbyint(g[static_cast<std::size_t>(i + n)]) == line) ++n;
    return n;
}

int SpectrumBatch::stepLength(int i) const {
    switch (settings_.scheme) {
        case fsSmartFit: return guidelineLength(i, settings_.smartFit);
        case fsRepeatedFit: return guidelineLength(i, settings_.runningAverage);
        case fsTraditionalFit: return std::min(settings_.traditionalSmooth, limit_ - i);
        default: return 1;
    }
}

int SpectrumBatch::nextStart(int i, int n) const { return settings_.scheme == fsSmartFit ? i + 1 : i + n; }

std::size_t SpectrumBatch::stepCount() const {
    // Every record before the end starts a step of schemes 0 and 1.
    if (settings_.scheme == fsFitEach || settings_.scheme == fsSmartFit)
        return static_cast<std::size_t>(std::max(0, end_ - index_));
    std::size_t count = 0;
    for (int i = index_; i < end_; i = nextStart(i, stepLength(i))) ++count;
    return count;
}

std::vector<std::pair<int, int>> SpectrumBatch::plannedSteps() const {
    std::vector<std::pair<int, int>> steps;
    steps.reserve(stepCount());
    for (int i = index_; i < end_; i = nextStart(i, steps.back().second)) steps.emplace_back(i, stepLength(i));
    return steps;
}

std::string SpectrumBatch::settingUsed(int firstRow) const {
    std::string text;
    switch (settings_.scheme) {
        case fsSmartFit: text = "Smart fit, average " + std::to_string(settings_.smartFit); break;
        case fsRepeatedFit: text = "Repeated average " + std::to_string(settings_.runningAverage); break;
        case fsConditionalFit:
            text = "Conditional Fit using uncertainties Uncertainty (%)\r\n";
            for (const std::string& u : settings_.uncertainties) text += u + "\r\n";
            break;
        case fsTraditionalFit:
            text = "Windows fit using smoothing " + std::to_string(settings_.traditionalSmooth);
            break;
        default: text = "Fit all"; break;
    }
    return text + ". Results pasted starting at row " + std::to_string(firstRow);
}

// ---------------------------------------------------------------- the run

// Progress over the range (the sink passes a few a second), and the step hook when a step starts
// a new percent of it.
struct SpectrumBatch::Progress {
    ProgressSink& sink;
    const CancelToken& cancel;
    const StepHook& hook;
    int index, count;
    int percent = 0;

    // The range is done up to the end of the step.
    void reached(int i, int n) {
        if (count > 0) sink.setFraction(static_cast<double>(i + n - index) / count);
    }
    void announce(int i, int n) {
        if (count <= 0) return;
        const int p = static_cast<int>(std::nearbyint((i - index) * 100.0 / count));
        if (p <= percent) return;
        percent = p;
        if (hook) hook(i, n);
    }
    void step(int i, int n) {
        reached(i, n);
        announce(i, n);
    }
};

TSpectrumBatchResult SpectrumBatch::run(TNPA& target, ProgressSink& progress, const CancelToken& cancel,
                                        unsigned threads, const StepHook& onNewPercent) {
    TSpectrumBatchResult result;
    result.firstRow = target.rows();
    if (settings_.scheme == fsTraditionalFit) applyEnergyWindows(gsf_.gammaTools(), settings_.windows);
    Progress p{progress, cancel, onNewPercent, index_, count_};
    progress.start("Fitting spectra");
    if (settings_.scheme == fsConditionalFit) runConditional(target, p, result);
    else runPlanned(target, p, threads, result);
    progress.done();
    result.settingUsed = settingUsed(result.firstRow);
    if (result.failedRecord >= 0)
        gsf_.log(1, fmt::format("Processing stopped at record {}: {}", result.failedRecord, result.failure));
    else
        gsf_.log(0, fmt::format("Processed input rows {} to {} using {}", index_, index_ + count_, result.settingUsed));
    return result;
}

void SpectrumBatch::runConditional(TNPA& target, Progress& progress, TSpectrumBatchResult& result) {
    SpectrumFitter fitter;
    fitter.setProject(&gsf_);
    for (int i = index_; i < end_;) {
        if (progress.cancel.isCancelled()) {
            result.cancelled = true;
            return;
        }
        int next = i + 1;
        TNPA_Row row;
        try {
            row = fitter.conditionalFit(i, next, limits_, false, settings_.averageAux, fitMode(), limit_);
        } catch (...) {
            result.failedRecord = i;
            result.failure = messageOf(std::current_exception());
            return;
        }
        if (!row.empty()) {
            target.appendRow(row);
            ++result.rowsAdded;
        }
        progress.step(i, next - i);
        i = next;
    }
}

namespace {

// What one thread fits with: its own calibration, fit-result record and sum, made by the first
// thread that takes it.
struct FitWorker {
    std::unique_ptr<TGammaTools> tools;
    std::optional<TFitresults> results;
    std::unique_ptr<TGammaSpectrum> sum;
};

// The workers, one per thread that can take part, handed out to the blocks that run at once.
class WorkerSet {
public:
    WorkerSet(const TGSF& gsf, int threads) : gsf_(gsf), workers_(static_cast<std::size_t>(threads)) {
        for (FitWorker& w : workers_) free_.push_back(&w);
    }
    FitWorker& take() {
        FitWorker* w = nullptr;
        {
            std::lock_guard lock(mutex_);
            w = free_.back();
            free_.pop_back();
        }
        if (!w->tools) {
            w->results.emplace(static_cast<std::uint16_t>(gsf_.gammaTools().getNoOfSS()));
            w->sum = gsf_.getSpectra().createNewGammaSpectrumObject();
            w->tools = gsf_.gammaTools().workerCopy();
        }
        return *w;
    }
    void give(FitWorker& w) {
        std::lock_guard lock(mutex_);
        free_.push_back(&w);
    }

private:
    const TGSF& gsf_;
    std::vector<FitWorker> workers_;
    std::vector<FitWorker*> free_;
    std::mutex mutex_;
};

bool anyTagged(const TGSF& gsf, int index, int n) {
    for (int r = index; r < index + n; ++r)
        if (gsf.IsTagged(r)) return true;
    return false;
}

// The target's columns, written a row at a time, as pasteRow does: cells past the row are 0.
class RowCells {
public:
    explicit RowCells(TNPA& target) {
        for (int c = 0; c < target.cols(); ++c) columns_.push_back(target.getColumn(c));
    }
    void write(std::size_t row, const TNPA_Row& values) {
        for (std::size_t k = 0; k < columns_.size(); ++k) columns_[k][row] = k < values.size() ? values[k] : 0.0;
    }
    void move(std::size_t from, std::size_t to) {
        for (std::span<double> column : columns_) column[to] = column[from];
    }

private:
    std::vector<std::span<double>> columns_;
};

// A step: its first record and the number of records it sums.
using Step = std::pair<int, int>;

// What became of a step of a block.
struct StepOutcome {
    bool fitted = false;
    std::exception_ptr error;
};

// One fit of a block's step on a worker: the row it gives, or nothing for a range with a tagged
// record. A single record of the project's channel count is fitted as it lies in the project; a
// sum, or a record of another length (which the copy cuts or fills with zeros, as the drivers'
// copy does), is made in the worker's.
struct StepFit {
    const TGSF& gsf;
    const TEnergySpectrum* background;
    TFitMode mode;
    bool windows;
    bool averageAux;

    std::optional<TNPA_Row> operator()(FitWorker& w, Step step) const {
        const auto [i, n] = step;
        if (anyTagged(gsf, i, n)) return std::nullopt;
        const TGammaSpectrum* spectrum = &gsf.spectrum(i);
        if (n > 1 || spectrum->getLength() != w.sum->getLength()) {
            w.sum->copyFrom(*spectrum);
            for (int r = i + 1; r < i + n; ++r) w.sum->add(gsf.spectrum(r));
            spectrum = w.sum.get();
        }
        fitSummedSpectrum(*w.tools, *spectrum, background, mode, windows, *w.results);
        return fittedRow(gsf, *w.tools, *w.results, i, n, averageAux);
    }
};

}  // namespace

// The steps are fitted a block at a time. Each step's row is written by the thread that fits it,
// straight into the table, at the row it would take if every step of the block gave one; the
// calling thread then closes the gaps that steps without a row left, counts the rows and
// reports. The table's columns are reserved for every step's row at the start and grown a block
// ahead, by one task of the loop that fits the block before, so that the first touch of their
// memory overlaps the fits; the rows still unused when the run ends are given back.
void SpectrumBatch::runPlanned(TNPA& target, Progress& progress, unsigned threads, TSpectrumBatchResult& result) {
    const std::optional<TEnergySpectrum> background =
        gsf_.hasBackground() ? std::optional<TEnergySpectrum>(gsf_.getBGSpectrum()) : std::nullopt;
    const StepFit fit{gsf_, background ? &*background : nullptr, fitMode(), settings_.scheme == fsTraditionalFit,
                      settings_.scheme != fsFitEach && settings_.averageAux};
    std::optional<Step> lastFitted;

    withThreads(threads, [&](ThreadPool& pool) {
        WorkerSet workers(gsf_, pool.threadCount());
        const std::size_t first = static_cast<std::size_t>(target.rows());
        const std::size_t steps = stepCount();
        struct Trim {
            TNPA& table;
            std::size_t first;
            const int& added;
            ~Trim() {
                const int kept = static_cast<int>(first) + added;
                if (table.rows() > kept) table.removeRow(kept, table.rows() - kept);
            }
        } trim{target, first, result.rowsAdded};
        target.reserveRows(static_cast<int>(steps));
        // Rows for the blocks up to b are there before block b starts: no block has more steps.
        const auto growAhead = [&] {
            const std::size_t rows = static_cast<std::size_t>(target.rows());
            const std::size_t to = std::min(first + steps, rows + kStepsPerBlock);
            if (to > rows) target.addRows(static_cast<int>(to - rows));
        };
        growAhead();
        std::vector<Step> block;
        block.reserve(std::min(steps, kStepsPerBlock));
        std::vector<StepOutcome> outcomes;
        for (int i = index_; i < end_;) {
            if (progress.cancel.isCancelled()) {
                result.cancelled = true;
                return;
            }
            block.clear();
            for (long records = 0; i < end_ && block.size() < kStepsPerBlock && records < kRecordsPerBlock;) {
                block.emplace_back(i, stepLength(i));
                records += block.back().second;
                i = nextStart(i, block.back().second);
            }
            const std::size_t base = first + static_cast<std::size_t>(result.rowsAdded);
            RowCells cells(target);
            outcomes.assign(block.size(), {});
            const std::size_t tasks = (block.size() + kStepsPerTask - 1) / kStepsPerTask;
            // Task 0 grows the table; task t fits the block's steps from (t - 1) * kStepsPerTask.
            pool.parallelFor(tasks + 1, 1, [&](std::size_t task, std::size_t) {
                if (task == 0) return growAhead();
                FitWorker& w = workers.take();
                const std::size_t begin = (task - 1) * kStepsPerTask;
                for (std::size_t j = begin; j < std::min(block.size(), begin + kStepsPerTask); ++j) {
                    try {
                        if (const std::optional<TNPA_Row> row = fit(w, block[j])) {
                            cells.write(base + j, *row);
                            outcomes[j].fitted = true;
                        }
                    } catch (...) {
                        outcomes[j].error = std::current_exception();
                    }
                }
                workers.give(w);
            });
            // The rows up to the first failure, without gaps; then the progress over them.
            std::size_t reported = 0;
            for (; reported < block.size() && !outcomes[reported].error; ++reported) {
                if (!outcomes[reported].fitted) continue;
                const std::size_t row = first + static_cast<std::size_t>(result.rowsAdded);
                if (row != base + reported) cells.move(base + reported, row);
                ++result.rowsAdded;
                lastFitted = block[reported];
            }
            for (std::size_t j = 0; j < reported; ++j) progress.announce(block[j].first, block[j].second);
            if (reported > 0) progress.reached(block[reported - 1].first, block[reported - 1].second);
            if (reported < block.size()) {
                result.failedRecord = block[reported].first;
                result.failure = messageOf(outcomes[reported].error);
                return;
            }
        }
    });
    // The project's record ends as a serial run leaves it: with the last fit made.
    if (lastFitted) {
        const auto sum = gsf_.getSpectra().copySpectrum(lastFitted->first, lastFitted->second);
        fitSummedSpectrum(gsf_.gammaTools(), *sum, fit.background, fit.mode, fit.windows, gsf_.getFitresults());
    }
}

}  // namespace velkor
