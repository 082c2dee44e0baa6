/*
 * Carries the rows of a run from the table being filled into the project. bind settles which of
 * two routes applies, and startRun hands out the matching table. After that, runCompleted moves a
 * filled copy in, or close moves the session's own table in under a name. The calls come in the
 * order bind, startRun, runCompleted, close.
 */
#include "processing/spectrum_processor_session.h"

#include "processing/spectrum_run_description.h"

namespace velkor {

void SpectrumProcessorSession::bind(const TGSF* gsf, int index, int count) {
    gsf_ = gsf;
    index_ = index;
    count_ = count;
    hasProcessed_ = false;
    tableName_.clear();
    outputCopy_.reset();
    ownTable_.reset();
    // Only the count is compared: with 200 rows in the project, a count of 200 is whole and 199 is
    // not.
    whole_ = gsf && count == gsf->rows();
    if (whole_) {
        ownTable_ = std::make_unique<TNPA>();
        ownTable_->Initialize(gsf->getheadersIncludingFitResults(), 0);
    }
}

const TNPA* SpectrumProcessorSession::targetTable() const {
    if (!gsf_) return nullptr;
    if (whole_) return ownTable_.get();
    return &gsf_->getOutput();
}

TNPA* SpectrumProcessorSession::startRun() {
    if (!gsf_) return nullptr;
    if (whole_) {
        if (!ownTable_) return nullptr;
        hasProcessed_ = true;
        return ownTable_.get();
    }
    // The views show the output table while the run goes on: the run fills a copy.
    outputCopy_ = std::make_unique<TNPA>(gsf_->getOutput());
    hasProcessed_ = true;
    return outputCopy_.get();
}

void SpectrumProcessorSession::runCompleted() {
    if (!outputCopy_) return;
    // Moving the copy out first empties outputCopy_, so a second call returns at the guard above.
    const std::unique_ptr<TNPA> filled = std::move(outputCopy_);
    if (gsf_ && edits_) edits_->replaceOutputContent(std::move(*filled));
}

bool SpectrumProcessorSession::close(const std::function<std::optional<std::string>()>& askName,
                                     const std::function<bool()>& confirmDiscard,
                                     const std::function<void(const std::string&)>& tellProblem) {
    if (!hasProcessed_) return false;
    if (!whole_) return true;  // the rows are in the output table already
    if (!ownTable_) return false;
    const std::optional<std::string> name = newTableName(askName, confirmDiscard, tellProblem);
    // The table leaves the session whatever the answer was: a discard frees it on return, and
    // startRun then gives nullptr until the next bind.
    std::unique_ptr<TNPA> table = std::move(ownTable_);
    if (!name || !edits_) return false;
    edits_->storeResultTable(std::move(table), *name);
    tableName_ = *name;
    return true;
}

}  // namespace velkor
