#pragma once
// The state of one airborne corrections binding, without a display: the bound project and record
// range, the last run's table and description, and the rules by which a table goes to the project
// under a name and by which the wizard closes. The wizard (processing/ui/airborne_corr.h) is a view
// over it: it runs the correction on its job, asks for the name and hands both here. A table
// goes to the project through its edits, which mark the project and tell its views at once.

#include <memory>
#include <string>

#include "base/string_list.h"
#include "core/project/gsf_project.h"
#include "core/project/project_edits.h"
#include "processing/airborne_correction.h"

namespace velkor {

class AirborneCorrSession {
public:
    // Binds the project (borrowed) and rows index .. index + count - 1; nothing of an earlier
    // binding is kept.
    void bind(const TGSF* gsf, int index, int count);
    const TGSF* project() const { return gsf_; }
    // What stores the tables in the project (borrowed; without edits nothing can be stored).
    void setEdits(ProjectEdits* edits) { edits_ = edits; }
    int index() const { return index_; }
    int count() const { return count_; }

    // A completed run: its table stays the session's until stored.
    void adopt(TAirborneCorrResult result);
    bool hasProcessed() const { return hasProcessed_; }
    // The run's table (nullptr before a run and after it was handed over).
    const TNPA* result() const { return table_.get(); }
    // The table on the map: the run's, or the one stored last.
    const TNPA* shown() const { return shown_; }

    // A run's table can go to the project.
    bool canStore() const { return hasProcessed_ && shown_; }
    // Hands the shown table to the project as name (trimmed): the run's table, or a copy of it
    // once handed over. An empty name, one the project file cannot store (checkStoredName) or the
    // project's refusal raises Error, as does a session without edits.
    void store(const std::string& name);
    // Closing asks for a name first: the last run is unstored.
    bool closingAsksToStore() const { return !stored_; }
    // The wizard closes with a result: a table was stored on this binding.
    bool storedAny() const { return storedAny_; }
    // The name of the table stored last, and the description of the run it came from.
    const std::string& tableName() const { return tableName_; }
    const TStringList& storedMetaData() const { return storedMetaData_; }

private:
    const TGSF* gsf_ = nullptr;
    ProjectEdits* edits_ = nullptr;
    int index_ = 0, count_ = 0;
    std::unique_ptr<TNPA> table_;
    const TNPA* shown_ = nullptr;
    bool hasProcessed_ = false;
    bool stored_ = true;
    bool storedAny_ = false;
    std::string tableName_;
    TStringList metaData_;
    TStringList storedMetaData_;
};

}  // namespace velkor
