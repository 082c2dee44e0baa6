#pragma once
// Building a calibration from nuclide histograms kept in workbooks: reading a sheet of histograms,
// broadening them to the detector resolution, building and checking the calibration against a
// measured spectrum, and writing it (with its report, or as a version-1 file).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/setting_table.h"
#include "core/calibration/gamma_tools.h"
#include "core/fit/fit_results.h"
#include "processing/calibration_editing.h"
#include "processing/workbook_reader.h"

namespace velkor {

constexpr int kMaxHistograms = 10;

// What the calibration-file creator keeps (section "Form_CreateNCf" of the project's settings
// file): the folder whose workbooks it lists.
struct TCreateNcfSettings {
    std::string workbookFolder = getProgramFolder();
};
// Its settings in the order of their keys.
const SettingTable<TCreateNcfSettings>& createNcfSettingTable();

// One column of a histogram sheet: row 1 the nuclide code, row 2 its name, rows 3 to 302 the 300
// values (element 0 in row 3); counts is their sum.
struct THistogramColumn {
    std::string name;
    std::int32_t code = 0;
    float counts = 0;
    TEnergySpectrum values{};
};

// Columns A to J up to the first one whose name cell is empty. An empty value cell counts as 0; a
// text that is no number raises velkor::Error naming the sheet and the cell.
std::vector<THistogramColumn> readHistogramSheet(const IWorkbookReader& book, int sheet);

// Each element j (E = j / 100 MeV) spread over all elements as a Gaussian of width
// c0 + c1 * sqrt(E + c2 * E^2) MeV; a width of 0 or below contributes nothing.
TEnergySpectrum broadenHistogram(const TEnergySpectrum& histogram, double c0, double c1, double c2);
void applyOverallScaling(TEnergySpectrum& spectrum, float scaling);

// One row of the nuclide grid as the user left it; histogram is the sheet column it came from.
struct TCreatorNuclide {
    std::string name;
    std::int32_t code = 0;
    float counts = 0;
    bool selected = true;
    float scaling = 1;
    int histogram = 0;
};

// Everything the creator's form holds that goes into the calibration.
struct TCreatorForm {
    TCalibrationEdits edits;
    double overallScaling = 1.0;
    std::vector<TCreatorNuclide> nuclides;
};

// What one update draws: the stabilised spectrum, the fit over it (live time applied), up to the
// number of nuclides their contributions, the result grid, and the resolution caption. fitted is
// false with a hint when there was nothing to fit.
struct TCreatorFit {
    bool fitted = false;
    std::string hint;
    float liveTime = 0;
    TEnergySpectrum data{};
    TEnergySpectrum fit{};
    std::vector<TEnergySpectrum> nuclides;
    TStringList nuclideNames;
    TStringList headers;  // "Fitresult", then the result headers
    TStringList values;   // "Activity", then the result values
    TAnalysisWindow window;
    std::string resolutionCaption;
};

// " At <E>keV, the peak resolution is <r> %" for a point at xKeV with the resolution edits.
std::string resolutionTitle(double xKeV, double c0, double c1, double c2);

class TCalibrationCreator {
public:
    // Borrowed; nullptr for none.
    void setCalSpectrum(TGammaSpectrum* spectrum) { _spectrum = spectrum; }
    TGammaSpectrum* calSpectrum() const { return _spectrum; }

    // Opens the workbook and returns its sheet names; the workbook open before stays when this fails.
    const std::vector<std::string>& openWorkbook(const std::string& fileName);
    // Reads a sheet of the open workbook; the histograms read before stay when this fails.
    const std::vector<THistogramColumn>& readSheet(int sheet);
    bool hasSheet() const { return _sheetRead; }
    int noOfSpectra() const { return static_cast<int>(_hist.size()); }
    const std::vector<THistogramColumn>& histograms() const { return _hist; }

    // The ticked nuclides, broadened and scaled, into a new calibration (the one before is freed).
    TGammaTools& build(const TCreatorForm& form);
    TGammaTools* tools() const { return _tools.get(); }
    // Builds, sets the spectrum's A1 and fits it; nothing (an empty optional) before a sheet was read.
    std::optional<TCreatorFit> update(const TCreatorForm& form);

    // Builds, writes the calibration and its report (".asc", spectra left out, overall scaling).
    void save(const TCreatorForm& form, const std::string& fileName);
    // Builds and writes the version-1 file, the stored counts of each nuclide as its counts.
    void exportVersion1(const TCreatorForm& form, const std::string& fileName);
    // Reads a ".spc" file (exactly that extension; others are ignored: false) into the spectrum:
    // time stamp now, live time and the first 512 channels. The spectrum is untouched on an error.
    bool importSpectrum(const std::string& fileName);

private:
    TGammaSpectrum* _spectrum = nullptr;
    std::unique_ptr<IWorkbookReader> _book;
    std::vector<THistogramColumn> _hist;
    bool _sheetRead = false;
    std::unique_ptr<TGammaTools> _tools;
};

// The live time (s) and the 512 channels of a ".spc" spectrum text, each line checked.
struct TSpcSpectrum {
    float liveTime = 0;
    std::vector<float> channels;
};
TSpcSpectrum readSpcText(const std::string& text, const std::string& fileName);

}  // namespace velkor
