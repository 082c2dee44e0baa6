#pragma once
// The table of import formats. The shell's import menu, its file filters and the program's
// import interfaces are served from it, and the format tests run over it: a format is added by
// one row in import_formats.cpp.
//
// A row names the format and its file filter, gives the headless builder that turns the inputs
// into a new project (or, for a merge, adds to the open one) and holds the hook through which
// the shell opens the format's dialog. The dialogs live in import/ui/, which sets the hooks at
// program start (setImportDialog, on the main thread, before the menu is built); until then a
// row's hook is empty and the shell shows no dialog for it.
//
// Builders run on a worker thread: they ask the user nothing, report through the progress sink,
// poll the cancel token, put what they skipped or repaired into the warnings and raise a
// velkor::Error for what stops them. A builder that returns a project hands it over complete.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/progress.h"
#include "base/string_list.h"
#include "import/import_warnings.h"

namespace velkor {

class TGSF;

// What an import works on.
enum class ImportTarget {
    NewProject,   // builds a project that the main window takes over
    OpenProject,  // adds to the open project (the auxiliary-data merge)
};

struct ImportRequest {
    std::vector<std::string> inputFiles;
    std::string calibrationFile;
    TGSF* openProject = nullptr;  // borrowed; set for ImportTarget::OpenProject
    TStringList options;          // format settings, one "Name=Value" each (the text formats' layout)
};

// The new project; nullptr when the format adds to the open project.
using ImportBuilder =
    std::function<std::unique_ptr<TGSF>(const ImportRequest&, ImportWarnings&, ProgressSink&, const CancelToken&)>;

// Shows the format's dialog modally and returns the new project (nullptr: none, the user
// cancelled or the format added to the open project). The dialog fills the warnings.
struct ImportDialogContext {
    TGSF* openProject = nullptr;
    ImportWarnings& warnings;
};
using ImportDialogHook = std::function<std::unique_ptr<TGSF>(ImportDialogContext&)>;

struct ImportFormat {
    std::string id;           // stable key for settings and tests ("ndl2")
    std::string menuCaption;  // the import menu's item
    std::string fileFilter;   // "NDL files (*.ndl)"; several patterns separated by blanks
    ImportTarget target = ImportTarget::NewProject;
    ImportBuilder build;
    ImportDialogHook openDialog;
};

// Every format, in menu order.
std::span<const ImportFormat> importFormats();
// The row with that id, nullptr when there is none.
const ImportFormat* findImportFormat(std::string_view id);
// Sets the dialog hook of a row; raises velkor::Error for an unknown id.
void setImportDialog(std::string_view id, ImportDialogHook hook);

}  // namespace velkor
