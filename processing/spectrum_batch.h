#pragma once
// The batch spectrum processor, headless: fits a record range of a project in one of five schemes
// and appends one result row per fit to a target table, in record order.
//
//   0 fit each       every record alone
//   1 smart fit      from every record, the sum of the next m records (a running average)
//   2 repeated fit   consecutive blocks of m records
//   3 conditional    ranges that grow until the fit's relative uncertainties are small enough
//   4 traditional    consecutive blocks fitted by the three-window method
//
// With the guideline, the sums of schemes 1 and 2 end where the rounded value of a grid column
// changes (a line number, a flight line), so a sum never spans two lines. No sum reaches past
// the range, and schemes 1 and 2 start no sum that cannot be completed inside it. A range that
// holds a tagged record gives no row.
//
// Threads: schemes 0, 1, 2 and 4 fit their ranges on the pool's threads, each thread with its own
// copy of the calibration, and give the rows of a serial run, bit for bit, whatever the thread
// count; the conditional scheme, where each range starts behind the one before, runs on the
// calling thread. The pool's threads write the rows into the target, and grow it, only while the
// calling thread waits for a block of work; rows are counted, progress reported and the step hook
// called on the calling thread, between blocks, so the target may be a table the user interface
// shows (during a run it ends in the room made for the rows still to come, which the run gives
// back when it ends). Neither the project nor the target's shape may change during the run.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/progress.h"
#include "base/setting_table.h"
#include "base/string_list.h"
#include "core/project/gsf_project.h"

namespace velkor {

enum TFitScheme : int {
    fsFitEach = 0,
    fsSmartFit = 1,
    fsRepeatedFit = 2,
    fsConditionalFit = 3,
    fsTraditionalFit = 4,
};

// A nuclide's window in keV, lower and upper level.
struct TEnergyWindowKeV {
    int LLD = 0;
    int ULD = 0;
    bool operator==(const TEnergyWindowKeV&) const = default;
};

struct TSpectrumProcessorSettings {
    TFitScheme scheme = fsFitEach;
    int smartFit = 1;           // records summed per start record (scheme 1)
    int runningAverage = 5;     // records per block (scheme 2)
    int traditionalSmooth = 1;  // records per block (scheme 4)
    bool useGuideline = false;
    int guidelineColumn = 0;
    bool averageAux = true;  // the row is the range's average grid row, else its middle record's
    bool useNNLS = false;
    // Scheme 3: per standard spectrum the largest relative uncertainty in percent, as typed; an
    // empty text or 0 sets no limit.
    TStringList uncertainties;
    // Scheme 4: one window per standard spectrum (the dialog offers the method for three).
    std::vector<TEnergyWindowKeV> windows;
};

// What the spectrum processor's window shows and keeps (section "Form_SpectrumProcessor" of the
// project's settings file): the run's settings as the window edits them, and its drawing. The
// scheme is the page shown, never kept; the uncertainties and the windows are the window's grids,
// kept behind the table's keys as the grids' columns.
struct TSpectrumProcessorWindowSettings : TSpectrumProcessorSettings {
    bool plotWhileProcessing = false;    // each new percent drawn in the spectrum viewer
    bool useSmooth = useGuideline;       // the guideline's check box
    int smoothColumn = guidelineColumn;  // the guideline's column in the list; -1 for none

    // The run's settings: the guideline when it is ticked and a column is chosen (the first
    // column for none).
    TSpectrumProcessorSettings run() const;
};
// Its settings in the order of their keys.
const SettingTable<TSpectrumProcessorWindowSettings>& spectrumProcessorSettingTable();

// The classic potassium, uranium and thorium windows.
std::vector<TEnergyWindowKeV> defaultEnergyWindows();

// The limits of the conditional fit: percent / 100, no limit (1e10) for 0 or an empty text.
// Raises velkor::Error naming the nuclide for a text that is not a number.
std::vector<float> conditionalLimits(const TStringList& uncertainties, const TStringList& nuclideNames);

// Sets the nuclide windows of the window method: keV to elements (div 10). Raises velkor::Error
// when a window is not a window of the spectrum.
void applyEnergyWindows(TGammaTools& tools, const std::vector<TEnergyWindowKeV>& windows);

struct TSpectrumBatchResult {
    int firstRow = 0;  // the target's row count before the run
    int rowsAdded = 0;
    bool cancelled = false;  // stopped by the user; the rows so far were kept
    int failedRecord = -1;   // the record whose fit failed, -1 when none did
    std::string failure;     // its message
    std::string settingUsed;
};

class SpectrumBatch {
public:
    // Called on the calling thread with the range of a step whose progress reached a new percent.
    using StepHook = std::function<void(int index, int count)>;

    // Records index .. index + count - 1 of the project. Raises velkor::Error for a range outside
    // the project, a guideline column it does not have, settings out of range, a limit that is no
    // number or a window outside the energy spectrum.
    SpectrumBatch(TGSF& gsf, int index, int count, TSpectrumProcessorSettings settings);

    // The records from i (at most maximum) that one sum of schemes 1 and 2 takes.
    int guidelineLength(int i, int maximum) const;
    // The record before which no further step starts.
    int end() const { return end_; }
    // The ranges the steps fit, in order (not for the conditional scheme, whose ranges follow
    // from its fits).
    std::vector<std::pair<int, int>> plannedSteps() const;

    // Appends the rows to target and logs the run in the project's log: "Processed input rows
    // <index> to <index + count> using <setting>", or, when a fit raised an error, the warning
    // "Processing stopped at record <i>: <message>" (the rows before it are kept). The project's
    // fit-result record ends as after the last fit. A cancelled run ends after the rows so far.
    // threads as in withThreads (0: the process's pool).
    TSpectrumBatchResult run(TNPA& target, ProgressSink& progress, const CancelToken& cancel, unsigned threads = 0,
                             const StepHook& onNewPercent = {});

    // "Fit all", "Smart fit, average <n>", ... followed by ". Results pasted starting at row <row>".
    std::string settingUsed(int firstRow) const;

private:
    struct Progress;
    // The records the step from record i takes, and where the step after it starts.
    int stepLength(int i) const;
    int nextStart(int i, int n) const;
    std::size_t stepCount() const;

    void runConditional(TNPA& target, Progress& progress, TSpectrumBatchResult& result);
    void runPlanned(TNPA& target, Progress& progress, unsigned threads, TSpectrumBatchResult& result);
    TFitMode fitMode() const { return settings_.useNNLS ? fmNNLS : fmChiSquared; }

    TGSF& gsf_;
    int index_;
    int count_;
    int limit_;  // one past the range's last record
    int end_;
    TSpectrumProcessorSettings settings_;
    std::vector<float> limits_;  // of the conditional scheme
};

}  // namespace velkor
