/*
 * Holds a detector calibration and applies it: measured channels become energy elements, these are
 * fitted as a sum of standard spectra, and the fit is turned into concentrations, count rates and
 * texts. SetNCFdata and copyFrom fill the fields and then call initializeRuntime, which builds the
 * fit engine; without an engine a fit raises an error. A spectrum passes through Stabilize, then
 * one of the fit calls, and the resulting record is handed to the functions that derive figures
 * from it. The channel workspace, the engine and the search buffers are changed by this work, so
 * threads running side by side each need their own workerCopy.
 */
#include "core/calibration/gamma_tools.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/error.h"
#include "core/spectra/nuclides.h"
#include "base/number_text.h"

namespace velkor {

namespace {

// Marks figures of a fit that is not valid. Comparisons with it are false, so such a trial cannot
// pass a "smaller chi-square" test.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Limits before narrowing, because a bare cast wraps around: -1 would become 65535 and 65546 would
// become 10. Here they become 0 and 65535.
std::uint16_t toLevel(std::int32_t level) {
    return static_cast<std::uint16_t>(std::clamp<std::int32_t>(level, 0, 65535));
}

}  // namespace

// The profile is fixed here and copyFrom leaves it alone, which is why workerCopy hands it to the
// constructor.
TGammaTools::TGammaTools(CoreProfile profile) : profile_(profile) {}

TGammaTools::~TGammaTools() = default;

// ---------------------------------------------------------------------------------------------
// Whole-calibration operations

void TGammaTools::SetNCFdata(const std::string& DetectorID, const TStringList& CalibrationData,
                             std::int32_t MCAChannels, const TStabPar& StabPar, const TAnalysisWindow& AnalysisWindow,
                             TDateTime ExpiryDate, const TStringList& NuclideNames, const TIntArray& NuclideCodes,
                             const TSingleArray& NuclideCts, const std::vector<TEnergySpectrum>& NuclideSpectra,
                             const TSingleArray& ScalingFactors, const TStabPar& Resolution, std::int32_t DetectorType,
                             float TypicalCountRate, std::int32_t ToolDiameter, const TSTabInterval& StabInterval) {
    // The codes set the number the other lists must match. The test comes before the first
    // assignment, so a refused call leaves the previous calibration as it was.
    const std::size_t n = NuclideCodes.size();
    if (NuclideCts.size() != n || NuclideSpectra.size() != n || ScalingFactors.size() != n ||
        NuclideNames.size() != n) {
        throw Error(
            "Error in TGammaTools.SetNCFdata - the nuclide names, codes, counts, spectra and scaling "
            "factors differ in number");
    }
    FDetectorID = DetectorID;
    FCalibrationData = CalibrationData;
    FMCAChannels = MCAChannels;
    FStabPar = StabPar;
    FAnalysisWindow = AnalysisWindow;
    FExpiryDate = ExpiryDate;
    FNuclideNames = NuclideNames;
    FNuclideCodes = NuclideCodes;
    FNuclideCts = NuclideCts;
    FNuclideSpectra = NuclideSpectra;
    FScalingFactors = ScalingFactors;
    FResolution = Resolution;
    FDetectorType = DetectorType;
    FTypicalCountRate = TypicalCountRate;
    FToolDiameter = ToolDiameter;
    FStabInterval = StabInterval;
    // Comes last because the engine is built from the fields assigned above.
    initializeRuntime();
}

void TGammaTools::copyFrom(const TGammaTools& source) {
    if (&source == this) return;
    // The source is tested before anything is overwritten, so an inconsistent one leaves this
    // calibration unchanged.
    source.checkConsistent("copyFrom");
    FDetectorID = source.FDetectorID;
    FCalibrationData = source.FCalibrationData;
    FMCAChannels = source.FMCAChannels;
    FStabPar = source.FStabPar;
    FAnalysisWindow = source.FAnalysisWindow;
    FExpiryDate = source.FExpiryDate;
    FNuclideNames = source.FNuclideNames;
    FResolution = source.FResolution;
    FDetectorType = source.FDetectorType;
    FTypicalCountRate = source.FTypicalCountRate;
    FStabInterval = source.FStabInterval;
    FNuclideCodes = source.FNuclideCodes;
    FNuclideCts = source.FNuclideCts;
    FNuclideSpectra = source.FNuclideSpectra;
    FScalingFactors = source.FScalingFactors;
    // The engine is built anew from the copied fields, not copied. Settings that live in the
    // source's engine alone, such as nuclide windows, do not come along; workerCopy adds them.
    initializeRuntime();
}

// The number of spectra is the measure for the other four lists. The operation's name goes into
// the message so that the error points to the call that met it.
void TGammaTools::checkConsistent(const char* operation) const {
    const std::size_t n = FNuclideSpectra.size();
    if (FNuclideNames.size() != n || FNuclideCodes.size() != n || FNuclideCts.size() != n ||
        FScalingFactors.size() != n) {
        throw Error(std::string("Error in TGammaTools.") + operation +
                    " - the nuclide names, codes, counts, spectra and scaling factors differ in number");
    }
}

// Rebuilds what is derived from the fields. The consistency test runs while the old engine still
// stands, so a failure there keeps it. After that the old engine is dropped first and the new one
// is moved in once it is complete: an error in between leaves no engine, which fitEngine reports,
// rather than one with outdated or half-set standards.
void TGammaTools::initializeRuntime() {
    checkConsistent("initializeRuntime");
    const auto n = static_cast<std::uint16_t>(getNoOfSS());
    FitEngine.reset();
    auto engine = std::make_unique<TFitEngine>(n, static_cast<std::uint16_t>(kEnergyChannels));
    engine->setAnalysisWindow(toLevel(FAnalysisWindow.LLD), toLevel(FAnalysisWindow.ULD));
    for (std::uint16_t i = 0; i < n; ++i) engine->setStandardSpectrum(i, FNuclideSpectra[i]);
    FitEngine = std::move(engine);
    // Sized once for the number of standards, so that trial fits of the gain search can reuse it
    // without resizing.
    searchResults_ = std::make_unique<TFitresults>(n);
}

// Gives a clear error in place of a null dereference when no engine exists. Code that can do
// without an engine tests the pointer itself, as setAnalysisWindow does.
TFitEngine& TGammaTools::fitEngine() {
    if (!FitEngine) throw Error("Error in TGammaTools - the calibration has no fit engine (no calibration loaded)");
    return *FitEngine;
}

const TFitEngine& TGammaTools::fitEngine() const {
    if (!FitEngine) throw Error("Error in TGammaTools - the calibration has no fit engine (no calibration loaded)");
    return *FitEngine;
}

// ---------------------------------------------------------------------------------------------
// Field accessors

void TGammaTools::checkIndex(int index, const char* operation) const {
    // The bound is the number of standard spectra. The name accessors test against the list of
    // names instead.
    if (index < 0 || index >= getNoOfSS()) {
        throw Error(std::string("Index out of range in TGammaTools.") + operation + ": " + std::to_string(index));
    }
}

float TGammaTools::getStabPar(int index) const {
    if (index < 0 || index > 2) throw Error("Index out of range in TGammaTools.getStabPar: " + std::to_string(index));
    return FStabPar[static_cast<std::size_t>(index)];
}

// Index 0 is a0, 1 the gain a1 and 2 is a2. The engine need not be told: a0 and a2 are read at
// each stabilisation, and a1 is read when a fit result is filled.
void TGammaTools::setStabPar(int index, float value) {
    if (index < 0 || index > 2) throw Error("Index out of range in TGammaTools.setStabPar: " + std::to_string(index));
    FStabPar[static_cast<std::size_t>(index)] = value;
}

void TGammaTools::setAnalysisWindow(const TAnalysisWindow& window) {
    // The field keeps the limits as given while the engine gets them clamped to 16 bits. Without
    // passing them on, later fits would go on using the old window.
    FAnalysisWindow = window;
    if (FitEngine) FitEngine->setAnalysisWindow(toLevel(window.LLD), toLevel(window.ULD));
}

TEnergySpectrum TGammaTools::getSS(int index) const {
    checkIndex(index, "getSS");
    return FNuclideSpectra[static_cast<std::size_t>(index)];
}

void TGammaTools::SetSS(int index, const TEnergySpectrum& Value) {
    checkIndex(index, "SetSS");
    FNuclideSpectra[static_cast<std::size_t>(index)] = Value;
}

std::string TGammaTools::getNuclideName(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= FNuclideNames.size()) {
        throw Error("Index out of range in TGammaTools.getNuclideName: " + std::to_string(index));
    }
    return FNuclideNames[static_cast<std::size_t>(index)];
}

