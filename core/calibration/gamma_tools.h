#pragma once
// One detector's calibration: who the detector is, how its MCA channels map onto the energy scale,
// the standard spectra a stabilised spectrum is fitted with, how fit coefficients become
// concentrations, and the detector's resolution, type and gain search range.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_stream.h"
#include "core/calibration/calibration_types.h"
#include "core/core_profile.h"
#include "base/date_time.h"
#include "core/fit/fit_engine.h"
#include "core/fit/fit_results.h"
#include "core/spectra/gamma_spectrum.h"
#include "core/spectra/spectrum_types.h"
#include "core/calibration/stabilization.h"
#include "base/string_list.h"
#include "core/calibration/synthetic_random.h"

namespace velkor {

class GainSearchPool;

// Called by the gain search after every fit: the energy spectrum just fitted, the gain it was
// stabilised with and the fit's results.
using TStabUpdateEvent = std::function<void(TEnergySpectrum& ESpectrum, float A1, TFitresults& Fitresults)>;

class TGammaTools {
public:
    // An empty calibration: no standard spectra, no fit engine. The profile selects the result
    // column names of the deliverable that uses it.
    explicit TGammaTools(CoreProfile profile = CoreProfile::Main);
    ~TGammaTools();
    TGammaTools(const TGammaTools&) = delete;
    TGammaTools& operator=(const TGammaTools&) = delete;

    CoreProfile profile() const { return profile_; }

    // --- Files and the NCF stream (gamma_tools_ncf.cpp) ---
    static std::unique_ptr<TGammaTools> CreateFromFile(const std::string& filename,
                                                       CoreProfile profile = CoreProfile::Main);
    // Keeps the name, reads the file (opened read-only) through serializeFromStream.
    void LoadFromFile(const std::string& filename);
    // Writes serializeToStream to the file name (temporary file, then renamed); nothing without a name.
    void Save();
    void SaveAs(const std::string& newFileName);
    const std::string& fileName() const { return _filename; }
    void serializeToStream(ByteWriter& stream) const;
    void serializeFromStream(ByteReader& stream);
    // Takes the calibration from record text as the NASVD tool reads it (plain or enciphered JSON,
    // an empty number repaired, a bare object or a one-element array) and rebuilds the fit engine.
    // A text that gives no calibration changes nothing but isValid, which turns false; nothing is
    // raised for it. A text that gives one makes isValid true.
    void LoadFromString(const std::string& calibrationText);
    bool isValid() const { return FValidState; }

    // --- Whole-calibration operations: each rebuilds the fit engine ---
    // Raises velkor::Error when the names, codes, counts, spectra and scaling factors differ in number.
    void SetNCFdata(const std::string& DetectorID, const TStringList& CalibrationData, std::int32_t MCAChannels,
                    const TStabPar& StabPar, const TAnalysisWindow& AnalysisWindow, TDateTime ExpiryDate,
                    const TStringList& NuclideNames, const TIntArray& NuclideCodes, const TSingleArray& NuclideCts,
                    const std::vector<TEnergySpectrum>& NuclideSpectra, const TSingleArray& ScalingFactors,
                    const TStabPar& Resolution, std::int32_t DetectorType, float TypicalCountRate,
                    std::int32_t ToolDiameter, const TSTabInterval& StabInterval);
    // Copies the calibration of source; keeps this one's file name, GUID, tool diameter, object
    // version, JSON flag and callback.
    void copyFrom(const TGammaTools& source);
    // A calibration for a worker thread that must fit exactly as this one: its fields and its fit
    // engine with every setting (copyFrom builds a fresh engine), without the callback.
    std::unique_ptr<TGammaTools> workerCopy() const;
    // A new fit engine of n standard spectra x 300 elements with the analysis window and every
    // standard spectrum. Raises velkor::Error when the per-spectrum lists differ in length.
    void initializeRuntime();
    bool hasFitEngine() const { return FitEngine != nullptr; }
    // The engine (for the window settings and stripping data); raises velkor::Error when not built.
    TFitEngine& fitEngine();
    const TFitEngine& fitEngine() const;

