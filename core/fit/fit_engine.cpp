/*
 * Fits a measured spectrum as a sum of standard spectra and gives the coefficients, their
 * uncertainties and figures of merit. The setters store spectra, channels and windows; solve packs
 * the chosen channels when _checkedForSingularity is not set, tests the normal matrix, and hands
 * over to a least-squares, non-negative or window method. The packed buffers, normal_ and
 * _matCoVar are shared work space that the steps overwrite, so the order weights, normal matrix,
 * right-hand side, solution must be kept. fullFit builds the whole fitted spectrum from the
 * coefficients when it is needed.
 */
#include "core/fit/fit_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "base/error.h"

namespace velkor {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Gradients and coefficients whose magnitude is below this count as zero.
constexpr double kZeroLimit = 1e-14;

// The channel loops run on packed buffers padded with zeros to whole blocks of 8 doubles, in
// vectors of four lanes. The lane layout fixes the order of every sum, so each instruction-set
// clone of a kernel gives identical results.
constexpr std::size_t kLanes = 4;
// Several kernels take two vectors per step, so the length they get must be a multiple of 8. With
// 12 doubles, for example, the second step would read vector 3, which lies beyond the end.
constexpr std::size_t kBlock = 2 * kLanes;
using Lanes = double __attribute__((vector_size(kLanes * sizeof(double)), aligned(8), may_alias));

// ThreadSanitizer instruments the clone resolvers, which the loader runs before the sanitizer
// has started: sanitized builds use the baseline code only.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#define VELKOR_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VELKOR_VECTOR_CLONES
#endif

// Gives the next multiple of 8 at or above n: 13 gives (13 + 7) / 8 * 8 = 16, and 16 stays 16. 0
// stays 0, so an empty channel selection leaves the kernels nothing to do.
std::size_t roundUpToBlock(std::size_t n) { return (n + kBlock - 1) / kBlock * kBlock; }

// The cast relies on the attributes of Lanes: may_alias lets a vector overlay plain doubles, and
// aligned(8) lets it start at any double, so the std::vector buffers need no wider alignment.
const Lanes* lanes(const double* p) { return reinterpret_cast<const Lanes*>(p); }
Lanes* lanes(double* p) { return reinterpret_cast<Lanes*>(p); }

inline double laneSum(const Lanes& v) { return (v[0] + v[1]) + (v[2] + v[3]); }

VELKOR_VECTOR_CLONES
double dotBlocks(const double* a, const double* b, std::size_t length) {
    const Lanes* va = lanes(a);
    const Lanes* vb = lanes(b);
    // Even and odd vectors are summed apart and joined at the end. weightedRowSums adds in the
    // same pattern, so a row gives the same sum whichever group size handles it.
    Lanes s0{}, s1{};
    for (std::size_t i = 0; i < length / kLanes; i += 2) {
        s0 += va[i] * vb[i];
        s1 += va[i + 1] * vb[i + 1];
    }
    return laneSum(s0 + s1);
}

// out[r] = rows[r] . weights for `count` rows of the given stride: four rows, then two, then
// one at a time, each group in one pass over the weights.
VELKOR_VECTOR_CLONES
void weightedRowSums(const double* rows, std::size_t stride, std::size_t count, const double* weights,
                     std::size_t length, double* out) {
    const Lanes* vw = lanes(weights);
    const std::size_t vectors = length / kLanes;
    // With 7 rows the groups are 4, 2 and 1. The loop leaves at most three rows, which is why the
    // pair step is a plain condition and the last step handles a single row.
    std::size_t r = 0;
    for (; r + 4 <= count; r += 4) {
        const Lanes* v0 = lanes(rows + r * stride);
        const Lanes* v1 = lanes(rows + (r + 1) * stride);
        const Lanes* v2 = lanes(rows + (r + 2) * stride);
        const Lanes* v3 = lanes(rows + (r + 3) * stride);
        Lanes a0{}, b0{}, a1{}, b1{}, a2{}, b2{}, a3{}, b3{};
        for (std::size_t i = 0; i < vectors; i += 2) {
            const Lanes w0 = vw[i], w1 = vw[i + 1];
            a0 += v0[i] * w0;
            b0 += v0[i + 1] * w1;
            a1 += v1[i] * w0;
            b1 += v1[i + 1] * w1;
            a2 += v2[i] * w0;
            b2 += v2[i + 1] * w1;
            a3 += v3[i] * w0;
            b3 += v3[i + 1] * w1;
        }
        out[r] = laneSum(a0 + b0);
        out[r + 1] = laneSum(a1 + b1);
        out[r + 2] = laneSum(a2 + b2);
        out[r + 3] = laneSum(a3 + b3);
    }
    if (r + 2 <= count) {
        const Lanes* v0 = lanes(rows + r * stride);
        const Lanes* v1 = lanes(rows + (r + 1) * stride);
        Lanes a0{}, b0{}, a1{}, b1{};
        for (std::size_t i = 0; i < vectors; i += 2) {
            const Lanes w0 = vw[i], w1 = vw[i + 1];
            a0 += v0[i] * w0;
            b0 += v0[i + 1] * w1;
            a1 += v1[i] * w0;
            b1 += v1[i + 1] * w1;
        }
        out[r] = laneSum(a0 + b0);
        out[r + 1] = laneSum(a1 + b1);
        r += 2;
    }
    if (r < count) out[r] = dotBlocks(rows + r * stride, weights, length);
}

// out = sum_j coefficients[j] * rows[j], the terms added in row order.
VELKOR_VECTOR_CLONES
void combineRows(const double* const* rows, const double* coefficients, std::size_t count, std::size_t length,
                 double* out) {
    Lanes* vo = lanes(out);
    // Nothing is read from out, so its earlier content does not matter; with count 0 the result is
    // all zeros.
    for (std::size_t i = 0; i < length / kLanes; i += 2) {
        Lanes a0{}, a1{};
        for (std::size_t j = 0; j < count; ++j) {
            const Lanes* r = lanes(rows[j]) + i;
            const double c = coefficients[j];
            a0 += c * r[0];
            a1 += c * r[1];
        }
        vo[i] = a0;
        vo[i + 1] = a1;
    }
}

// sum_j coefficients[j] * spectra[j] at vector i, the terms added in spectrum order.
__attribute__((always_inline)) inline void fitAt(const double* spectra, std::size_t stride, std::size_t count,
                                                 const double* coefficients, std::size_t i, Lanes& f) {
    f = Lanes{};
    for (std::size_t j = 0; j < count; ++j) f += coefficients[j] * lanes(spectra + j * stride)[i];
}

// A later pass weights each channel by 1 / sqrt(f), f being the previous pass's weighted fit
// there (its fit times its channel weight), or by 1 where f is below one count; writes the
// squared weights, the inverse Poisson variances, and the spectra and measured values times them.
// The first pass weighted every channel by 1: its fit is its weighted fit.
template <bool ScaledByPreviousWeights>
__attribute__((always_inline)) inline void poissonWeightingBody(const double* spectra, std::size_t stride,
                                                                std::size_t count, const double* coefficients,
                                                                const double* previousWeights, const double* y,
                                                                std::size_t length, double* weightedSpectra,
                                                                double* weightedY, double* squaredWeights) {
    const Lanes* vy = lanes(y);
    Lanes* vwy = lanes(weightedY);
    Lanes* vw = lanes(squaredWeights);
    const Lanes one = Lanes{} + 1.0;
    // In the padding the spectra are zero, so f is 0, the weight is 1 and the weighted values stay
    // 0. Sums over whole blocks are therefore not changed by the extra lanes.
    for (std::size_t i = 0; i < length / kLanes; ++i) {
        Lanes f;
        fitAt(spectra, stride, count, coefficients, i, f);
        // For example, a fit of 100 in a channel whose previous weight was 0.1 makes f = 10, so
        // the new squared weight is 0.1.
        if constexpr (ScaledByPreviousWeights) f *= lanes(previousWeights)[i];
        // A fit of 4 gives the squared weight 1/4, a fit of 0.5 or a negative one gives 1. The
        // division is done in all lanes, also where f is 0, and the selection then drops that
        // infinity.
        const Lanes w = f < one ? one : one / f;
        vw[i] = w;
        vwy[i] = w * vy[i];
        for (std::size_t r = 0; r < count; ++r)
            lanes(weightedSpectra + r * stride)[i] = w * lanes(spectra + r * stride)[i];
    }
}

// The shared body is always inlined, so it is compiled for the instruction set of the clone it
// lands in; an ordinary call from here would lose that.
VELKOR_VECTOR_CLONES
void poissonWeighting(const double* spectra, std::size_t stride, std::size_t count, const double* coefficients,
                      const double* y, std::size_t length, double* weightedSpectra, double* weightedY,
                      double* squaredWeights) {
    poissonWeightingBody<false>(spectra, stride, count, coefficients, nullptr, y, length, weightedSpectra, weightedY,
                                squaredWeights);
}

VELKOR_VECTOR_CLONES
void scaledPoissonWeighting(const double* spectra, std::size_t stride, std::size_t count, const double* coefficients,
                            const double* previousWeights, const double* y, std::size_t length, double* weightedSpectra,
                            double* weightedY, double* squaredWeights) {
    poissonWeightingBody<true>(spectra, stride, count, coefficients, previousWeights, y, length, weightedSpectra,
                               weightedY, squaredWeights);
}

VELKOR_VECTOR_CLONES
void widen(const float* in, std::size_t count, double* out) {
    // Indexes single values, not whole vectors, so any count is allowed; the measured spectrum and
    // _matY have no padding.
    for (std::size_t i = 0; i < count; ++i) out[i] = in[i];
}

// Sums of (f - y)^2 / |f| over |f| > 1e-14 and of (f - y)^2, f being the fit of the coefficients.
VELKOR_VECTOR_CLONES
void fitFigureSums(const double* spectra, std::size_t stride, std::size_t count, const double* coefficients,
                   const double* y, std::size_t length, double& chi2, double& delta) {
    const Lanes* vy = lanes(y);
    const Lanes zero{};
    const Lanes limit = zero + kZeroLimit;
    Lanes c{}, d{};
    for (std::size_t i = 0; i < length / kLanes; ++i) {
        Lanes f;
        fitAt(spectra, stride, count, coefficients, i, f);
        const Lanes a = f < zero ? -f : f;
        const Lanes r = f - vy[i];
        const Lanes r2 = r * r;
        // Where the fit is practically zero a channel adds nothing to chi2 but still counts in
        // delta, and the divisor is swapped for the limit so that no lane divides by zero. For f =
        // 4 and y = 6 the channel adds 4 / 4 = 1 to chi2 and 4 to delta.
        const auto use = a > limit;
        const Lanes q = r2 / (use ? a : limit);
        c += use ? q : zero;
        d += r2;
    }
    chi2 = laneSum(c);
    delta = laneSum(d);
}

}  // namespace

