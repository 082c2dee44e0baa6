#pragma once
// Export of the project's tables as CSV files through an export template: a list of column
// headers, stored as "<name>.exportTemplate" (one header per line), that picks the columns of
// each table and their order. The raw-data table can carry each record's spectrum as further
// columns. Files are UTF-8 with CR LF line ends, fields quoted as RFC 4180 asks, written through
// the atomic save (a failed or cancelled export leaves the previous file as it was).
//
// No question to the user and no window: the dialog (shell/ui/export_template_form.h) asks and
// shows; a table export may run on a worker thread.

#include <string>
#include <string_view>

#include "base/progress.h"
#include "base/setting_table.h"
#include "base/string_list.h"
#include "core/grid/data_grid.h"

namespace velkor {

class TGSF;

// The spectrum columns of the raw-data table, by the index of the dialog's choice.
enum class TExportSpectra : int {
    None = 0,       // "No spectra "
    Raw = 1,        // every MCA channel
    Raw256 = 2,     // the MCA channels rebinned to 256
    Energy300 = 3,  // the energy spectrum, 300 elements of 10 keV
    Energy256 = 4,  // the energy spectrum rebinned to 256 elements
    Energy512 = 5,  // the energy spectrum rebinned to 512 elements
    Fitted300 = 6,  // the fitted energy spectrum, 300 elements
};

inline constexpr const char* kExportTemplateExtension = ".exportTemplate";

// The export dialog's choices as it shows and keeps them (section "Form_ExportTemplate" of the
// project's settings file): the template in use, by its file name ("<none>" before one was
// chosen, "none" once cleared), and the spectra that go with the raw data.
struct TExportTemplateSettings {
    std::string templateName = "<none>";
    int spectra = static_cast<int>(TExportSpectra::Energy256);
};

// The export dialog's settings in the order of their keys.
const SettingTable<TExportTemplateSettings>& exportTemplateSettingTable();

// <folder>/<name>.exportTemplate, the name reduced to a safe file name so that the file stays in
// the folder.
std::string exportTemplateFileName(const std::string& folder, std::string_view name);
// The entries of a template file, one per non-empty line.
TStringList readExportTemplate(const std::string& fileName);
void writeExportTemplate(const std::string& fileName, const TStringList& entries);

// For each template entry in order, the header of the table's column of that name (case
// ignored) as the table spells it; entries the table lacks are skipped.
TStringList filterAndSortHeaders(const TNPA& npa, const TStringList& templateEntries);

// "<base>_<item>.csv" beside the base name: the file name part is made safe, so that a table
// name cannot lead the file out of the chosen folder.
std::string exportFileName(const std::string& baseName, std::string_view item);

// A CSV field: enclosed in double quotes, inner quotes doubled, when it holds a comma, a double
// quote, CR or LF.
void appendCsvField(std::string& out, std::string_view field);

// The number of spectrum columns of a choice for spectra of that many channels (0 for None).
int exportSpectrumColumns(TExportSpectra choice, int mcaChannels);

struct TableExportRequest {
    const TNPA* table = nullptr;
    TStringList templateEntries;  // empty: every column
    // The project whose spectra go with the rows (the raw-data table only); nullptr or None: no
    // spectrum columns.
    TGSF* spectraOf = nullptr;
    TExportSpectra spectra = TExportSpectra::None;
};

// Writes one table to one CSV file: the template's columns (all columns when the template names
// none of them), a header line, one line per row with the values in the general number form
// (15 significant digits), followed by the row's spectrum when asked for. Raises velkor::Error
// naming the file when it cannot be written, velkor::Cancelled when cancelled.
void FilterAndExportNPA(const TableExportRequest& request, const std::string& fileName, ProgressSink& progress,
                        const CancelToken& cancel);

}  // namespace velkor