    // --- Field accessors (indexes checked: velkor::Error outside 0 .. n-1) ---
    int getNoOfSS() const { return static_cast<int>(FNuclideSpectra.size()); }
    float getStabPar(int index) const;
    void setStabPar(int index, float value);
    float getA1() const { return FStabPar[1]; }
    void setA1(float Value) { FStabPar[1] = Value; }
    std::int32_t getMCAchannels() const { return FMCAChannels; }
    void setMCAchannels(std::int32_t channels) { FMCAChannels = channels; }
    // Stores the window and, when the engine exists, sets the engine's analysis window.
    void setAnalysisWindow(const TAnalysisWindow& window);
    void setCalibrationData(const TStringList& value) { FCalibrationData = value; }
    TEnergySpectrum getSS(int index) const;
    TEnergySpectrum getNuclideSpectrum(int index) const { return getSS(index); }
    void SetSS(int index, const TEnergySpectrum& Value);
    std::string getNuclideName(int index) const;
    void setNuclideName(int index, const std::string& Value);
    void SetNuclideNames(const TStringList& value) { FNuclideNames = value; }
    std::int32_t getNuclideCode(int index) const;
    void setNuclideCode(int index, std::int32_t value);
    float getScalingFactor(int index) const;
    // The NASVD tool's build refuses a value that is not above 0 ("Invalid scaling factor.").
    void setScalingFactor(int index, float value);
    // The highest index with that nuclide code, -1 when none.
    int nuclideCode2index(std::int32_t nCode) const;
    // Counts of standard spectrum index over elements LLD .. ULD (both included; -1 = the analysis
    // window's bound) divided by its scaling factor; 0 when ULD < LLD.
    float getNuclideCounts(int index, std::int32_t LLD, std::int32_t ULD) const;
    // Resolution in percent at GammaEnergy keV; -1 without resolution parameters (c1 = -1) or for
    // an energy of 0 or below.
    float getResolutionAsPercent(float GammaEnergy) const;
    TResolution getResolution() const { return {FResolution[0], FResolution[1], FResolution[2]}; }
    // True when the local time now is later than the expiry date.
    bool HasExpired() const;
    void setNotifyStabUpdate(TStabUpdateEvent handler) { NotifyStabUpdate = std::move(handler); }
    bool hasNotifyStabUpdate() const { return static_cast<bool>(NotifyStabUpdate); }
    // Always raises "GetWAWindow not implemented yet".
    [[noreturn]] TWAWindow getWAWindow(int index) const;
    void setWAWindow(int index, const TWAWindow& window);
    void setWAWindow(int index, std::int32_t lowerLevel, std::int32_t upperLevel);

    // --- Fitting ---
    // Fits the spectrum (element 0 live time, element 1 scaler) and fills FitResults. Returns false,
    // with FitResults.valid false and NaN concentrations, when the engine found no solution or the
    // live time is not positive. Raises velkor::Error without a fit engine.
    bool fit(const TEnergySpectrum& EnergySpectrum, float liveTime, TFitMode fitMode, TFitresults& FitResults);
    // fit with fmChiSquared, fmNNLS, the window solve of the build (fmWindows in the NASVD tool,
    // fmRealWindows elsewhere), fmRealWindows: 0 on success, 1 when the fit failed.
    int ChiSqFit(const TEnergySpectrum& EnergySpectrum, float liveTime, TFitresults& FitResults);
    int nnlsFit(const TEnergySpectrum& EnergySpectrum, float liveTime, TFitresults& FitResults);
    int WAFit(const TEnergySpectrum& EnergySpectrum, float liveTime, TFitresults& FitResults);
    int realWAFit(const TEnergySpectrum& EnergySpectrum, float liveTime, TFitresults& FitResults);

    // Count rate per element of the fitted model, of its residual, of one nuclide's share.
    TEnergySpectrum getFittedSpectrum(const TFitresults& fitResults) const;
    TEnergySpectrum getResidualSpectrum(const TFitresults& fitResults) const;
    TEnergySpectrum ConcAsSpectrum(const TFitresults& fitResults, int index) const;
    float getTCperNuclide(const TFitresults& fitResults, int index) const;
    float getTheoreticalTCinCPS(const TFitresults& fitResults) const;
    float getsTheoreticalTCinCPS(const TFitresults& fitResults) const;

    // 2n + 4 values in the order of getFitresultHeaders.
    TSingleArray getFitresultsAsValues(const TFitresults& fitResults, bool asPPM, bool oxides, bool relErrors) const;
    TStringList getFitresultsValuesAsStrings(const TFitresults& fitResults, bool asPPM, bool oxides,
                                             bool relErrors) const;
    TStringList getFitresultsUnits(const TFitresults& fitResults, bool asPPM, bool asOxides) const;
    TStringList getFitresultHeaders() const;

    // --- Stabilisation ---
    // The spectrum on the energy scale with its own gain; element 0 its live time, element 1
    // chiScaler * 300 / C. Raises velkor::Error when it holds fewer than C channels.
    TEnergySpectrum Stabilize(const TGammaSpectrum& Spectrum, float chiScaler);
    // Stabilize's counts into elements, before the fit header (elements 0 and 1 the counts below
    // 20 keV), for callers that keep their own buffers.
    void StabilizeCounts(const TGammaSpectrum& Spectrum, TEnergySpectrum& elements);
    // The channels (missing ones count as 0) with gain a1 and live time 1.
    TEnergySpectrum Stabilize(const TMCASpectrum& Spectrum, float a1, float chiScaler);
    // Searches the gain with the smallest chi-square, leaves it in Spectrum.A1 and returns the rmsq of
    // the fit there. When no gain gives a chi-square (empty range, no solution), the gain stays and
    // the result is +infinity. Raises velkor::Error for a step of 0 or below.
    float UpdateStabilization(TGammaSpectrum& Spectrum, bool fullUpdate, float searchStep);
    // The same search with the trials of each pass shared out over the pool's threads: the same
    // gain, result and callbacks (on this thread, in trial order) as the serial search. The pool
    // must have been made from this calibration.
    float UpdateStabilization(TGammaSpectrum& Spectrum, bool fullUpdate, float searchStep, GainSearchPool& pool);
    TEnergySpectrum StabilizeAndSubtractBG(const TGammaSpectrum& Spectrum, const TEnergySpectrum& BGspectrum);

