#pragma once
// The main window's project file commands: Open, Save (keeping the previous file as ".bak"),
// Save as, Close project, the spectrum exports, the exports through a dialog, the background and
// calibration imports, and the creation of a new project by an import (the parser library's kDAQ
// dialog or one of the import dialogs). The file work itself is shell/project_files.h's; these
// commands ask, show and log. Open, Save, Save as, the export of all stabilised spectra and, for
// a project created by an import, the read of the parser library's file and the save of the
// changed open project run as jobs off the window's thread, in a panel modal to the program with
// their progress and Stop.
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
    // Open, Save and Save as run as jobs in the commands' panel, modal to the program, with their
    // progress and Stop; each asks its questions before the job starts.
    void Action1_OpenfileExecute();
    // False when no save was started (no project, no rows, another job running).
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

    // Runs the parser library's dialog centred on the point; the GSF file it reports, empty when
    // it reports none or a path that names no file.
    static std::string showParserForGSF(int x, int y);

    // Every dialog of the program writes its section of the open project's settings file.
    void saveAllProjectSettings();

    // The project file read as a job and shown once read (the command line's file too; logOpen
    // logs the open in the new project); false when another job runs.
    bool openProjectFile(const std::string& file, bool logOpen);
    // The same, the new project's log taking logText (none when empty); opened() runs once the
    // project is shown.
    bool openProjectFile(const std::string& file, const std::string& logText, std::function<void()> opened);
    // The open project saved with its backup as a job; then(saved) runs at its end. False when
    // no save was started.
    bool saveProject(std::function<void(bool saved)> then);
    // Whether one of the commands' jobs runs.
    bool isRunning() const;

private:
    // The open project closed, then then() run. A changed one is first stored to its own file
    // without asking, as a job in the commands' panel, and the windows' settings written; a save
    // that is stopped or fails leaves the project open and changed, its file and its backup as
    // they were, and then() not run (the panel's line ends with notDone). False when no job could
    // start.
    bool releaseOpenProject(std::string notDone, std::function<void()> then);
    // The file read into a project of its own as a job, a changed open project stored to its own
    // file in the same job (first when storeOwnFileFirst and the file is the open project's own,
    // else after the read); once the job completed the open project is closed and show(project)
    // runs. A read that is stopped or fails leaves the open project open. False when another job
    // runs.
    bool readProjectFile(const std::string& file, bool storeOwnFileFirst,
                         std::function<void(std::unique_ptr<TGSF> project)> show);
    // The project a dialog import made; nullptr when it made none.
    std::unique_ptr<TGSF> importedProject(std::string_view sender);
    // The imported project prepared and shown in place of the open one, marked changed.
    void showImported(std::unique_ptr<TGSF> project, const std::string& sender);
    // Ctrl+N moves to the import action just used.
    void moveRepeatShortcut(std::string_view sender);
    void logEvent(const std::string& text);
    TGSF* projectWithRecords() const;
    // The commands' panel with that title, made at its first use; nullptr while its job runs.
    JobPanel* idlePanel(const QString& title);

    TForm_Main& main_;
    WindowRegistry& registry_;
    TSettings& settings_;
    ImportDialogFactory importDialogs_;
    // The panel of the commands' jobs (open, save, the export of all stabilised spectra), a child
    // of the main window.
    QPointer<JobPanel> panel_;
};

// Sets the handlers of the main window's project file commands and its close query's save; the
// handlers share the commands object returned.
std::shared_ptr<ProjectCommands> installFileCommands(TForm_Main& main, WindowRegistry& registry, TSettings& settings);

}  // namespace velkor
