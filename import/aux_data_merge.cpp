/*
 * Fills project columns with values looked up in a text file, in two stages: the first only reads
 * the project, the second writes to it. The first checks the settings, turns the data lines into a
 * table of numbers indexed by synchronisation value, matches each project row to a line through
 * that index and settles the target names; the result is a plan. The second compares the plan with
 * the project as it then stands, writes the matched rows, fills the gaps between them and logs the
 * outcome. Settings can also be built from option lines, and a separate question decides what
 * happens to columns that exist already.
 */
#include "import/aux_data_merge.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "base/error.h"
#include "base/file_io.h"
#include "base/number_text.h"
#include "base/stored_name.h"
#include "core/project/gsf_project.h"
#include "import/import_memory.h"

namespace velkor {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Lines or rows between two looks at the cancel token; matchRows reports its progress at the same
// interval.
constexpr int kCancelPoll = 4096;

// Header, preview and data lines are all cut here, so a column position means the same in each.
// Positions count the non-empty fields only: with a comma as separator, "1,,3" has 3 at position
// 1.
void splitAuxLine(std::string_view line, const TextLayout& layout, LineFields& fields) {
    splitCommaText(line, layout.separator, layout.decimalComma, fields);
    fields.removeEmpty();
}

// Runs before the data are read, because the later code casts these positions to unsigned and
// indexes with them unchecked.
void checkSettings(const AuxMergeSettings& s, const TGSF& project) {
    if (s.auxSyncColumn < 0) throw Error("No aux data column to merge on chosen");
    if (s.gsfSyncColumn < 0 || s.gsfSyncColumn >= project.cols())
        throw Error("No GSF data column to merge with chosen");
    // Columns and names are parallel lists: entry j of both describes the same merged column.
    if (s.mergeColumns.size() != s.mergeNames.size()) throw Error("Every merged column needs its name");
    if (std::any_of(s.mergeColumns.begin(), s.mergeColumns.end(), [](int c) { return c < 0; }))
        throw Error("Invalid column to merge");
    // Written as a negation so that a NaN distance is refused as well.
    if (!(s.searchDistance > 0)) throw Error("The search distance must be above 0");
}

}  // namespace

TStringList auxDataColumnNames(const std::string& fileName, const TextLayout& layout) {
    LineFields fields;
    const std::string header = readTextLine(fileName, layout.headerRow);
    splitAuxLine(header, layout, fields);
    return TStringList(fields.fields().begin(), fields.fields().end());
}

std::vector<TStringList> auxDataPreview(const std::string& fileName, const TextLayout& layout, int count) {
    std::vector<TStringList> rows;
    TextLineReader reader(fileName);
    LineFields fields;
    std::string_view line;
    // The count is tested first, so no line is read beyond the last one wanted, and a count of 0
    // reads none.
    while (static_cast<int>(rows.size()) < count && reader.next(line)) {
        if (reader.lineIndex() < layout.startRow) continue;
        const std::string text = decodeTextLine(line);
        splitAuxLine(text, layout, fields);
        rows.emplace_back(fields.fields().begin(), fields.fields().end());
    }
    return rows;
}

// ---------------------------------------------------------------- the file in memory