// If either dimension is 0 both become 0, so an empty matrix has a single form.
TMatrix::TMatrix(std::size_t rows, std::size_t cols)
    : rows_(rows == 0 || cols == 0 ? 0 : rows), cols_(rows == 0 || cols == 0 ? 0 : cols), values_(rows_ * cols_, 0.0) {}

void TMatrix::fill(double value) { std::fill(values_.begin(), values_.end(), value); }

namespace {

// Gauss-Jordan with full pivoting; a fixed Size (> 0) lets the compiler unroll the row loops.
template <int Size>
bool gaussJordan(double* b, int runtimeSize, int* pivotRows, int* pivotCols) {
    // Turns b into its inverse in place. On false b is left partly reduced, so a caller who still
    // needs the matrix must pass a copy. The elements lie without gaps, n itself being the row
    // stride.
    const int n = Size > 0 ? Size : runtimeSize;
    auto at = [b, n](int r, int c) -> double& { return b[r * n + c]; };
    for (int k = 0; k < n; ++k) {
        // The first element of largest magnitude in row-major order wins.
        double pivot = at(k, k);
        double largest = std::fabs(pivot);
        int pr = k, pc = k;
        for (int i = k; i < n; ++i)
#pragma GCC unroll 8
            for (int j = k; j < n; ++j) {
                const double v = at(i, j);
                const bool larger = std::fabs(v) > largest;
                pivot = larger ? v : pivot;
                largest = larger ? std::fabs(v) : largest;
                pr = larger ? i : pr;
                pc = larger ? j : pc;
            }
        // If even the largest remaining element is this small, the rest of the matrix counts as
        // zero and there is no inverse. The limit is absolute, so the scale of the input matters.
        if (largest < kSingularPivot) return false;
        pivotRows[k] = pr;
        pivotCols[k] = pc;
        if (pr != k)
            for (int j = 0; j < n; ++j) std::swap(at(pr, j), at(k, j));
        if (pc != k)
            for (int i = 0; i < n; ++i) std::swap(at(i, pc), at(i, k));
        // Column k becomes the multipliers; the pivot row is then scaled and eliminated.
        at(k, k) = 1.0;
#pragma GCC unroll 8
        // With 1 standing in the pivot's place, this leaves 1 / pivot at (k, k): a 1 by 1 matrix
        // holding 4 ends as 0.25.
        for (int j = 0; j < n; ++j) at(k, j) /= pivot;
        for (int i = 0; i < n; ++i) {
            if (i == k) continue;
            // The multiplier is saved and its cell cleared first, so the loop below leaves -t /
            // pivot there, which belongs to the inverse. Plain elimination would only leave 0.
            const double t = at(i, k);
            at(i, k) = 0.0;
#pragma GCC unroll 8
            for (int j = 0; j < n; ++j) at(i, j) -= t * at(k, j);
        }
    }
    // Undoes the exchanges, the last one first. A column exchange in the matrix is a row exchange
    // in its inverse and the other way round, so pivotCols swaps rows here and pivotRows swaps
    // columns below. Taking them forwards would give a wrong order as soon as two exchanges touch
    // the same row or column.
    for (int i = n - 1; i >= 0; --i)
        if (pivotCols[i] != i)
            for (int j = 0; j < n; ++j) std::swap(at(pivotCols[i], j), at(i, j));
    for (int i = n - 1; i >= 0; --i)
        if (pivotRows[i] != i)
            for (int r = 0; r < n; ++r) std::swap(at(r, pivotRows[i]), at(r, i));
    return true;
}

}  // namespace

