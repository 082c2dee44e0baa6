#pragma once
// Fits one measured energy spectrum as a linear combination of a fixed set of standard spectra:
// weighted least squares, non-negative least squares, and the two classic window solves.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace velkor {

enum TFitMode : std::uint8_t {
    fmDefault = 0,  // the engine's own fit mode
    fmChiSquared = 1,
    fmNNLS = 2,
    fmWindows = 3,
    fmRealWindows = 4,
};

// Channels LLD .. ULD-1 of one nuclide: the upper bound is exclusive.
struct TNuclideWindow {
    std::uint16_t LLD = 0;
    std::uint16_t ULD = 0;
};

using TStandardSpectrum = std::vector<float>;
using TFittedSpectrum = std::vector<float>;

// Dense matrix of doubles addressed [row][column], stored row by row in one block.
class TMatrix {
public:
    TMatrix() = default;
    // Zero-filled; a size of 0 in either dimension gives an empty matrix.
    TMatrix(std::size_t rows, std::size_t cols);

    std::size_t rows() const { return rows_; }
    std::size_t cols() const { return cols_; }
    double* operator[](std::size_t row) { return values_.data() + row * cols_; }
    const double* operator[](std::size_t row) const { return values_.data() + row * cols_; }
    double* data() { return values_.data(); }
    const double* data() const { return values_.data(); }
    void fill(double value);

private:
    std::size_t rows_ = 0;
    std::size_t cols_ = 0;
    std::vector<double> values_;
};

// Pivots below this magnitude make an inversion fail.
constexpr double kSingularPivot = 1e-14;

// Gauss-Jordan inversion with full pivoting of the n x n block `b` (row stride n), in place.
// pivotRows and pivotCols hold n entries of scratch. False when a pivot's magnitude is below
// kSingularPivot; `b` is then left partly reduced.
bool invertInPlace(double* b, int n, int* pivotRows, int* pivotCols);
// Inverse of the square matrix a into b (resized when needed).
bool invertMatrix(const TMatrix& a, TMatrix& b);

class TFitEngine {
public:
    TFitEngine(std::uint16_t nuclideCount, std::uint16_t spectrumLength);

    std::uint16_t nuclideCount() const { return FNuclideCount; }
    std::uint16_t spectrumLength() const { return FSpectrumLength; }

    bool raiseExceptions() const { return FRaiseExceptions; }
    void setRaiseExceptions(bool value) { FRaiseExceptions = value; }
    std::uint8_t weightingLoopCount() const { return FWeightingLoopCount; }
    void setWeightingLoopCount(std::uint8_t value) { FWeightingLoopCount = value; }
    TFitMode fitMode() const { return FDefaultFitMode; }
    // fmDefault is ignored; any other value becomes the engine's fit mode.
    void setFitMode(TFitMode mode);

    bool setStandardSpectrum(std::uint16_t index, std::span<const float> spectrum);
    // Also records the nuclide code of the spectrum.
    bool setStandardSpectrum(std::uint16_t index, std::int32_t code, std::span<const float> spectrum);
    TStandardSpectrum getStandardSpectrum(std::uint16_t index) const;
    TStandardSpectrum getSS(std::uint16_t index) const { return getStandardSpectrum(index); }
    const std::vector<std::int32_t>& nuclideCodes() const { return FCodes; }

    bool getAnalysisChannels(std::uint16_t index) const;
    void setAnalysisChannels(std::uint16_t index, bool active);
    void clearAnalysisWindows();
    // Channels LLD .. ULD, both included, take part in the fit in addition to those already set.
    void addAnalysisWindow(std::uint16_t LLD, std::uint16_t ULD);
    void setAnalysisWindow(std::uint16_t LLD, std::uint16_t ULD);

    void setNuclideWindow(std::uint16_t index, std::uint16_t LLD, std::uint16_t ULD);
    const TNuclideWindow& nuclideWindow(std::uint16_t index) const { return FNuclideWindows.at(index); }
    // Element [w][p]: standard spectrum p summed over the channels of window w.
    TMatrix getStrippingMatrix() const;

    // Fits the measured spectrum with the solver of fitMode (fmDefault: the engine's mode).
    // False, or an exception while raiseExceptions is on, when no solution was produced; the
    // results then read as NaN (the give-up of the non-negative solve and a singular window
    // matrix leave the coefficients they define) so nothing of an earlier spectrum survives.
    bool solve(std::span<const float> measuredSpectrum, TFitMode fitMode = fmDefault);

