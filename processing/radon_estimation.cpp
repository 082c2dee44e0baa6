/*
 * Computes radon for a range of project records in blocks. run first lets validate refuse unusable
 * input, then builds one BlockFitter, whose fit engines and window tables are ready for each
 * flight height before the first block is read. Each block is summed, stripped of its background
 * and handed to the fitter with its height index, and the answer divided by live time becomes one
 * sample. spreadSamples turns the samples into one value per record, over start values that rows
 * outside the range keep. The window settings reach this path through
 * TRadonFinderWindowSettings::run, which converts what the user edits into what the calculation
 * reads.
 */
#include "processing/radon_estimation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "base/error.h"
#include "base/numerics.h"
#include "core/spectra/nuclides.h"

namespace velkor {

namespace {

constexpr int kRadonCode = 88222;
constexpr int kCsCode = 55137;
constexpr int kLastElement = kEnergyChannels - 1;
// The window of the K, U and Th fit before the windowed fit and the spectral ratio.
constexpr std::pair<int, int> kKUThWindow = {134, 285};
// Height indices run from 0 to kMaxHeight with both ends included, hence the extra one.
constexpr int kBanks = HeightEngineBank::kMaxHeight + 1;

// The method's radon value of one block, with every engine made before the blocks.
class BlockFitter {
public:
    BlockFitter(TNSS& nss, const TRadonSettings& s, const TGammaTools& tools, const TEnergySpectrum& radonSpec,
                const CancelToken& cancel)
        : s_(s) {
        const TResolution res = tools.getResolution();
        // The order of this list is the index that getConcentration and getStandardSpectrum take
        // later: 0 for K, 1 for U, 2 for Th. Reordering it would silently swap nuclides in value
        // and residual.
        std::vector<BankSpectrum> spectra = {{kNuclideK40, {}}, {kNuclideU238, {}}, {kNuclideTh232, {}}};
        if (s.method == rmFullFSA) {
            spectra.push_back({kRadonCode, radonSpec});
            // Caesium goes in after radon, so radon stays at index 3 whether or not caesium takes
            // part.
            if (s.includeCs && nss.containsSpectrum(kCsCode)) spectra.push_back({kCsCode, {}});
            main_.emplace(nss, spectra, res,
                          std::vector<std::pair<int, int>>{{tools.FAnalysisWindow.LLD, tools.FAnalysisWindow.ULD}},
                          cancel);
            // The full fit needs no second step, so windowed_ stays empty and the tables below
            // stay zero; value returns before it would touch them.
            return;
        }
        // The two-step methods leave radon out of this first fit. It serves to find the K and Th
        // that residual takes away.
        main_.emplace(nss, spectra, res, std::vector<std::pair<int, int>>{kKUThWindow}, cancel);
        if (s.method == rmWindowedFSA)
            windowed_.emplace(nss, std::vector<BankSpectrum>{{kRadonCode, radonSpec}, {kNuclideU238, {}}}, res,
                              std::vector<std::pair<int, int>>{{s.lowLLD, s.lowULD}, {s.upLLD, s.upULD}}, cancel);
        // The tables are filled for each height index up front, so a block only has to look up its
        // own height.
        for (int h = 0; h < kBanks; ++h) {
            const TFitEngine& engine = main_->engine(h);
            K_[h] = asSpectrum(engine.getStandardSpectrum(0));
            Th_[h] = asSpectrum(engine.getStandardSpectrum(2));
            const TEnergySpectrum U = asSpectrum(engine.getStandardSpectrum(1));
            // The uranium and radon responses are counted with the same bounds and the same
            // background choice as the residual in value. The small equation system there only
            // holds while all three agree.
            uLow_[h] = windowCount(s.lowLLD, s.lowULD, U, s.subtractWindowBackground);
            uUp_[h] = windowCount(s.upLLD, s.upULD, U, s.subtractWindowBackground);
        }
        // The radon response has no height index, because a single radon spectrum serves all
        // heights.
        rLow_ = windowCount(s.lowLLD, s.lowULD, radonSpec, s.subtractWindowBackground);
        rUp_ = windowCount(s.upLLD, s.upULD, radonSpec, s.subtractWindowBackground);
    }