bool invertInPlace(double* b, int n, int* pivotRows, int* pivotCols) {
    // Sizes 1 to 8 use code with the size fixed at compile time, others the size given at run
    // time. For n = 0 no loop runs and the result is true. Both pivot arrays need room for n
    // entries.
    switch (n) {
        case 1: return gaussJordan<1>(b, n, pivotRows, pivotCols);
        case 2: return gaussJordan<2>(b, n, pivotRows, pivotCols);
        case 3: return gaussJordan<3>(b, n, pivotRows, pivotCols);
        case 4: return gaussJordan<4>(b, n, pivotRows, pivotCols);
        case 5: return gaussJordan<5>(b, n, pivotRows, pivotCols);
        case 6: return gaussJordan<6>(b, n, pivotRows, pivotCols);
        case 7: return gaussJordan<7>(b, n, pivotRows, pivotCols);
        case 8: return gaussJordan<8>(b, n, pivotRows, pivotCols);
        default: return gaussJordan<0>(b, n, pivotRows, pivotCols);
    }
}

bool invertMatrix(const TMatrix& a, TMatrix& b) {
    const std::size_t n = a.rows();
    if (a.cols() != n) throw Error("Matrix to invert is not square.");
    if (b.rows() != n || b.cols() != n) b = TMatrix(n, n);
    // The work is done in b, so a is only read; after false b holds no usable inverse.
    std::copy(a.data(), a.data() + n * n, b.data());
    std::vector<int> pivotRows(n), pivotCols(n);
    return invertInPlace(b.data(), static_cast<int>(n), pivotRows.data(), pivotCols.data());
}

// Sizes the buffers for the largest case, all channels and all nuclides, so that later steps only
// refill them. All channels start as analysis channels. paddedLength_ has to be set before the
// buffers that use it. _matY keeps the bare spectrum length, so it must not be given to the block
// kernels.
TFitEngine::TFitEngine(std::uint16_t nuclideCount, std::uint16_t spectrumLength)
    : FNuclideCount(nuclideCount),
      FSpectrumLength(spectrumLength),
      FConcentrations(nuclideCount, 0.0),
      FSConcentrations(nuclideCount, 0.0f),
      FAnalysisChannels(spectrumLength, 1),
      FNuclideWindows(nuclideCount),
      FCodes(nuclideCount, 0),
      _matY(spectrumLength, 0.0),
      _matDualVector(nuclideCount, 0.0),
      _matXIncluded(nuclideCount, 0.0),
      _matCoVar(std::size_t{nuclideCount} * nuclideCount, 0.0),
      _includedSS(nuclideCount, false),
      _matS(nuclideCount, nuclideCount),
      N_BG(nuclideCount, 0.0f) {
    const std::size_t n = nuclideCount;
    paddedLength_ = roundUpToBlock(spectrumLength);
    _matE = TMatrix(n, paddedLength_);
    _matYFitted.assign(paddedLength_, 0.0);
    analysisIndex_.reserve(spectrumLength);
    analysisRuns_.reserve(spectrumLength);
    windowIndex_.reserve(spectrumLength);
    activeE_ = TMatrix(n, paddedLength_);
    weightedE_ = TMatrix(n, paddedLength_);
    firstNormal_.assign(n * n, 0.0);
    firstCoVar_.assign(n * n, 0.0);
    rowSums_.assign(n, 0.0);
    activeY_.assign(paddedLength_, 0.0);
    weightedY_.assign(paddedLength_, 0.0);
    previousCoefficients_.assign(n, 0.0);
    previousWeights_.assign(paddedLength_, 0.0);
    squaredWeights_.assign(paddedLength_, 0.0);
    normal_.assign(n * n, 0.0);
    normalRhs_.assign(n, 0.0);
    includedList_.assign(n, 0);
    pivotRows_.assign(n, 0);
    pivotCols_.assign(n, 0);
    termRows_.assign(n, nullptr);
    termCoefficients_.assign(n, 0.0);
    windowWork_ = TMatrix(n, n);
    windowInverse_ = TMatrix(n, n);
    windowCounts_.assign(n, 0.0);
}

void TFitEngine::raise(const char* text) const { throw Error(text); }

bool TFitEngine::refuse(const char* text) const {
    // Decides between an exception and false, so callers can return its result or go on to return
    // a fallback value. raise throws whatever FRaiseExceptions says.
    if (FRaiseExceptions) raise(text);
    return false;
}

void TFitEngine::setFitMode(TFitMode mode) {
    // fmDefault is ignored because solve replaces fmDefault by the stored mode; stored here, it
    // would lead to no method.
    if (mode != fmDefault) FDefaultFitMode = mode;
}

