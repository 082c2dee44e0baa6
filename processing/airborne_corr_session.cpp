#include "processing/airborne_corr_session.h"

#include "base/error.h"
#include "base/stored_name.h"

namespace velkor {

void AirborneCorrSession::bind(const TGSF* gsf, int index, int count) {
    gsf_ = gsf, index_ = index, count_ = count;
    metaData_.clear();
    storedMetaData_.clear();
    table_.reset();
    shown_ = nullptr;
    hasProcessed_ = false, stored_ = true, storedAny_ = false;
    tableName_.clear();
}

void AirborneCorrSession::adopt(TAirborneCorrResult result) {
    table_ = std::move(result.table);
    shown_ = table_.get();
    metaData_ = std::move(result.metaData);
    hasProcessed_ = true, stored_ = false;
}

void AirborneCorrSession::store(const std::string& name) {
    const StoredNameCheck check = checkStoredName(name);
    if (check.empty) throw Error("Please give a table name");
    if (!check.ok()) throw Error(check.problem);
    const std::string& trimmed = check.name;
    if (!edits_) throw Error("The table cannot be stored: the wizard is not bound to the open project");
    // Once handed over the project owns the run's table: a further name stores a copy of it. A
    // name the project refuses leaves the run's table here.
    std::unique_ptr<TNPA> copy;
    std::unique_ptr<TNPA>& table = table_ ? table_ : (copy = std::make_unique<TNPA>(*shown_));
    const TNPA* handed = table.get();
    edits_->storeResultTable(std::move(table), trimmed);
    shown_ = handed;
    tableName_ = trimmed;
    storedMetaData_ = metaData_;
    stored_ = storedAny_ = true;
}

}  // namespace velkor
