/*
 * Fits spectra of the bound project and hands on the result as a grid row, a plot and fit-log
 * lines. The range drivers sum raw records, fit the sum through fitSum into the project's one
 * fit-result record, and build the row from that record, so the fit has to come before the plot
 * and the row. The display fit instead stabilises each record before adding. Every plotted fit
 * passes through plot, which stores the model and its provenance before the log and the handler
 * use them. A project must be bound before a driver is called.
 */
#include "processing/spectrum_fitter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/date_time.h"
#include "base/error.h"
#include "base/file_io.h"
#include "base/number_text.h"

namespace velkor {

// An exception leaving a destructor would end the program, so a failed write is swallowed here.
SpectrumFitter::~SpectrumFitter() {
    try {
        flushFitLog();
    } catch (...) {
        // Nobody is left to tell; the lines are lost with the window.
    }
}

void SpectrumFitter::setProject(TGSF* gsf) {
    if (gsf == gsf_) return;
    std::exception_ptr failure;
    try {
        flushFitLog();
    } catch (...) {
        // The failure is held back until the new project is bound, so the caller gets the error
        // but the fitter is never left half switched. The old lines are dropped even when they
        // could not be written, or they would land in the next project's log.
        failure = std::current_exception();
    }
    log_.clear();
    gsf_ = gsf;
    // The same index and count in another project would otherwise match the old provenance, and a
    // residual would be taken against the wrong model.
    fittedFrom_ = {};
    if (failure) std::rethrow_exception(failure);
}

TGSF& SpectrumFitter::gsf() {
    if (gsf_ == nullptr) throw Error("The spectrum viewer has no project.");
    return *gsf_;
}

// Uses gsf_ directly, so a project must be bound. An n of 0 or less gives false.
bool SpectrumFitter::rangeTagged(int index, int n) const {
    for (int r = index; r < index + n; ++r)
        if (gsf_->IsTagged(r)) return true;
    return false;
}

TEnergySpectrum SpectrumFitter::stabilizeForFit(const TGammaSpectrum& spectrum) {
    TGSF& project = gsf();
    TGammaTools& tools = project.gammaTools();
    return project.hasBackground() ? tools.StabilizeAndSubtractBG(spectrum, project.getBGSpectrum())
                                   : tools.Stabilize(spectrum, 1.0f);
}

// With windows set, method is ignored. The fit receives only the energy spectrum and the live
// time, so the gain is copied into the results afterwards.
void fitSummedSpectrum(TGammaTools& tools, const TGammaSpectrum& sum, const TEnergySpectrum* background,
                       TFitMode method, bool windows, TFitresults& results) {
    const TEnergySpectrum energy =
        background ? tools.StabilizeAndSubtractBG(sum, *background) : tools.Stabilize(sum, 1.0f);
    if (windows) tools.WAFit(energy, sum._liveTime, results);
    else tools.fit(energy, sum._liveTime, method, results);
    results.A1 = sum.A1;
}

TNPA_Row fittedRow(const TGSF& gsf, const TGammaTools& tools, const TFitresults& results, int index, int count,
                   bool averageAux) {
    // The middle record rounds up for an even count: 4 records from 10 take the row of record 12,
    // and a single record takes its own row.
    TNPA_Row row = averageAux ? gsf.getRowsAsAverage(index, count) : gsf.getRow(index + count / 2);
    const TSingleArray values = tools.getFitresultsAsValues(results, gsf.asPPM(), gsf.asOxides(), false);
    row.insert(row.end(), values.begin(), values.end());
    return row;
}

// The background goes in by pointer, null meaning that none is subtracted; the local copy keeps
// that pointer valid during the fit.
void SpectrumFitter::fitSum(const TGammaSpectrum& sum, TFitMode method, bool windows) {
    TGSF& project = gsf();
    const TEnergySpectrum background = project.getBGSpectrum();
    fitSummedSpectrum(project.gammaTools(), sum, project.hasBackground() ? &background : nullptr, method, windows,
                      project.getFitresults());
}

TNPA_Row SpectrumFitter::resultRow(int index, int count, bool averageAux) {
    TGSF& project = gsf();
    return fittedRow(project, project.gammaTools(), project.getFitresults(), index, count, averageAux);
}

namespace {

void checkIndex(const TGSF& gsf, int index, const char* driver) {
    if (index < 0 || index >= gsf.rows())
        throw Error(fmt::format("{}: record {} is not in the project ({} records).", driver, index, gsf.rows()));
}

}  // namespace

TNPA_Row SpectrumFitter::fitRange(int index, int count, bool plotResult, bool averageAux, TFitMode method,
                                  bool windows) {
    TGSF& project = gsf();
    checkIndex(project, index, "Fit");
    // Cuts the range at the project's end and takes at least one record: with 100 rows, index 98
    // and count 5 give 2 records, and count 0 gives 1.
    count = std::max(1, std::min(count, project.rows() - index));
    // Leaves before any fitting, so the project's fit results and the last plot stay those of the
    // earlier fit.
    if (rangeTagged(index, count)) return {};
    const auto sum = project.getSpectra().copySpectrum(index, count);
    fitSum(*sum, method, windows);
    if (plotResult) plot(project.getFitresults(), {index, count, FitKind::Summed});
    return resultRow(index, count, averageAux);
}

TNPA_Row SpectrumFitter::Fit(int index, bool plotResult, TFitMode method) {
    return fitRange(index, 1, plotResult, false, method, false);
}

TNPA_Row SpectrumFitter::averageAndFit(int index, int count, bool plotResult, bool averageAux, TFitMode method) {
    return fitRange(index, count, plotResult, averageAux, method, false);
}

TNPA_Row SpectrumFitter::traditionalFit(int index, int count, bool plotResult, bool averageAux) {
    // The mode is only a filler here, since the window method does not read it.
    return fitRange(index, count, plotResult, averageAux, fmDefault, true);
}

namespace {

// Every nuclide with a limit above 0 has sConc / max(|Conc|, 1) within it.
bool uncertaintiesMet(const TFitresults& results, std::span<const float> limits) {
    // Limits beyond the number of fitted concentrations, or concentrations without a limit, are
    // not tested.
    const std::size_t n = std::min<std::size_t>(limits.size(), results.Conc.size());
    for (std::size_t k = 0; k < n; ++k) {
        if (!(limits[k] > 0.0f)) continue;
        // The floor of 1 keeps a concentration near 0 from making the ratio explode: 0.05 on a
        // concentration of 0.2 counts as 0.05, not 0.25. A NaN ratio fails the test below and lets
        // the range grow.
        const float relative = results.sConc[k] / std::max(std::fabs(results.Conc[k]), 1.0f);
        if (!(relative <= limits[k])) return false;
    }
    return true;
}

}  // namespace

// The sum grows by one record per step, added in the order a fresh sum of the range would add
// them, so every step fits the very spectrum the repeated sum would give, at one record's cost.
TNPA_Row SpectrumFitter::conditionalFit(int index, int& nextIndex, std::span<const float> limits, bool plotResult,
                                        bool averageAux, TFitMode method, int end) {
    TGSF& project = gsf();
    checkIndex(project, index, "Conditional fit");
    const TGammaSpectra& spectra = project.getSpectra();
    const int rows = end < 0 ? project.rows() : std::min(end, project.rows());
    std::unique_ptr<TGammaSpectrum> sum;
    for (int n = 1;; ++n) {
        const int last = index + n - 1;
        // Set before the tag test, so that after an empty row the caller goes on behind the tagged
        // record instead of meeting it again. The untagged records gathered before it give no row
        // either.
        nextIndex = index + n;
        if (project.IsTagged(last)) return {};
        if (sum) sum->add(spectra.Spectrum(last));
        else sum = spectra.createNewGammaSpectrumObject(&spectra.Spectrum(index));
        fitSum(*sum, method, false);
        if (plotResult) plot(project.getFitresults(), {index, n, FitKind::Summed});
        // The last allowed record ends the range even when the limits are not met, and the row is
        // still returned. With no limit above 0 the first record is enough. Testing after the fit
        // means at least one record is always fitted, whatever end is.
        if (nextIndex >= rows || uncertaintiesMet(project.getFitresults(), limits))
            return resultRow(index, n, averageAux);
    }
}

// ---------------------------------------------------------------- the active spectrum

void SpectrumFitter::setActiveSpectrum(int index, int count) {
    TGSF& project = gsf();
    checkIndex(project, index, "Spectrum viewer");
    const int n = std::max(1, std::min(count, project.rows() - index));
    spectrum_ = project.getSpectra().copySpectrum(index, n);
    index_ = index;
    // Keeps the count as asked, not the clamped n; the later fits clamp it again through
    // activeRecords.
    count_ = count;
    processShiftedSpectrum();
}

namespace {

int activeRecords(const TGSF& gsf, int index, int count) { return std::max(1, std::min(count, gsf.rows() - index)); }

}  // namespace

// Reads the records from the project again rather than using the sum in spectrum_, because a sum
// can no longer be stabilised record by record. Tagged records are not left out here.
void SpectrumFitter::processShiftedSpectrum() {
    if (!spectrum_) return;
    TGSF& project = gsf();
    const int n = activeRecords(project, index_, count_);
    const TGammaSpectrum& first = project.spectrum(index_);
    TEnergySpectrum sum = stabilizeForFit(first);
    float liveTime = first._liveTime;
    for (int r = index_ + 1; r < index_ + n; ++r) {
        const TGammaSpectrum& record = project.spectrum(r);
        const TEnergySpectrum part = stabilizeForFit(record);
        // Elements 0 and 1 hold the live time and the scaler, not counts, so they stay those of
        // the first record; the total live time is gathered separately and passed to the fit.
        for (int e = 2; e < kEnergyChannels; ++e) sum[e] += part[e];
        liveTime += record._liveTime;
    }
    TFitresults& results = project.getFitresults();
    project.gammaTools().ChiSqFit(sum, liveTime, results);
    results.A1 = first.A1;
    // One record has nothing to shift against another, so its fit is marked Summed and
    // getResidualSpectrumAsBG can use it without fitting again.
    plot(results, {index_, n, n == 1 ? FitKind::Summed : FitKind::Shifted});
}

// Fits the stored sum with a single gain and marks it Summed, the provenance a residual asks for.
void SpectrumFitter::processSpectrum() {
    if (!spectrum_) return;
    TGSF& project = gsf();
    fitSum(*spectrum_, fmChiSquared, false);
    plot(project.getFitresults(), {index_, activeRecords(project, index_, count_), FitKind::Summed});
}

bool SpectrumFitter::viewBackgroundSpectrum() {
    TGSF& project = gsf();
    if (!project.hasBackground()) return false;
    TFitresults& results = project.getFitresults();
    project.gammaTools().ChiSqFit(project.getBGSpectrum(), 1.0f, results);
    // Index -1 and count 0 match no active range, so a residual asked for after this view triggers
    // a refit.
    plot(results, {-1, 0, FitKind::Background});
    return true;
}

int SpectrumFitter::activeRecordCount() const { return gsf_ ? activeRecords(*gsf_, index_, count_) : 1; }

TEnergySpectrum SpectrumFitter::getActiveSpectrumAsBG(bool normalizeOnLivetime) {
    TEnergySpectrum s{};
    if (!spectrum_) return s;
    // Plain Stabilize rather than stabilizeForFit, since the result is to serve as a background
    // and must not have one taken off already.
    s = gsf().gammaTools().Stabilize(*spectrum_, 1.0f);
    const float liveTime = spectrum_->_liveTime;
    if (normalizeOnLivetime && liveTime > 0.0f)
        for (float& v : s) v /= liveTime;
    return s;
}

TEnergySpectrum SpectrumFitter::getResidualSpectrumAsBG(int eMin, int eMax, bool normalizeOnLivetime,
                                                        float scalingFactor) {
    TEnergySpectrum s{};
    if (!spectrum_) return s;
    const FitProvenance own{index_, activeRecords(gsf(), index_, count_), FitKind::Summed};
    // After the display fit of several records the model is a Shifted one, so the sum is fitted
    // first. That refit also replaces the project's fit results and the last plot, and it must run
    // before fitted_ is read below.
    if (!(fittedFrom_ == own)) processSpectrum();
    const TEnergySpectrum stabilised = gsf().gammaTools().Stabilize(*spectrum_, 1.0f);
    const float liveTime = spectrum_->_liveTime;
    // The bounds are clamped to the spectrum, and eMin above eMax leaves all elements 0. The model
    // is per unit of live time: 500 counts, a model of 2 and a live time of 200 leave 100, which a
    // factor of 0.5 turns into 50.
    for (int e = std::max(0, eMin); e <= std::min(eMax, kEnergyChannels - 1); ++e)
        s[e] = (stabilised[e] - fitted_[e] * liveTime) * scalingFactor;
    if (normalizeOnLivetime && liveTime > 0.0f)
        for (float& v : s) v /= liveTime;
    return s;
}

// ---------------------------------------------------------------- plot and fit log

void SpectrumFitter::plot(const TFitresults& results, const FitProvenance& from) {
    TGSF& project = gsf();
    const TGammaTools& tools = project.gammaTools();
    // The model and its provenance are set together, as the residual relies on the pair agreeing.
    fitted_ = tools.getFittedSpectrum(results);
    fittedFrom_ = from;

    SpectrumPlot p;
    p.hasBackground = project.hasBackground();
    // Without a background the zeros let the same sums below serve both cases.
    const TEnergySpectrum bg = p.hasBackground ? project.getBGSpectrum() : TEnergySpectrum{};
    const double live = results.Livetime;
    const TAnalysisWindow window = tools.FAnalysisWindow;
    for (int e = 0; e < kEnergyChannels; ++e) {
        // Background and model are per unit of live time, while the fitted spectrum is in counts
        // with the background already removed. With live time 2, background 3, counts 40 and model
        // 20, the data and the fit are both drawn at 46.
        p.background[e] = live * bg[e];
        p.data[e] = results.Energyspectrum[e] + p.background[e];
        p.fit[e] = live * fitted_[e] + p.background[e];
        p.inside[e] = window.LLD < e && e < window.ULD;
    }
    const int n = tools.getNoOfSS();
    p.nuclides.resize(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        const TEnergySpectrum share = tools.ConcAsSpectrum(results, k);
        auto& curve = p.nuclides[static_cast<std::size_t>(k)];
        // The shares are drawn without the background, unlike the data and fit curves.
        for (int e = 0; e < kEnergyChannels; ++e) curve[e] = live * share[e];
        p.nuclideNames.push_back(tools.getNuclideName(k));
    }
    // The leading label and the leading "Value" keep names and values in step, index by index.
    p.resultNames.push_back("Fitresult");
    for (const std::string& h : tools.getFitresultHeaders()) p.resultNames.push_back(h);
    p.resultValues.push_back("Value");
    for (const std::string& v : tools.getFitresultsValuesAsStrings(results, project.asPPM(), project.asOxides(), false))
        p.resultValues.push_back(v);
    p.rms = results.rmsq;
    // Stored before the next two steps because appendFitLog reads the names and values from
    // lastPlot_, and the handler is given a reference to it.
    lastPlot_ = std::move(p);
    if (logFitResults_) appendFitLog(results);
    if (plotHandler_) plotHandler_(lastPlot_);
}

namespace {

std::string fixed3(double v) { return floatToStrF(v, 3); }

}  // namespace

// Adds seven lines per fit. It relies on plot having just set fitted_ and lastPlot_ for the same
// results; the model is multiplied by the live time to stand on the same scale as the input
// counts.
void SpectrumFitter::appendFitLog(const TFitresults& results) {
    const double live = results.Livetime;
    TStringList input{"Energy spectrum"}, fit{"Fit result"};
    for (int e = 0; e < kEnergyChannels; ++e) {
        input.push_back(fixed3(results.Energyspectrum[e]));
        fit.push_back(fixed3(live * fitted_[e]));
    }
    log_.push_back("Created at: " + dateTimeToText(nowLocal()));
    log_.push_back(listToCommaText(input));
    log_.push_back(listToCommaText(fit));
    log_.push_back(listToCommaText(lastPlot_.resultNames));
    log_.push_back(listToCommaText(lastPlot_.resultValues));
    log_.push_back("A1,Chi2,Delta,rms");
    log_.push_back(
        listToCommaText({fixed3(results.A1), fixed3(results.Chi2), fixed3(results.Delta), fixed3(results.rmsq)}));
}

std::string SpectrumFitter::fitLogFileName(const TGSF& gsf) {
    const std::string& name = gsf.fileName();
    return name.empty() ? std::string() : changeFileExt(name, ".fitresults.csv");
}

// The old file is read and written back with the new lines at its end, in one atomic write. The
// lines are cleared only after that write, so when it throws they are still there for another
// attempt.
void SpectrumFitter::flushFitLog() {
    if (log_.empty() || gsf_ == nullptr) return;
    const std::string target = fitLogFileName(*gsf_);
    if (target.empty()) return;  // kept until the project has a file
    std::string text;
    if (fileExists(target)) {
        const std::vector<std::uint8_t> before = readWholeFile(target);
        text.assign(before.begin(), before.end());
    }
    text += listToText(log_);
    writeFileAtomic(target, text);
    log_.clear();
}

}  // namespace velkor