bool TFitEngine::setStandardSpectrum(std::uint16_t index, std::span<const float> spectrum) {
    if (spectrum.size() != FSpectrumLength) return refuse("Invalid spectrum length in TFitEngine.setStandardSpectrum.");
    if (index >= FNuclideCount) return refuse("Index out of bounds in TFitEngine.setStandardSpectrum.");
    // Writes only the first FSpectrumLength columns, so the padding columns keep the zeros the
    // kernels rely on.
    std::copy(spectrum.begin(), spectrum.end(), _matE[index]);
    markStale();
    return true;
}

bool TFitEngine::setStandardSpectrum(std::uint16_t index, std::int32_t code, std::span<const float> spectrum) {
    // A bad index is only skipped here; the call below reports it.
    if (index < FNuclideCount) FCodes[index] = code;
    return setStandardSpectrum(index, spectrum);
}

TStandardSpectrum TFitEngine::getStandardSpectrum(std::uint16_t index) const {
    if (index >= FNuclideCount) {
        refuse("Index out of bounds in TFitEngine.getStandardSpectrum.");
        return {};
    }
    return TStandardSpectrum(_matE[index], _matE[index] + FSpectrumLength);
}

bool TFitEngine::getAnalysisChannels(std::uint16_t index) const {
    if (index >= FSpectrumLength) return refuse("Index out of bounds in TFitEngine.getAnalysisChannels.");
    return FAnalysisChannels[index] == 1;
}

void TFitEngine::setAnalysisChannels(std::uint16_t index, bool active) {
    if (index >= FSpectrumLength) {
        refuse("Index out of bounds in TFitEngine.setAnalysisChannels.");
        return;
    }
    FAnalysisChannels[index] = active ? 1 : 0;
    markStale();
}

void TFitEngine::clearAnalysisWindows() {
    std::fill(FAnalysisChannels.begin(), FAnalysisChannels.end(), 0);
    markStale();
}

void TFitEngine::addAnalysisWindow(std::uint16_t LLD, std::uint16_t ULD) {
    // Both ends belong to an analysis window: 10 to 20 selects 11 channels, whereas windowSum
    // leaves out ULD and takes 10. An end beyond the spectrum is cut to the last channel, and LLD
    // above ULD selects nothing. last is signed because an empty spectrum makes it -1.
    const int last = std::min<int>(ULD, FSpectrumLength - 1);
    for (int c = LLD; c <= last; ++c) FAnalysisChannels[c] = 1;
    markStale();
}

void TFitEngine::setAnalysisWindow(std::uint16_t LLD, std::uint16_t ULD) {
    clearAnalysisWindows();
    addAnalysisWindow(LLD, ULD);
}

void TFitEngine::setNuclideWindow(std::uint16_t index, std::uint16_t LLD, std::uint16_t ULD) {
    // A refused window leaves the stored one as it was. If no exception is raised, the ratios are
    // still worked out below from the windows as they stand.
    if (!(LLD < ULD && ULD < FSpectrumLength)) refuse("Illegal window selected in TFitEngine.setNuclideWindow.");
    else if (index >= FNuclideCount) refuse("Index out of bounds in TFitEngine.setNuclideWindow.");
    else FNuclideWindows[index] = {LLD, ULD};
    updateStrippingRatios();
}

double TFitEngine::windowSum(const double* values, const TNuclideWindow& window) const {
    // Sums from LLD up to but not including ULD, so windows 10 to 20 and 20 to 30 share no
    // channel. Nothing past FSpectrumLength is read, so this also serves _matY.
    const int end = std::min<int>(window.ULD, FSpectrumLength);
    double sum = 0.0;
    for (int c = window.LLD; c < end; ++c) sum += values[c];
    return sum;
}

TMatrix TFitEngine::getStrippingMatrix() const {
    TMatrix s(FNuclideCount, FNuclideCount);
    // Rows are windows and columns are nuclides: s[w][p] is what spectrum p puts into window w.
    // _matS is laid out the other way round.
    for (std::size_t w = 0; w < FNuclideCount; ++w)
        for (std::size_t p = 0; p < FNuclideCount; ++p) s[w][p] = windowSum(_matE[p], FNuclideWindows[w]);
    return s;
}

void TFitEngine::updateStrippingRatios() {
    // The classic stripping works on potassium, uranium and thorium (nuclides 0, 1, 2).
    if (FNuclideCount < 3) return;
    // A single window that starts at channel 0 stops the update, whichever nuclide it belongs to;
    // _matS, the ratios and N_BG then keep their former values.
    for (const auto& window : FNuclideWindows)
        if (window.LLD == 0) return;
    _matS.fill(0.0);
    // The sums use the standard spectra as they are at this moment, so those must be in place
    // before the windows are set.
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t w = 0; w < FNuclideCount; ++w) _matS[r][w] = windowSum(_matE[r], FNuclideWindows[w]);
    const TMatrix& s = _matS;
    if (s[0][0] == 0.0 || s[1][1] == 0.0 || s[2][2] == 0.0)
        throw Error("Floating point division by zero in TFitEngine.setNuclideWindow.");
    // Each ratio is a nuclide's counts in a foreign window per count in its own. If thorium puts
    // 50 counts into the uranium window and 200 into its own, Alpha is 50 / 200 = 0.25. Alpha,
    // Beta and Gamma lead to a lower-numbered window, _a, _b and _g to a higher one.
    Alpha = static_cast<float>(s[2][1] / s[2][2]);
    Beta = static_cast<float>(s[2][0] / s[2][2]);
    Gamma = static_cast<float>(s[1][0] / s[1][1]);
    _a = static_cast<float>(s[1][2] / s[1][1]);
    _b = static_cast<float>(s[0][2] / s[0][0]);
    _g = static_cast<float>(s[0][1] / s[0][0]);
    // solveRealWindows subtracts N_BG from the window counts. Each completed update sets it to 0,
    // so its values must be given after the last window change.
    std::fill(N_BG.begin(), N_BG.end(), 0.0f);
}

std::size_t TFitEngine::activeLength() const { return roundUpToBlock(analysisIndex_.size()); }

// A loop count of 0 still gives one pass, the unweighted one.
std::size_t TFitEngine::passCount() const { return std::max<std::size_t>(1, FWeightingLoopCount); }

