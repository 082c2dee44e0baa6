/*
 * Splits a summed spectrum into a carrier part and a cosmic part. fitCosmicModel normalises and
 * stabilises the sum, scales a power-law continuum to its upper end, subtracts it and fits the
 * remainder with four standard spectra; the first three make up the carrier, the fourth plus the
 * continuum the cosmic part. cosmicCountOfRange gives the count that callers pass in the
 * parameters to express the cosmic part per unit of rate. storeCosmicModel then hands both
 * backgrounds to the project.
 */
#include "processing/cosmic_model.h"

#include <algorithm>
#include <cmath>

#include "base/error.h"
#include "core/fit/fit_engine.h"

namespace velkor {

namespace {

// The order is fixed: indices 0 to 3 are read back as cK, cU, cTh and cC, and the last one alone
// is rescaled as cosmic lines.
constexpr int kCodes[] = {19040, 92238, 90232, kCosmicLinesCode};
constexpr int kLastFitElement = 287;
// The database keeps the cosmic lines per mille and two elements low: model constants.
constexpr float kCosmicLinesScale = 1000.0f;
constexpr int kCosmicLinesShift = 2;

// e is the value at element 300: with power 1.3, element 150 gets e * 2^1.3, about 2.46 e. Element
// 0 stays 0, since zero to a negative power is infinite.
TEnergySpectrum continuumOf(double e, double power) {
    TEnergySpectrum cc{};
    for (int i = 1; i < kEnergyChannels; ++i) cc[i] = static_cast<float>(e * std::pow(i / 300.0, -power));
    return cc;
}

void prepareCosmicLines(TEnergySpectrum& c) {
    for (int i = 1; i < kEnergyChannels; ++i) c[i] *= kCosmicLinesScale;
    // Runs from the top so that each element is read before it is overwritten: 297 goes to 299,
    // then 296 to 298.
    for (int j = kEnergyChannels - 1 - kCosmicLinesShift; j >= 0; --j) c[j + kCosmicLinesShift] = c[j];
}

void solveModel(const TGammaTools& tools, const TEnergySpectrum (&ss)[4], const TEnergySpectrum& r,
                TCosmicModelFit& fit) {
    TFitEngine engine(4, kEnergyChannels);
    // Clamped before the cast to 16 bits, so the lower bound can't wrap or pass the upper one.
    const int lower = std::clamp(tools.FAnalysisWindow.LLD, 0, kLastFitElement);
    engine.setAnalysisWindow(static_cast<std::uint16_t>(lower), kLastFitElement);
    for (std::uint16_t j = 0; j < 4; ++j) engine.setStandardSpectrum(j, ss[j]);
    if (!engine.solve(r, fmNNLS)) throw Error("The cosmic model fit found no solution");
    fit.cK = engine.getConcentration(0), fit.cU = engine.getConcentration(1);
    fit.cTh = engine.getConcentration(2), fit.cC = engine.getConcentration(3);
    fit.chi2 = engine.chi2();
}

}  // namespace

namespace {

void requireRange(const TGSF& gsf, int top, int bottom) {
    if (top < 0 || bottom - top < 1 || bottom > gsf.getSpectra().count() || bottom > gsf.rows())
        throw Error("The record range " + std::to_string(top) + " - " + std::to_string(bottom) +
                    " lies outside the project");
}

}  // namespace

double cosmicCountOfRange(const TGSF& gsf, int top, int bottom, bool inLastChannel, int column) {
    requireRange(gsf, top, bottom);
    return cosmicCountOfRange(gsf, *gsf.getSpectra().copySpectrum(top, bottom - top), top, bottom, inLastChannel,
                              column);
}

double cosmicCountOfRange(const TGSF& gsf, const TGammaSpectrum& sum, int top, int bottom, bool inLastChannel,
                          int column) {
    requireRange(gsf, top, bottom);
    double value = 0;
    if (inLastChannel) {
        value = sum.getLastChannelContent();
    } else {
        if (column < 0 || column >= gsf.cols()) throw Error("Choose a cosmic column");
        value = (bottom - top) * gsf.getAve(column, top, bottom - top);
    }
    // A NaN or infinite value also becomes 1, so a rate derived from it stays above zero.
    return std::isfinite(value) ? std::max(1.0, value) : 1.0;
}

TCosmicModelFit fitCosmicModel(const TGammaSpectrum& sum, float a1, TGammaTools& tools, TNSS& nss,
                               const TCosmicModelParams& params) {
    if (!(sum._liveTime > 0)) throw Error("The summed spectrum has no live time");
    TCosmicModelFit fit;
    TGammaSpectrum s = sum;
    s.A1 = a1;
    // Taken before normalize, so the measured live time is the divisor: 5000 counts in 100 s give
    // 50 per second.
    fit.rate = std::max(1.0, params.cosmicCount) / s._liveTime;
    s.normalize();
    fit.summed = tools.Stabilize(s, 1.0f);
    double tail = 0;
    for (int i = 289; i <= 298; ++i) tail += fit.summed[i];
    // Elements 289 to 298 are averaged: a tail of 20 is a mean of 2, and a bgScaler of 0.5 sets
    // the continuum to 1 at element 300.
    fit.continuum = continuumOf(params.bgScaler * tail / 10.0, params.power);

    TEnergySpectrum ss[4];
    for (int j = 0; j < 4; ++j) ss[j] = nss.getSpectrum(0.0f, kCodes[j], tools.getResolution(), false);
    prepareCosmicLines(ss[3]);
    TEnergySpectrum r{};
    r[0] = fit.summed[0];
    for (int i = 1; i < kEnergyChannels; ++i) r[i] = fit.summed[i] - fit.continuum[i];
    solveModel(tools, ss, r, fit);

    fit.fitted[0] = fit.summed[0];
    for (int i = 1; i < kEnergyChannels; ++i) {
        fit.carrier[i] = fit.cK * ss[0][i] + fit.cU * ss[1][i] + fit.cTh * ss[2][i];
        const float cosmicPart = fit.cC * ss[3][i] + fit.continuum[i];
        // Only the stored cosmic spectrum is divided by the rate; fitted takes the undivided part
        // so that it compares directly with summed.
        fit.cosmic[i] = static_cast<float>(cosmicPart / fit.rate);
        fit.fitted[i] = fit.carrier[i] + cosmicPart;
    }
    return fit;
}

void storeCosmicModel(ProjectEdits& edits, const TCosmicModelFit& fit) {
    edits.setCosmicBG(fit.cosmic);
    edits.setCarrierBG(fit.carrier);
    edits.log(0, "New cosmics and carrier backgrounds were assigned to your project");
}

const SettingTable<TCosmicModelWindowSettings>& cosmicModelSettingTable() {
    using S = TCosmicModelWindowSettings;
    static const SettingTable<S> table = [] {
        SettingTable<S> rows = cosmicSourceRows<S, &S::source>();
        // The source rows come first and the model's own follow, which fixes the key order.
        rows.insert(
            rows.end(),
            {
                number<S, &S::a1>("Edit_A1", "Value", 0.1, 3.0, 3, "gain of the sum (keV per channel)"),
                number<S, &S::power>("Edit_power", "FloatValue", 0.0, 2.0, 2, "power of 1/E of the cosmic continuum"),
                number<S, &S::bgScaler>("Edit_BGscaler", "FloatValue", 0.01, 3.0, 3,
                                        "the continuum at 3000 keV, relative to 2890 .. 2980 keV"),
                checked<S, &S::useNNLS>("CB_UseNNLS", "a non-negative fit").keptOnly(),
                number<S, &S::c1>("Edit_C1", "FloatValue", 0, 0, 0, "resolution term c1").keptOnly(),
            });
        return rows;
    }();
    return table;
}

}  // namespace velkor