void TGammaTools::setNuclideName(int index, const std::string& Value) {
    if (index < 0 || static_cast<std::size_t>(index) >= FNuclideNames.size()) {
        throw Error("Index out of range in TGammaTools.setNuclideName: " + std::to_string(index));
    }
    FNuclideNames[static_cast<std::size_t>(index)] = Value;
}

std::int32_t TGammaTools::getNuclideCode(int index) const {
    checkIndex(index, "getNuclideCode");
    // checkIndex compares with the spectra, so at() still guards against a code list that is
    // shorter than they are.
    return FNuclideCodes.at(static_cast<std::size_t>(index));
}

void TGammaTools::setNuclideCode(int index, std::int32_t value) {
    checkIndex(index, "setNuclideCode");
    FNuclideCodes.at(static_cast<std::size_t>(index)) = value;
}

float TGammaTools::getScalingFactor(int index) const {
    checkIndex(index, "getScalingFactor");
    return FScalingFactors.at(static_cast<std::size_t>(index));
}

void TGammaTools::setScalingFactor(int index, float value) {
    checkIndex(index, "setScalingFactor");
    // Written as "not greater than zero" so that NaN is refused along with zero and negative
    // values. The factor is a divisor in the spectrum and count rate functions.
    if (profileFacts(profile_).requiresPositiveScalingFactors && !(value > 0.0f))
        throw Error("Invalid scaling factor.");
    FScalingFactors.at(static_cast<std::size_t>(index)) = value;
}

