/*
 * Turns a range of spectral records into a table of nuclide concentrations, one fit per output row
 * with an engine chosen by flight height. The run checks its input, gathers engines and scale
 * factors once in a shared context, then sizes the table and fills it in parallel blocks. Each
 * block has its own scratch and writes only its own rows. A row goes from height to summed and
 * stabilised spectrum, background subtraction, fit, scaled concentrations and total count.
 * Description lines for the result and the table of the wizard's settings complete the code.
 */
#include "processing/airborne_correction.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "base/error.h"
#include "base/thread_pool.h"
#include "core/calibration/stabilization.h"
#include "core/fit/fit_results.h"
#include "core/spectra/nuclides.h"
#include "processing/height_engine_bank.h"

namespace velkor {

namespace {

constexpr int kRadonCode = 88222;
constexpr int kCsCode = 55137;
constexpr std::size_t kGrain = 256;           // steps per parallel block: the cut never depends on threads
constexpr std::size_t kProgressSteps = 8192;  // steps between progress reports

// What every step of a run shares, made once before the steps.
struct RunContext {
    // The references are borrowed from run, whose arguments and locals outlive the parallel
    // blocks.
    const TGSF& gsf;
    const TGammaTools& tools;
    const HeightEngineBank& bank;
    TFitMode mode;
    int index, half, step;
    int appendedFirst;                  // first appended column of the table
    std::vector<double> concScalers;    // per fitted nuclide, to the display unit
    std::vector<double> tcScalers;      // K, U, Th to the calibration's amounts
    std::vector<int> calibrationIndex;  // K, U, Th in the calibration
    // Holds the radon spectrum per unit of the radon column; backgroundOf multiplies it by the
    // record's reading.
    TEnergySpectrum radonSpec{};
    bool subtractRadon = false;
};

// Scratch of one block of steps: nothing is allocated per step.
struct StepScratch {
    StabilizationWorkspace workspace;
    std::vector<float> summed;
    std::vector<std::optional<TFitEngine>> engines;
    TFitresults tc;
    explicit StepScratch(int mcaChannels, std::uint16_t calibrationNuclides)
        : summed(static_cast<std::size_t>(mcaChannels)),
          engines(HeightEngineBank::kMaxHeight + 1),
          tc(calibrationNuclides) {}
    // Makes the block's own engine from the bank when a height is first met and reuses it
    // afterwards, so setRaiseExceptions and solve never act on the shared bank. The index h must
    // lie in 0 .. kMaxHeight, the slots the constructor made.
    TFitEngine& engine(const HeightEngineBank& bank, int h) {
        auto& e = engines[static_cast<std::size_t>(h)];
        if (!e) e.emplace(bank.engine(h));
        return *e;
    }
};

// Gives the position of a code in the calibration's nuclide list, or -1 when it is not there.
// validate refuses a calibration without K, U or Th on that -1, so run can use their positions
// unchecked.
int indexOfCode(const TGammaTools& tools, int code) {
    const auto& codes = tools.FNuclideCodes;
    const auto it = std::find(codes.begin(), codes.end(), code);
    return it == codes.end() ? -1 : static_cast<int>(it - codes.begin());
}

// Splits at each comma and keeps empty pieces: "a,,b" gives three names, and an empty text gives
// one empty name.
TStringList splitNames(const char* text) {
    TStringList names;
    std::string s(text);
    for (std::size_t start = 0;;) {
        const std::size_t comma = s.find(',', start);
        // For the last name comma is npos; the length is then at least what is left, and substr
        // stops at the end of the text.
        names.push_back(s.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return names;
}

TFlightHeightSettings heightSettingsOf(const TAirborneCorrSettings& s) {
    // The braces fill the settings by position, so this order must stay that of
    // TFlightHeightSettings.
    return {s.height,    s.pressure, s.temperature, s.useFixedElev,
            s.elevFixed, s.elevBase, s.equivHeight, s.calibrationPoint};
}

}  // namespace

// Half a window in records, at least 1. With smartFitSteps 10 it is 5; with 7 it is 3, so the
// window then spans 6 records.
int AirborneCorrection::half() const { return std::max(1, settings_.smartFitSteps / 2); }
// Methods 0 and 1 move one record per row, so neighbouring windows overlap; from method 2 on the
// step is a whole window, so they follow one another without overlap.
int AirborneCorrection::step() const { return settings_.fitMethod >= 2 ? 2 * half() : 1; }

double AirborneCorrection::heightOf(const TGSF& gsf, int first, int count) const {
    return flightHeight(gsf, heightSettingsOf(settings_), first, count);
}

// Throws at the first problem, before run builds anything. An empty range passes, but the range
// must fit both the rows and the spectra, which are counted separately.
void AirborneCorrection::validate(const TGSF& gsf, int index, int count) const {
    if (index < 0 || count < 0 || index + count > gsf.rows() || index + count > gsf.getSpectra().count())
        throw Error("The records " + std::to_string(index) + " - " + std::to_string(index + count) +
                    " lie outside the project");
    // A column is checked only when its option needs it: the elevation column is ignored with a
    // fixed elevation, the cosmic one without cosmic background.
    const auto bad = [&](int column) { return column < 0 || column >= gsf.cols(); };
    if (!settings_.useFixedElev && bad(settings_.height)) throw Error("Choose an elevation column first");
    if (settings_.cosmicBG && bad(settings_.cosmic)) throw Error("Choose a cosmic column first");
    for (int code : {kNuclideK40, kNuclideU238, kNuclideTh232})
        if (indexOfCode(gsf.gammaTools(), code) < 0)
            throw Error("The calibration holds no standard spectrum of nuclide " + std::to_string(code));
}

namespace {

// Builds the background for the row centred on pos: the cosmic part comes from the smoothed cosmic
// column, and the radon part is added on top. The cosmic part has to come first, because it
// assigns the whole spectrum.
TEnergySpectrum backgroundOf(const TGSF& gsf, const TAirborneCorrSettings& s, const RunContext& c, int pos) {
    TEnergySpectrum b{};
    if (s.cosmicBG) {
        // The smoothing window starts cosmicTime / 2 records before pos and is cut at the ends of
        // the data. With cosmicTime 10, pos 50 averages from record 45, while pos 2 starts at
        // record 0 and still takes 10 records if there are that many.
        const int a = std::max(0, pos - s.cosmicTime / 2);
        const int k = std::min(gsf.rows() - a, s.cosmicTime);
        const auto v = static_cast<float>(gsf.getAve(s.cosmic, a, k));
        b = s.subtractCarrier ? gsf.getCosmicPlusCarrierBG(v) : gsf.getCosmicBG(v);
    }
    if (c.subtractRadon) {
        // A negative reading counts as zero; otherwise subtracting the background would add radon
        // counts to the spectrum.
        const auto radon = static_cast<float>(std::max(0.0, gsf.value(s.radon, pos)));
        for (int i = 0; i < kEnergyChannels; ++i) b[i] += c.radonSpec[i] * radon;
    }
    return b;
}

// The stabilised sum of records start .. start + n - 1 (record start alone when n < 2) and its live time.
float sumAndStabilize(const RunContext& c, StepScratch& scratch, int start, int n, TEnergySpectrum& e) {
    const TGammaSpectra& spectra = c.gsf.getSpectra();
    const TGammaSpectrum& first = spectra.Spectrum(start);
    const int channels = c.tools.FMCAChannels;
    // The buffer is reused from step to step and still holds the sum of the step before.
    std::fill(scratch.summed.begin(), scratch.summed.end(), 0.0f);
    float liveTime = 0;
    for (int r = start; r < start + std::max(1, n); ++r) {
        const TGammaSpectrum& s = spectra.Spectrum(r);
        // Spectra may differ in length: channels beyond the calibration's count are left out, and
        // a shorter spectrum adds nothing to the upper channels.
        const int m = std::min(channels, s.getLength());
        for (int ch = 0; ch < m; ++ch)
            scratch.summed[static_cast<std::size_t>(ch)] += s._histogram[static_cast<std::size_t>(ch)];
        liveTime += s._liveTime;
    }
    scratch.workspace.loadChannels(scratch.summed, channels);
    // The sum is stabilised once as a whole: the middle parameter is taken from the window's first
    // record, the outer two from the calibration.
    scratch.workspace.stabilize({c.tools.FStabPar[0], first.A1, c.tools.FStabPar[2]}, e);
    setFitHeader(e, liveTime, 1.0f, channels);
    return liveTime;
}

// Fills the columns taken over from the project with averages over the window or with the values
// of its middle record. For start 10 and n 4 the middle is record 12.
void copyRow(const TGSF& gsf, TNPA& table, int out, int start, int n, bool average) {
    const int middle = start + n / 2;
    for (int cl = 0; cl < gsf.cols(); ++cl)
        table.setValue(cl, out, average ? gsf.getAve(cl, start, std::max(1, n)) : gsf.value(cl, middle));
    if (average) table.setValue(0, out, gsf.value(0, start));
}

}  // namespace

TAirborneCorrResult AirborneCorrection::run(TGSF& gsf, int index, int count, TNSS& nss, ProgressSink& progress,
                                            const CancelToken& cancel, unsigned threads) const {
    // Whatever can refuse the input comes before the per-row work. The table is owned here until
    // it is returned, so a run that throws leaves no partial table behind.
    validate(gsf, index, count);
    const TAirborneCorrSettings& s = settings_;
    TGammaTools& tools = gsf.gammaTools();
    const TResolution resolution = tools.getResolution();
    progress.start("Airborne corrections");
    std::vector<int> codes = {kNuclideK40, kNuclideU238, kNuclideTh232};
    // Caesium missing from the database is no error, it is just not fitted. It must stay last in
    // codes, since the loops below take positions 0 to 2 as K, U and Th and position 3 as caesium.
    const bool withCs = s.includeCs && nss.containsSpectrum(kCsCode);
    if (withCs) codes.push_back(kCsCode);
    const bool subtractRadon = s.includeRadon && s.radon > 0 && s.radon < gsf.cols();
    TEnergySpectrum radonSpec{};
    if (subtractRadon) {
        // Unlike caesium, radon that was asked for but is missing ends the run, here before the
        // engines are built.
        if (!nss.containsSpectrum(kRadonCode))
            throw Error("The selected database does not contain radon spectra - please select another");
        radonSpec = nss.getSpectrum(0.5f, kRadonCode, resolution, true);
    }
    const int lld = tools.FAnalysisWindow.LLD, uld = tools.FAnalysisWindow.ULD;
    // The bank gets the nuclides in the order of codes, so nuclide j of an engine is codes[j] in
    // all that follows.
    const HeightEngineBank bank(nss, codes, resolution, lld, uld, cancel);

    // The values go by position in the order of RunContext's members. Odd methods fit
    // non-negative, even ones by chi-squared, and the appended columns start right after the
    // project's own.
    RunContext c{gsf,          tools,  bank,   (s.fitMethod % 2 == 1) ? fmNNLS : fmChiSquared,
                 index,        half(), step(), gsf.cols(),
                 {},           {},     {},     radonSpec,
                 subtractRadon};
    for (std::size_t j = 0; j < codes.size(); ++j) {
        if (j == 3) {  // Cs
            // Caesium is shown unscaled and needs no place in the calibration. Leaving the loop
            // here keeps tcScalers and calibrationIndex at three entries, which is why the row
            // loop reads them only for i < 3.
            c.concScalers.push_back(1.0);
            break;
        }
        // The scale is the ratio of the counts in engine 0's standard spectrum to those of the
        // calibration's spectrum of the same nuclide. Sums of 120 and 100 give a factor of 1.2.
        const TStandardSpectrum ssj = bank.engine(0).getStandardSpectrum(static_cast<std::uint16_t>(j));
        double sDb = 0;
        // The bounds are clamped so that the sum stays inside the spectrum whatever analysis
        // window the calibration holds.
        for (int i = std::max(0, lld); i <= std::min(uld, kEnergyChannels - 1); ++i)
            sDb += ssj[static_cast<std::size_t>(i)];
        const int calIndex = indexOfCode(tools, codes[j]);
        const double sCal = tools.getNuclideCounts(calIndex, -1, -1);
        // A calibration spectrum without counts gives the factor 0, so the nuclide shows as 0
        // instead of a division by zero.
        const double toCalibration = sCal != 0 ? sDb / sCal : 0.0;
        const double unit = gsf.asPPM() ? Bq2PPM(codes[j], gsf.asOxides()) : 1.0;
        c.concScalers.push_back(unit * toCalibration);
        // The display unit is left out here, because the total count is computed from the
        // calibration's amounts.
        c.tcScalers.push_back(toCalibration);
        c.calibrationIndex.push_back(calIndex);
    }

    // Rows are centred only where half a window fits on both sides. For count 100 and half 5 the
    // span is 90: step 1 gives 90 rows, step 10 gives 89 / 10 + 1 = 9. A count of 10 or less gives
    // an empty table.
    const int span = count - 2 * c.half;
    const int steps = span > 0 ? (span - 1) / c.step + 1 : 0;
    TStringList headers = gsf.getHeaders();
    // The row loop writes 2 * nuclides + 1 columns after the project's own, 7 or with caesium 9;
    // the names must keep that number and order.
    for (const std::string& name : splitNames(withCs ? kColumnsWithCs : kColumnsWithoutCs)) headers.push_back(name);
    auto table = std::make_unique<TNPA>();
    table->Initialize(headers, steps);
    const auto calibrationNuclides = static_cast<std::uint16_t>(tools.FNuclideCodes.size());
    const int nuclides = static_cast<int>(codes.size());

    // Computes rows begin .. end - 1. Calls for different ranges may run at the same time, so the
    // scratch and the spectrum are made per call.
    const auto body = [&](std::size_t begin, std::size_t end) {
        StepScratch scratch(tools.FMCAChannels, calibrationNuclides);
        TEnergySpectrum e{};
        for (std::size_t k = begin; k < end; ++k) {
            const int out = static_cast<int>(k);
            // With index 100, half 5 and step 10, row 2 is centred on record 125 and sums records
            // 120 to 129.
            const int pos = index + c.half + out * c.step;
            const int start = std::max(0, pos - c.half);
            const int n = std::min(pos + c.half, gsf.rows() - 1) - start;
            bool offScale = false;
            const int h = heightEngineIndex(heightOf(gsf, start, std::max(1, n)), offScale);
            const float liveTime = sumAndStabilize(c, scratch, start, n, e);
            // This follows the stabilisation, because the background is given on energy channels,
            // and precedes the fit, so that only the remainder is fitted.
            subtractBackground(e, liveTime, backgroundOf(gsf, s, c, pos));
            TFitEngine& engine = scratch.engine(bank, h);
            engine.setRaiseExceptions(false);
            engine.solve(e, c.mode);
            copyRow(gsf, *table, out, start, n, s.averageAux);
            // This must come after copyRow, which also writes column 0; the row is to carry the
            // number of its centre record.
            table->setValue(0, out, pos);
            // Only K, U and Th are set below, so the other entries must be zero: the total count
            // comes from these three even when caesium is fitted.
            std::fill(scratch.tc.Conc.begin(), scratch.tc.Conc.end(), 0.0f);
            for (int i = 0; i < nuclides; ++i) {
                // The fit works on the summed spectrum; dividing by the summed live time makes
                // rows of different measuring time comparable.
                const double conc = engine.getConcentration(static_cast<std::uint16_t>(i)) / liveTime;
                const double sconc = engine.getSConcentration(static_cast<std::uint16_t>(i)) / liveTime;
                table->setValue(c.appendedFirst + 2 * i, out, c.concScalers[static_cast<std::size_t>(i)] * conc);
                table->setValue(c.appendedFirst + 2 * i + 1, out, c.concScalers[static_cast<std::size_t>(i)] * sconc);
                if (i < 3)
                    scratch.tc.Conc[static_cast<std::size_t>(c.calibrationIndex[static_cast<std::size_t>(i)])] =
                        static_cast<float>(c.tcScalers[static_cast<std::size_t>(i)] * conc);
            }
            table->setValue(c.appendedFirst + 2 * nuclides, out, tools.getTheoreticalTCinCPS(scratch.tc));
            // A height off the scale does not drop the row: it is fitted like the others and only
            // tagged if the option asks for it.
            if (offScale && s.tagOffScale) table->SetTag(out, true, 0);
        }
    };
    withThreads(threads, [&](ThreadPool& pool) {
        // The chunks run one after another, and progress is reported between them: 20000 rows go
        // as 8192, 8192 and 3616. Without rows the loop is not entered, so the fraction never
        // divides by zero.
        for (std::size_t first = 0; first < static_cast<std::size_t>(steps); first += kProgressSteps) {
            const std::size_t chunk = std::min(kProgressSteps, static_cast<std::size_t>(steps) - first);
            pool.parallelFor(
                chunk, kGrain, [&](std::size_t b, std::size_t e) { body(first + b, first + e); }, &cancel);
            progress.setFraction(static_cast<double>(first + chunk) / steps);
        }
    });
    progress.done();
    return {std::move(table), metaLines(gsf, index, count)};
}

TStringList AirborneCorrection::metaLines(const TGSF& gsf, int index, int count) const {
    const TAirborneCorrSettings& s = settings_;
    // A column outside the table gives an empty name instead of an access outside the headers.
    const auto header = [&](int column) {
        return column >= 0 && column < gsf.cols() ? gsf.getHeaders()[static_cast<std::size_t>(column)] : std::string();
    };
    // Indexed by fitMethod, so the order must match what run and step make of the number: odd is
    // non-negative, 2 and above move by whole windows.
    static const char* const kMethods[] = {
        "Fit method used: Standard Least-squares with smartFit steps: ",
        "Fit method used: Non-negative Least-squared with smartFit steps: ",
        "Fit method used: Standard Leat-squared with repeated averag steps: ",
        "Fit method used: Non-negative Least-squared with repeated average steps: ",
    };
    TStringList lines;
    lines.push_back("Elevation corrections on spectral records: " + std::to_string(index) + " to " +
                    std::to_string(index + count));
    lines.push_back("Elevation database used: " + s.databaseInfo);
    // The clamp keeps a method number out of range from reading past the texts: 7 takes the last
    // one, -1 the first.
    lines.push_back(kMethods[std::clamp(s.fitMethod, 0, 3)] + std::to_string(s.smartFitSteps));
    appendFlightHeightLines(gsf, heightSettingsOf(s), lines);
    if (s.cosmicBG)
        lines.push_back("Included cosmic background from " + header(s.cosmic) + " with smoothing " +
                        std::to_string(s.cosmicTime));
    if (s.includeRadon) lines.push_back("Included radon corrections");
    // The platform background is named only together with the cosmic one, since backgroundOf
    // applies it only within the cosmic part.
    if (s.cosmicBG && s.subtractCarrier) lines.push_back("Included platform background");
    return lines;
}

// The table is built at the first call and kept, so the returned reference stays valid. Each entry
// ties a member of the settings to a control's name and a description, and whole numbers also to
// their limits.
const SettingTable<TAirborneCorrWindowSettings>& airborneCorrSettingTable() {
    using S = TAirborneCorrWindowSettings;
    // A wide limit for pressures, temperatures and elevations; it admits negative values, which
    // temperatures and ground levels can have.
    constexpr double kWhole = 1000000;
    static const SettingTable<S> table{
        item<S, &S::cosmic>("CB_Cosmic", "cosmic channel column"),
        item<S, &S::height>("CB_Height", "elevation column"),
        checked<S, &S::equivHeight>("CB_EquivH", "equivalent height"),
        whole<S, &S::calibrationPoint, &CalibrationPoint::PCal>("Edit_PCal", -kWhole, kWhole,
                                                                "pressure at the calibration point (mBar)"),
        whole<S, &S::calibrationPoint, &CalibrationPoint::TCal>(
            "Edit_TCal", -kWhole, kWhole, "temperature at the calibration point (degrees Celsius)"),
        checked<S, &S::tagOffScale>("CB_TagElevationOffScale", "tag records with elevation above 160 m"),
        item<S, &S::pressure>("CB_Pressure", "pressure column"),
        item<S, &S::temperature>("CB_Temp", "temperature column"),
        whole<S, &S::cosmicTime>("Edit_CosmicTime", 1, 1000, "records the cosmic channel is smoothed over"),
        checked<S, &S::subtractCarrier>("CB_SubtractCarrierBG", "subtract the carrier background"),
        checked<S, &S::averageAux>("Checkbox_AverageAux", "average the other columns too"),
        checked<S, &S::cosmicBG>("CB_CosmicBG", "subtract the cosmic background"),
        checked<S, &S::includeRadon>("CB_IncludeRadon", "subtract the radon background"),
        text<S, &S::nssInitialDir>("Opendialog_NSS", "InitialDir", "folder of the database dialog").keptOnly(),
        whole<S, &S::elevBase>("Edit_ElevBase", -kWhole, kWhole, "ground level (m)"),
        whole<S, &S::elevFixed>("Edit_ElevFixed", -kWhole, kWhole, "fixed elevation (m)"),
        item<S, &S::fitMethod>("Combo_FitMethod", "fitting method"),
        checked<S, &S::useFixedElev>("CB_UseFixedElev", "a fixed elevation instead of the column").shownOnly(),
        whole<S, &S::smartFitSteps>("Edit_Smartfitsteps", 1, 1000, "spectra to integrate").shownOnly(),
    };
    return table;
}

}  // namespace velkor
