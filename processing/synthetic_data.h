#pragma once
// Synthetic survey data: for every row of a table of potassium, uranium and thorium
// concentrations, one random 300-element energy spectrum drawn from the standard spectra of a
// calibration, kept in a new project and, when asked, as lines of a CSV file.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/progress.h"
#include "base/string_list.h"
#include "core/calibration/gamma_tools.h"
#include "core/grid/data_grid.h"
#include "core/project/gsf_project.h"

namespace velkor {

struct TSyntheticDataSettings {
    static constexpr int kSpectrumElements = 300;

    float liveTime = 1.0f;  // seconds, at least 0.1
    bool saveAsCSV = true;
    int csvChannels = kSpectrumElements;  // elements per CSV line, 1 .. 300 (the spectrum's length)
    bool normalizeOnLiveTime = false;     // CSV elements divided by the live time

    // The CSV element count inside 1 .. 300.
    int csvElements() const;
};

// The concentration table of a CSV file: line 1 the column names, every further line one row of
// numbers with a decimal point, fields separated by commas or unquoted blanks. The table's
// columns are "SpectrumNo" (0, 1, 2 ...) followed by the file's. Errors name the file: "Column
// count mismatch at line <n>" (the header line is line 1) or the field that is not a number.
std::unique_ptr<TNPA> readConcentrationCSV(const std::string& fileName);
std::unique_ptr<TNPA> concentrationTableFromText(std::string_view text, const std::string& fileName);

// The table's K, U and Th columns: -1 where none.
struct TKUTColumns {
    int K = -1, U = -1, Th = -1;
    bool complete() const { return K >= 0 && U >= 0 && Th >= 0; }
};
// The first columns whose names hold "40K", "238U" and "232Th" (case ignored).
TKUTColumns findKUTColumns(const TNPA& table);

// The standard spectra of potassium, uranium and thorium, found by nuclide code (any order in the
// calibration). Raises velkor::Error naming the nuclide a calibration lacks.
std::array<int, 3> kutSpectrumIndexes(const TGammaTools& tools);

// True when the calibration gives no resolution at 662 keV (0 or none), so its standard spectra
// are taken to be unbroadened.
bool needsEnteredResolution(const TGammaTools& tools);
// Replaces every standard spectrum by its broadening to resolutionPercent (full width at 662 keV).
void broadenStandardSpectra(TGammaTools& tools, double resolutionPercent);

// The generated project and the CSV lines (header first; empty when no CSV was asked for).
struct TSyntheticData {
    std::unique_ptr<TGSF> gsf;
    TStringList csvLines;
};

// One generation. The calibration's random source is seeded once at its start, from the given
// seed or from the system's entropy source, so every spectrum of the generation draws its own
// counts and a test can repeat a generation exactly.
class SyntheticDataGenerator {
public:
    explicit SyntheticDataGenerator(TSyntheticDataSettings settings, std::optional<std::uint64_t> seed = {})
        : settings_(settings), seed_(seed) {}

    // The calibration's gain becomes a0 = 0, a1 = 1, a2 = 0; the new project takes a copy of it,
    // the table's columns and rows, and one spectrum per row (elements 0 .. 299 in channels
    // 0 .. 299 of 512) for the row's concentrations (negative ones as 0), every other standard
    // spectrum at 0. Column 0 of the project becomes the row index; concentration units as given.
    TSyntheticData run(TGammaTools& tools, const TNPA& table, const TKUTColumns& columns, bool asPPM, bool asOxides,
                       ProgressSink& progress, const CancelToken& cancel) const;

private:
    std::string csvLine(const TNPA& table, int row, const TEnergySpectrum& spectrum) const;

    TSyntheticDataSettings settings_;
    std::optional<std::uint64_t> seed_;
};

// Writes the project under gsfFileName and, when it has CSV lines, the CSV file beside it with
// the extension ".csv", in the stage "Saving <gsfFileName>". Both go to temporary files first and
// take their names only when both are complete: a stop (Cancelled) or a failure leaves files of
// those names as they were.
void saveSyntheticData(TSyntheticData& data, const std::string& gsfFileName, ProgressSink& progress,
                       const CancelToken& cancel);

}  // namespace velkor
