#pragma once
// The merge of auxiliary data: chosen columns of a column-formatted text file become columns of
// the open project. Each project row takes the values of the first data line whose
// synchronisation value (a time, for instance) lies within the search distance of the row's own
// (strictly less); rows between two matched rows are filled by interpolation, with the last known
// value or with a fixed value. Rows before the first match and after the last one keep the new
// column's -1.
//
// Lines are cut by the comma-text rule with the empty fields dropped (text_import.h). Of a run of
// data lines with the same synchronisation text only the first is used; the file is read into
// memory and never written. A field that is not a number reads as NAN: a line whose
// synchronisation field is not a number never matches.
//
// The data are expected in ascending order of the synchronisation column; the match is then
// found by binary search. A file in another order gives the same first match, found through an
// index sorted by value.

#include <functional>
#include <string>
#include <vector>

#include "base/progress.h"
#include "base/ui_services.h"
#include "base/string_list.h"
#include "import/import_warnings.h"
#include "import/text_import.h"

namespace velkor {

class TGSF;

// The choices of "Missing data handling", in its order.
enum class TMissingValues { Interpolate, LastKnown, InsertValue };

// What a merge does with a chosen file column whose name the project has already: add it as a
// new column under a free name (the name with "_2", "_3", ...), or write its matched rows (and
// the rows filled between them) into the project's column.
enum class TExistingColumns { AddUnderNewName, ReplaceMatchedRows };

struct AuxMergeSettings {
    TextLayout layout;
    // The file's columns to merge (positions in the column-name list) and their names, list order.
    std::vector<int> mergeColumns;
    TStringList mergeNames;
    int auxSyncColumn = -1;  // the file's synchronisation column
    int gsfSyncColumn = -1;  // the project's
    double searchDistance = 0.00001;
    TMissingValues missing = TMissingValues::InsertValue;
    double missingValue = 0;
    TExistingColumns existing = TExistingColumns::AddUnderNewName;
};

// The project column each merged column goes to, in settings order: the file's name in the form
// the project file can hold (storableNames, base/stored_name.h), and for AddUnderNewName a free
// name where the project has that one already.
struct AuxMergeTargets {
    TStringList names;
    std::vector<bool> existing;        // the project has the column already: its rows are replaced
    std::vector<std::string> renamed;  // names changed to a form the file can hold
};
AuxMergeTargets auxMergeTargets(const TGSF& project, const AuxMergeSettings& settings);
// The chosen columns the project has already, by their stored names.
TStringList existingAuxColumns(const TGSF& project, const AuxMergeSettings& settings);

// Before a merge into columns the project has already: asks through ask (Yes: replace the matched
// rows, No: add them under new names, Cancel: no merge) and sets settings.existing. Without such
// a column nothing is asked. Returns false on Cancel.
bool chooseExistingColumns(const TGSF& project, AuxMergeSettings& settings,
                           const std::function<YesNoCancel(const std::string&)>& ask);

// The column names of the file's header row.
TStringList auxDataColumnNames(const std::string& fileName, const TextLayout& layout);
// The preview: the first `count` data lines from the start row, each cut into its fields.
std::vector<TStringList> auxDataPreview(const std::string& fileName, const TextLayout& layout, int count);

// The data lines of the file, filtered on repeated synchronisation texts.
class AuxDataTable {
public:
    // Raises velkor::Error naming the file and line for a line with fewer fields than the
    // synchronisation column's position, and Cancelled when cancelled.
    static AuxDataTable readFileAndfilterOnDoubles(const std::string& fileName, const AuxMergeSettings& settings,
                                                   ImportWarnings& warnings, const CancelToken& cancel);

    std::size_t size() const { return sync_.size(); }
    double syncValue(std::size_t line) const { return sync_[line]; }
    // The value of merged column j (settings order) at a data line.
    double value(std::size_t j, std::size_t line) const { return columns_[j][line]; }
    // The first data line whose synchronisation value lies within (strictly) `distance` of v; -1
    // when none does.
    long long FindmatchWithinDistance(double v, double distance) const;

private:
    void buildIndex();

    std::vector<double> sync_;
    std::vector<std::vector<double>> columns_;
    bool ascending_ = true;
    // For a file out of order: the lines by ascending value and a tree of the smallest line
    // number over ranges of that order.
    std::vector<std::size_t> byValue_;
    std::vector<double> sortedValues_;
    std::vector<std::size_t> minTree_;
};

// What a merge will write: the file's data, the matched data line of every project row and the
// columns written.
struct AuxMergePlan {
    AuxDataTable table;
    std::vector<long long> matches;  // per project row; -1: none
    AuxMergeTargets targets;
    ImportWarnings warnings;
};

// Reads the file and finds the matches; reads the project only, so a worker may run it while the
// project is shown. Raises velkor::Error (the project is not touched) or Cancelled.
AuxMergePlan prepareAuxMerge(const TGSF& project, const std::string& fileName, const AuxMergeSettings& settings,
                             ProgressSink& progress, const CancelToken& cancel);
// Adds the columns, writes the plan into them and logs the merge: each column written (new or
// replaced) with its count of rows written, "Imported aux data from <file>", then the plan's
// warnings. The project must still have the rows and columns the plan was made for.
void applyAuxMerge(TGSF& project, const std::string& fileName, const AuxMergeSettings& settings,
                   const AuxMergePlan& plan);

// Both steps; the plan's warnings are added to `warnings`. On an error or a cancel the project is
// unchanged.
void mergeAuxData(TGSF& project, const std::string& fileName, const AuxMergeSettings& settings,
                  ImportWarnings& warnings, ProgressSink& progress, const CancelToken& cancel);

// The settings given as "Name=Value" lines (layoutFromOptions, and "Columns" (comma text of
// names), "AuxMergeColumn" (a file column), "GSFmergeColumn" (a project header),
// "SearchDistance", "Missingvalues" ("Interpolate", "LastKnown" or "InsertValue"), "MissingValue").
AuxMergeSettings auxMergeSettingsFromOptions(const std::string& fileName, const TStringList& options,
                                             const TGSF& project);

std::string auxDataLogText(const std::string& fileName);

}  // namespace velkor