    // The coefficient in single precision; magnitudes below 1e-14 read as 0.
    float getConcentration(std::uint16_t index) const;
    float getSConcentration(std::uint16_t index) const;
    TFittedSpectrum fittedSpectrum() const;
    TStandardSpectrum measuredSpectrum() const;
    // The fitted spectrum summed over the analysis channels.
    float getFittedTC() const;
    float chi2() const { return chi2_; }
    float delta() const { return delta_; }
    float rmsq() const { return rmsq_; }

private:
    enum class FittedState : std::uint8_t { Invalid, FromCoefficients, Stored };

    void markStale() { _checkedForSingularity = false; }
    [[noreturn]] void raise(const char* text) const;
    bool refuse(const char* text) const;
    void checkForSingularity();
    void invalidateResults();
    bool failSolve(const char* text);

    std::size_t activeLength() const;
    std::size_t passCount() const;
    void laterPassWeights(std::size_t pass);  // from previousCoefficients_ and the last weights
    void formNormalMatrix(const TMatrix& weightedSpectra);
    void formNormalRhs(const std::vector<double>& weightedY);
    bool updateSolution();
    void combineSpectra(const TMatrix& spectra, const double* coefficients, std::size_t length, double* out) const;
    const std::vector<double>& fullFit() const;
    void storeUncertainty(std::size_t nuclide, std::size_t included, std::size_t includedCount);
    void setFigures(double chi2, double delta, std::size_t channelCount);
    void finishOverAnalysisChannels();

    bool solveChiSquared();
    bool solveNNLS();
    void takeNNLSStep();
    bool solveWindows();
    bool solveRealWindows();
    void updateStrippingRatios();
    double windowSum(const double* values, const TNuclideWindow& window) const;

    // State in the order of the design.
    bool _checkedForSingularity = false;
    bool _isInvertable = false;
    std::uint16_t FNuclideCount;
    std::uint16_t FSpectrumLength;
    std::vector<double> FConcentrations;
    std::vector<float> FSConcentrations;
    bool FRaiseExceptions = true;
    std::uint8_t FWeightingLoopCount = 2;
    std::vector<std::uint8_t> FAnalysisChannels;
    TFitMode FDefaultFitMode = fmChiSquared;
    std::vector<TNuclideWindow> FNuclideWindows;
    std::vector<std::int32_t> FCodes;
    TMatrix _matE;  // one standard spectrum per row, so each spectrum is contiguous
    std::vector<double> _matY;
    // Filled from the coefficients when first read after a solve.
    mutable std::vector<double> _matYFitted;
    mutable FittedState fittedState_ = FittedState::Stored;
    std::vector<double> _matDualVector;
    std::vector<double> _matXIncluded;
    std::vector<double> _matCoVar;  // k x k, row stride k
    std::vector<bool> _includedSS;
    TMatrix _matS;
    float Alpha = 0, Beta = 0, Gamma = 0, _a = 0, _b = 0, _g = 0;
    std::vector<float> N_BG;

    // Working data over the analysis channels only, packed and padded with zeros to a
    // multiple of the kernel's block; rebuilt with the invertibility verdict.
    std::size_t paddedLength_ = 0;
    std::vector<std::uint16_t> analysisIndex_;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> analysisRuns_;  // first channel, count
    std::vector<std::uint16_t> windowIndex_;
    TMatrix activeE_;                  // n x paddedLength
    TMatrix weightedE_;                // activeE_ times the squared channel weights
    std::vector<double> firstNormal_;  // unweighted normal matrix over the analysis channels
    std::vector<double> firstCoVar_;   // its inverse, valid when _isInvertable
    std::vector<double> rowSums_;
    std::vector<double> activeY_;
    std::vector<double> weightedY_;             // activeY_ times the squared channel weights
    std::vector<double> previousCoefficients_;  // the last pass's solution, for the next pass's weights
    std::vector<double> squaredWeights_;        // the last weighted pass's squared channel weights
    std::vector<double> previousWeights_;       // the last pass's channel weights
    std::vector<double> normal_;                // n x n weighted normal matrix of the current pass
    std::vector<double> normalRhs_;             // weighted E^T y of the current pass
    std::vector<int> includedList_;
    std::vector<int> pivotRows_, pivotCols_;
    mutable std::vector<const double*> termRows_;
    mutable std::vector<double> termCoefficients_;
    TMatrix windowWork_, windowInverse_;
    std::vector<double> windowCounts_;

    float chi2_ = 0, delta_ = 0, rmsq_ = 0;
};

}  // namespace velkor
