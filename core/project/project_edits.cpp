/*
 * Ends each step at most once and finds the writable table behind a read-only one. A non-null
 * edits_ marks an open step; moving from a step or ending it sets the pointer to null, so a later
 * end or the destructor does nothing. Changes told collect in the step until end passes them to
 * endStep.
 */
#include "core/project/project_edits.h"

#include <algorithm>
#include <utility>

#include "base/error.h"

namespace velkor {

ProjectStep::ProjectStep(ProjectStep&& other) noexcept
    : edits_(std::exchange(other.edits_, nullptr)),
      project_(std::exchange(other.project_, nullptr)),
      changes_(std::move(other.changes_)),
      unchanged_(std::exchange(other.unchanged_, false)) {
    // A moved-from vector has unspecified content; emptied, it makes toldChange false for the step
    // left behind.
    other.changes_.clear();
}

ProjectStep& ProjectStep::operator=(ProjectStep&& other) noexcept {
    if (this == &other) return *this;
    // The step held before ends as the destructor ends it.
    ProjectStep ended(std::move(*this));
    edits_ = std::exchange(other.edits_, nullptr);
    project_ = std::exchange(other.project_, nullptr);
    changes_ = std::move(other.changes_);
    other.changes_.clear();
    unchanged_ = std::exchange(other.unchanged_, false);
    return *this;
}

ProjectStep::~ProjectStep() {
    // A step left open (its window closed, or an exception unwound it) still marks the project;
    // a view that fails on the notice must not take the program down from a destructor.
    try {
        end();
    } catch (...) {
    }
}

TNPA& ProjectStep::table(const TNPA& shown) const {
    if (!project_) throw Error("The step holds no project");
    if (&shown == static_cast<const TNPA*>(project_)) return *project_;
    if (&shown == &project_->getOutput()) return project_->getOutput();
    const int results = static_cast<int>(project_->getOutputEXdescriptors().size());
    for (int i = 0; i < results; ++i)
        if (TNPA* result = project_->getOutputEX(i); result == &shown) return *result;
    throw Error("The table is not one of the open project's");
}

ProjectStep ProjectEdits::beginStepOn(const TNPA& shown) {
    ProjectStep step = beginStep();
    try {
        (void)step.table(shown);
    } catch (...) {
        // Without this the step's destructor would end it as a change and mark the project.
        step.endUnchanged();
        throw;
    }
    return step;
}

void ProjectStep::changed(ProjectChange change, const TNPA* table) {
    unchanged_ = false;
    const StepChange told{change, table};
    // The order of first telling is kept: Values, Columns, Values for one table leaves Values,
    // Columns.
    if (std::find(changes_.begin(), changes_.end(), told) == changes_.end()) changes_.push_back(told);
}

void ProjectStep::unchanged() {
    unchanged_ = true;
    changes_.clear();
}

void ProjectStep::endUnchanged() {
    unchanged();
    end();
}

void ProjectStep::end() {
    if (!edits_) return;
    // The members are emptied before endStep is called, so if it throws, the destructor does not
    // end the step again.
    ProjectEdits* edits = std::exchange(edits_, nullptr);
    TGSF* project = std::exchange(project_, nullptr);
    const std::vector<StepChange> changes = std::move(changes_);
    changes_.clear();
    edits->endStep(*project, std::exchange(unchanged_, false), changes);
}

}  // namespace velkor