// Packs the standard spectra over the analysis channels and decides whether their unweighted
// normal matrix can be inverted. That matrix and its inverse also serve the first weighting pass
// of every least-squares solve, so both are kept.
void TFitEngine::checkForSingularity() {
    const std::size_t n = FNuclideCount;
    analysisIndex_.clear();
    analysisRuns_.clear();
    for (std::uint16_t c = 0; c < FSpectrumLength; ++c)
        if (FAnalysisChannels[c] == 1) {
            // Neighbouring channels are joined into runs of first channel and length: 3, 4, 5 and
            // 9 give (3, 3) and (9, 1). solve copies the measured spectrum run by run, which puts
            // each channel at the same packed position as in activeE_.
            if (!analysisIndex_.empty() && analysisIndex_.back() + 1 == c) ++analysisRuns_.back().second;
            else analysisRuns_.emplace_back(c, 1);
            analysisIndex_.push_back(c);
        }
    // Cleared in full, because a smaller selection than the last one would leave old values in the
    // padding, and the kernels would add them in.
    activeE_.fill(0.0);
    for (std::size_t j = 0; j < n; ++j) {
        double* packed = activeE_[j];
        const double* e = _matE[j];
        for (std::size_t i = 0; i < analysisIndex_.size(); ++i) packed[i] = e[analysisIndex_[i]];
    }
    // solve overwrites only the packed channels, so the zeros set here remain as the padding of
    // activeY_.
    std::fill(activeY_.begin(), activeY_.end(), 0.0);
    formNormalMatrix(activeE_);
    // solveNNLS starts from firstNormal_ and solveChiSquared from firstCoVar_. They are copies
    // because later weighting passes overwrite normal_.
    firstNormal_ = normal_;
    firstCoVar_ = normal_;
    _isInvertable = invertInPlace(firstCoVar_.data(), static_cast<int>(n), pivotRows_.data(), pivotCols_.data());
    _checkedForSingularity = true;
}

void TFitEngine::invalidateResults() {
    std::fill(FConcentrations.begin(), FConcentrations.end(), kNaN);
    std::fill(FSConcentrations.begin(), FSConcentrations.end(), std::numeric_limits<float>::quiet_NaN());
    // The fitted spectrum is not touched here; this state makes fullFit fill it with NaN when it
    // is read.
    fittedState_ = FittedState::Invalid;
    chi2_ = delta_ = rmsq_ = std::numeric_limits<float>::quiet_NaN();
}

bool TFitEngine::failSolve(const char* text) {
    // A fit method may have set the concentrations to 0 before it fails, so they are marked as
    // absent once more.
    invalidateResults();
    return refuse(text);
}

bool TFitEngine::solve(std::span<const float> measuredSpectrum, TFitMode fitMode) {
    if (fitMode == fmDefault) fitMode = FDefaultFitMode;
    // Whatever happens below, nothing of the previous spectrum may read as this one's result.
    invalidateResults();
    if (!_checkedForSingularity) checkForSingularity();
    // Returns false without an exception, whatever FRaiseExceptions says. The test comes before
    // the choice of mode, so the window methods also need an invertible matrix over the analysis
    // channels.
    if (!_isInvertable) return false;
    if (measuredSpectrum.size() != FSpectrumLength) return failSolve("Invalid spectrum length in TFitEngine.solve.");
    widen(measuredSpectrum.data(), FSpectrumLength, _matY.data());
    double* packed = activeY_.data();
    for (const auto& run : analysisRuns_) {
        std::copy(_matY.begin() + run.first, _matY.begin() + run.first + run.second, packed);
        packed += run.second;
    }
    switch (fitMode) {
        case fmChiSquared: return solveChiSquared();
        case fmNNLS: return solveNNLS();
        case fmWindows: return solveWindows();
        case fmRealWindows: return solveRealWindows();
        default: raise("Illegal fit mode in TFitEngine.solve.");
    }
}

// Later passes weight each channel by the previous pass's weighted fit there; the first pass
// weighted every analysis channel by 1.
void TFitEngine::laterPassWeights(std::size_t pass) {
    const std::size_t length = activeLength();
    if (pass == 1) {
        poissonWeighting(activeE_.data(), activeE_.cols(), FNuclideCount, previousCoefficients_.data(), activeY_.data(),
                         length, weightedE_.data(), weightedY_.data(), squaredWeights_.data());
        return;
    }
    // The roots must be taken before the call below, which overwrites squaredWeights_ with the new
    // pass's values. Pass 1 skips this because the pass before it weighted by 1 and stored nothing
    // there.
    for (std::size_t i = 0; i < length; ++i) previousWeights_[i] = std::sqrt(squaredWeights_[i]);
    scaledPoissonWeighting(activeE_.data(), activeE_.cols(), FNuclideCount, previousCoefficients_.data(),
                           previousWeights_.data(), activeY_.data(), length, weightedE_.data(), weightedY_.data(),
                           squaredWeights_.data());
}

// The normal matrix sum_i w_i^2 E_ij E_ik from the weighted spectra w^2 E_j: each multiplied with
// its own and the following unweighted spectra. The first pass weights every channel by 1.
void TFitEngine::formNormalMatrix(const TMatrix& weightedSpectra) {
    const std::size_t n = FNuclideCount;
    const std::size_t stride = activeE_.cols();
    const std::size_t length = activeLength();
    for (std::size_t j = 0; j < n; ++j) {
        // Only the upper triangle is computed: for 3 spectra the rows give 3, 2 and 1 sums, six
        // instead of nine, and each is mirrored. rowSums_[0] belongs to the diagonal, hence the
        // index k - j.
        weightedRowSums(activeE_[j], stride, n - j, weightedSpectra[j], length, rowSums_.data());
        for (std::size_t k = j; k < n; ++k) normal_[j * n + k] = normal_[k * n + j] = rowSums_[k - j];
    }
}

void TFitEngine::formNormalRhs(const std::vector<double>& weightedY) {
    // The spectra here are unweighted, so weightedY must already carry the squared weights. It has
    // to come from the same pass as normal_, or the two sides of the equations do not match.
    weightedRowSums(activeE_.data(), activeE_.cols(), FNuclideCount, weightedY.data(), activeLength(),
                    normalRhs_.data());
}

// Sum of coefficient * spectrum over the rows of `spectra`, skipping zero coefficients.
void TFitEngine::combineSpectra(const TMatrix& spectra, const double* coefficients, std::size_t length,
                                double* out) const {
    // The term lists are scratch members, so this const method still writes to the object. If all
    // coefficients are 0, no term is left and combineRows writes zeros.
    std::size_t terms = 0;
    for (std::size_t j = 0; j < FNuclideCount; ++j)
        if (coefficients[j] != 0.0) {
            termRows_[terms] = spectra[j];
            termCoefficients_[terms] = coefficients[j];
            ++terms;
        }
    combineRows(termRows_.data(), termCoefficients_.data(), terms, length, out);
}

