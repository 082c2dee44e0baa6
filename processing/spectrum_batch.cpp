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

std::vector<std::pair<int, int>> SpectrumBatch::plannedSteps() const {
    std::vector<std::pair<int, int>> steps;
    for (int i = index_; i < end_;) {
        switch (settings_.scheme) {
            case fsSmartFit: steps.emplace_back(i, guidelineLength(i, settings_.smartFit)); break;
            case fsRepeatedFit: steps.emplace_back(i, guidelineLength(i, settings_.runningAverage)); break;
            case fsTraditionalFit: steps.emplace_back(i, std::min(settings_.traditionalSmooth, limit_ - i)); break;
            default: steps.emplace_back(i, 1); break;
        }
        i += settings_.scheme == fsSmartFit ? 1 : steps.back().second;
    }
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

// Progress over the range after every step (the sink passes a few a second), and the step hook
// when a step starts a new percent of it.
struct SpectrumBatch::Progress {
    ProgressSink& sink;
    const CancelToken& cancel;
    const StepHook& hook;
    int index, count;
    int percent = 0;

    void step(int i, int n) {
        if (count <= 0) return;
        sink.setFraction(static_cast<double>(i + n - index) / count);
        const int p = static_cast<int>(std::nearbyint((i - index) * 100.0 / count));
        if (p <= percent) return;
        percent = p;
        if (hook) hook(i, n);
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

// What one thread fits with: its own calibration, fit-result record and sum.
struct FitWorker {
    std::unique_ptr<TGammaTools> tools;
    TFitresults results;
    std::unique_ptr<TGammaSpectrum> sum;
};

// A step's row lies in the block's flat buffer; rows are made and freed on the thread that fits
// them, so no row's memory changes threads.
struct StepOutcome {
    bool fitted = false;
    std::exception_ptr error;
};

// The workers, one per thread that can take part, handed out to the blocks that run at once.
class WorkerSet {
public:
    WorkerSet(const TGSF& gsf, int threads) {
        for (int t = 0; t < threads; ++t)
            workers_.push_back(std::make_unique<FitWorker>(FitWorker{
                gsf.gammaTools().workerCopy(), TFitresults(static_cast<std::uint16_t>(gsf.gammaTools().getNoOfSS())),
                gsf.getSpectra().createNewGammaSpectrumObject()}));
        for (auto& w : workers_) free_.push_back(w.get());
    }
    FitWorker* take() {
        std::lock_guard lock(mutex_);
        FitWorker* w = free_.back();
        free_.pop_back();
        return w;
    }
    void give(FitWorker* w) {
        std::lock_guard lock(mutex_);
        free_.push_back(w);
    }

private:
    std::vector<std::unique_ptr<FitWorker>> workers_;
    std::vector<FitWorker*> free_;
    std::mutex mutex_;
};

bool anyTagged(const TGSF& gsf, int index, int n) {
    for (int r = index; r < index + n; ++r)
        if (gsf.IsTagged(r)) return true;
    return false;
}

}  // namespace

void SpectrumBatch::runPlanned(TNPA& target, Progress& progress, unsigned threads, TSpectrumBatchResult& result) {
    const std::vector<std::pair<int, int>> steps = plannedSteps();
    const TGSF& gsf = gsf_;
    const std::optional<TEnergySpectrum> background =
        gsf_.hasBackground() ? std::optional<TEnergySpectrum>(gsf_.getBGSpectrum()) : std::nullopt;
    const bool windows = settings_.scheme == fsTraditionalFit;
    const bool averageAux = settings_.scheme != fsFitEach && settings_.averageAux;
    const TFitMode mode = fitMode();
    std::optional<std::pair<int, int>> lastFitted;

    withThreads(threads, [&](ThreadPool& pool) {
        WorkerSet workers(gsf, pool.threadCount());
        const std::size_t width = static_cast<std::size_t>(target.cols());
        std::vector<StepOutcome> outcomes;
        std::vector<double> values(std::min(steps.size(), kStepsPerBlock) * width);
        TNPA_Row row(width);
        // Room for every step's row at once (the unused end goes below), so the columns grow once.
        const int first = target.rows();
        target.addRows(static_cast<int>(steps.size()));
        struct Trim {
            TNPA& table;
            int first;
            const int& added;
            ~Trim() {
                const int end = first + added;
                if (table.rows() > end) table.removeRow(end, table.rows() - end);
            }
        } trim{target, first, result.rowsAdded};
        for (std::size_t k = 0; k < steps.size();) {
            if (progress.cancel.isCancelled()) {
                result.cancelled = true;
                return;
            }
            std::size_t blockEnd = k;
            for (long records = 0;
                 blockEnd < steps.size() && blockEnd - k < kStepsPerBlock && records < kRecordsPerBlock; ++blockEnd)
                records += steps[blockEnd].second;
            outcomes.assign(blockEnd - k, {});
            pool.parallelFor(blockEnd - k, kStepsPerTask, [&](std::size_t begin, std::size_t end) {
                FitWorker* w = workers.take();
                for (std::size_t j = begin; j < end; ++j) {
                    const auto [i, n] = steps[k + j];
                    try {
                        if (anyTagged(gsf, i, n)) continue;
                        w->sum->copyFrom(gsf.spectrum(i));
                        for (int r = i + 1; r < i + n; ++r) w->sum->add(gsf.spectrum(r));
                        fitSummedSpectrum(*w->tools, *w->sum, background ? &*background : nullptr, mode, windows,
                                          w->results);
                        const TNPA_Row fitted = fittedRow(gsf, *w->tools, w->results, i, n, averageAux);
                        std::copy_n(fitted.begin(), std::min(width, fitted.size()), values.begin() + j * width);
                        outcomes[j].fitted = true;
                    } catch (...) {
                        outcomes[j].error = std::current_exception();
                    }
                }
                workers.give(w);
            });
            for (std::size_t j = 0; j < outcomes.size(); ++j) {
                const auto [i, n] = steps[k + j];
                if (outcomes[j].error) {
                    result.failedRecord = i;
                    result.failure = messageOf(outcomes[j].error);
                    return;
                }
                if (outcomes[j].fitted) {
                    std::copy_n(values.begin() + j * width, width, row.begin());
                    target.pasteRow(first + result.rowsAdded, row);
                    ++result.rowsAdded;
                    lastFitted = steps[k + j];
                }
                progress.step(i, n);
            }
            k = blockEnd;
        }
    });
    // The project's record ends as a serial run leaves it: with the last fit made.
    if (lastFitted) {
        const auto sum = gsf.getSpectra().copySpectrum(lastFitted->first, lastFitted->second);
        fitSummedSpectrum(gsf_.gammaTools(), *sum, background ? &*background : nullptr, mode, windows,
                          gsf_.getFitresults());
    }
}

}  // namespace velkor
