// The operations of the project document on the tables of the open project: each changes the
// project, sets the changed mark and sends the notice the views redraw on.

#include <fmt/format.h>

#include <algorithm>

#include "base/error.h"
#include "shell/project_document.h"
#include "shell/table_commands.h"

namespace velkor {

// Finds the table by address, not by content or name. The answer is -1 with no project, for a null
// table and for a table outside the list; the scan ends at the first index for which getOutputEX
// gives null.
int ProjectDocument::resultTableIndex(const TNPA* table) const {
    if (!_GSF || !table) return -1;
    for (int i = 0; const TNPA* candidate = _GSF->getOutputEX(i); ++i)
        if (candidate == table) return i;
    return -1;
}

// Takes a snapshot of the result table addresses in list order. resultTablesStored and
// resultTablesAsKnown compare the project with it to find tables that came or went without a
// notice.
void ProjectDocument::rememberResultTables() {
    knownResultTables_.clear();
    if (!_GSF) return;
    for (int i = 0; const TNPA* table = _GSF->getOutputEX(i); ++i) knownResultTables_.push_back(table);
}

TNPA* ProjectDocument::resultTable(const TNPA* table) {
    const int index = resultTableIndex(table);
    if (index < 0) return nullptr;
    TNPA* found = _GSF->getOutputEX(index);
    // Set afresh from the descriptor on each call, so the file name follows the table's current
    // name after a rename.
    found->setFileName(_GSF->getOutputEXdescriptors()[static_cast<std::size_t>(index)]);
    return found;
}

std::string ProjectDocument::resultTableName(const TNPA* table) const {
    const int index = resultTableIndex(table);
    return index < 0 ? std::string() : _GSF->getOutputEXdescriptors()[static_cast<std::size_t>(index)];
}

void ProjectDocument::renameResultTable(const TNPA& table, const std::string& name) {
    const int index = resultTableIndex(&table);
    if (index < 0) throw Error("The table is not one of the project's result tables");
    _GSF->renameOutputEXdescriptor(index, name);
    OutputChanged = true;
    // Table and previous table are the same here: the table stays and just its name changed. A
    // removal passes null as the table instead.
    notify({ProjectChange::Tables, &table, {}, &table});
}

bool ProjectDocument::removeResultTable(const TNPA& table) {
    const int index = resultTableIndex(&table);
    if (index < 0) return false;
    // Held until every view has let go of it.
    const std::unique_ptr<TNPA> removed = _GSF->takeOutputEX(index);
    if (!removed) return false;
    OutputChanged = true;
    // The snapshot must forget the table as well; otherwise the next resultTablesStored would
    // report its removal a second time, with the address of a table already freed.
    std::erase(knownResultTables_, removed.get());
    notify({ProjectChange::Tables, nullptr, {}, removed.get()});
    return true;
}

// Compares the snapshot with the project's present tables and sends one notice for each new or
// vanished table, then a general one. With A, B, C before and A, D now, D is new at index 1 where
// B has gone, so D is told as replacing B, and C gets a removal notice.
void ProjectDocument::resultTablesStored() {
    if (!_GSF) return;
    // A copy is needed, because rememberResultTables refills the member that now refers to.
    const std::vector<const TNPA*> before = knownResultTables_;
    rememberResultTables();
    const std::vector<const TNPA*>& now = knownResultTables_;
    const auto known = [](const std::vector<const TNPA*>& tables, const TNPA* table) {
        return std::find(tables.begin(), tables.end(), table) != tables.end();
    };
    std::vector<const TNPA*> replaced;
    std::vector<ProjectNotice> notices;
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (known(before, now[i])) continue;
        // A table stored under an existing name takes the place of the one it replaces.
        const TNPA* previous = i < before.size() && !known(now, before[i]) ? before[i] : nullptr;
        if (previous) replaced.push_back(previous);
        notices.push_back({ProjectChange::Tables, now[i], {}, previous});
    }
    for (const TNPA* table : before)
        if (!known(now, table) && !known(replaced, table))
            notices.push_back({ProjectChange::Tables, nullptr, {}, table});
    OutputChanged = true;
    // Sent only after the comparison is complete, since a listener that calls back into the
    // document could change the list behind now.
    for (const ProjectNotice& notice : notices) notify(notice);
    notify({ProjectChange::Tables});
    // Every view has let go of the tables that were replaced.
    _GSF->releaseReplacedTables();
}