const std::vector<double>& TFitEngine::fullFit() const {
    // The fit is computed once and then kept as Stored. It uses _matE and not the packed spectra,
    // so channels outside the analysis selection get a fitted value too.
    if (fittedState_ == FittedState::FromCoefficients) {
        combineSpectra(_matE, FConcentrations.data(), paddedLength_, _matYFitted.data());
        fittedState_ = FittedState::Stored;
    } else if (fittedState_ == FittedState::Invalid) {
        std::fill(_matYFitted.begin(), _matYFitted.end(), kNaN);
    }
    return _matYFitted;
}

// Least-squares solution for the included nuclides from the current normal equations.
bool TFitEngine::updateSolution() {
    const std::size_t n = FNuclideCount;
    std::size_t k = 0;
    // Packs the included nuclides to the front, with k and not n as the row stride. With nuclides
    // 0 and 2 of 3 included, elements 0, 2, 6 and 8 of normal_ become elements 0 to 3 of
    // _matCoVar. _matXIncluded has the same packed order, so its readers must count the included
    // nuclides along.
    for (std::size_t j = 0; j < n; ++j)
        if (_includedSS[j]) includedList_[k++] = static_cast<int>(j);
    for (std::size_t a = 0; a < k; ++a)
        for (std::size_t b = 0; b < k; ++b) _matCoVar[a * k + b] = normal_[includedList_[a] * n + includedList_[b]];
    if (!invertInPlace(_matCoVar.data(), static_cast<int>(k), pivotRows_.data(), pivotCols_.data()))
        return failSolve("Matrix with standard spectra is singular in TFitEngine.updateSolution.");
    for (std::size_t a = 0; a < k; ++a) {
        double z = 0.0;
        for (std::size_t b = 0; b < k; ++b) z += _matCoVar[a * k + b] * normalRhs_[includedList_[b]];
        _matXIncluded[a] = z;
    }
    return true;
}

void TFitEngine::storeUncertainty(std::size_t nuclide, std::size_t included, std::size_t includedCount) {
    // Takes the diagonal element of the packed matrix: the second of 2 included nuclides is
    // element 1 * 2 + 1 = 3. A value that is not positive, NaN included, gives the uncertainty 0.
    const double v = _matCoVar[included * includedCount + included];
    FSConcentrations[nuclide] = v > 0.0 ? static_cast<float>(std::sqrt(v)) : 0.0f;
}

void TFitEngine::setFigures(double chi2, double delta, std::size_t channelCount) {
    chi2_ = static_cast<float>(chi2);
    delta_ = static_cast<float>(delta);
    // Signed arithmetic keeps the difference from wrapping when there are fewer channels than
    // nuclides, and the floor of 1 keeps the divisor positive. A chi2 of 200 over 53 channels with
    // 3 nuclides gives sqrt(200 / 50) = 2.
    const std::ptrdiff_t freedom = std::max<std::ptrdiff_t>(
        1, static_cast<std::ptrdiff_t>(channelCount) - static_cast<std::ptrdiff_t>(FNuclideCount));
    rmsq_ = static_cast<float>(std::sqrt(static_cast<double>(chi2_) / static_cast<double>(freedom)));
}

// Figures of merit over the analysis channels; the full fitted spectrum follows on demand.
void TFitEngine::finishOverAnalysisChannels() {
    double chi2 = 0.0, delta = 0.0;
    // Needs the final FConcentrations. They are compared with the unweighted spectra and counts,
    // whatever weights the last pass used.
    fitFigureSums(activeE_.data(), activeE_.cols(), FNuclideCount, FConcentrations.data(), activeY_.data(),
                  activeLength(), chi2, delta);
    fittedState_ = FittedState::FromCoefficients;
    setFigures(chi2, delta, analysisIndex_.size());
}

bool TFitEngine::solveChiSquared() {
    const std::size_t n = FNuclideCount;
    const std::size_t passes = passCount();
    // With all nuclides included the packed order equals the nuclide order, so j can serve as both
    // indexes of storeUncertainty below.
    std::fill(_includedSS.begin(), _includedSS.end(), true);
    for (std::size_t pass = 0; pass < passes; ++pass) {
        if (pass == 0) {
            formNormalRhs(activeY_);
            // The unweighted normal matrix was inverted by the invertibility check.
            std::copy(firstCoVar_.begin(), firstCoVar_.end(), _matCoVar.begin());
            for (std::size_t a = 0; a < n; ++a) {
                double z = 0.0;
                for (std::size_t b = 0; b < n; ++b) z += _matCoVar[a * n + b] * normalRhs_[b];
                _matXIncluded[a] = z;
            }
        } else {
            laterPassWeights(pass);
            formNormalMatrix(weightedE_);
            formNormalRhs(weightedY_);
            if (!updateSolution()) return false;
        }
        std::copy(_matXIncluded.begin(), _matXIncluded.end(), previousCoefficients_.begin());
    }
    for (std::size_t j = 0; j < n; ++j) {
        FConcentrations[j] = _matXIncluded[j];
        storeUncertainty(j, j, n);
    }
    finishOverAnalysisChannels();
    return true;
}

// Moves the coefficients towards the new solution until the first included one reaches zero;
// those that reach zero leave the solution.
void TFitEngine::takeNNLSStep() {
    const std::size_t n = FNuclideCount;
    double alpha = 1.0;
    std::size_t a = 0;
    // Only a coefficient whose target z is not above the zero limit can shorten the step. Going
    // from x = 2 to z = -2 gives the share 2 / (2 + 2) = 0.5; another one on its way from 3 to 1
    // then stops at 2. The test for equality keeps 0 / 0 out of alpha.
    for (std::size_t i = 0; i < n; ++i) {
        if (!_includedSS[i]) continue;
        const double z = _matXIncluded[a++];
        if (z < kZeroLimit) {
            const double x = FConcentrations[i];
            if (x == z) alpha = 0.0;
            else alpha = std::min(alpha, x / (x - z));
        }
    }
    a = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double& x = FConcentrations[i];
        if (_includedSS[i]) {
            x += alpha * (_matXIncluded[a++] - x);
            // Rounding can leave the limiting coefficient slightly off zero, hence a limit and not
            // a test for 0. The next updateSolution then solves without it.
            if (std::fabs(x) < kZeroLimit) _includedSS[i] = false;
        } else {
            x = (1.0 - alpha) * x;
        }
    }
}

