/*
 * Turns columns of nuclide histograms from a workbook into a calibration, tries it on a measured
 * spectrum and writes it to file. The usual order is openWorkbook, readSheet, then update, save or
 * exportVersion1, and these last three rebuild the calibration from the form through build, so
 * their output follows the current form. Histograms stay unbroadened in _hist; build broadens
 * copies of them. Opening, reading and building finish their work in locals before replacing a
 * member, so an error keeps the earlier state. importSpectrum is a separate path that fills the
 * borrowed measured spectrum from a text file.
 */
#include "processing/calibration_creator.h"

#include <cmath>
#include <numbers>

#include "base/error.h"
#include "base/file_io.h"
#include "base/number_text.h"
#include "core/calibration/calibration_report.h"
#include "core/calibration/ncf_version1.h"

namespace velkor {
namespace {

// Workbook rows count from 1, but the two line constants below are indexes from 0: index 5 is the
// sixth line of the file and index 29 the thirtieth.
constexpr int kFirstValueRow = 3;
constexpr int kSpcLiveTimeLine = 5;
constexpr int kSpcFirstChannelLine = 29;
constexpr int kSpcChannelLines = 1024;
// Half of kSpcChannelLines, because readSpcText adds the file's channels together in pairs; the
// two constants must change together.
constexpr int kImportedChannels = 512;

// The sheet index counts from 0, while row and column count from 1. Being noreturn, it lets the
// callers go on after a bad cell without a return or break of their own.
[[noreturn]] void badCell(const IWorkbookReader& book, int sheet, int row, int column, const std::string& what) {
    throw Error("Sheet \"" + book.sheetNames()[static_cast<std::size_t>(sheet)] + "\", cell " +
                cellReference(row, column) + ": " + what + ".");
}

// A number used as a name, such as 137, is turned into text here, so such a column is not mistaken
// for the empty name that ends the sheet.
std::string cellText(const TWorkbookCell& c) {
    switch (c.kind) {
        case TWorkbookCell::Kind::Number: return floatToStr(c.number);
        case TWorkbookCell::Kind::Boolean: return c.number != 0 ? "TRUE" : "FALSE";
        default: return std::string(c.text);
    }
}

// Text is accepted if it parses as a number, so numbers stored as text still load. A boolean is
// refused rather than read as 0 or 1.
double cellNumber(const IWorkbookReader& book, int sheet, int row, int column) {
    const TWorkbookCell c = book.cell(sheet, row, column);
    double v = 0;
    switch (c.kind) {
        case TWorkbookCell::Kind::Empty: return 0;
        case TWorkbookCell::Kind::Number: v = c.number; break;
        case TWorkbookCell::Kind::Text:
            if (!tryStrToFloat(c.text, v))
                badCell(book, sheet, row, column, "'" + std::string(c.text) + "' is not a number");
            break;
        default: badCell(book, sheet, row, column, "'" + cellText(c) + "' is not a number");
    }
    if (!std::isfinite(v)) badCell(book, sheet, row, column, "the value is not finite");
    return v;
}

std::int32_t cellInteger(const IWorkbookReader& book, int sheet, int row, int column) {
    const double v = cellNumber(book, sheet, row, column);
    // Checked before the cast, because converting a double outside the integer's range is
    // undefined in C++. The test is symmetric, so -2147483648 is refused as well.
    if (std::abs(v) > 2147483647.0) badCell(book, sheet, row, column, "the nuclide code is out of range");
    return static_cast<std::int32_t>(roundHalfEven(v));
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A line break at the end closes the last line; it starts no empty one.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Accepts both Windows and Unix line ends. Empty lines in the middle are kept, since
        // readSpcText finds its data by line index.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

}  // namespace

const SettingTable<TCreateNcfSettings>& createNcfSettingTable() {
    using S = TCreateNcfSettings;
    // Built once, at the first call, and kept until the program ends, so callers may hold on to
    // the reference.
    static const SettingTable<S> table{
        text<S, &S::workbookFolder>("Edit_Folder", "Text", "the folder of the histogram workbooks")
            .keptAs("WorkbookFolder"),
    };
    return table;
}

std::vector<THistogramColumn> readHistogramSheet(const IWorkbookReader& book, int sheet) {
    std::vector<THistogramColumn> columns;
    for (int c = 1; c <= kMaxHistograms; ++c) {
        THistogramColumn col;
        // The name is read before the code because it decides where the columns end; a code or
        // values under an empty name are not read, nor are columns to the right of it.
        col.name = cellText(book.cell(sheet, 2, c));
        if (col.name.empty()) break;
        col.code = cellInteger(book, sheet, 1, c);
        for (int k = 0; k < kEnergyChannels; ++k) {
            col.values[static_cast<std::size_t>(k)] =
                static_cast<float>(cellNumber(book, sheet, k + kFirstValueRow, c));
            // Sums the values after their conversion to float, so counts agrees with what is
            // stored rather than with the cells' full precision.
            col.counts += col.values[static_cast<std::size_t>(k)];
        }
        columns.push_back(std::move(col));
    }
    return columns;
}

// Each source element spreads its content h over the 300 elements, with sums kept in double until
// the end. The curve is exp(-x * x), so w is the standard deviation times the square root of 2,
// not the full width at half maximum. Content that would fall below element 0 or above the last
// one is lost, so a peak near an end loses part of its sum.
TEnergySpectrum broadenHistogram(const TEnergySpectrum& histogram, double c0, double c1, double c2) {
    std::array<double, kEnergyChannels> out{};
    const double norm = std::sqrt(std::numbers::pi);
    for (int j = 0; j < kEnergyChannels; ++j) {
        const double h = histogram[static_cast<std::size_t>(j)];
        if (h == 0) continue;
        const double e = j / 100.0;
        const double w = c0 + c1 * std::sqrt(e + c2 * e * e);
        // Also skips a NaN width, which arises when a negative c2 makes the root's argument
        // negative. With c0 = 0, element 0 has zero width and its content is dropped.
        if (!(w > 0)) continue;
        for (int k = 0; k < kEnergyChannels; ++k) {
            const double x = (k / 100.0 - e) / w;
            // Dividing by norm * w gives the curve an area of 1 per MeV, and the division by 100
            // is the element width of 0.01 MeV, so a well-resolved peak inside the range keeps its
            // sum. With w = 0.05, the centre element receives 0.01 / (1.772 * 0.05), about 11 % of
            // h.
            out[static_cast<std::size_t>(k)] += h * std::exp(-x * x) / (norm * w) / 100.0;
        }
    }
    TEnergySpectrum result{};
    for (int k = 0; k < kEnergyChannels; ++k)
        result[static_cast<std::size_t>(k)] = static_cast<float>(out[static_cast<std::size_t>(k)]);
    return result;
}

// Works in place. build uses it for the form's overall scaling, update for multiplying by the live
// time.
void applyOverallScaling(TEnergySpectrum& spectrum, float scaling) {
    for (float& v : spectrum) v *= scaling;
}

std::string resolutionTitle(double xKeV, double c0, double c1, double c2) {
    // The width formula expects MeV, so 662 keV goes in as 0.662. The energy must not be 0, since
    // the resolution is divided by it. With c0 = 0, c1 = 0.05 and c2 = 0, the title shows 9.4 %.
    const float e = static_cast<float>(xKeV / 1000.0);
    const double w = c0 + c1 * std::sqrt(e + e * e * c2);
    const double resolution = w * 153.29 / e;
    // Rounding undoes the small error of the float conversion; truncating could show an energy 1
    // keV too low.
    return " At " + std::to_string(std::lround(e * 1000.0)) + "keV, the peak resolution is " +
           floatToStrF(resolution, 1) + " %";
}

TSpcSpectrum readSpcText(const std::string& text, const std::string& fileName) {
    const std::vector<std::string> lines = splitLines(text);
    // Returns the error instead of throwing it, so the throw stays visible at the place of use. It
    // adds 1 to turn the index into the line number an editor shows.
    const auto bad = [&](int index, const std::string& what) {
        return Error(fileName + ", line " + std::to_string(index + 1) + ": " + what + ".");
    };
    // Makes the fixed line indexes below valid: 29 + 1024 = 1053 lines are needed, and further
    // lines are ignored.
    if (static_cast<int>(lines.size()) < kSpcFirstChannelLine + kSpcChannelLines) {
        throw Error(fileName + ": too short for a spectrum file (" + std::to_string(lines.size()) + " lines, " +
                    std::to_string(kSpcFirstChannelLine + kSpcChannelLines) + " needed).");
    }
    TSpcSpectrum spc;
    const std::string& lt = lines[kSpcLiveTimeLine];
    const auto eq = lt.find('=');
    double ms = 0;
    // The name before the equals sign is not checked. The value is in milliseconds, so "x=60000"
    // gives 60 s; negative and non-finite values are refused.
    if (eq == std::string::npos || !tryStrToFloat(lt.substr(eq + 1, 100), ms) || !std::isfinite(ms) || ms < 0) {
        throw bad(kSpcLiveTimeLine, "no live time (name=milliseconds) found");
    }
    spc.liveTime = static_cast<float>(ms / 1000.0);
    spc.channels.assign(kImportedChannels, 0.0f);
    for (int i = 0; i < kSpcChannelLines; ++i) {
        std::int64_t counts = 0;
        if (!tryStrToInt(lines[static_cast<std::size_t>(kSpcFirstChannelLine + i)], counts)) {
            throw bad(kSpcFirstChannelLine + i, "'" + lines[static_cast<std::size_t>(kSpcFirstChannelLine + i)] +
                                                    "' is not a valid integer value");
        }
        // Two neighbouring file channels share one element: 0 and 1 go to element 0, 1022 and 1023
        // to element 511.
        spc.channels[static_cast<std::size_t>(i / 2)] += static_cast<float>(counts);
    }
    return spc;
}

const std::vector<std::string>& TCalibrationCreator::openWorkbook(const std::string& fileName) {
    // A histogram sheet uses the first kMaxHistograms columns up to the last value row.
    auto book = velkor::openWorkbook(fileName, {kFirstValueRow + kEnergyChannels - 1, kMaxHistograms});
    _book = std::move(book);
    return _book->sheetNames();
}

const std::vector<THistogramColumn>& TCalibrationCreator::readSheet(int sheet) {
    if (!_book) throw Error("No workbook is open.");
    std::vector<THistogramColumn> read = readHistogramSheet(*_book, sheet);
    _hist = std::move(read);
    _sheetRead = true;
    return _hist;
}

// The lists filled here run in parallel: the same index means the same nuclide in names, codes,
// counts, scalings and spectra, so a check that refuses a nuclide must come before the first
// push_back. Replacing _tools frees the previous calibration, which makes references from earlier
// calls invalid.
TGammaTools& TCalibrationCreator::build(const TCreatorForm& form) {
    const TCalibrationEdits& e = form.edits;
    TStringList names;
    TIntArray codes;
    TSingleArray counts, scalings;
    std::vector<TEnergySpectrum> spectra;
    for (const TCreatorNuclide& n : form.nuclides) {
        if (!n.selected) continue;
        // The histogram index comes from the form and may belong to a sheet read earlier with more
        // columns, so it is checked against the present one.
        if (n.histogram < 0 || n.histogram >= noOfSpectra()) throw Error("No histogram for nuclide " + n.name + ".");
        if (!(n.scaling > 0) || !std::isfinite(n.scaling)) throw Error("Invalid scaling factor for " + n.name + ".");
        names.push_back(n.name);
        codes.push_back(n.code);
        counts.push_back(n.counts);
        scalings.push_back(n.scaling);
        // The width parameters are narrowed to float first, so the broadening uses exactly the
        // values that SetNCFdata receives below.
        spectra.push_back(broadenHistogram(_hist[static_cast<std::size_t>(n.histogram)].values,
                                           static_cast<float>(e.c0), static_cast<float>(e.c1),
                                           static_cast<float>(e.c2)));
        // Just the overall scaling is multiplied into the spectrum; the nuclide's own scaling is
        // handed to SetNCFdata separately.
        applyOverallScaling(spectra.back(), static_cast<float>(form.overallScaling));
    }
    auto tools = std::make_unique<TGammaTools>();
    // The window limits change from keV to spectrum elements of 10 keV: 400 keV becomes 40.
    tools->SetNCFdata(e.detectorID, e.metadata, e.mcaChannels,
                      {static_cast<float>(e.a0), static_cast<float>(e.a1), static_cast<float>(e.a2)},
                      {e.lldKeV / 10, e.uldKeV / 10}, e.expiryDate, names, codes, counts, spectra, scalings,
                      {static_cast<float>(e.c0), static_cast<float>(e.c1), static_cast<float>(e.c2)}, e.detectorType,
                      static_cast<float>(e.typicalCountRate), 1,
                      {static_cast<float>(e.minA1), static_cast<float>(e.maxA1)});
    _tools = std::move(tools);
    return *_tools;
}

std::optional<TCreatorFit> TCalibrationCreator::update(const TCreatorForm& form) {
    if (!_sheetRead) return std::nullopt;
    TGammaTools& tools = build(form);
    TCreatorFit fit;
    fit.window = tools.FAnalysisWindow;
    // The first entry of headers and values is a row label, so result i stands at index i + 1 in
    // both lists.
    fit.headers = {"Fitresult"};
    for (const auto& h : tools.getFitresultHeaders()) fit.headers.push_back(h);
    fit.values = {"Activity"};
    // The resolution parameters here hold for energies in MeV (as the broadening uses them), so
    // the energy goes in in MeV too; 662 would give a width a thousand times too narrow.
    fit.resolutionCaption = "Res @662keV: " + floatToStrF(tools.getResolutionAsPercent(0.662f), 1);
    const int n = static_cast<int>(tools.FNuclideNames.size());
    if (!_spectrum) {
        fit.hint = "No calibration spectrum: select a spectrum in the spectrum viewer first.";
        return fit;
    }
    // Changes the borrowed spectrum itself, and does so even when one of the two checks below ends
    // the update with a hint.
    _spectrum->A1 = tools.getStabPar(1);
    if (n == 0) {
        fit.hint = "No nuclide selected.";
        return fit;
    }
    // Checked before Stabilize and the fit, so that a short spectrum gives the user a hint instead
    // of reaching them.
    if (static_cast<int>(_spectrum->_histogram.size()) < tools.getMCAchannels()) {
        fit.hint = "The calibration spectrum holds fewer channels than the calibration's MCA channels.";
        return fit;
    }
    TFitresults results(static_cast<std::uint16_t>(n));
    fit.data = tools.Stabilize(*_spectrum, 1.0f);
    fit.liveTime = _spectrum->_liveTime;
    tools.ChiSqFit(fit.data, fit.liveTime, results);
    for (const auto& v : tools.getFitresultsValuesAsStrings(results, false, false, false)) fit.values.push_back(v);
    fit.fit = tools.getFittedSpectrum(results);
    // The fitted curve and the contributions below are multiplied by the live time to compare with
    // the measured data: at 60 s, a value of 2 becomes 120.
    applyOverallScaling(fit.fit, fit.liveTime);
    for (int i = 0; i < n; ++i) {
        fit.nuclides.push_back(tools.ConcAsSpectrum(results, i));
        applyOverallScaling(fit.nuclides.back(), fit.liveTime);
        fit.nuclideNames.push_back(tools.FNuclideNames[static_cast<std::size_t>(i)]);
    }
    fit.fitted = true;
    return fit;
}

void TCalibrationCreator::save(const TCreatorForm& form, const std::string& fileName) {
    // Builds again rather than reusing the calibration of the last update, so edits made since
    // then are included. The report is written second and goes beside the calibration under the
    // same base name.
    TGammaTools& tools = build(form);
    tools.SaveAs(fileName);
    SaveAsText(tools, changeFileExt(fileName, ".asc"), false, static_cast<float>(form.overallScaling));
}

void TCalibrationCreator::exportVersion1(const TCreatorForm& form, const std::string& fileName) {
    TGammaTools& tools = build(form);
    const std::unique_ptr<TNCF> ncf = version1FromCalibration(tools);
    // Pairs the entries by index and stops at the shorter list, replacing the counts that the
    // conversion set with those from the form.
    for (std::size_t i = 0; i < ncf->TheSS.size() && i < tools.FNuclideCts.size(); ++i) {
        ncf->TheSS[i]->mTC = tools.FNuclideCts[i];
    }
    writeVersion1Export(*ncf, fileName, false);
}

bool TCalibrationCreator::importSpectrum(const std::string& fileName) {
    const auto dot = fileName.find_last_of('.');
    // The comparison is case-sensitive, so "a.SPC" returns false. This comes before the spectrum
    // check, so another file type is ignored even when no spectrum is set.
    if (dot == std::string::npos || fileName.substr(dot) != ".spc") return false;
    if (!_spectrum) throw Error("No calibration spectrum to import into.");
    // The copy at the end writes 512 elements without a bounds check of its own, so the target
    // must have that size already.
    if (_spectrum->_histogram.size() < static_cast<std::size_t>(kImportedChannels)) {
        throw Error("The calibration spectrum holds fewer than 512 channels.");
    }
    const std::vector<std::uint8_t> bytes = readWholeFile(fileName);
    // Reading and parsing finish before the first assignment to the spectrum, because either can
    // throw and would otherwise leave it half changed.
    const TSpcSpectrum spc = readSpcText(std::string(bytes.begin(), bytes.end()), fileName);
    _spectrum->TimeStamp = nowLocal();
    _spectrum->_liveTime = spc.liveTime;
    // Elements from 512 on keep their old content if the spectrum is longer.
    std::copy(spc.channels.begin(), spc.channels.end(), _spectrum->_histogram.begin());
    return true;
}

}  // namespace velkor
