#pragma once
// The table of import formats. The program's "Create from" menu and its commands, the file
// filters of the import dialogs, the dispatch from a command to its dialog and the build a dialog
// runs are served from it, and the format tests run over it: a format is added by one row in
// import_formats.cpp, its reader and its dialog (one entry in the dialog table of
// import/ui/import_windows.cpp).
//
// A row names the format, its command and file filter, gives the headless builder that turns the
// inputs into a new project (or, for a merge, adds to the open one) and names the dialog class the
// command opens. A dialog collects the inputs into an ImportRequest and runs its row's builder
// (import/ui/import_frame.h).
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

class ImportPreparation;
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
    TStringList options;          // format settings, one "Name=Value" each (the keys at each builder)
    // The part of the build a dialog has done before its layout step (import/import_preparation.h);
    // empty for a headless build, which then does that part itself.
    std::shared_ptr<ImportPreparation> prepared = nullptr;
};

// The new project; nullptr when the format adds to the open project.
using ImportBuilder =
    std::function<std::unique_ptr<TGSF>(const ImportRequest&, ImportWarnings&, ProgressSink&, const CancelToken&)>;

// Where the format's command stands in the program's menu.
enum class ImportMenuPlace {
    CreateFrom,        // an item of "Create from"
    CreateFromHidden,  // an item of "Create from" that is not shown
    NotPlaced,         // a command without a menu item
};

struct ImportFormat {
    std::string id;           // stable key for settings and tests ("ndl2")
    std::string menuCaption;  // the import menu's item
    // The open dialog's filter, "Norrik Data Logger files (*.ndl)|*.ndl": pairs of a description
    // and its patterns (separated by ';'), separated by '|'.
    std::string fileFilter;
    ImportTarget target = ImportTarget::NewProject;
    ImportBuilder build;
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
// The row with that id; raises velkor::Error for an unknown id.
const ImportFormat& importFormat(std::string_view id);
// The file filter of the row with that id; raises velkor::Error for an unknown id.
const std::string& importFileFilter(std::string_view id);

}  // namespace velkor