    // --- Synthetic spectra (gamma_tools_synthetic.cpp) and spectrum figures ---
    // Makes the generator's sequence repeatable.
    void setRandomSeed(std::uint64_t seed) { random_.seed(seed); }
    std::unique_ptr<TGammaSpectrum> generateTestSpectrum(const TSingleArray& concsInBq, float Livetime);
    std::unique_ptr<TGammaSpectrum> generateTestSpectrum();
    // SimsMode 0 binomial, 1 normal noise (binomial for small counts), 2 unscaled normal noise,
    // below 0 the expected counts; above 2 raises "Invalid SimsMode for generating artifical spectra <mode>".
    TEnergySpectrum generateTestSpectrum300(const TSingleArray& concsInBq, float Livetime, int SimsMode);
    // A multinomial draw of round(T) events over slots of probability minimumProbability
    // (0 < minimumProbability <= 1, else velkor::Error).
    TEnergySpectrum generateTestSpectrum300FullyBinomial(const TSingleArray& concsInBq, float Livetime,
                                                         float minimumProbability);
    TEnergySpectrum generateAndFitSpectrum(const TSingleArray& concsInBq, TFitMode fitMode, TFitresults& FitResults,
                                           float Livetime);
    // Grows the live time by LiveTimeStep until every fitted concentration reaches its relative
    // precision target (at most 5001 steps). Nothing is done (zero spectrum, FitResults unchanged)
    // when Error has not one entry per standard spectrum or an entry lies outside 0 .. 1.
    TEnergySpectrum generateAndFitSpectrum(const TSingleArray& concsInBq, TFitMode fitMode, TFitresults& FitResults,
                                           const TSingleArray& Error, float LiveTimeStep);
    // Least-squares slope of the elements lld .. uld against energy in keV (of their logarithm
    // where positive, when logarithmic). Raises velkor::Error for a range outside 0 .. 299.
    double getSlopeOfSpectrum(const TEnergySpectrum& Spectrum, int lld, int uld, bool logarithmic) const;
    double getDoseRate(const TEnergySpectrum& Spectrum, float livetime, float DetectorMass) const;

    // --- Fields, in the order of the calibration record ---
    std::string FDetectorID;
    std::string FNcfGUID;
    TStringList FCalibrationData;
    std::int32_t FMCAChannels = 0;
    TStabPar FStabPar{};
    TAnalysisWindow FAnalysisWindow{};
    TDateTime FExpiryDate = 0;
    TStringList FNuclideNames;
    TIntArray FNuclideCodes;
    TSingleArray FNuclideCts;
    std::vector<TEnergySpectrum> FNuclideSpectra;
    TSingleArray FScalingFactors;
    TStabPar FResolution{};  // c1 = -1: no resolution parameters
    std::int32_t FDetectorType = 0;
    float FTypicalCountRate = 0;
    TSTabInterval FStabInterval{};
    std::int32_t FObjversion = 0;
    bool JsonStartsHere = false;
    std::int32_t FToolDiameter = 0;
    // Instrument details of the text report; no file form carries them.
    std::string FCrystalSerialNo;
    std::string FMCASerialNo;
    std::string FNorrikSerialNo;
    std::int32_t FCalVoltage = 0;
    // False after a LoadFromString whose text gave no calibration.
    bool FValidState = true;

private:
    friend class GainSearchPool;

    void checkIndex(int index, const char* operation) const;
    void checkResults(const TFitresults& fitResults, const char* operation) const;
    void checkConsistent(const char* operation) const;
    TFitMode windowFitMode() const { return profileFacts(profile_).fitsPlainWindows ? fmWindows : fmRealWindows; }
    // One stabilise-and-fit step of the gain search on the loaded spectrum, into the given fit
    // input and record; the chi-square of the fit (NaN when none).
    float fitTrial(const StabilizationGeometry& geometry, float liveTime, TEnergySpectrum& input, TFitresults& record);
    // fitTrial into the search scratch, then the callback.
    float stabilizeAndFitAt(const TGammaSpectrum& spectrum, float gain);
    float updateStabilization(TGammaSpectrum& Spectrum, bool fullUpdate, float searchStep, GainSearchPool* pool);
    // Expected counts per element: scaled by the scaling factors (lambda) or not.
    TEnergySpectrum expectedCounts(const TSingleArray& concsInBq, float Livetime, bool scaled) const;

    CoreProfile profile_;
    std::string _filename;
    std::unique_ptr<TFitEngine> FitEngine;
    TStabUpdateEvent NotifyStabUpdate;

    // Scratch of the stabilisation and the gain search, reused from spectrum to spectrum.
    StabilizationWorkspace workspace_;
    TEnergySpectrum searchBuffer_{};
    std::unique_ptr<TFitresults> searchResults_;
    std::vector<float> trialGains_;  // one round of trial gains shared out over a pool
    TSyntheticRandom random_;
};

}  // namespace velkor
