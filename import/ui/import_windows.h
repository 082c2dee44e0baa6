#pragma once
// The survey-data import dialogs the main window makes afresh for each import (the start-up
// instances are the program's window registry's).

#include <QWidget>
#include <memory>
#include <string_view>

#include "import/ui/import_aux_data.h"
#include "import/ui/import_dialog.h"

namespace velkor {

class TSettings;

// A new import dialog of that class (one of the seven that build a project), or nullptr.
std::unique_ptr<IImportDialog> createImportDialog(std::string_view className, TSettings& settings, QWidget* owner);
std::unique_ptr<IImportAuxData> createImportAuxData(TSettings& settings, QWidget* owner);

}  // namespace velkor
