#pragma once
// The survey-data import windows: the start-up instances by class name (for the program's window
// registry), and the dialogs the main window makes afresh for each import. A window that is not
// built yet is a stand-in behind its interface (see platform/stand_in_window.h).

#include <QWidget>
#include <memory>
#include <string_view>

#include "import/ui/import_aux_data.h"
#include "import/ui/import_dialog.h"

namespace velkor {

class TSettings;

// The window of that class ("TForm_ImportSDF", ...), or nullptr when the class is not one of
// this subsystem's start-up windows. The windows keep their settings through the service.
std::unique_ptr<QWidget> createImportWindow(std::string_view className, TSettings& settings, QWidget* owner);

// A new import dialog of that class (one of the seven that build a project), or nullptr.
std::unique_ptr<IImportDialog> createImportDialog(std::string_view className, QWidget* owner);
// The same for the dialogs that keep their choices in the settings (the others as above).
std::unique_ptr<IImportDialog> createImportDialog(std::string_view className, TSettings& settings, QWidget* owner);
std::unique_ptr<IImportAuxData> createImportAuxData(QWidget* owner);

}  // namespace velkor
