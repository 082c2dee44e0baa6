#pragma once
// The open project and its changed mark, between the project and the windows that show it. It
// owns the one open TGSF; commands change the project through its operations (which change the
// project, set the changed mark and send the notice), and every view subscribes to its change
// notices instead of being called by the main window. One thread only (the user-interface
// thread): notices are delivered at once, in the order of subscription.
//
// A result table is known by the table itself (its address), never by its name: a page holds
// the table it shows, so that a renamed table keeps its page and two names that differ only in
// case cannot be taken for each other.
//
// Windows hold the project read-only and change it through the document's operations, which they
// know as ProjectEdits (core/project/project_edits.h); a processing step that writes the project
// itself does so under the step the document hands out (beginStep), whose end sets the mark and
// sends the notices.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/project/gsf_project.h"
#include "core/project/project_edits.h"
#include "shell/selection_statistics.h"

namespace velkor {

// Of a Tables notice, `table` and `previous` tell what happened to one result table: added
// (table, no previous), removed (previous, no table), replaced by a table stored under its name
// (previous and the new table) or renamed (both the same table). Neither: the result tables as a
// whole may have changed (a step stored its tables). A Calibration notice with both tells that
// the calibration was replaced and with it the output table (`previous`, by `table`); with
// neither, that the calibration was edited in place. A table named as `previous` and no longer
// the project's is still readable while the notice is delivered and freed after it.
struct ProjectNotice {
    ProjectChange change = ProjectChange::Opened;
    const TNPA* table = nullptr;
    GridRect selection{};
    const TNPA* previous = nullptr;
};

class ProjectDocument : public ProjectEdits {
public:
    using Listener = std::function<void(const ProjectNotice&)>;

    ProjectDocument() = default;
    ProjectDocument(const ProjectDocument&) = delete;
    ProjectDocument& operator=(const ProjectDocument&) = delete;

    // A listener may unsubscribe itself, or others, while a notice is delivered.
    int subscribe(Listener listener);
    void unsubscribe(int subscription);

    bool hasProject() const { return _GSF != nullptr; }
    TGSF* gsf() { return _GSF.get(); }
    const TGSF* gsf() const { return _GSF.get(); }

    // Reads a project file into a new project, which is returned only when complete; raises
    // velkor::Error naming the file otherwise.
    static std::unique_ptr<TGSF> loadProject(const std::string& fileName);
    // The same off the window's thread: the share of the file read as the fraction of the
    // caller's stage; a stop ends it with Cancelled.
    static std::unique_ptr<TGSF> loadProject(const std::string& fileName, ProgressSink& progress,
                                             const CancelToken& cancel);

    // The project becomes the open one (the previous one is freed) and the Opened notice, on
    // which the views show it, is sent. The changed mark is clear, or set for a project that was
    // never saved (a new one from an import).
    void adopt(std::unique_ptr<TGSF> project, bool changed = false);
    // Frees the open project and clears the changed mark; nothing when none is open.
    void close();

    // The changed mark: set by every change of stored project content, cleared by a save and by
    // closing.
    bool isChanged() const { return OutputChanged; }
    // Sets the mark and sends the notice.
    void markChanged(ProjectChange change, const TNPA* table = nullptr);
    void clearChanged() { OutputChanged = false; }
    // Sends a notice without touching the mark.
    void notify(const ProjectNotice& notice);