// Searches from the end, so a code that occurs twice gives its highest index: 19 in {19, 92, 19}
// gives 2. An unknown code gives -1.
int TGammaTools::nuclideCode2index(std::int32_t nCode) const {
    for (int i = static_cast<int>(FNuclideCodes.size()) - 1; i >= 0; --i) {
        if (FNuclideCodes[static_cast<std::size_t>(i)] == nCode) return i;
    }
    return -1;
}

// Sums one standard spectrum over the elements LLD to ULD, both included, each divided by the
// scaling factor: elements of 4, 6 and 2 with a factor of 2 give 6. A limit of -1 is replaced by
// that end of the analysis window, each limit on its own.
float TGammaTools::getNuclideCounts(int index, std::int32_t LLD, std::int32_t ULD) const {
    checkIndex(index, "getNuclideCounts");
    if (LLD == -1) LLD = FAnalysisWindow.LLD;
    if (ULD == -1) ULD = FAnalysisWindow.ULD;
    // An empty range is answered before the bounds are tested, so reversed limits give 0 even when
    // they lie outside the spectrum.
    if (ULD < LLD) return 0.0f;
    if (LLD < 0 || ULD >= kEnergyChannels) {
        throw Error("Error in TGammaTools.getNuclideCounts - energy range " + std::to_string(LLD) + " to " +
                    std::to_string(ULD) + " outside 0 to 299");
    }
    const auto& spectrum = FNuclideSpectra[static_cast<std::size_t>(index)];
    const double factor = FScalingFactors[static_cast<std::size_t>(index)];
    double sum = 0;
    for (int e = LLD; e <= ULD; ++e) sum += spectrum[static_cast<std::size_t>(e)] / factor;
    return static_cast<float>(sum);
}

float TGammaTools::getResolutionAsPercent(float GammaEnergy) const {
    // -1 is the answer when there is no percentage to give: c1 is -1, or the energy is zero,
    // negative or NaN. The latter would otherwise reach the square root and the division.
    if (FResolution[1] == -1.0f || !(GammaEnergy > 0.0f)) return -1.0f;
    const double e = GammaEnergy;
    // The width is c0 + c1 * sqrt(E + c2 * E * E). With c0 = 0, c1 = 1 and c2 = 0, an energy of
    // 100 gives a width of 10 and a result of 15.329.
    const double width = FResolution[0] + FResolution[1] * std::sqrt(e + FResolution[2] * e * e);
    return static_cast<float>(width * 153.29 / e);
}

// Compares local time, and strictly: at the very moment of the expiry date the calibration still
// counts as valid.
bool TGammaTools::HasExpired() const { return nowLocal() > FExpiryDate; }

TWAWindow TGammaTools::getWAWindow(int) const { throw Error("GetWAWindow not implemented yet"); }

void TGammaTools::setWAWindow(int index, const TWAWindow& window) {
    setWAWindow(index, window.lowerLevel, window.upperLevel);
}