// True when the project holds the same tables in the same order as the snapshot. With no project
// there is nothing to tell, so the answer is true as well.
bool ProjectDocument::resultTablesAsKnown() const {
    if (!_GSF) return true;
    std::size_t count = 0;
    for (int i = 0; const TNPA* table = _GSF->getOutputEX(i); ++i, ++count)
        if (count >= knownResultTables_.size() || knownResultTables_[count] != table) return false;
    return count == knownResultTables_.size();
}

void ProjectDocument::replaceCalibration(std::unique_ptr<TGammaTools> tools, const std::string& fileName) {
    if (!_GSF) throw Error("No project is open");
    if (!tools) throw Error("No calibration was read from " + fileName);
    // Taken before the replacement, because the notice must give views the address of the output
    // table they still show.
    const TNPA* previous = &_GSF->getOutput();
    _GSF->replaceGammatoolsObject(std::move(tools));
    _GSF->log(0, "Replaced calibration data with data from " + fileName);
    OutputChanged = true;
    notify({ProjectChange::Calibration, &_GSF->getOutput(), {}, previous});
    // The old output table is freed once the views have let go of it; a result table a step
    // replaced and nobody was told of yet waits for its own notice.
    if (resultTablesAsKnown()) _GSF->releaseReplacedTables();
    else resultTablesStored();
}

void ProjectDocument::tagRows(TNPA& table, int first, int last, bool tag) {
    // The qualified name reaches the free function; unqualified, the call would find this method,
    // which hides it.
    if (tag) velkor::tagRows(table, first, last);
    else untagRows(table, first, last);
    markChanged(ProjectChange::Tags, &table);
}

void ProjectDocument::clearAllTags(TNPA& table) {
    table.ClearAllTags();
    markChanged(ProjectChange::Tags, &table);
}

void ProjectDocument::invertTags(TNPA& table) {
    velkor::invertTags(table);
    markChanged(ProjectChange::Tags, &table);
}

int ProjectDocument::deleteTaggedRows(TNPA& table) {
    const int removed = velkor::deleteTaggedRows(table);
    markChanged(ProjectChange::Rows, &table);
    return removed;
}

void ProjectDocument::removeRows(TNPA& table, int first, int count) {
    table.removeRow(first, count);
    markChanged(ProjectChange::Rows, &table);
}

std::string ProjectDocument::deleteColumn(TNPA& table, int column) {
    if (!_GSF) throw Error("No project is open");
    const std::string name = velkor::deleteColumn(*_GSF, table, column);
    markChanged(ProjectChange::Columns, &table);
    // The other table of the pair may have lost the column too.
    if (&table == _GSF.get()) notify({ProjectChange::Columns, &_GSF->getOutput()});
    // The same in the other direction. Both tests go by address, so a table that is neither of the
    // pair gets just its own notice.
    if (&table == &_GSF->getOutput()) notify({ProjectChange::Columns, _GSF.get()});
    return name;
}

void ProjectDocument::renameColumn(TNPA& table, int column, const std::string& title) {
    table.setHeaderText(static_cast<std::uint16_t>(column), title);
    markChanged(ProjectChange::Columns, &table);
}

void ProjectDocument::setConcUnits(bool asPPM, bool asOxides) {
    // Units that already match cause no conversion, no changed mark and no redraw.
    if (!_GSF || (asPPM == _GSF->asPPM() && asOxides == _GSF->asOxides())) return;
    _GSF->setConcUnits(asPPM, asOxides);
    // The stored concentrations were converted.
    markChanged(ProjectChange::Units);
}

TGSF& ProjectDocument::openProject() {
    if (!_GSF) throw Error("No project is open");
    return *_GSF;
}

// The shared path of the background setters and clearers below. With no project openProject throws
// before change runs, and a change that throws leaves the project unmarked.
void ProjectDocument::changeBackground(const std::function<void(TGSF&)>& change) {
    change(openProject());
    markChanged(ProjectChange::Values);
}

void ProjectDocument::setBGSpectrum(const TEnergySpectrum& spectrum) {
    changeBackground([&](TGSF& gsf) { gsf.setBGSpectrum(spectrum); });
}