AuxDataTable AuxDataTable::readFileAndfilterOnDoubles(const std::string& fileName, const AuxMergeSettings& settings,
                                                      ImportWarnings& warnings, const CancelToken& cancel) {
    // Line i of the table is entry i of sync_ and of every vector in columns_. Each kept line
    // therefore pushes exactly one value to each of them, NaN included.
    AuxDataTable table;
    table.columns_.resize(settings.mergeColumns.size());
    const auto syncField = static_cast<std::size_t>(settings.auxSyncColumn);
    TextLineReader reader(fileName);
    LineFields fields;
    std::string previousSync;
    bool first = true;
    long long notNumbers = 0;
    std::string_view line;
    while (reader.next(line)) {
        // Polled ahead of the skips below, so a long run of skipped lines can still be cancelled.
        if (reader.lineIndex() % kCancelPoll == 0) cancel.throwIfCancelled();
        if (reader.lineIndex() < settings.layout.startRow || isBlankLine(line)) continue;
        splitAuxLine(line, settings.layout, fields);
        // Only the synchronisation field is required. A merged field missing from a short line
        // becomes NaN further down and is counted with the values that are not numbers.
        if (fields.size() <= syncField)
            throw Error(fmt::format("Line {} of \"{}\" has fewer fields than the merge column's position",
                                    reader.lineIndex(), fileName));
        // Compares texts of neighbouring lines, not values. The texts 1, 1, 2, 1 keep the first,
        // third and fourth line, and "1" followed by "1.0" keeps both.
        if (!first && fields[syncField] == previousSync) continue;
        first = false;
        // A copy is kept because fields is refilled by the next line.
        previousSync.assign(fields[syncField]);
        double v;
        // The line stays in the table with NaN, which keeps the line numbers aligned; buildIndex
        // leaves it out of the search.
        table.sync_.push_back(parseNumber(fields[syncField], settings.layout.decimalComma, v) ? v : kNaN);
        for (std::size_t j = 0; j < settings.mergeColumns.size(); ++j) {
            const auto field = static_cast<std::size_t>(settings.mergeColumns[j]);
            const bool ok = field < fields.size() && parseNumber(fields[field], settings.layout.decimalComma, v);
            if (!ok) ++notNumbers;
            table.columns_[j].push_back(ok ? v : kNaN);
        }
    }
    if (notNumbers > 0)
        warnings.add(extractFileName(fileName),
                     notNumbers == 1 ? std::string("1 value that is not a number read as NAN")
                                     : fmt::format("{} values that are not numbers read as NAN", notNumbers));
    // Needs the complete sync_, and has to run before the first search, which reads only what it
    // builds.
    table.buildIndex();
    return table;
}

// Builds byValue_, the line numbers in ascending order of value, and sortedValues_, the values in
// that order. Only a file out of order also gets minTree_. For the values 5, 1, 3 byValue_ is 1,
// 2, 0 and sortedValues_ is 1, 3, 5.
void AuxDataTable::buildIndex() {
    // NaN has no place in an ordering; left in, it would break both the sort and the binary
    // search.
    for (std::size_t i = 0; i < sync_.size(); ++i)
        if (!std::isnan(sync_[i])) byValue_.push_back(i);
    auto valueLess = [this](std::size_t a, std::size_t b) { return sync_[a] < sync_[b]; };
    ascending_ = std::is_sorted(byValue_.begin(), byValue_.end(), valueLess);
    if (!ascending_) std::stable_sort(byValue_.begin(), byValue_.end(), valueLess);
    sortedValues_.resize(byValue_.size());
    for (std::size_t k = 0; k < byValue_.size(); ++k) sortedValues_[k] = sync_[byValue_[k]];
    // In an ascending file the first entry of any run is also its smallest line number, so no tree
    // is needed. An empty table counts as ascending and ends here too.
    if (ascending_) return;
    const std::size_t n = byValue_.size();
    minTree_.assign(2 * n, 0);
    std::copy(byValue_.begin(), byValue_.end(), minTree_.begin() + static_cast<std::ptrdiff_t>(n));
    for (std::size_t k = n - 1; k >= 1 && n > 1; --k) minTree_[k] = std::min(minTree_[2 * k], minTree_[2 * k + 1]);
}

// Two binary searches bound the run of matching values, then the smallest line number in it is
// chosen. A NaN v makes both conditions false, so the run is empty and the result is -1.
long long AuxDataTable::FindmatchWithinDistance(double v, double distance) const {
    // |v - s| < distance holds on one run of the values in ascending order: after those with
    // v - s >= distance and before those with s - v >= distance.
    const auto begin = sortedValues_.begin();
    const auto lo = std::partition_point(begin, sortedValues_.end(), [&](double s) { return v - s >= distance; });
    const auto hi = std::partition_point(lo, sortedValues_.end(), [&](double s) { return s - v < distance; });
    if (lo == hi) return -1;
    std::size_t l = static_cast<std::size_t>(lo - begin), h = static_cast<std::size_t>(hi - begin);
    if (ascending_) return static_cast<long long>(byValue_[l]);
    const std::size_t n = byValue_.size();
    std::size_t best = std::numeric_limits<std::size_t>::max();
    for (l += n, h += n; l < h; l /= 2, h /= 2) {
        if (l & 1) best = std::min(best, minTree_[l++]);
        if (h & 1) best = std::min(best, minTree_[--h]);
    }
    return static_cast<long long>(best);
}