bool TFitEngine::solveNNLS() {
    const std::size_t n = FNuclideCount;
    const std::size_t passes = passCount();
    for (std::size_t pass = 0; pass < passes; ++pass) {
        // Each pass starts with all nuclides excluded and all coefficients 0. In the first pass
        // this also removes the NaN that invalidateResults left, which the gradient sums would
        // otherwise carry on.
        std::fill(FConcentrations.begin(), FConcentrations.end(), 0.0);
        std::fill(FSConcentrations.begin(), FSConcentrations.end(), 0.0f);
        std::fill(_includedSS.begin(), _includedSS.end(), false);
        if (pass == 0) {
            // normal_ may still hold the weighted matrix of an earlier solve.
            std::copy(firstNormal_.begin(), firstNormal_.end(), normal_.begin());
            formNormalRhs(activeY_);
        } else {
            laterPassWeights(pass);
            formNormalMatrix(weightedE_);
            formNormalRhs(weightedY_);
        }
        std::size_t steps = 0;
        // Active-set method: the outer loop admits the excluded nuclide with the largest positive
        // gradient, and the inner loop solves for the admitted ones, dropping those that reach
        // zero, until no coefficient is negative.
        for (;;) {
            // Gradient of the excluded nuclides, E^T W (y - E x), from the normal equations.
            double best = 0.0;
            std::size_t entering = n;
            for (std::size_t j = 0; j < n; ++j) {
                if (_includedSS[j]) continue;
                double g = normalRhs_[j];
                for (std::size_t k = 0; k < n; ++k)
                    if (FConcentrations[k] != 0.0) g -= normal_[j * n + k] * FConcentrations[k];
                _matDualVector[j] = g;
                if (g > best) {
                    best = _matDualVector[j];
                    entering = j;
                }
            }
            // best stays 0 when no excluded nuclide has a positive gradient or none is left. The
            // loop must end here, since entering is then still n and no valid index.
            if (best < kZeroLimit) break;
            _includedSS[entering] = true;
            for (;;) {
                if (!updateSolution()) return false;
                // k advances only for included nuclides, because && skips its right side for the
                // others. It ends as their number, which storeUncertainty needs below as the row
                // stride.
                std::size_t k = 0;
                bool negative = false;
                for (std::size_t j = 0; j < n; ++j)
                    if (_includedSS[j] && _matXIncluded[k++] < 0.0) negative = true;
                if (!negative) {
                    std::size_t a = 0;
                    for (std::size_t j = 0; j < n; ++j) {
                        if (_includedSS[j]) {
                            FConcentrations[j] = _matXIncluded[a];
                            storeUncertainty(j, a, k);
                            ++a;
                        } else {
                            FConcentrations[j] = 0.0;
                            FSConcentrations[j] = 0.0f;
                        }
                    }
                    break;
                }
                // steps counts over the whole pass, not per admitted nuclide. For 3 nuclides the
                // solve gives up when a solution is still negative after 10 steps.
                if (steps > n * n) {
                    // Gives up: every coefficient and uncertainty reads -1.
                    invalidateResults();
                    std::fill(FConcentrations.begin(), FConcentrations.end(), -1.0);
                    std::fill(FSConcentrations.begin(), FSConcentrations.end(), -1.0f);
                    return false;
                }
                takeNNLSStep();
                ++steps;
            }
        }
        std::copy(FConcentrations.begin(), FConcentrations.end(), previousCoefficients_.begin());
    }
    finishOverAnalysisChannels();
    return true;
}

bool TFitEngine::solveWindows() {
    const std::size_t n = FNuclideCount;
    std::fill(FConcentrations.begin(), FConcentrations.end(), 0.0);
    std::fill(FSConcentrations.begin(), FSConcentrations.end(), 0.0f);
    TMatrix& s = windowWork_;
    for (std::size_t w = 0; w < n; ++w)
        for (std::size_t p = 0; p < n; ++p) s[w][p] = windowSum(_matE[p], FNuclideWindows[w]);
    // The figures of merit of a window solve are taken over the windows; the analysis channels
    // of the other solves stay as the caller set them.
    windowIndex_.clear();
    // The break lets a channel enter once even where windows overlap; otherwise it would count
    // twice in the figures of merit and in the degrees of freedom.
    for (std::uint16_t c = 0; c < FSpectrumLength; ++c)
        for (const auto& window : FNuclideWindows)
            if (c >= window.LLD && c < window.ULD) {
                windowIndex_.push_back(c);
                break;
            }
    for (const auto& window : FNuclideWindows)
        if (window.LLD >= window.ULD) return failSolve("Invalid analysis windows in TFitEngine.solveWindows.");
    for (std::size_t w = 0; w < n; ++w) windowCounts_[w] = windowSum(_matY.data(), FNuclideWindows[w]);
    TMatrix& inverse = windowInverse_;
    // There are as many windows as nuclides, so the inverse solves the window counts directly. It
    // is formed in a copy because s is scaled further down for the covariance.
    std::copy(s.data(), s.data() + n * n, inverse.data());
    if (!invertInPlace(inverse.data(), static_cast<int>(n), pivotRows_.data(), pivotCols_.data())) return false;
    for (std::size_t p = 0; p < n; ++p) {
        double x = 0.0;
        for (std::size_t w = 0; w < n; ++w) x += inverse[p][w] * windowCounts_[w];
        FConcentrations[p] = x;
    }
    // Rows scaled by the Poisson deviation of their window's count; the covariance is the
    // inverse of the scaled matrix's normal matrix.
    for (std::size_t w = 0; w < n; ++w) {
        // A window with 100 counts has its row divided by 10. The floor of 1 keeps a count of zero
        // or below from giving a zero divisor or the root of a negative number.
        const double scale = std::sqrt(std::max(windowCounts_[w], 1.0));
        for (std::size_t p = 0; p < n; ++p) s[w][p] /= scale;
    }
    for (std::size_t p = 0; p < n; ++p)
        for (std::size_t q = 0; q < n; ++q) {
            double m = 0.0;
            for (std::size_t w = 0; w < n; ++w) m += s[w][p] * s[w][q];
            inverse[p][q] = m;
        }
    // If this second inversion fails the concentrations still stand: only the uncertainties read
    // -1, and the solve returns true.
    const bool covariance = invertInPlace(inverse.data(), static_cast<int>(n), pivotRows_.data(), pivotCols_.data());
    for (std::size_t p = 0; p < n; ++p)
        FSConcentrations[p] = covariance ? static_cast<float>(std::sqrt(inverse[p][p])) : -1.0f;

    // Must be set before fullFit is called, which would otherwise fill the fit with NaN. The full
    // fit is needed because a window may lie outside the analysis channels.
    fittedState_ = FittedState::FromCoefficients;
    const std::vector<double>& f = fullFit();
    double chi2 = 0.0, delta = 0.0;
    for (const std::uint16_t c : windowIndex_) {
        const double d = f[c] - _matY[c];
        if (std::fabs(f[c]) > kZeroLimit) chi2 += d * d / std::fabs(f[c]);
        delta += d * d;
    }
    setFigures(chi2, delta, windowIndex_.size());
    return true;
}

