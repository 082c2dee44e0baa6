#pragma once
// The open project and its changed mark, between the project and the windows that show it. It
// owns the one open TGSF; commands change the project through it, and every view subscribes to
// its change notices instead of being called by the main window. One thread only (the
// user-interface thread): notices are delivered at once, in the order of subscription.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/project/gsf_project.h"
#include "shell/selection_statistics.h"

namespace velkor {

enum class ProjectChange {
    Opened,       // a project became the open one
    Closed,       // the open project was freed
    Rows,         // rows added, removed or moved in `table`
    Columns,      // columns added, removed or renamed in `table`
    Values,       // cell values of `table` changed
    Tags,         // tag marks of `table` changed
    Tables,       // result tables added, removed or renamed
    Calibration,  // the calibration was replaced or edited
    Units,        // the concentration units (and with them the stored concentrations) changed
    Selection,    // the selection of `table` in its grid changed (not a change of the project)
};

struct ProjectNotice {
    ProjectChange change = ProjectChange::Opened;
    const TNPA* table = nullptr;
    GridRect selection{};
};

class ProjectDocument {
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

    // The project becomes the open one (the previous one is freed) with the changed mark clear.
    void adopt(std::unique_ptr<TGSF> project);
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

    // Writes the project to its own file (temporary file, then renamed) and clears the mark.
    // Raises velkor::Error when there is no project or no file name, or the write fails; the
    // mark and the previous file then stay.
    void save();

    // The table a grid page shows: page 0 the project, page 1 its output table, any other page
    // the result table named by the caption (nullptr when there is none), which takes the caption
    // as its file name, so that the data graph's title names it. nullptr without project.
    TNPA* pageTable(int page, const std::string& caption);

private:
    struct Subscriber {
        int id;
        Listener listener;
    };

    std::unique_ptr<TGSF> _GSF;
    bool OutputChanged = false;
    std::vector<Subscriber> subscribers_;
    int nextSubscription_ = 1;
};

}  // namespace velkor