// ---------------------------------------------------------------- the merge

namespace {

// The project column of a merged name, also in the output table and every further result table.
int addMergeColumn(TGSF& project, const std::string& name) {
    const int column = project.addCol(name);
    const int last = project.cols() - 1;
    auto follow = [&](TNPA& table) {
        // A table that has the header already, or too few columns for the insert position, is left
        // as it is.
        if (table.IndexOfHeader(name) < 0 && last <= table.cols()) table.InsertCol(last, name);
    };
    follow(project.getOutput());
    for (int k = 0; k < static_cast<int>(project.getOutputEXdescriptors().size()); ++k) follow(*project.getOutputEX(k));
    return column;
}

// Writes only the rows strictly between from and to, so neighbouring matches change nothing. Both
// end rows must hold their values already.
void FillInbetweenValues(std::span<double> column, std::size_t from, std::size_t to, const AuxMergeSettings& s) {
    const double a = column[from], b = column[to];
    for (std::size_t row = from + 1; row < to; ++row) {
        switch (s.missing) {
            case TMissingValues::Interpolate:
                // Weighted by row count, not by synchronisation value: with 10 at row 2 and 20 at
                // row 6, row 3 gets 10 + 10 * 1 / 4 = 12.5. A NaN at either end makes all the rows
                // between NaN.
                column[row] = a + (b - a) * static_cast<double>(row - from) / static_cast<double>(to - from);
                break;
            case TMissingValues::LastKnown: column[row] = a; break;
            case TMissingValues::InsertValue: column[row] = s.missingValue; break;
        }
    }
}

// The matched data line of every project row (-1: none).
std::vector<long long> matchRows(const TGSF& project, const AuxDataTable& table, const AuxMergeSettings& s,
                                 ProgressSink& progress, const CancelToken& cancel) {
    // The result has one entry per project row, and applyAuxMerge relies on that size to notice
    // added or removed rows.
    const std::span<const double> sync = project.getColumn(s.gsfSyncColumn);
    std::vector<long long> matches(sync.size());
    for (std::size_t r = 0; r < sync.size(); ++r) {
        if (r % kCancelPoll == 0) {
            cancel.throwIfCancelled();
            progress.setFraction(static_cast<double>(r) / static_cast<double>(sync.size()));
        }
        matches[r] = table.FindmatchWithinDistance(sync[r], s.searchDistance);
    }
    return matches;
}

// Writes each merged column; returns the count of rows written into each (matched and filled).
std::vector<std::size_t> insertData(TGSF& project, const AuxMergePlan& plan, const AuxMergeSettings& s) {
    std::vector<std::size_t> written;
    for (std::size_t j = 0; j < plan.targets.names.size(); ++j) {
        // The span is fetched after its column is added, and anew for each column, so none is held
        // while the columns change.
        const std::span<double> column = project.getColumn(addMergeColumn(project, plan.targets.names[j]));
        long long lastMatched = -1;
        for (std::size_t r = 0; r < plan.matches.size(); ++r) {
            if (plan.matches[r] < 0) continue;
            column[r] = plan.table.value(j, static_cast<std::size_t>(plan.matches[r]));
            // Runs after the matched value is stored, because interpolation reads the column at
            // both ends of the gap.
            if (lastMatched >= 0) FillInbetweenValues(column, static_cast<std::size_t>(lastMatched), r, s);
            lastMatched = static_cast<long long>(r);
        }
        std::size_t first = 0;
        while (first < plan.matches.size() && plan.matches[first] < 0) ++first;
        // Everything from the first to the last match has been written. Matches of -1, 4, -1, 5,
        // -1 give first = 1 and lastMatched = 3, hence 3 rows.
        written.push_back(lastMatched < 0 ? 0 : static_cast<std::size_t>(lastMatched) + 1 - first);
    }
    return written;
}

std::string quotedNames(const TStringList& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "\"" : ", \"") + n + "\"";
    return out;
}

}  // namespace

