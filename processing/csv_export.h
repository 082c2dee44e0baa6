#pragma once
// The project as a set of CSV files in one folder under one common name: its spectra (one line
// per block of records: the block's averaged grid values, then its spectrum in one of five
// forms), its input table, its output table and each named result table. UTF-8 with CR LF line
// ends; numbers in the general 15-digit form, spectrum values with 2 decimals; header names
// quoted where they need it. Each file is written through the atomic save: a failed or
// cancelled export leaves the file being written as it was, files finished before stay.
//
// No question to the user and no window: the dialog (processing/ui/export_dialog.h) asks
// whether existing files may be replaced and shows the progress. User-interface thread (the
// project's log and fit results are written).

#include <string>
#include <vector>

#include "base/progress.h"
#include "base/setting_table.h"
#include "core/project/gsf_project.h"

namespace velkor {

// The form of each exported spectrum, by the index of the dialog's choice.
enum class TSpectrumExportForm : int {
    Raw = 0,            // the MCA channels
    Stabilized300 = 1,  // the 300-element energy spectrum (live time, scaler, 298 elements)
    Stabilized256 = 2,  // that re-binned to 256 channels
    Stabilized512 = 3,  // that re-binned to 512 channels
    Fitted = 4,         // the chi-square fit of the energy spectrum, as 300 count rates
};

inline constexpr int kMinExportSum = 1;
inline constexpr int kMaxExportSum = 100;

struct CsvExportSettings {
    std::string folder;  // the output folder
    std::string name;    // the common name of the files
    bool spectra = true;
    bool inputData = true;
    bool processedData = true;
    bool excludeTagged = false;  // left out of the tables, not out of the spectra
    int sum = 1;                 // records per spectrum line, kMinExportSum .. kMaxExportSum
    TSpectrumExportForm form = TSpectrumExportForm::Raw;
};

// What the export dialog shows and keeps (section "Form_Export" of the project's settings file):
// the export's settings as the dialog edits them, the format as its button. The tagged records
// and "Sum #" are shown, never kept; the common name is asked for at each export, and a bound
// project's folder is shown over the one kept.
struct TExportWindowSettings : CsvExportSettings {
    TExportWindowSettings() { folder = "c:\\"; }  // the folder shown until one is chosen or bound
    int formIndex = static_cast<int>(form);       // the format's button

    // The export's settings under that common name.
    CsvExportSettings run(const std::string& name) const;
};
// Its settings in the order of their keys.
const SettingTable<TExportWindowSettings>& exportSettingTable();

// One file of an export, in the order they are written.
struct CsvExportFile {
    enum Kind { Spectra, Input, Output, ResultTable };
    Kind kind = Spectra;
    std::string path;
    std::string tableName;  // a result table's name
};

// The files an export writes: folder + name + "_spectra.csv", "_input.csv", "_output.csv" and
// "_" + table name + ".csv" per named result table, in table order. The file names are made
// safe so that each stays inside the folder; a name another file of the export has already
// (letter case ignored) gets " (2)", " (3)", ... before ".csv".
std::vector<CsvExportFile> csvExportFiles(const TGSF& gsf, const CsvExportSettings& settings);

// The common name proposed for a project: its file name without folder and without its last
// four characters (the ".gsf").
std::string proposedExportName(const std::string& projectFileName);

// Writes the files of csvExportFiles, replacing files of the same names. Raises velkor::Error
// for a folder that does not exist or a "Sum #" out of range (before anything is written),
// velkor::Error naming the file when one cannot be written and velkor::Cancelled when
// cancelled. Each step that wrote its files is logged in the project ("Exported spectra to ",
// "Exported input data to ", "Exported output data to " + the last file of that step), also when
// a later step fails. Format 4 leaves the fit of the last block in the project's fit results.
// Returns the files written.
std::vector<std::string> exportCSV(TGSF& gsf, const CsvExportSettings& settings, ProgressSink& progress,
                                   const CancelToken& cancel);

}  // namespace velkor