// The window goes into the engine and into no field of the calibration, so it is lost when
// initializeRuntime builds a new engine. Set the windows after the calibration data, and again
// whenever these are replaced.
void TGammaTools::setWAWindow(int index, std::int32_t lowerLevel, std::int32_t upperLevel) {
    checkIndex(index, "setWAWindow");
    fitEngine().setNuclideWindow(static_cast<std::uint16_t>(index), static_cast<std::uint16_t>(lowerLevel),
                                 static_cast<std::uint16_t>(upperLevel));
}

// ---------------------------------------------------------------------------------------------
// Fitting

bool TGammaTools::fit(const TEnergySpectrum& EnergySpectrum, float liveTime, TFitMode fitMode,
                      TFitresults& FitResults) {
    TFitEngine& engine = fitEngine();
    // One copy is both solved and stored, so the record keeps exactly the spectrum its figures
    // belong to.
    const TEnergySpectrum copy = EnergySpectrum;
    const bool solved = engine.solve(copy, fitMode);
    const auto n = static_cast<std::size_t>(getNoOfSS());
    // Resized only on a mismatch, so a record used again and again, as in the gain search, keeps
    // its memory.
    if (FitResults.Conc.size() != n || FitResults.sConc.size() != n) {
        FitResults.NoSS = static_cast<std::uint16_t>(n);
        FitResults.Conc.resize(n);
        FitResults.sConc.resize(n);
    }
    FitResults.Energyspectrum = copy;
    // The fit is not told at which gain the spectrum was stabilised and records the calibration's
    // own a1. After a trial at another gain the record therefore does not show the trial gain.
    FitResults.A1 = FStabPar[1];
    FitResults.Livetime = liveTime;
    FitResults.Chi2 = engine.chi2();
    FitResults.Delta = engine.delta();
    // The engine's figure is scaled by element 1 of the input, so the content of that element
    // affects the result.
    FitResults.rmsq = static_cast<float>(static_cast<double>(engine.rmsq()) * copy[1]);
    // The live time is a divisor below, so zero, negative and NaN values make the result invalid
    // even when the solver succeeded. Chi2, Delta and rmsq are filled in either way; test valid
    // before using them.
    FitResults.valid = solved && liveTime > 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        if (!FitResults.valid) {
            FitResults.Conc[i] = kNaN;
            FitResults.sConc[i] = kNaN;
            continue;
        }
        const auto k = static_cast<std::uint16_t>(i);
        const double factor = FScalingFactors[i];
        // Converts the engine's multiple of the standard to a concentration per unit of live time:
        // a multiple of 300 with a factor of 2 over 60 seconds gives 10.
        FitResults.Conc[i] = static_cast<float>(factor * engine.getConcentration(k) / liveTime);
        FitResults.sConc[i] = static_cast<float>(factor * engine.getSConcentration(k) / liveTime);
    }
    return FitResults.valid;
}

// Returns 0 for a valid fit and 1 otherwise, the reverse of the bool that fit returns. The other
// named fit calls follow the same rule.
int TGammaTools::ChiSqFit(const TEnergySpectrum& EnergySpectrum, float liveTime, TFitresults& FitResults) {
    return fit(EnergySpectrum, liveTime, fmChiSquared, FitResults) ? 0 : 1;
}

int TGammaTools::nnlsFit(const TEnergySpectrum& EnergySpectrum, float liveTime, TFitresults& FitResults) {
    return fit(EnergySpectrum, liveTime, fmNNLS, FitResults) ? 0 : 1;
}

// The mode comes from windowFitMode, whereas realWAFit always asks for fmRealWindows.
int TGammaTools::WAFit(const TEnergySpectrum& EnergySpectrum, float liveTime, TFitresults& FitResults) {
    return fit(EnergySpectrum, liveTime, windowFitMode(), FitResults) ? 0 : 1;
}

int TGammaTools::realWAFit(const TEnergySpectrum& EnergySpectrum, float liveTime, TFitresults& FitResults) {
    return fit(EnergySpectrum, liveTime, fmRealWindows, FitResults) ? 0 : 1;
}

