#pragma once
// The fit drivers behind the spectrum viewer, headless. A SpectrumFitter borrows a project and
// fits its records: one record, the sum of a range, a range that grows until the uncertainties
// are small enough, a range by the window method, and the display fit of the active range, where
// every record is stabilised with its own gain before the energy spectra are added. Every fit
// lands in the project's fit-result record; a driver returns the project row it stands for with
// the fit results appended, or an empty row when the range holds a tagged record.
//
// The fitter keeps the fitted model of the last plotted fit together with where it came from, so
// that a residual is only ever taken against the fit of the spectrum it is subtracted from, and
// it keeps the fit-log lines of each project apart, appending them to that project's fit log.

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "base/string_list.h"
#include "core/fit/fit_engine.h"
#include "core/project/gsf_project.h"

namespace velkor {

// How the fit of a plot was made.
enum class FitKind { None, Summed, Shifted, Background };

// Which records a fit stands for and how they were combined.
struct FitProvenance {
    int index = -1;
    int count = 0;
    FitKind kind = FitKind::None;
    bool operator==(const FitProvenance&) const = default;
};

// The curves of one plot, element e at 10 e keV.
struct SpectrumPlot {
    std::array<double, kEnergyChannels> data{};                 // measured counts, background added back
    std::array<double, kEnergyChannels> fit{};                  // fitted counts plus background
    std::array<double, kEnergyChannels> background{};           // background counts
    std::array<bool, kEnergyChannels> inside{};                 // inside the analysis window (bounds excluded)
    std::vector<std::array<double, kEnergyChannels>> nuclides;  // each standard spectrum's share
    TStringList nuclideNames;
    TStringList resultNames;   // "Fitresult" and the result column names
    TStringList resultValues;  // "Value" and the values
    bool hasBackground = false;
    float rms = 0.0f;
};

// The fit every driver makes of a summed spectrum, with the calibration given (the project's, or
// a worker's copy of it): stabilised with the sum's own gain, the background subtracted when one
// is given, fitted in the mode or by the window method; the record keeps the sum's gain.
void fitSummedSpectrum(TGammaTools& tools, const TGammaSpectrum& sum, const TEnergySpectrum* background,
                       TFitMode method, bool windows, TFitresults& results);
// The row a fit of records index .. index + count - 1 stands for: the average of their grid rows
// or the grid row of the middle record, followed by the fit results in the project's units.
TNPA_Row fittedRow(const TGSF& gsf, const TGammaTools& tools, const TFitresults& results, int index, int count,
                   bool averageAux);

class SpectrumFitter {
public:
    // Receives every fit that is to be drawn.
    using PlotHandler = std::function<void(const SpectrumPlot&)>;

    SpectrumFitter() = default;
    ~SpectrumFitter();
    SpectrumFitter(const SpectrumFitter&) = delete;
    SpectrumFitter& operator=(const SpectrumFitter&) = delete;

    // Binds the project (nullptr unbinds). The fit-log lines gathered for the project bound so far
    // are appended to its fit log first. The active spectrum stays.
    void setProject(TGSF* gsf);
    TGSF* project() const { return gsf_; }
    void setPlotHandler(PlotHandler handler) { plotHandler_ = std::move(handler); }

    // ---- the fit drivers ----
    TNPA_Row Fit(int index, bool plotResult, TFitMode method);
    TNPA_Row averageAndFit(int index, int count, bool plotResult, bool averageAux, TFitMode method);
    // limits: one relative uncertainty per standard spectrum (0 or below: not tested). nextIndex
    // ends behind the range that was fitted. The range grows no further than record end - 1
    // (below 0: the project's last record).
    TNPA_Row conditionalFit(int index, int& nextIndex, std::span<const float> limits, bool plotResult, bool averageAux,
                            TFitMode method, int end = -1);
    // The window method, with the nuclide windows the caller set on the calibration.
    TNPA_Row traditionalFit(int index, int count, bool plotResult, bool averageAux);

    // ---- the active spectrum ----
    // The sum of count records from index (count below 2: the one record); then the display fit.
    void setActiveSpectrum(int index, int count);
    const TGammaSpectrum* activeSpectrum() const { return spectrum_.get(); }
    TGammaSpectrum* activeSpectrum() { return spectrum_.get(); }
    int activeIndex() const { return index_; }
    int activeCount() const { return count_; }
    // Display fit: each record stabilised by its own gain, energy spectra added.
    void processShiftedSpectrum();
    // The active sum stabilised once and fitted (after a change of the calibration controls).
    void processSpectrum();
    // Fits the project's background spectrum with live time 1 and plots it; false without one.
    bool viewBackgroundSpectrum();
    // The records the active spectrum sums (at least one).
    int activeRecordCount() const;

    // The active spectrum on the energy scale without background subtraction (element 0 the live
    // time, element 1 the scaler); divided by the live time when asked. 300 zeros without one.
    TEnergySpectrum getActiveSpectrumAsBG(bool normalizeOnLivetime);
    // The residual of the active sum against its own fit over elements eMin .. eMax, times the
    // factor; 0 elsewhere. When the last plotted fit is not that of the active sum it is refitted.
    TEnergySpectrum getResidualSpectrumAsBG(int eMin, int eMax, bool normalizeOnLivetime, float scalingFactor);

    // ---- what the last plot showed ----
    const TEnergySpectrum& fittedSpectrum() const { return fitted_; }
    const FitProvenance& fittedProvenance() const { return fittedFrom_; }
    const SpectrumPlot& lastPlot() const { return lastPlot_; }

    // ---- the fit log ----
    void setLogFitResults(bool on) { logFitResults_ = on; }
    bool logFitResults() const { return logFitResults_; }
    const TStringList& fitLogLines() const { return log_; }
    // Appends the gathered lines to the bound project's fit log and forgets them.
    void flushFitLog();
    // "<project>.fitresults.csv" beside the project file; "" for a project without a file name.
    static std::string fitLogFileName(const TGSF& gsf);

    // True when a record of index .. index + n - 1 is tagged.
    bool rangeTagged(int index, int n) const;

private:
    TGSF& gsf();
    // The energy spectrum a fit takes: background subtracted when the project has one.
    TEnergySpectrum stabilizeForFit(const TGammaSpectrum& spectrum);
    // Fits the sum into the project's record with the project's calibration.
    void fitSum(const TGammaSpectrum& sum, TFitMode method, bool windows);
    TNPA_Row resultRow(int index, int count, bool averageAux);
    TNPA_Row fitRange(int index, int count, bool plotResult, bool averageAux, TFitMode method, bool windows);
    void plot(const TFitresults& results, const FitProvenance& from);
    void appendFitLog(const TFitresults& results);

    TGSF* gsf_ = nullptr;
    std::unique_ptr<TGammaSpectrum> spectrum_;
    int index_ = 0;
    int count_ = 0;
    TEnergySpectrum fitted_{};
    FitProvenance fittedFrom_;
    SpectrumPlot lastPlot_;
    PlotHandler plotHandler_;
    bool logFitResults_ = false;
    TStringList log_;
};

}  // namespace velkor