    // Fits one background-free block spectrum at height index h and returns the radon amount, not
    // yet divided by live time. The engine keeps the solution inside itself, so its concentrations
    // must be read after solve and before the same engine solves another block.
    double value(const TEnergySpectrum& e, int h) {
        TFitEngine& engine = main_->engine(h);
        engine.solve(e, fmNNLS);
        if (s_.method == rmFullFSA) return engine.getConcentration(3);
        const TEnergySpectrum r = residual(e, engine, h);
        if (s_.method == rmWindowedFSA) {
            // In this second bank radon is index 0 and uranium index 1, unlike the main bank.
            TFitEngine& b = windowed_->engine(h);
            b.solve(r, fmNNLS);
            return b.getConcentration(0);
        }
        const bool bg = s_.subtractWindowBackground;
        // Two equations, one per window: the residual's count equals radon times the radon
        // response plus uranium times the uranium response. With responses of 4 and 1 for radon
        // and 2 and 3 for uranium, counts of 6 and 4 mean one unit of each. Radon's responses are
        // passed first, which makes x1 the radon amount.
        const TNonNegativeSolution x =
            solveNonNegative2x2(windowCount(s_.lowLLD, s_.lowULD, r, bg), windowCount(s_.upLLD, s_.upULD, r, bg), rLow_,
                                rUp_, uLow_[h], uUp_[h]);
        // A system without a valid solution gives 0, and that zero enters the spline like any
        // other sample.
        return x.valid ? x.x1 : 0.0;
    }

private:
    // Copies into the fixed-size array: elements beyond its end are dropped, and a shorter source
    // leaves zeros at the top.
    static TEnergySpectrum asSpectrum(const TStandardSpectrum& v) {
        TEnergySpectrum s{};
        std::copy_n(v.begin(), std::min<std::size_t>(v.size(), s.size()), s.begin());
        return s;
    }

    // e less the fitted K and Th.
    TEnergySpectrum residual(const TEnergySpectrum& e, const TFitEngine& engine, int h) const {
        // The uranium found at index 1 is left in the residual on purpose, since the second step
        // has to divide what remains between uranium and radon.
        const float cK = engine.getConcentration(0), cTh = engine.getConcentration(2);
        TEnergySpectrum r{};
        for (int i = 0; i < kEnergyChannels; ++i) r[i] = e[i] - (cK * K_[h][i] + cTh * Th_[h][i]);
        return r;
    }