// Guards the loops that index record and calibration together. Numbers of entries are compared,
// not their origin, so the caller must pass a record that was fitted with this calibration.
void TGammaTools::checkResults(const TFitresults& fitResults, const char* operation) const {
    checkConsistent(operation);
    const auto n = static_cast<std::size_t>(getNoOfSS());
    if (fitResults.Conc.size() != n || fitResults.sConc.size() != n) {
        throw Error(std::string("Error in TGammaTools.") + operation + " - the fit results hold " +
                    std::to_string(fitResults.Conc.size()) + " concentrations for " + std::to_string(n) +
                    " standard spectra");
    }
}

// Rebuilds the spectrum the fit stands for, in counts per second. Dividing a concentration by its
// scaling factor undoes the conversion made in fit: a concentration of 10 with a factor of 2 adds
// 5 times the standard. The concentrations of an invalid fit are NaN and carry through to the
// result.
TEnergySpectrum TGammaTools::getFittedSpectrum(const TFitresults& fitResults) const {
    checkResults(fitResults, "getFittedSpectrum");
    std::array<double, kEnergyChannels> sum{};
    for (std::size_t i = 0; i < FNuclideSpectra.size(); ++i) {
        const double rate = static_cast<double>(fitResults.Conc[i]) / FScalingFactors[i];
        for (int e = 0; e < kEnergyChannels; ++e) sum[e] += rate * FNuclideSpectra[i][e];
    }
    TEnergySpectrum fitted{};
    for (int e = 0; e < kEnergyChannels; ++e) fitted[e] = static_cast<float>(sum[e]);
    return fitted;
}

TEnergySpectrum TGammaTools::getResidualSpectrum(const TFitresults& fitResults) const {
    const TEnergySpectrum fitted = getFittedSpectrum(fitResults);
    TEnergySpectrum residual{};
    for (int e = 0; e < kEnergyChannels; ++e) {
        // The fitted spectrum is a rate and the measured one holds counts, hence the live time:
        // 100 counts against 1.5 per second over 60 seconds leave 10.
        residual[e] =
            static_cast<float>(fitResults.Energyspectrum[e] - static_cast<double>(fitted[e]) * fitResults.Livetime);
    }
    return residual;
}

// One nuclide's term of the sum in getFittedSpectrum; the shares of all nuclides add up to that
// spectrum apart from rounding.
TEnergySpectrum TGammaTools::ConcAsSpectrum(const TFitresults& fitResults, int index) const {
    checkResults(fitResults, "ConcAsSpectrum");
    checkIndex(index, "ConcAsSpectrum");
    const auto i = static_cast<std::size_t>(index);
    const double rate = static_cast<double>(fitResults.Conc[i]) / FScalingFactors[i];
    TEnergySpectrum share{};
    for (int e = 0; e < kEnergyChannels; ++e) share[e] = static_cast<float>(rate * FNuclideSpectra[i][e]);
    return share;
}

// The count rate that one nuclide contributes: a standard with counts of 400, a concentration of
// 10 and a scaling factor of 2 give 2000.
float TGammaTools::getTCperNuclide(const TFitresults& fitResults, int index) const {
    checkResults(fitResults, "getTCperNuclide");
    checkIndex(index, "getTCperNuclide");
    const auto i = static_cast<std::size_t>(index);
    return static_cast<float>(static_cast<double>(FNuclideCts[i]) * fitResults.Conc[i] / FScalingFactors[i]);
}

float TGammaTools::getTheoreticalTCinCPS(const TFitresults& fitResults) const {
    checkResults(fitResults, "getTheoreticalTCinCPS");
    float total = 0.0f;
    // The total is rounded to a Single after each nuclide, so summing in double or in another
    // order can change the last digits.
    for (int i = 0; i < getNoOfSS(); ++i) total = static_cast<float>(total + getTCperNuclide(fitResults, i));
    return total;
}

// Counting error of the total rate: the rate is turned into counts, the square root taken, and the
// result turned back into a rate. For 25 cps over 4 seconds that is the root of 100 divided by 4,
// or 2.5 cps. A live time of zero gives NaN.
float TGammaTools::getsTheoreticalTCinCPS(const TFitresults& fitResults) const {
    const double t = fitResults.Livetime;
    return static_cast<float>(std::sqrt(t * getTheoreticalTCinCPS(fitResults)) / t);
}

