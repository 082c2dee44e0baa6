#pragma once
// The table of import formats. The program's "Create from" menu and its commands, the file
// filters of the import dialogs and the dispatch from a command to its dialog are served from it,
// and the format tests run over it: a format is added by one row in import_formats.cpp, its
// reader and its dialog (one entry in the dialog table of import/ui/import_windows.cpp).
//
// A row names the format, its command and file filter, gives the headless builder that turns the
// inputs into a new project (or, for a merge, adds to the open one), names the dialog class the
// command opens and holds the hook through which the dialog is run. The dialogs live in
// import/ui/, which sets the hooks at program start (installImportDialogs, on the main thread,
// before the menu is built); until then a row's hook is empty and no dialog is shown for it.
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

// Where the format's command stands in the program's menu.
enum class ImportMenuPlace {
    CreateFrom,        // an item of "Create from"
    CreateFromHidden,  // an item of "Create from" that is not shown
    NotPlaced,         // a command without a menu item
};

struct ImportFormat {
    std::string id;           // stable key for settings and tests ("ndl2")
    std::string menuCaption;  // the import menu's item
    std::string fileFilter;   // "NDL files (*.ndl)"; several patterns separated by blanks
    ImportTarget target = ImportTarget::NewProject;
    ImportBuilder build;
    ImportDialogHook openDialog;
    // The program's command ("Action1_ImportNDL"), where it stands, and the class of the dialog
    // it opens ("TForm_ImportNDL2"; "" for a format whose dialog is not built yet).
    std::string action = {};
    ImportMenuPlace place = ImportMenuPlace::NotPlaced;
    std::string dialogClass = {};
};

// Every format, in menu order.
std::span<const ImportFormat> importFormats();
// The row with that id, nullptr when there is none.
const ImportFormat* findImportFormat(std::string_view id);
// The row of that command, nullptr when there is none.
const ImportFormat* findImportFormatByAction(std::string_view action);
// The file filter of the row with that id; raises velkor::Error for an unknown id.
const std::string& importFileFilter(std::string_view id);
// Sets the dialog hook of a row; raises velkor::Error for an unknown id.
void setImportDialog(std::string_view id, ImportDialogHook hook);

}  // namespace velkor
