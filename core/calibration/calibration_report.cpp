/*
 * Turns a calibration into text for people: a short listing, a report with optional spectrum
 * files, and a table of stripping ratios. The calibration is read and never changed. SaveAsText
 * takes its lines from calibrationReportLines, joins them with CR LF and writes the report before
 * the spectrum files. getNCFfileInfo loads a file into a calibration of its own and hands that to
 * getNCFinfoAsStrings. getStrippingData reads the fit engine rather than the calibration's fields,
 * so it raises an error when no engine has been built.
 */
#include "core/calibration/calibration_report.h"

#include <fmt/format.h>

#include "base/date_time.h"
#include "base/file_io.h"
#include "core/calibration/gamma_tools.h"
#include "base/number_text.h"
#include "core/spectra/nuclides.h"

namespace velkor {
namespace {

constexpr const char* kNCFExtendedVersion = "2020";

// The date in the suite's date form, followed by the time unless it is exactly midnight.
std::string expiryText(TDateTime t) {
    const DateTimeParts p = decodeDateTime(t);
    // Milliseconds count too, so half a second past midnight is shown with its time.
    if (p.hour == 0 && p.minute == 0 && p.second == 0 && p.ms == 0) return dateToText(t);
    return dateTimeToText(t);
}

// The comma follows the last value as well: 1 and 2 give "1,2,", and an empty vector gives an
// empty text.
template <class T, class Format>
std::string eachFollowedByComma(const std::vector<T>& values, Format format) {
    std::string out;
    for (const T& v : values) {
        out += format(v);
        out.push_back(',');
    }
    return out;
}

// The last line is ended like the others, so a written file closes with a line break.
std::string lines(const TStringList& list) {
    std::string out;
    for (const std::string& line : list) {
        out += line;
        out += "\r\n";
    }
    return out;
}

}  // namespace

TStringList getNCFinfoAsStrings(const TGammaTools& c) {
    TStringList out = {"NCF file information", "Detector ID = " + c.FDetectorID, "Calibration data: "};
    out.insert(out.end(), c.FCalibrationData.begin(), c.FCalibrationData.end());
    out.push_back(fmt::format("Number of standard spectra = {}", c.getNoOfSS()));
    // Numbered from 1 in the text but from 0 in the call. A name list shorter than the spectra
    // makes getNuclideName raise an error.
    for (int i = 0; i < c.getNoOfSS(); ++i) out.push_back(fmt::format("Nuclide{} = {}", i + 1, c.getNuclideName(i)));
    return out;
}

TStringList getNCFfileInfo(const std::string& fileName, CoreProfile profile) {
    TGammaTools calibration(profile);
    calibration.LoadFromFile(fileName);
    return getNCFinfoAsStrings(calibration);
}

TStringList calibrationReportLines(const TGammaTools& c, float PHI, const TStringList& extraLines) {
    // fixed(3) gives back a formatter holding its own copy of the number of decimals, so it stays
    // usable after the outer call has returned.
    auto fixed = [](int decimals) { return [decimals](double v) { return floatToStrF(v, decimals); }; };
    // The NASVD tool's build reports its instrument details too, each after the line it belongs to.
    const bool tool = profileFacts(c.profile()).reportsInstrumentDetails;
    TStringList out = {
        "Norrik Calibration File - ASCII export of calibration data",
        fmt::format("NCF object version: \t{} , Extended objectversion: \t{}", 1006, kNCFExtendedVersion),
        "NCF GUID: \t" + c.FNcfGUID,
    };
    if (tool) out.push_back("Original filename: \t" + c.fileName());
    out.push_back("Detector ID: \t" + c.FDetectorID);
    if (tool)
        out.insert(out.end(), {"Norrik s/n: \t" + c.FNorrikSerialNo, "MCA s/n: \t" + c.FMCASerialNo,
                               "CrystalID ID: \t" + c.FCrystalSerialNo,
                               "High voltage used for calibration: \t" + std::to_string(c.FCalVoltage)});
    // The window limits are stored in 10 keV elements, so an LLD of 40 is printed as 400. They are
    // widened to 64 bits first, because the product could overflow 32 bits for extreme values in a
    // calibration.
    out.insert(
        out.end(),
        {
            "PHI applied to scale spectra: \t" + floatToStrF(PHI, 3),
            "Calibration metadata: \t" + listToCommaText(c.FCalibrationData),
            fmt::format("MCA channels in original data: \t{}", c.FMCAChannels),
            "Stabilization parameter a0: \t" + floatToStrF(c.FStabPar[0], 3),
            "Stabilization parameter a1: \t" + floatToStrF(c.FStabPar[1], 3),
            "Stabilization parameter a2: \t" + floatToStrF(c.FStabPar[2], 6),
            fmt::format("Analysis window LLD (keV): \t{}", static_cast<std::int64_t>(c.FAnalysisWindow.LLD) * 10),
            fmt::format("Analysis window ULD (keV): \t{}", static_cast<std::int64_t>(c.FAnalysisWindow.ULD) * 10),
            "Expiry date: \t" + expiryText(c.FExpiryDate),
            "Allowed geometries: \t All",
            "Nuclides included: \t" + listToCommaText(c.FNuclideNames),
            "Nuclide codes: \t" +
                eachFollowedByComma(c.FNuclideCodes, [](std::int32_t v) { return std::to_string(v); }),
            "Nuclide counts: \t" + eachFollowedByComma(c.FNuclideCts, fixed(3)),
            "Nuclide scaling factors: \t" + eachFollowedByComma(c.FScalingFactors, fixed(3)),
            "Resolution parameter c0: \t" + floatToStrF(c.FResolution[0], 5),
            "Resolution parameter c1: \t" + floatToStrF(c.FResolution[1], 5),
            "Resolution parameter c2: \t" + floatToStrF(c.FResolution[2], 5),
        });
    // A calibration without a resolution model (c1 of -1) gets the -1 of getResolutionAsPercent
    // here, not a percentage.
    if (tool) out.push_back("Resolution at 662 keV: \t" + floatToStrF(c.getResolutionAsPercent(662.0f), 1));
    out.push_back("Detector Type: \t" + detectorTypeName(c.FDetectorType, c.profile()));
    out.push_back("Tool diameter (mm): \t" + floatToStrF(c.FToolDiameter, 1));
    if (tool) out.push_back("Typical count rate \t" + floatToStrF(c.FTypicalCountRate, 0));
    out.insert(out.end(), {
                              "Stabilization interval a1 minimum: \t" + floatToStrF(c.FStabInterval.Min, 2),
                              "Stabilization interval a1 maximum: \t" + floatToStrF(c.FStabInterval.Max, 2),
                              "Background concentrations (unused therefore unsaved)",
                          });
    out.insert(out.end(), extraLines.begin(), extraLines.end());
    return out;
}

void SaveAsText(const TGammaTools& c, const std::string& filename, bool StoreSpectraToo, float PHI,
                const TStringList& extraLines) {
    writeFileAtomic(filename, lines(calibrationReportLines(c, PHI, extraLines)));
    if (!StoreSpectraToo) return;
    // "survey.txt" with a nuclide K gives "survey_K.asc" in the same folder.
    const std::string stem = extractFilePath(filename) + getFileBaseName(filename) + "_";
    for (int i = 0; i < c.getNoOfSS(); ++i) {
        std::string text;
        // The stored values go out one to a line in element order. PHI is not applied to them; it
        // appears in the report as a figure.
        for (float v : c.FNuclideSpectra[static_cast<std::size_t>(i)]) {
            text += floatToStr(v);
            text += "\r\n";
        }
        // The nuclide name comes from the file: reduced to one safe name inside the report's folder.
        writeFileAtomic(stem + safeFileName(c.getNuclideName(i)) + ".asc", text);
    }
}

TStringList getStrippingData(const TGammaTools& c) {
    // Off the diagonal: ratios to the diagonal of their column; on it: counts per scaling unit.
    const TMatrix s = c.fitEngine().getStrippingMatrix();
    const std::size_t n = s.rows();
    // The divisors are read from s while the results go into this copy, so no ratio is computed
    // from an entry already replaced. With 200 on the diagonal of a column and 50 elsewhere in it,
    // that other entry becomes 0.25.
    TMatrix ratios = s;
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t col = 0; col < n; ++col)
            if (col != r) ratios[r][col] = s[r][col] / s[col][col];
    // A diagonal of 200 with a scaling factor of 4 becomes 50. Access through at() raises an error
    // if there are fewer factors than matrix rows.
    for (std::size_t i = 0; i < n; ++i) ratios[i][i] = s[i][i] / c.FScalingFactors.at(i);
    TStringList out = {"The matrix given back is:", std::string(21, '_'),    "| SK | Gamma | Beta |",
                       "| g  | SU    | Alpha|",     "| b  | a     | STh  |", std::string(20, '_')};
    for (std::size_t r = 0; r < n; ++r) {
        std::string line;
        for (std::size_t col = 0; col < n; ++col) {
            line += floatToStrE(ratios[r][col], 3, 2);
            line.push_back(',');
        }
        out.push_back(std::move(line));
    }
    out.push_back("Matrix copied to clipboard.");
    return out;
}

// Cuts exactly four characters without looking for a dot: "survey.ncf" gives "survey", but
// "survey.text" gives "survey.". A name of four characters or fewer gives an empty text.
std::string getFileBaseName(const std::string& path) {
    const std::string name = extractFileName(path);
    return name.size() < 4 ? std::string() : name.substr(0, name.size() - 4);
}

}  // namespace velkor
