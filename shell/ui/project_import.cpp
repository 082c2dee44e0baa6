// Creation of a new project by an import: the parser library's kDAQ dialog, or the dialog the
// import format table names for the command, then the new project prepared, shown and marked
// changed in place of the open one.

#include <QAction>
#include <QKeySequence>
#include <array>
#include <cstdint>

#include "base/dialogs.h"
#include "base/environment.h"
#include "base/file_io.h"
#include "import/import_formats.h"
#include "shell/project_files.h"
#include "forms/settings.h"
#include "forms/ui/base_form.h"
#include "shell/ui/file_commands.h"
#include "shell/ui/main_window.h"

// The one export of the parser library, bound when the program is loaded.
extern "C" std::int32_t velkor_parser_showMainAndReturnGSFname(std::int32_t x, std::int32_t y, char* buffer);

namespace velkor {
namespace {

constexpr std::size_t kParserBufferSize = 256;
constexpr const char* kRepeatShortcut = "Ctrl+N";

}  // namespace

std::string ProjectCommands::showParserForGSF(int x, int y) {
    std::array<char, kParserBufferSize> buffer{};
    velkor_parser_showMainAndReturnGSFname(x, y, buffer.data());
    buffer.back() = '\0';
    const std::string path(buffer.data());
    if (path.empty() || !fileExists(path)) return {};
    return path;
}

std::unique_ptr<TGSF> ProjectCommands::importedProject(std::string_view sender) {
    const ImportFormat* format = findImportFormatByAction(sender);
    if (!format) return nullptr;
    const std::unique_ptr<IImportDialog> dialog = importDialogs_(format->dialogClass, &main_);
    if (!dialog || dialog->showModal() == TBaseForm::mrCancel) return nullptr;
    return dialog->getGSF();
}

void ProjectCommands::showImported(std::unique_ptr<TGSF> project, const std::string& sender) {
    prepareImportedProject(*project, settings_.asPPM(), settings_.asOxides(), getMyDocumentsFolder());
    settings_.setGSF(project.get());
    main_.document().adopt(std::move(project), true);
    moveRepeatShortcut(sender);
}

void ProjectCommands::moveRepeatShortcut(std::string_view sender) {
    const QKeySequence repeat(kRepeatShortcut);
    for (QAction* a : main_.findChildren<QAction*>())
        if (a->shortcut() == repeat) a->setShortcut({});
    if (QAction* a = main_.action(sender)) a->setShortcut(repeat);
}

void ProjectCommands::Action1_ImportExecute(std::string_view sender) {
    if (isRunning()) return;
    const ImportFormat* format = findImportFormatByAction(sender);
    if (sender != kParserImport && (!format || format->dialogClass.empty())) {
        showInfo("Not implemented yet");
        return;
    }
    if (sender == kParserImport) {
        // The library's file is read as a job, before the open project's changes are stored.
        const QRect frame = main_.frameGeometry();
        const std::string file = showParserForGSF(frame.left() + frame.width() / 2, frame.top() + frame.height() / 2);
        if (file.empty()) return;
        readProjectFile(file, false, [this, sender = std::string(sender)](std::unique_ptr<TGSF> project) {
            showImported(std::move(project), sender);
        });
        return;
    }
    std::unique_ptr<TGSF> imported = importedProject(sender);
    if (!imported) return;
    // Held until the open project is let go of; freed unused when its save does not complete.
    auto project = std::make_shared<std::unique_ptr<TGSF>>(std::move(imported));
    releaseOpenProject("the imported project was not opened",
                       [this, project, sender = std::string(sender)] { showImported(std::move(*project), sender); });
}

}  // namespace velkor