namespace {

TMissingValues missingOption(const std::string& value) {
    if (sameText(value, "Interpolate")) return TMissingValues::Interpolate;
    if (sameText(value, "LastKnown")) return TMissingValues::LastKnown;
    // A missing choice means the same as the default in AuxMergeSettings; any other unknown text
    // is refused, not replaced by a default.
    if (value.empty() || sameText(value, "InsertValue")) return TMissingValues::InsertValue;
    throw Error("Unknown missing data handling \"" + value + "\"");
}

}  // namespace

AuxMergeSettings auxMergeSettingsFromOptions(const std::string& fileName, const TStringList& options,
                                             const TGSF& project) {
    AuxMergeSettings s;
    // The layout comes first, since the header row cannot be found or cut without it.
    s.layout = layoutFromOptions(options);
    const TStringList names = auxDataColumnNames(fileName, s.layout);
    for (const std::string& name : commaTextToList(optionValue(options, "Columns"))) {
        s.mergeColumns.push_back(columnOfName(names, name, fileName));
        // Takes the spelling of the file's header, not that of the option.
        s.mergeNames.push_back(names[static_cast<std::size_t>(s.mergeColumns.back())]);
    }
    s.auxSyncColumn = columnOfName(names, optionValue(options, "AuxMergeColumn"), fileName);
    s.gsfSyncColumn = columnOfName(project.getHeaders(), optionValue(options, "GSFmergeColumn"), "the project");
    s.searchDistance = strToFloatDef(optionValue(options, "SearchDistance"), s.searchDistance);
    // Two options differ by one letter: "Missingvalues" selects the handling, "MissingValue" is
    // the number that InsertValue writes.
    s.missing = missingOption(optionValue(options, "Missingvalues"));
    s.missingValue = strToFloatDef(optionValue(options, "MissingValue"), 0);
    return s;
}

std::string auxDataLogText(const std::string& fileName) { return "Imported aux data from " + fileName; }

// Picks names one by one against those already picked, so the targets are distinct. The project is
// not changed, which lets chooseExistingColumns call this to preview names.
AuxMergeTargets auxMergeTargets(const TGSF& project, const AuxMergeSettings& settings) {
    AuxMergeTargets t;
    const TStringList stored = storableNames(settings.mergeNames, &t.renamed);
    // A name is free when neither the project, the output table nor an earlier merged column has it.
    auto taken = [&](const std::string& name) {
        return project.IndexOfHeader(name) >= 0 || project.getOutput().IndexOfHeader(name) >= 0 ||
               indexOfText(t.names, name) >= 0;
    };
    for (const std::string& name : stored) {
        const bool inProject = project.IndexOfHeader(name) >= 0;
        // Only the first merged column of a name may replace. If the project has A and A is merged
        // twice, the first goes to A and the second to A_2.
        const bool replace =
            inProject && settings.existing == TExistingColumns::ReplaceMatchedRows && indexOfText(t.names, name) < 0;
        std::string target = name;
        if (!replace)
            for (int n = 2; taken(target); ++n) target = name + "_" + std::to_string(n);
        t.names.push_back(std::move(target));
        t.existing.push_back(replace);
    }
    return t;
}

TStringList existingAuxColumns(const TGSF& project, const AuxMergeSettings& settings) {
    TStringList existing;
    for (const std::string& name : storableNames(settings.mergeNames))
        if (project.IndexOfHeader(name) >= 0 && indexOfText(existing, name) < 0) existing.push_back(name);
    return existing;
}

