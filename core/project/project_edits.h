#pragma once
// The changes of the open project's stored content that a window or a wizard's session may ask
// for. The program's project document (shell/project_document.h) is the one that makes them: each
// changes the project, sets its changed mark and sends the notice the views redraw on, so that a
// window which holds the project read-only cannot change it without the mark (closing then asks
// to save it) or without the views being told. One thread only (the user-interface thread).
//
// A processing step that writes the project itself (columns of a table, its values, the
// calibration, result tables, the log) does so under a ProjectStep the edits hand out: the step's
// job takes the writable project from it, and when the step ends on the window's thread the
// project is marked changed and the views are told what the step said it changed, unless it said
// it changed nothing (it was stopped, or the user declined to keep its results).

#include <memory>
#include <string>
#include <vector>

#include "core/project/gsf_project.h"

namespace velkor {

// What changed in the open project, as its notices name it.
enum class ProjectChange {
    Opened,       // a project became the open one
    Closed,       // the open project was freed
    Rows,         // rows added, removed or moved in `table`
    Columns,      // columns added, removed or renamed in `table`
    Values,       // cell values of `table` changed
    Tags,         // tag marks of `table` changed
    Tables,       // result tables added, removed, replaced or renamed (see ProjectNotice)
    Calibration,  // the calibration was replaced or edited (see ProjectNotice)
    Units,        // the concentration units (and with them the stored concentrations) changed
    Selection,    // the selection of `table` in its grid changed (not a change of the project)
};

// One change a step made: the kind and the table it concerns (nullptr: none, or the tables as a
// whole).
struct StepChange {
    ProjectChange change = ProjectChange::Values;
    const TNPA* table = nullptr;
    bool operator==(const StepChange&) const = default;
};

class ProjectEdits;

// A step's hold of the open project, begun and ended on the window's thread (ProjectEdits::
// beginStep). In between, the step's job may write the project it holds (project(), from the
// job's worker while the window waits for it); the step tells what it changed (changed) or that it
// changed nothing (unchanged). Ending it (end, or the destructor) marks the project changed and
// sends a notice for each change told, in the order told; result tables the step stored are told
// of in any case. A step that neither told a change nor said it changed nothing is taken to have
// changed the project: it is marked, without a notice. The fit-result record and other working
// state that is not saved with the project do not count as a change.
class ProjectStep {
public:
    // Holds nothing.
    ProjectStep() = default;
    ProjectStep(ProjectStep&& other) noexcept;
    // Ends the step held before.
    ProjectStep& operator=(ProjectStep&& other) noexcept;
    ProjectStep(const ProjectStep&) = delete;
    ProjectStep& operator=(const ProjectStep&) = delete;
    ~ProjectStep();

    bool isOpen() const { return edits_ != nullptr; }
    // A change was told since the step began (or since it said it changed nothing).
    bool toldChange() const { return !changes_.empty(); }
    // The project the step writes; only while it is open.
    TGSF& project() const { return *project_; }
    // The table of the project a window shows, writable for the step: the project's own records,
    // its output table or one of its result tables. Raises velkor::Error for any other table (one
    // of a project no longer open, or a copy), so that a step writes only what it began on.
    TNPA& table(const TNPA& shown) const;
    // What the step changed: a Columns, Values or Rows change of `table`, the Calibration edited
    // in place, the result Tables stored. Told again, a change is sent once.
    void changed(ProjectChange change, const TNPA* table = nullptr);
    // The step changed nothing (stopped, or its results not kept): ending it marks nothing. A
    // change told afterwards counts again.
    void unchanged();
    // Ends the step as one that changed nothing (nothing when none is held).
    void endUnchanged();
    // Ends the step (nothing when none is held).
    void end();

private:
    friend class ProjectEdits;
    ProjectStep(ProjectEdits& edits, TGSF& project) : edits_(&edits), project_(&project) {}

    ProjectEdits* edits_ = nullptr;
    TGSF* project_ = nullptr;
    std::vector<StepChange> changes_;
    bool unchanged_ = false;
};

class ProjectEdits {
public:
    virtual ~ProjectEdits() = default;

    // A step on the open project begins (see ProjectStep). Raises velkor::Error without one.
    virtual ProjectStep beginStep() = 0;
    // A step to write `shown`, a table of the open project (ProjectStep::table). Raises
    // velkor::Error, with no step left open and nothing marked, for any other table.
    ProjectStep beginStepOn(const TNPA& shown);

    // The background spectra stored with the project: the generic one, the carrier's and the
    // cosmic one (per unit of cosmic value); a cleared one is all zeros.
    virtual void setBGSpectrum(const TEnergySpectrum& spectrum) = 0;
    virtual void clearBGSpectrum() = 0;
    virtual void setCarrierBG(const TEnergySpectrum& spectrum) = 0;
    virtual void ClearCarrierBG() = 0;
    virtual void setCosmicBG(const TEnergySpectrum& spectrum) = 0;
    virtual void ClearCosmicBG() = 0;

    // The table stored as a result table under the name (TGSF::addOutputEX): true for a new name;
    // a table stored under an existing name takes the place of the one it replaces, which every
    // view has let go of (its notice delivered) before it is freed. Raises velkor::Error for a
    // name the project refuses; the table is freed then and the project is unchanged.
    virtual bool storeResultTable(std::unique_ptr<TNPA> table, const std::string& name) = 0;
    // The output table's rows and columns replaced by those of `filled` (the output table stays
    // the same object, so the views that show it keep it).
    virtual void replaceOutputContent(TNPA&& filled) = 0;
    // A row appended to the output table.
    virtual void appendOutputRow(const TNPA_Row& row) = 0;
    // An entry of the project's log (TGSF::log), which is saved with the project.
    virtual void log(int eventID, const std::string& text) = 0;

    // The calibration's stabilisation parameters 0 and 2 and its analysis window (in elements);
    // nothing when the calibration has these already.
    virtual void setStabilization(float a0, float a2, const TAnalysisWindow& window) = 0;
    // The gain of records index .. index + count - 1 set to a1, then every record's gain written
    // into the project's "Stab" column (TGSF::StoreA1InNPA).
    virtual void storeA1InRecords(int index, int count, float a1) = 0;

protected:
    friend class ProjectStep;
    static ProjectStep openStep(ProjectEdits& edits, TGSF& project) { return ProjectStep(edits, project); }
    // A step on `project` ended: unchanged as it said, with the changes it told.
    virtual void endStep(TGSF& project, bool unchanged, const std::vector<StepChange>& changes) = 0;
};

}  // namespace velkor