bool TFitEngine::solveRealWindows() {
    if (FNuclideCount < 3) return failSolve("Too few standard spectra for the window method in TFitEngine.solve.");
    // Nuclides above index 2 take no part in this method and keep concentration and uncertainty 0.
    std::fill(FConcentrations.begin(), FConcentrations.end(), 0.0);
    std::fill(FSConcentrations.begin(), FSConcentrations.end(), 0.0f);
    float W[3];
    for (std::size_t w = 0; w < 3; ++w) {
        float sum = 0.0f;
        for (int c = FNuclideWindows[w].LLD; c < FNuclideWindows[w].ULD; ++c) sum += static_cast<float>(_matY[c]);
        W[w] = sum;
    }
    const float* B = N_BG.data();
    const TMatrix& s = _matS;
    const float strip = 1.0f - Alpha * _a;
    // _matS is all zero until updateStrippingRatios first fills it, so a solve before that ends
    // here. This throws whatever FRaiseExceptions says, after the zeros set above have been marked
    // as absent.
    if (strip == 0.0f || s[0][0] == 0.0 || s[1][1] == 0.0 || s[2][2] == 0.0) {
        invalidateResults();
        throw Error("Floating point division by zero in TFitEngine.solve.");
    }
    // Solves thorium window = th + _a * u and uranium window = u + Alpha * th. Without background,
    // Alpha = 0.5, _a = 0.1 and counts of 250 (uranium) and 120 (thorium) give strip = 0.95, th =
    // (120 - 25) / 0.95 = 100 and u = 250 - 50 = 200. Thorium comes first because u needs th and k
    // needs both. _b and _g are not used, so potassium is taken to add nothing to the other two
    // windows.
    const float th = ((W[2] - B[2]) - _a * (W[1] - B[1])) / strip;
    const float u = (W[1] - B[1]) - Alpha * th;
    const float k = (W[0] - B[0]) - Beta * th - Gamma * u;
    // k, u and th are counts; dividing by what the standard spectrum puts into its own window
    // turns them into concentrations.
    FConcentrations[0] = k / s[0][0];
    FConcentrations[1] = u / s[1][1];
    FConcentrations[2] = th / s[2][2];

    // Each uncertainty is -1 when its own arithmetic fails or one it builds on is -1.
    const float s00 = static_cast<float>(s[0][0]), s11 = static_cast<float>(s[1][1]), s22 = static_cast<float>(s[2][2]);
    // Passes -1 on and turns a result that is not finite into -1, so a failure reaches the values
    // built on it.
    auto divided = [](float v, float divisor) {
        if (v == -1.0f) return -1.0f;
        const float r = v / divisor;
        return std::isfinite(r) ? r : -1.0f;
    };
    auto root = [](float radicand) { return radicand >= 0.0f ? std::sqrt(radicand) : -1.0f; };
    float sigma2 = -1.0f;
    if (W[1] >= 0.0f) {
        const float t = _a * std::sqrt(W[1]);
        sigma2 = divided(divided(root(W[2] + t * t + B[2]), strip), s22);
    }
    float sigma1 = -1.0f;
    if (sigma2 != -1.0f) {
        // Multiplying by s22 turns the uncertainty back into counts before the ratio is applied:
        // 0.5 with s22 = 200 is 100 counts, and Alpha = 0.25 makes that 25 counts in the uranium
        // window. Window count and background are added as variances.
        const float t = sigma2 * s22 * Alpha;
        sigma1 = divided(root(W[1] + t * t + B[1]), s11);
    }
    float sigma0 = -1.0f;
    if (sigma2 != -1.0f && sigma1 != -1.0f) {
        const float t2 = sigma2 * s22 * Beta;
        const float t1 = sigma1 * s11 * Gamma;
        sigma0 = divided(root(W[0] + t2 * t2 + t1 * t1 + B[0]), s00);
    }
    FSConcentrations[0] = sigma0;
    FSConcentrations[1] = sigma1;
    FSConcentrations[2] = sigma2;
    // The figures of merit cover the analysis channels here, not the windows as in solveWindows.
    finishOverAnalysisChannels();
    return true;
}

float TFitEngine::getConcentration(std::uint16_t index) const {
    if (index >= FNuclideCount) {
        refuse("Index out of bounds in TFitEngine.getConcentration.");
        return std::numeric_limits<float>::quiet_NaN();
    }
    const double x = FConcentrations[index];
    // NaN fails both comparisons and is passed on, so an absent result does not read as 0.
    return (x > -kZeroLimit && x < kZeroLimit) ? 0.0f : static_cast<float>(x);
}

float TFitEngine::getSConcentration(std::uint16_t index) const {
    if (index >= FNuclideCount) {
        refuse("Index out of bounds in TFitEngine.getSConcentration.");
        return std::numeric_limits<float>::quiet_NaN();
    }
    return FSConcentrations[index];
}

TFittedSpectrum TFitEngine::fittedSpectrum() const {
    const std::vector<double>& f = fullFit();
    // The stored fit runs to the padded length, so it is cut to the real channels.
    return TFittedSpectrum(f.begin(), f.begin() + FSpectrumLength);
}

TStandardSpectrum TFitEngine::measuredSpectrum() const { return TStandardSpectrum(_matY.begin(), _matY.end()); }

float TFitEngine::getFittedTC() const {
    const std::vector<double>& f = fullFit();
    double sum = 0.0;
    // Follows the analysis channels after a window solve too. Without a valid result the sum is
    // NaN, or 0 if no channel is selected.
    for (std::size_t c = 0; c < FSpectrumLength; ++c)
        if (FAnalysisChannels[c] == 1) sum += f[c];
    return static_cast<float>(sum);
}

}  // namespace velkor