void ProjectDocument::clearBGSpectrum() {
    changeBackground([](TGSF& gsf) { gsf.clearBGSpectrum(); });
}

void ProjectDocument::setCarrierBG(const TEnergySpectrum& spectrum) {
    changeBackground([&](TGSF& gsf) { gsf.setCarrierBG(spectrum); });
}

void ProjectDocument::ClearCarrierBG() {
    changeBackground([](TGSF& gsf) { gsf.ClearCarrierBG(); });
}

void ProjectDocument::setCosmicBG(const TEnergySpectrum& spectrum) {
    changeBackground([&](TGSF& gsf) { gsf.setCosmicBG(spectrum); });
}

void ProjectDocument::ClearCosmicBG() {
    changeBackground([](TGSF& gsf) { gsf.ClearCosmicBG(); });
}

void ProjectDocument::log(int eventID, const std::string& text) {
    openProject().log(eventID, text);
    // Sets the mark alone: a log entry sends no notice.
    OutputChanged = true;
}

void ProjectDocument::setStabilization(float a0, float a2, const TAnalysisWindow& window) {
    TGammaTools& tools = openProject().gammaTools();
    // Exact comparison is intended for values handed back unaltered: they leave the project
    // unmarked. A1 is not set here, as storeA1InRecords stores it per record.
    if (tools.getStabPar(0) == a0 && tools.getStabPar(2) == a2 && tools.FAnalysisWindow == window) return;
    tools.setStabPar(0, a0);
    tools.setStabPar(2, a2);
    tools.setAnalysisWindow(window);
    markChanged(ProjectChange::Calibration);
}

void ProjectDocument::storeA1InRecords(int index, int count, float a1) {
    TGSF& gsf = openProject();
    // Checked before the first record is written, so a bad range changes nothing. With 10 records,
    // index 8 takes a count of 2 but not 3.
    if (index < 0 || count < 1 || count > gsf.getSpectra().count() - index)
        throw Error(fmt::format("Records {} to {} are not in the project ({} records).", index, index + count - 1,
                                gsf.getSpectra().count()));
    // Counted before StoreA1InNPA so that a change in the number of columns shows afterwards and
    // selects the Columns notice instead of Values.
    const int columns = gsf.cols();
    for (int r = index; r < index + count; ++r) gsf.spectrum(r).A1 = a1;
    gsf.StoreA1InNPA();
    markChanged(gsf.cols() != columns ? ProjectChange::Columns : ProjectChange::Values, &gsf);
}

bool ProjectDocument::storeResultTable(std::unique_ptr<TNPA> table, const std::string& name) {
    TGSF& gsf = openProject();
    // Tables a step stored itself are told of first, so that each notice names its own change.
    if (!resultTablesAsKnown()) resultTablesStored();
    const bool added = gsf.addOutputEX(std::move(table), name);
    resultTablesStored();
    return added;
}

ProjectStep ProjectDocument::beginStep() { return openStep(*this, openProject()); }

// Tells the views what a finished step did. The project is recognised by address, and a step whose
// project is no longer the open one is dropped without a notice.
void ProjectDocument::endStep(TGSF& project, bool unchanged, const std::vector<StepChange>& changes) {
    // The project the step held was closed or replaced meanwhile.
    if (_GSF.get() != &project) return;
    bool tablesTold = false;
    if (!unchanged) {
        OutputChanged = true;
        for (const StepChange& change : changes) {
            if (change.change == ProjectChange::Tables) {
                // The change's own table is not used here: resultTablesStored finds the affected
                // tables itself. Setting tablesTold avoids repeating the check at the end.
                resultTablesStored();
                tablesTold = true;
            } else {
                notify({change.change, change.table});
            }
        }
    }
    // Result tables the step stored are told of, whatever it said.
    if (!tablesTold && !resultTablesAsKnown()) resultTablesStored();
}

void ProjectDocument::replaceOutputContent(TNPA&& filled) {
    TNPA& output = openProject().getOutput();
    // Assigning into the existing object keeps the output table's address, so pointers that views
    // hold to it stay valid.
    output = std::move(filled);
    markChanged(ProjectChange::Rows, &output);
}

void ProjectDocument::appendOutputRow(const TNPA_Row& row) {
    TNPA& output = openProject().getOutput();
    output.appendRow(row);
    markChanged(ProjectChange::Rows, &output);
}

}  // namespace velkor
