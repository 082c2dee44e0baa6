#pragma once
// The import of generic (text-based) spectra: one column-formatted text file in which every data
// line holds one spectrum (some values to keep, a live time, a time and a run of channel columns)
// becomes a new project, one row per accepted line. The spectra are spread over 512 channels and
// not re-stabilised: each gets the gain 0.59 and counts as stabilised.
//
// Data lines are cut by the delimited rule (text_import.h); values, live times and times are read
// as doubles. A line with fewer fields than a chosen column needs, or with a field that is not a
// number, is passed over and counted in the warnings; after it no lines are skipped. When no line
// gives a row, the error tells how many lines were skipped for which reason, naming the columns,
// and points at the decimal sign when the fields are numbers with the other one. Live times far
// longer than the records' spacing and times outside any date are warned of once, naming the
// column: they are taken as seconds and days as the columns give them.

#include <memory>
#include <string>
#include <vector>

#include "base/progress.h"
#include "base/string_list.h"
#include "import/import_warnings.h"
#include "import/text_import.h"

namespace velkor {

class TGSF;

struct GenericSpectraSettings {
    TextLayout layout;
    int rowsToSkip = 0;  // lines passed over after each data line read (0 to 100)
    // Columns copied into the project, as positions in the column-name list, in list order, with
    // their names (the project's headers).
    std::vector<int> importColumns;
    TStringList importNames;
    int liveTimeColumn = -1;  // seconds
    int timeColumn = -1;      // the acquisition time (TDateTime)
    int firstChannelColumn = -1;
    int channelCount = 256;       // 256 to 1024 in steps of 256
    std::string calibrationFile;  // the NCF file, full path
};

// The column names of the file's header row (placeholders for empty names).
TStringList genericSpectraColumnNames(const std::string& fileName, const TextLayout& layout);

// The preview: up to 99 data lines picked as the import picks them (the start row, then
// rowsToSkip lines passed over after each), each cut into its fields as the import cuts them.
std::vector<TStringList> genericSpectraPreview(const std::string& fileName, const TextLayout& layout, int rowsToSkip);

// Builds the project. Raises velkor::Error for a missing column choice, a channel count out of
// range or a calibration file that cannot be read (naming it), and Cancelled when cancelled.
std::unique_ptr<TGSF> importGenericSpectra(const std::string& fileName, const GenericSpectraSettings& settings,
                                           ImportWarnings& warnings, ProgressSink& progress, const CancelToken& cancel);

// The settings given as "Name=Value" lines: layoutFromOptions, "RowsToSkip", "SpectrumChannels",
// and the columns, each by its position in the file's header row (from 0) or by its name
// (ignoring case; the first column of that name), the position when both are given:
// "ColumnPositions" (comma text of positions) or "Columns" (comma text of names), "LivetimePosition"
// or "Livetime", "RealTimePosition" or "RealTime", "SpectrumStartPosition" or "SpectrumStart".
// A position outside the header row raises velkor::Error naming the file.
GenericSpectraSettings genericSpectraSettingsFromOptions(const std::string& fileName, const TStringList& options,
                                                         const std::string& calibrationFile);
// The settings as those lines, the columns by position (the calibration file is not among them).
TStringList genericSpectraOptions(const GenericSpectraSettings& settings);

// The log line of the import: the calibration file's name without folder and last four characters.
std::string genericSpectraLogText(const std::string& calibrationFile);

}  // namespace velkor