TSingleArray TGammaTools::getFitresultsAsValues(const TFitresults& fitResults, bool asPPM, bool oxides,
                                                bool relErrors) const {
    checkResults(fitResults, "getFitresultsAsValues");
    const auto n = static_cast<std::size_t>(getNoOfSS());
    // Layout for n standards: n concentrations, n errors, then total rate, its error, rmsq and A1.
    // With n = 3 the errors start at index 3 and the total rate is at index 6. getFitresultHeaders
    // follows the same order and has to change with it.
    TSingleArray values(2 * n + 4);
    for (std::size_t i = 0; i < n; ++i) {
        const double f = asPPM ? Bq2PPM(FNuclideCodes[i], oxides) : 1.0;
        const double conc = fitResults.Conc[i];
        values[i] = static_cast<float>(f * conc);
        // The relative error divides by at least 1, so a concentration near or below zero cannot
        // blow it up or turn its sign: an error of 0.5 on 0.2 stays 0.5. The limit applies to the
        // concentration before conversion to ppm, and the factor f is left out because it would
        // cancel in a ratio.
        values[n + i] = relErrors ? static_cast<float>(fitResults.sConc[i] / std::max(conc, 1.0))
                                  : static_cast<float>(f * fitResults.sConc[i]);
    }
    values[2 * n] = getTheoreticalTCinCPS(fitResults);
    values[2 * n + 1] = getsTheoreticalTCinCPS(fitResults);
    values[2 * n + 2] = fitResults.rmsq;
    values[2 * n + 3] = fitResults.A1;
    return values;
}

TStringList TGammaTools::getFitresultsValuesAsStrings(const TFitresults& fitResults, bool asPPM, bool oxides,
                                                      bool relErrors) const {
    TStringList texts;
    for (float v : getFitresultsAsValues(fitResults, asPPM, oxides, relErrors)) texts.push_back(floatToStrF(v, 3));
    return texts;
}

TStringList TGammaTools::getFitresultsUnits(const TFitresults& fitResults, bool asPPM, bool asOxides) const {
    TStringList units;
    if (asPPM) units.assign(2 * static_cast<std::size_t>(getNoOfSS()), asOxides ? "ppm Ox" : "ppm");
    // Units of the last four values: the total rate and its error are in cps, rmsq and A1 carry
    // none.
    for (const char* unit : {"cps", "cps", "", ""}) units.emplace_back(unit);
    return units;
}

TStringList TGammaTools::getFitresultHeaders() const {
    const CoreProfileFacts& facts = profileFacts(profile_);
    TStringList headers;
    // Results first, then errors, then the closing columns, in step with getFitresultsAsValues.
    // The prefixes and the closing names depend on the profile.
    for (std::int32_t code : FNuclideCodes)
        headers.push_back(std::string(facts.fitResultPrefix) + nuclideCode2name(code, profile_));
    for (std::int32_t code : FNuclideCodes)
        headers.push_back(std::string(facts.fitErrorPrefix) + nuclideCode2name(code, profile_));
    for (std::string_view name : facts.fitTailColumns) headers.emplace_back(name);
    return headers;
}

// ---------------------------------------------------------------------------------------------
// Stabilisation

TEnergySpectrum TGammaTools::Stabilize(const TGammaSpectrum& Spectrum, float chiScaler) {
    TEnergySpectrum elements;
    StabilizeCounts(Spectrum, elements);
    setFitHeader(elements, Spectrum._liveTime, chiScaler, FMCAChannels);
    return elements;
}

// Fills in the counts without the fit header that Stabilize adds afterwards. The gain is the
// spectrum's own A1, while a0 and a2 come from the calibration; the calibration's a1 plays no
// part.
void TGammaTools::StabilizeCounts(const TGammaSpectrum& Spectrum, TEnergySpectrum& elements) {
    // A spectrum longer than the calibration needs is accepted. A shorter one is refused before
    // the workspace is touched, so the channels loaded earlier stay.
    if (Spectrum.getLength() < FMCAChannels) {
        throw Error("Error in TGammaTools.Stabilize - the spectrum holds " + std::to_string(Spectrum.getLength()) +
                    " channels, the calibration needs " + std::to_string(FMCAChannels));
    }
    workspace_.loadChannels(Spectrum._histogram, FMCAChannels);
    workspace_.stabilize({FStabPar[0], Spectrum.A1, FStabPar[2]}, elements);
}

TEnergySpectrum TGammaTools::Stabilize(const TMCASpectrum& Spectrum, float a1, float chiScaler) {
    workspace_.loadChannels(Spectrum, FMCAChannels);
    TEnergySpectrum elements;
    workspace_.stabilize({FStabPar[0], a1, FStabPar[2]}, elements);
    // Bare channels carry no live time, so the header gets 1. The gain has to come from the caller
    // for the same reason.
    setFitHeader(elements, 1.0f, chiScaler, FMCAChannels);
    return elements;
}

