/*
 * Loading builds a separate project and leaves the open one alone until adopt swaps it in. Adopt,
 * close and markChanged update the document's state first and then go through notify, so a
 * listener that queries the document sees the new state.
 */
#include "shell/project_document.h"

#include <algorithm>

#include "base/error.h"

namespace velkor {

int ProjectDocument::subscribe(Listener listener) {
    subscribers_.push_back({nextSubscription_, std::move(listener)});
    return nextSubscription_++;
}

void ProjectDocument::unsubscribe(int subscription) {
    std::erase_if(subscribers_, [&](const Subscriber& s) { return s.id == subscription; });
}

std::unique_ptr<TGSF> ProjectDocument::loadProject(const std::string& fileName) {
    return loadProject(fileName, silentProgress(), CancelToken::none());
}

std::unique_ptr<TGSF> ProjectDocument::loadProject(const std::string& fileName, ProgressSink& progress,
                                                   const CancelToken& cancel) {
    auto project = std::make_unique<TGSF>();
    project->LoadFromFile(fileName, progress, cancel);
    return project;
}

void ProjectDocument::adopt(std::unique_ptr<TGSF> project, bool changed) {
    // The assignment frees the previous project before Opened is sent, so listeners must not read
    // pointers into it.
    _GSF = std::move(project);
    OutputChanged = changed;
    rememberResultTables();
    notify({ProjectChange::Opened, _GSF.get()});
}

void ProjectDocument::close() {
    if (!_GSF) return;
    OutputChanged = false;
    _GSF.reset();
    knownResultTables_.clear();
    notify({ProjectChange::Closed});
}

void ProjectDocument::markChanged(ProjectChange change, const TNPA* table) {
    OutputChanged = true;
    notify({change, table});
}

void ProjectDocument::notify(const ProjectNotice& notice) {
    // Delivered from a copy of the ids, so listeners may (un)subscribe while it runs.
    std::vector<int> ids;
    ids.reserve(subscribers_.size());
    for (const Subscriber& s : subscribers_) ids.push_back(s.id);
    for (int id : ids) {
        // Looked up again for each id: a listener removed meanwhile is skipped, and one added
        // meanwhile waits for the next notice.
        const auto found =
            std::find_if(subscribers_.begin(), subscribers_.end(), [&](const Subscriber& s) { return s.id == id; });
        if (found == subscribers_.end()) continue;
        // Called through a copy, since unsubscribing or subscribing inside the call can destroy or
        // move the stored one.
        const Listener listener = found->listener;
        listener(notice);
    }
}

}  // namespace velkor