    // ---- result tables ----
    // The result table `table` is, while it is one of the open project's (nullptr otherwise, and
    // without project); it takes its name as its file name, so that the data graph's title names
    // it.
    TNPA* resultTable(const TNPA* table);
    // The name of a result table of the project; empty for any other table.
    std::string resultTableName(const TNPA* table) const;
    // Renames the result table and sends its notice. Raises velkor::Error for a table that is not
    // the project's, a name another table has or a line break; nothing changes then.
    void renameResultTable(const TNPA& table, const std::string& name);
    // Removes the result table from the project and sends its notice, then frees it. False, with
    // nothing changed, for a table that is not (or no longer) one of the project's.
    bool removeResultTable(const TNPA& table);
    // After a step that stored result tables itself (a processing window): a notice for each
    // table added, replaced or removed since the last notice, then one for the tables as a whole.
    // The tables the project kept for the views since (TGSF::releaseReplacedTables) are freed
    // after them.
    void resultTablesStored();
    // The table stored under the name; the tables a step stored before are told of first, then
    // this one (added, or replacing the one of that name, which is freed after its notice).
    bool storeResultTable(std::unique_ptr<TNPA> table, const std::string& name) override;
    // The output table's content replaced; a Rows notice for the output table.
    void replaceOutputContent(TNPA&& filled) override;
    // A Rows notice for the output table.
    void appendOutputRow(const TNPA_Row& row) override;

    // ---- calibration ----
    // The calibration replaced by one read from the file: the fit results and the output table's
    // rows go, and the output table is a new one with the new calibration's columns; the log
    // names the file. Sends the Calibration notice for the new output table, then frees the old
    // one. Raises velkor::Error, changing nothing, without a project or a calibration.
    void replaceCalibration(std::unique_ptr<TGammaTools> tools, const std::string& fileName);

    // ---- rows, columns, tags and units ----
    // Table rows (grid row - 1) first .. last tagged with reason 0, or untagged.
    void tagRows(TNPA& table, int first, int last, bool tag);
    void clearAllTags(TNPA& table);
    void invertTags(TNPA& table);
    // Returns the number of rows removed (shell/table_commands.h).
    int deleteTaggedRows(TNPA& table);
    void removeRows(TNPA& table, int first, int count);
    // The column removed from the table, and from the other of the project and its output table
    // where that has it too (shell/table_commands.h), with a notice for each. Returns its name.
    std::string deleteColumn(TNPA& table, int column);
    void renameColumn(TNPA& table, int column, const std::string& title);
    // The stored concentrations converted to those units; nothing when they are the project's.
    void setConcUnits(bool asPPM, bool asOxides);
    // The background spectra stored with the project (a Values notice without a table each).
    // Raise velkor::Error without a project.
    void setBGSpectrum(const TEnergySpectrum& spectrum) override;
    void clearBGSpectrum() override;
    void setCarrierBG(const TEnergySpectrum& spectrum) override;
    void ClearCarrierBG() override;
    void setCosmicBG(const TEnergySpectrum& spectrum) override;
    void ClearCosmicBG() override;
    // The entry goes to the project's log and the changed mark is set (no view shows the log).
    void log(int eventID, const std::string& text) override;
    // A Calibration notice without tables (the calibration edited in place) when a value changed.
    // Raises velkor::Error without a project.
    void setStabilization(float a0, float a2, const TAnalysisWindow& window) override;
    // A Values notice for the project (Columns when its "Stab" column is new). Raises
    // velkor::Error without a project or for a range outside its records; nothing changes then.
    void storeA1InRecords(int index, int count, float a1) override;

    // ---- steps ----
    // A step on the open project (ProjectStep); raises velkor::Error without one. Its end marks
    // the project and sends a notice for each change it told (result tables as
    // resultTablesStored tells them), and tells of result tables it stored in any case; a step
    // on a project that is no longer the open one ends without effect.
    ProjectStep beginStep() override;

protected:
    void endStep(TGSF& project, bool unchanged, const std::vector<StepChange>& changes) override;

private:
    struct Subscriber {
        int id;
        Listener listener;
    };

    int resultTableIndex(const TNPA* table) const;
    void rememberResultTables();
    bool resultTablesAsKnown() const;
    TGSF& openProject();
    void changeBackground(const std::function<void(TGSF&)>& change);

    std::unique_ptr<TGSF> _GSF;
    bool OutputChanged = false;
    std::vector<Subscriber> subscribers_;
    int nextSubscription_ = 1;
    // The result tables as the last notice left them, to tell what a step that stored its own
    // tables changed. Only compared: one that is no longer the project's may have been freed.
    std::vector<const TNPA*> knownResultTables_;
};

}  // namespace velkor