TEnergySpectrum TGammaTools::StabilizeAndSubtractBG(const TGammaSpectrum& Spectrum, const TEnergySpectrum& BGspectrum) {
    TEnergySpectrum elements = Stabilize(Spectrum, 1.0f);
    // Subtracted after stabilisation because the background is given in energy elements, not in
    // channels.
    subtractBackground(elements, Spectrum._liveTime, BGspectrum);
    return elements;
}

// One step of the gain search. The spectrum must already be loaded in the workspace: it is loaded
// once and then stabilised at many gains. The trial gain comes in with the geometry and FStabPar
// stays untouched, so a trial leaves the calibration's parameters as they were. Input and record
// belong to the caller, who can keep them.
float TGammaTools::fitTrial(const StabilizationGeometry& geometry, float liveTime, TEnergySpectrum& input,
                            TFitresults& record) {
    workspace_.stabilize(geometry, input);
    setFitHeader(input, liveTime, 1.0f, FMCAChannels);
    fit(input, liveTime, fmChiSquared, record);
    return record.valid ? record.Chi2 : kNaN;
}

// Runs a trial in the calibration's own search buffers, so the next trial overwrites its input and
// record. The callback is told of each trial that completes, invalid ones included, and must copy
// whatever it wants to keep.
float TGammaTools::stabilizeAndFitAt(const TGammaSpectrum& spectrum, float gain) {
    fitTrial({FStabPar[0], gain, FStabPar[2]}, spectrum._liveTime, searchBuffer_, *searchResults_);
    if (NotifyStabUpdate) NotifyStabUpdate(searchBuffer_, gain, *searchResults_);
    return searchResults_->valid ? searchResults_->Chi2 : kNaN;
}

std::unique_ptr<TGammaTools> TGammaTools::workerCopy() const {
    auto copy = std::make_unique<TGammaTools>(profile_);
    copy->copyFrom(*this);
    // copyFrom has built a fresh engine from the fields; this assignment brings over the settings
    // made on the engine itself, so that a worker fits as the original does.
    if (FitEngine) *copy->FitEngine = *FitEngine;
    return copy;
}

// ---------------------------------------------------------------------------------------------
// Spectrum figures

double TGammaTools::getSlopeOfSpectrum(const TEnergySpectrum& Spectrum, int lld, int uld, bool logarithmic) const {
    // Slope of the least-squares line through the elements lld to uld, both included, per keV,
    // since element e is placed at 10 * e. Elements 10 and 11 holding 5 and 8 give 3 / 10 = 0.3. A
    // single element defines no line, and the division 0 / 0 gives NaN.
    if (lld < 0 || uld >= kEnergyChannels || uld < lld) {
        throw Error("Error in TGammaTools.getSlopeOfSpectrum - invalid element range " + std::to_string(lld) + " to " +
                    std::to_string(uld));
    }
    double sx = 0, sy = 0, sxy = 0, sxx = 0;
    for (int e = lld; e <= uld; ++e) {
        const double x = 10.0 * e;
        double y = Spectrum[e];
        // Zero and negative values have no logarithm and enter the sums unchanged. A zero thus
        // counts the same as a value of 1, whose logarithm is 0.
        if (logarithmic && y > 0.0) y = std::log(y);
        sx += x;
        sy += y;
        sxy += x * y;
        sxx += x * x;
    }
    const double m = uld - lld + 1;
    return (m * sxy - sx * sy) / (m * sxx - sx * sx);
}

double TGammaTools::getDoseRate(const TEnergySpectrum& Spectrum, float livetime, float DetectorMass) const {
    double energy = 0;
    // Each count is given the energy at the middle of its 10 keV element, in eV: one in element
    // 100 adds 1005000. The sum runs over the whole spectrum, whatever the analysis window.
    for (int e = 0; e < kEnergyChannels; ++e) energy += (e + 0.5) * 10000.0 * Spectrum[e];
    // Live time and detector mass are divisors and are not tested here; the caller must pass
    // values above zero.
    return energy * 1.6e-19 / (static_cast<double>(livetime) * DetectorMass) * 3.6e9;
}

}  // namespace velkor
