#include "shell/ui/command_windows.h"

#include "import/ui/import_windows.h"

namespace velkor {

OneUseWindowFactory programWindowFactory(TSettings& settings) {
    return [&settings](std::string_view className, QWidget* owner) -> std::unique_ptr<QWidget> {
        if (className != "TForm_ImportAuxData") return createProcessingWindow(className, settings, owner);
        std::unique_ptr<IImportAuxData> wizard = createImportAuxData(settings, owner);
        if (!wizard) return nullptr;
        QWidget* widget = wizard->widget();
        wizard.release();  // the widget is the wizard itself
        return std::unique_ptr<QWidget>(widget);
    };
}

}  // namespace velkor