// On Cancel the settings stay as they were; the trial names are worked out on a copy.
bool chooseExistingColumns(const TGSF& project, AuxMergeSettings& settings,
                           const std::function<YesNoCancel(const std::string&)>& ask) {
    const TStringList existing = existingAuxColumns(project, settings);
    if (existing.empty()) return true;
    AuxMergeSettings added = settings;
    added.existing = TExistingColumns::AddUnderNewName;
    const AuxMergeTargets targets = auxMergeTargets(project, added);
    const TStringList stored = storableNames(settings.mergeNames);
    TStringList newNames;  // what the existing ones would be called as new columns
    // Targets and stored names are both in settings order, so index j links a new name to the name
    // it stands in for.
    for (std::size_t j = 0; j < targets.names.size(); ++j)
        if (indexOfText(existing, stored[j]) >= 0) newNames.push_back(targets.names[j]);
    const bool one = existing.size() == 1;
    const std::string question = fmt::format(
        "The project has {} {} already.\r\n\r\n"
        "Yes: replace {} rows that the file matches (and the rows filled between them); the other rows keep "
        "their values.\r\n"
        "No: add the file's {} as the new {} {}.\r\n"
        "Cancel: import nothing.",
        one ? "a column" : "the columns", quotedNames(existing), one ? "its" : "their", one ? "column" : "columns",
        one ? "column" : "columns", quotedNames(newNames));
    switch (ask(question)) {
        case YesNoCancel::Yes: settings.existing = TExistingColumns::ReplaceMatchedRows; return true;
        case YesNoCancel::No: settings.existing = TExistingColumns::AddUnderNewName; return true;
        case YesNoCancel::Cancel: break;
    }
    return false;
}

AuxMergePlan prepareAuxMerge(const TGSF& project, const std::string& fileName, const AuxMergeSettings& settings,
                             ProgressSink& progress, const CancelToken& cancel) {
    // Checked before the file is read, so a wrong choice fails without the wait.
    checkSettings(settings, project);
    progress.start("Filtering data file...");
    AuxMergePlan plan;
    plan.table = AuxDataTable::readFileAndfilterOnDoubles(fileName, settings, plan.warnings, cancel);
    progress.start("Inserting data...");
    plan.matches = matchRows(project, plan.table, settings, progress, cancel);
    plan.targets = auxMergeTargets(project, settings);
    if (!plan.targets.renamed.empty())
        plan.warnings.add(extractFileName(fileName), renamedColumnsNote(plan.targets.renamed));
    return plan;
}

void applyAuxMerge(TGSF& project, const std::string& fileName, const AuxMergeSettings& settings,
                   const AuxMergePlan& plan) {
    // All comparisons come before insertData, so a plan that no longer fits is refused with no
    // column added or written.
    if (plan.matches.size() != static_cast<std::size_t>(project.rows()) ||
        plan.targets.names.size() != settings.mergeNames.size())
        throw Error("The project changed while the aux data were read");
    for (std::size_t j = 0; j < plan.targets.names.size(); ++j)
        if ((project.IndexOfHeader(plan.targets.names[j]) >= 0) != plan.targets.existing[j])
            throw Error("The project changed while the aux data were read");
    const std::vector<std::size_t> written = insertData(project, plan, settings);
    std::string columns;
    for (std::size_t j = 0; j < written.size(); ++j)
        columns += fmt::format("{}\"{}\" ({}, {} of {} rows written)", j == 0 ? "" : ", ", plan.targets.names[j],
                               plan.targets.existing[j] ? "existing column, rows replaced" : "new column", written[j],
                               project.rows());
    // With no merged columns this entry is left out, and only the import line and the warnings are
    // logged.
    if (!columns.empty()) project.log(0, "Aux data columns: " + columns);
    project.log(0, auxDataLogText(fileName));
    plan.warnings.logTo(project);
}

// The try covers the whole body, so errors of both stages reach the one handler that names the
// file.
void mergeAuxData(TGSF& project, const std::string& fileName, const AuxMergeSettings& settings,
                  ImportWarnings& warnings, ProgressSink& progress, const CancelToken& cancel) try {
    const AuxMergePlan plan = prepareAuxMerge(project, fileName, settings, progress, cancel);
    applyAuxMerge(project, fileName, settings, plan);
    // Passed on only after the merge has succeeded; a failed or cancelled merge adds nothing to
    // the caller's warnings.
    for (const std::string& w : plan.warnings.items()) warnings.add(w);
    progress.done();
} catch (...) {
    rethrowNamingFiles({fileName});
}

}  // namespace velkor