    // Only a reference is held, so the settings must outlive the fitter; in run they belong to the
    // RadonEstimation object.
    const TRadonSettings& s_;
    // Optional because the spectra and windows of a bank are only known inside the constructor.
    // windowed_ is filled for the windowed fit alone.
    std::optional<HeightEngineBank> main_, windowed_;
    std::array<TEnergySpectrum, kBanks> K_{}, Th_{};
    std::array<double, kBanks> uLow_{}, uUp_{};
    double rLow_ = 0, rUp_ = 0;
};

// The background for the block centred on record m, scaled by the mean of the cosmic column around
// it. Near the start the stretch shifts, near the end it shrinks: with 30 records to average, m =
// 10 uses records 0 to 29, while m = 95 of 100 rows uses the 20 records 80 to 99. Any other cosmic
// type gives zeros, which leaves the carrier in as well.
TEnergySpectrum backgroundOf(const TGSF& gsf, const TRadonSettings& s, int m) {
    if (s.cosmicType != 0) return TEnergySpectrum{};
    const int a = std::max(0, m - s.cosmicTime / 2);
    const int k = std::min(gsf.rows() - a, s.cosmicTime);
    const auto v = static_cast<float>(gsf.getAve(s.cosmic, a, k));
    return s.subtractCarrier ? gsf.getCosmicPlusCarrierBG(v) : gsf.getCosmicBG(v);
}

// The spline through the samples over their stretch; the end samples' values out to the range's ends.
void spreadSamples(const TRadonResult& run, int index, int count, std::vector<float>& values) {
    // Needs at least one sample, which validate ensures by refusing ranges shorter than a block.
    // With index 100, count 95 and blocks of 30, the centres are 115, 145 and 175: rows 100 to 114
    // take the first sample, 115 to 175 the spline, and 176 to 194 the last sample.
    TCubicSpline spline;
    spline.Fit(run.positions, run.samples);
    const int first = static_cast<int>(std::nearbyint(run.positions.front()));
    const int last = static_cast<int>(std::nearbyint(run.positions.back()));
    for (int r = index; r < first; ++r) values[static_cast<std::size_t>(r)] = run.samples.front();
    for (int r = first; r <= last; ++r) values[static_cast<std::size_t>(r)] = spline.Interpolate(static_cast<float>(r));
    for (int r = last + 1; r < index + count; ++r) values[static_cast<std::size_t>(r)] = run.samples.back();
}

}  // namespace

double windowCount(int lo, int hi, const TEnergySpectrum& spectrum, bool subtractBackground) {
    // The flank line reads seven elements beyond either bound, so the bounds must stay that far
    // from the spectrum's ends.
    const int low = subtractBackground ? 7 : 0, high = subtractBackground ? kLastElement - 7 : kLastElement;
    // A window wholly outside the limits shrinks to the edge element instead of vanishing: with
    // the line, 295 to 298 becomes 292 to 292.
    lo = std::clamp(lo, low, high), hi = std::clamp(hi, low, high);
    if (hi < lo) return 0;
    // Both stay zero without background subtraction, so the sum below serves both cases.
    double slope = 0, intercept = 0;
    if (subtractBackground) {
        std::array<double, 10> x{}, y{};
        for (int j = 0; j < 5; ++j) {
            // The two elements next to each bound belong neither to the window nor to the line.
            // For lo = 20 and hi = 40 the line is fitted through 13 to 17 and 43 to 47.
            x[j] = lo - 3 - j, y[j] = spectrum[static_cast<std::size_t>(lo - 3 - j)];
            x[5 + j] = hi + 3 + j, y[5 + j] = spectrum[static_cast<std::size_t>(hi + 3 + j)];
        }
        linearRegression(x, y, slope, intercept);
    }
    double sum = 0;
    // The result can be negative where the line lies above the spectrum.
    for (int k = lo; k <= hi; ++k) sum += spectrum[static_cast<std::size_t>(k)] - (slope * k + intercept);
    return sum;
}

std::vector<float> RadonEstimation::startValues(const TGSF& gsf) {
    std::vector<float> values(static_cast<std::size_t>(gsf.rows()), -1.0f);
    const TStringList& headers = gsf.getHeaders();
    for (int column = 1; column < gsf.cols(); ++column) {
        if (!sameText(headers[static_cast<std::size_t>(column)], "Radon")) continue;
        for (int r = 0; r < gsf.rows(); ++r)
            values[static_cast<std::size_t>(r)] = static_cast<float>(gsf.value(column, r));
        // When several columns carry the heading, the first one counts.
        break;
    }
    return values;
}

// The order matters: the database pointer is tested before it is used, and the range before the
// block length. Columns are only demanded when the chosen height source or cosmic type reads them.
void RadonEstimation::validate(const TGSF& gsf, int index, int count, const TNSS* nss) const {
    const TRadonSettings& s = settings_;
    if (!nss)
        throw Error(s.method == rmFullFSA ? "select an elevation corrections database first"
                                          : "select a elevation corrections database first");
    if (!nss->containsSpectrum(kRadonCode))
        throw Error("Selected database does not contain radon spectra - please select another");
    // Rows and spectra are both checked, because run reads column values and spectra for the same
    // records.
    if (index < 0 || count < 0 || index + count > gsf.rows() || index + count > gsf.getSpectra().count())
        throw Error("The records " + std::to_string(index) + " - " + std::to_string(index + count) +
                    " lie outside the project");
    // This guards the division by the block length in run and guarantees at least one block.
    if (s.radonTime < 1 || count < s.radonTime)
        throw Error("Selected range is shorter than the number of spectra to integrate");
    const auto bad = [&](int column) { return column < 0 || column >= gsf.cols(); };
    if (!s.height.useFixedElev && bad(s.height.height)) throw Error("Choose an elevation column first");
    if (s.cosmicType == 0 && bad(s.cosmic)) throw Error("Choose a cosmic column first");
}

TRadonResult RadonEstimation::run(TGSF& gsf, int index, int count, TNSS* nss, ProgressSink& progress,
                                  const CancelToken& cancel) const {
    validate(gsf, index, count, nss);
    const TRadonSettings& s = settings_;
    TGammaTools& tools = gsf.gammaTools();
    progress.start("Radon estimation");
    TRadonResult result;
    // Filled before the fit so that rows outside the range already hold their values;
    // spreadSamples overwrites only the range.
    result.radonConcs = startValues(gsf);
    result.radonSpec = nss->getSpectrum(0, kRadonCode, tools.getResolution(), false);
    BlockFitter fitter(*nss, s, tools, result.radonSpec, cancel);

    // Records left over after the last whole block enter no sum: 95 records in blocks of 30 give
    // three blocks and leave five.
    const int N = s.radonTime, half = N / 2, blocks = count / N;
    for (int l = 0; l < blocks; ++l) {
        cancel.throwIfCancelled();
        const int start = index + l * N, m = start + half;
        // The sum covers half a block on each side of the centre. N = 30 sums 30 records and N = 5
        // sums four, while N = 1 would give none, so at least one is taken.
        const int n = std::max(1, std::min(m + half, gsf.rows()) - start);
        bool offScale = false;
        // The height is taken over the same n records as the sum, so the engine matches the
        // spectrum it will fit.
        const int h = heightEngineIndex(flightHeight(gsf, s.height, start, n), offScale);
        const std::unique_ptr<TGammaSpectrum> sum = gsf.getSpectra().copySpectrum(start, n);
        const TEnergySpectrum e = tools.StabilizeAndSubtractBG(*sum, backgroundOf(gsf, s, m));
        result.positions.push_back(static_cast<float>(m));
        // Dividing by the summed live time makes blocks comparable: a fitted amount of 600 in 30
        // seconds gives 20. Positions and samples grow together, as the spline and the session
        // pair them by index.
        result.samples.push_back(static_cast<float>(fitter.value(e, h) / sum->_liveTime));
        progress.setFraction(static_cast<double>(l + 1) / blocks);
    }
    spreadSamples(result, index, count, result.radonConcs);
    result.metaData = metaLines(gsf, index, count);
    progress.done();
    return result;
}

TStringList RadonEstimation::metaLines(const TGSF& gsf, int index, int count) const {
    const TRadonSettings& s = settings_;
    const auto header = [&](int column) {
        return column >= 0 && column < gsf.cols() ? gsf.getHeaders()[static_cast<std::size_t>(column)] : std::string();
    };
    TStringList lines;
    lines.push_back("Radon calculated on spectral records: " + std::to_string(index) + " to " +
                    std::to_string(index + count));
    lines.push_back("Elevation database used: " + s.databaseInfo);
    lines.push_back("Spectra summed in fit: " + std::to_string(s.radonTime));
    lines.push_back("Applied non-negative LSQ");
    appendFlightHeightLines(gsf, s.height, lines);
    if (s.cosmicType == 0) {
        lines.push_back("Included cosmic background from " + header(s.cosmic) + " with smoothing " +
                        std::to_string(s.cosmicTime));
        // Mentioned only inside the cosmic branch, because backgroundOf removes the carrier only
        // there.
        if (s.subtractCarrier) lines.push_back("Included platform background");
    }
    return lines;
}

TRadonSettings TRadonFinderWindowSettings::run() const {
    // Copies just the calculation's part of the window settings; the lines below then replace the
    // values that the window edits in its own form.
    TRadonSettings s = *this;
    s.method = static_cast<TRadonMethod>(std::max(0, methodIndex));
    s.cosmicType = std::max(0, cosmicType);
    s.lowLLD = lowLLDkeV / 10, s.lowULD = lowULDkeV / 10, s.upLLD = upLLDkeV / 10, s.upULD = upULDkeV / 10;
    // Must follow the assignment of s.method, which it reads. The box itself keeps its state in
    // subtractWindowBV when another method is chosen.
    s.subtractWindowBackground = s.method == rmSpectralRatio && subtractWindowBV;
    return s;
}

const SettingTable<TRadonFinderWindowSettings>& radonFinderSettingTable() {
    using S = TRadonFinderWindowSettings;
    using H = TFlightHeightSettings;
    // The quoted names identify the saved values, so renaming one loses what was stored under it.
    // The table holds the window's own fields, such as the bounds in keV, and not the values run
    // derives from them: 1465 keV is kept as such and becomes element 146 only there.
    static const SettingTable<S> table{
        item<S, &S::cosmic>("CB_Cosmic", "cosmic channel column"),
        checked<S, &S::height, &H::equivHeight>("CB_EquivH", "equivalent height"),
        item<S, &S::height, &H::height>("CB_Height", "elevation column"),
        item<S, &S::height, &H::pressure>("CB_Pressure", "pressure column"),
        item<S, &S::height, &H::temperature>("CB_Temp", "temperature column"),
        checked<S, &S::subtractCarrier>("CB_SubtractCarrierBG", "subtract the carrier background"),
        item<S, &S::X>("Combo_X", "the map's x-axis column"),
        item<S, &S::Y>("Combo_Y", "the map's y-axis column"),
        whole<S, &S::cosmicTime>("Edit_CosmicTime", 1, 1000, "records the cosmic column is averaged over"),
        whole<S, &S::pointSize>("Edit_Pointsize", 1, 3, "the map's point size"),
        whole<S, &S::height, &H::calibrationPoint, &CalibrationPoint::PCal>("Edit_PCal", 0, 2000,
                                                                            "pressure at the calibration point"),
        whole<S, &S::height, &H::calibrationPoint, &CalibrationPoint::TCal>(
            "Edit_TCal", -100, 100, "temperature at the calibration point (degrees Celsius)"),
        roundedNumber<S, &S::zmax>("Edit_zmax", "Value", -1000, 1000, 2, "top of the map's colour scale"),
        roundedNumber<S, &S::zmin>("Edit_Zmin", "Value", -1000, 1000, 2, "bottom of the map's colour scale"),
        text<S, &S::nssText>("Edit_NSS", "Text", "the database's description"),
        item<S, &S::cosmicType>("RG_CosmicType", "cosmic channel scaling or no cosmic"),
        text<S, &S::nssInitialDir>("Opendialog_NSS", "InitialDir", "folder of the database dialog").keptOnly(),
        checked<S, &S::height, &H::useFixedElev>("CB_UseFixedElev", "a fixed elevation instead of the column"),
        whole<S, &S::height, &H::elevFixed>("Edit_ElevFixed", -10000, 10000, "fixed elevation (m)"),
        checked<S, &S::subtractWindowBV>("CB_SUbtractWindowBV", "spectral ratio: subtract the window background"),
        whole<S, &S::lowLLDkeV>("edit_LowerLLD", 200, 1500, "lower window, from (keV)"),
        whole<S, &S::lowULDkeV>("edit_LowerULD", 200, 1500, "lower window, to (keV)"),
        whole<S, &S::upLLDkeV>("edit_UpperLLD", 1460, 2850, "upper window, from (keV)"),
        whole<S, &S::upULDkeV>("edit_UpperULD", 1660, 2860, "upper window, to (keV)"),
        item<S, &S::methodIndex>("RG_Method", "full FSA, windowed FSA or spectral ratio"),
        checked<S, &S::plotAll>("CB_PlotAll", "plot all data"),
        whole<S, &S::height, &H::elevBase>("Edit_ElevBase", -10000, 10000, "baseline elevation (m)").shownOnly(),
        whole<S, &S::radonTime>("Edit_RadonTime", 1, 1000, "spectra per block").shownOnly(),
    };
    return table;
}

}  // namespace velkor
