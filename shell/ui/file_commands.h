#pragma once
// The main window's project file commands: Open, Save (keeping the previous file as ".bak"),
// Save as, Close project, the spectrum exports, the exports through a dialog, the background and
// calibration imports, and the creation of a new project by an import (the parser library's kDAQ
// dialog or one of the import dialogs). The file work itself is shell/project_files.h's; these
// commands ask, show and log. The export of all stabilised spectra runs as a job off the window's
// thread, in a panel modal to the program with its progress and Stop.
//
// User-interface thread only.

#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/project/gsf_project.h"
#include "import/ui/import_dialog.h"
#include "platform/window_job.h"

namespace velkor {

class TForm_Main;
class TSettings;
class WindowRegistry;

class ProjectCommands {
public:
    // Makes the import dialog of a class (default: the import subsystem's createImportDialog).
    using ImportDialogFactory =
        std::function<std::unique_ptr<IImportDialog>(std::string_view className, QWidget* owner)>;

    ProjectCommands(TForm_Main& main, WindowRegistry& registry, TSettings& settings);

    void setImportDialogFactory(ImportDialogFactory factory) { importDialogs_ = std::move(factory); }

    // ---- action handlers ----
    void Action1_OpenfileExecute();
    // False when nothing was stored (no project, no rows, a failed write).
    bool Action1_SaveExecute();
    void Action1_SaveAsExecute();
    void Action1_CloseProjectExecute();
    void Action1_ExportSpectrumRawExecute();
    void Action1_ExportSpectrumStabExecute();
    void Action1_ExportSpectraStabExecute();
    void Action1_ExportWithTemplateExecute();
    void Action1_ExportExecute();
    void Action1_ImportBGExecute();
    void Action1_ImportNCFExecute();
    // The import actions, told apart by the action's name: the parser library's, or an import
    // format's (its dialog, by the format table).
    void Action1_ImportExecute(std::string_view sender);
    static constexpr std::string_view kParserImport = "Action1_ImportJSON";

    // Runs the parser library's dialog centred on the point and loads the GSF file it reports;
    // nullptr when it reports none or a path that names no file.
    static std::unique_ptr<TGSF> showParserAndLoadGSF(int x, int y);

    // Every dialog of the program writes its section of the open project's settings file.
    void saveAllProjectSettings();

private:
    // A changed open project stored to its own file without asking, the windows' settings
    // written, the project closed. An error stops it before anything was closed.
    void releaseOpenProject();
    std::unique_ptr<TGSF> importedProject(std::string_view sender);
    // Ctrl+N moves to the import action just used.
    void moveRepeatShortcut(std::string_view sender);
    void logEvent(const std::string& text);
    TGSF* projectWithRecords() const;

    TForm_Main& main_;
    WindowRegistry& registry_;
    TSettings& settings_;
    ImportDialogFactory importDialogs_;
    QPointer<JobPanel> exportPanel_;  // the export of all stabilised spectra, a child of the main window
};

// Sets the handlers of the main window's project file commands and its close query's save; the
// handlers share the commands object returned.
std::shared_ptr<ProjectCommands> installFileCommands(TForm_Main& main, WindowRegistry& registry, TSettings& settings);

}  // namespace velkor
