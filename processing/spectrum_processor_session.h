#pragma once
// The state of one spectrum processor binding, without a display: the bound project and record
// range, the table a run fills and the rule by which its rows are stored. A run over every record
// fills a new table of the session's own, which the project takes under a name given at closing;
// a run over part of the records fills a copy of the project's output table, which takes the
// output table's place once the run has completed. Both go to the project through its edits, so
// that the project is marked changed and its views are told. The spectrum processor window
// (processing/ui/spectrum_processor.h) is a view over it: it runs the batch on its job, asks for
// the name and hands both here.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/project/gsf_project.h"
#include "core/project/project_edits.h"

namespace velkor {

class SpectrumProcessorSession {
public:
    // What stores the rows in the project (borrowed; without edits nothing is stored).
    void setEdits(ProjectEdits* edits) { edits_ = edits; }
    ProjectEdits* edits() const { return edits_; }
    // Binds the project (borrowed; nullptr unbinds) and the records index .. index + count - 1;
    // nothing of an earlier binding is kept.
    void bind(const TGSF* gsf, int index, int count);
    const TGSF* project() const { return gsf_; }
    int index() const { return index_; }
    int count() const { return count_; }
    // Every record is bound: the rows go to a new table.
    bool isWhole() const { return whole_; }

    // The table the rows go to: the new table until it is stored or dropped, else the project's
    // output table (nullptr without a binding).
    const TNPA* targetTable() const;
    // The table a run fills, from its start to its end (another thread may fill it meanwhile):
    // the new table itself, or a fresh copy of the output table. Nullptr when nothing can run.
    TNPA* startRun();
    // The run completed: the copy's rows become the output table's.
    void runCompleted();
    // A run was started on this binding.
    bool hasProcessed() const { return hasProcessed_; }

    // The rule at closing after a run. Rows that went to the output table are in the project
    // already (true). The new table is stored under the name askName gives (asked as newTableName
    // asks: after a refused or cancelled answer confirmDiscard says whether the rows go); true once
    // stored, false when its rows were discarded. A name the project file cannot store is told
    // through tellProblem and asked again. Without a run: false, nothing asked. A name the project
    // refuses raises velkor::Error; the rows are gone then.
    bool close(const std::function<std::optional<std::string>()>& askName, const std::function<bool()>& confirmDiscard,
               const std::function<void(const std::string&)>& tellProblem = {});
    // The name the new table was stored under ("" until then).
    const std::string& tableName() const { return tableName_; }

private:
    const TGSF* gsf_ = nullptr;
    ProjectEdits* edits_ = nullptr;
    int index_ = 0, count_ = 0;
    bool whole_ = false;
    std::unique_ptr<TNPA> ownTable_;    // the new table of a run over every record, until stored
    std::unique_ptr<TNPA> outputCopy_;  // the copy of the output table a run fills
    bool hasProcessed_ = false;
    std::string tableName_;
};

}  // namespace velkor
