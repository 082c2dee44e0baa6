/*
 * Carries out the File menu's work on the open project: opening, saving, closing, exporting
 * spectra and importing background and calibration files. Reading and writing whole projects runs
 * as a job on one shared panel, so one such job runs at a time; the work function does the file
 * access, and the end function changes the document and the window afterwards. Methods that start
 * a job therefore return before its result is known, and what depends on the result is passed in
 * as a function. installFileCommands creates the commands and ties them to the main window's
 * actions, its close query and its command-line file.
 */
#include "shell/ui/file_commands.h"

#include <QCoreApplication>
#include <atomic>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/dialogs.h"
#include "base/environment.h"
#include "base/error.h"
#include "base/file_io.h"
#include "base/ini_file.h"
#include "import/import_formats.h"
#include "import/ui/import_windows.h"
#include "platform/velkor_application.h"
#include "platform/window_job.h"
#include "processing/ui/export_dialog.h"
#include "processing/ui/spectrum_viewer.h"
#include "shell/project_files.h"
#include "forms/settings.h"
#include "forms/ui/base_form.h"
#include "shell/ui/export_template_form.h"
#include "shell/ui/main_window.h"
#include "shell/ui/window_registry.h"

namespace velkor {
namespace {

constexpr int kNotification = 0;
constexpr const char* kGsfFilter = "Gammaray Survey File (*.gsf)|*.gsf";
// The export dialog's default extension, added to a name typed without one.
constexpr const char* kExportDefaultExt = ".npa";

FileDialogOptions dialog(std::string title, std::string filter, std::string defaultExt = {}) {
    FileDialogOptions options;
    options.title = std::move(title);
    options.filter = std::move(filter);
    options.defaultExt = std::move(defaultExt);
    return options;
}

std::optional<std::string> chooseFileToSave(const std::string& title, const std::string& filter) {
    return ui().saveFileDialog(dialog(title, filter, kExportDefaultExt));
}

// The end line of a save of `file` with its backup; `notDone` adds what else stays as it was.
std::function<std::string(WindowJob::End)> backupSaveEndLine(const std::string& file, std::string notDone = {}) {
    // The texts are copied into the returned function, which is called long after this one has
    // returned. For "a.gsf" with the addition "b.gsf was not imported", a stop gives "Stopped:
    // a.gsf and its backup are as they were; b.gsf was not imported".
    return [file, notDone = std::move(notDone)](WindowJob::End end) -> std::string {
        if (end == WindowJob::End::Completed) return "Saved " + file;
        std::string kept = file + " and its backup are as they were";
        if (!notDone.empty()) kept += "; " + notDone;
        return end == WindowJob::End::Stopped ? "Stopped: " + kept : "Not saved: " + kept;
    };
}

// The work of a save as the File menu stores it: the previous file stays as the backup.
WindowJob::Work backupSave(TGSF* gsf) {
    // The work holds a plain pointer, so the project must stay open until the job has ended. That
    // is why callers close it in the end function and not after start returns.
    return [gsf](ProgressSink& progress, const CancelToken& cancel) {
        progress.start("Saving " + gsf->fileName());
        saveWithBackup(*gsf, progress, cancel);
        progress.done();
    };
}

}  // namespace

ProjectCommands::ProjectCommands(TForm_Main& main, WindowRegistry& registry, TSettings& settings)
    : main_(main),
      registry_(registry),
      settings_(settings),
      importDialogs_([&settings](std::string_view className, QWidget* owner) {
          return createImportDialog(className, settings, owner);
      }) {}

// Needs an open project, as the pointer is used unchecked. The export commands that call it have
// made sure of one through projectWithRecords.
void ProjectCommands::logEvent(const std::string& text) { main_.document().gsf()->log(kNotification, text); }

// Gives null both without a project and for a project without records, so the spectrum exports
// need a single check.
TGSF* ProjectCommands::projectWithRecords() const {
    TGSF* gsf = main_.document().gsf();
    return gsf && gsf->rows() > 0 ? gsf : nullptr;
}

void ProjectCommands::saveAllProjectSettings() {
    for (TBaseForm* form : TBaseForm::instances())
        settings_.saveSettings([form](TIniFile& ini) { form->saveIni(ini); }, true);
}

// An unchanged project is closed at once, and then() has run by the time true is returned. For a
// changed one, true means just that the save was started: then() runs once it completed, and not
// at all if it failed or was stopped, in which case the project stays open. False means the panel
// was busy.
bool ProjectCommands::releaseOpenProject(std::string notDone, std::function<void()> then) {
    ProjectDocument& document = main_.document();
    if (!document.isChanged()) {
        main_.closeProject();
        then();
        return true;
    }
    JobPanel* panel = idlePanel("Saving project");
    if (!panel) return false;
    TGSF* gsf = document.gsf();
    const std::string file = gsf->fileName();
    panel->job().endLine = backupSaveEndLine(file, std::move(notDone));
    return panel->job().start(backupSave(gsf), [this, then = std::move(then)](WindowJob::End end) mutable {
        // What then() holds (an imported project) is let go of here, not with the job.
        const std::function<void()> next = std::move(then);
        then = {};
        if (end != WindowJob::End::Completed) return;
        // The changed mark is cleared and the forms' settings are stored while the project is
        // still open; next() then finds it closed and can put another in its place.
        main_.document().clearChanged();
        saveAllProjectSettings();
        main_.closeProject();
        next();
    });
}

// The one panel is made on first use and reused under a new title. Its end line is emptied so that
// the previous job's text cannot appear for this one, which means callers set theirs after this
// call. Null means a job is running; callers that have just checked isRunning() use the result
// unchecked.
JobPanel* ProjectCommands::idlePanel(const QString& title) {
    if (panel_ && panel_->job().isRunning()) return nullptr;
    if (!panel_) panel_ = new JobPanel(main_, title);
    panel_->setWindowTitle(title);
    panel_->job().endLine = {};
    return panel_;
}

bool ProjectCommands::isRunning() const { return panel_ && panel_->job().isRunning(); }

// ---------------------------------------------------------------- open, save, close

void ProjectCommands::Action1_OpenfileExecute() {
    if (isRunning()) return;
    const auto file = ui().openFileDialog(dialog("Open Gammaray Survey File", kGsfFilter));
    if (!file) return;
    openProjectFile(*file, true);
}

// Read first into a project of its own, so that a file that cannot be read, or an open that is
// stopped, leaves the open project as it is; but the open project's own file only once its
// changes are stored in it. A changed open project is stored as the File menu stores it (the
// previous file stays as the backup), in the same job. The new project is adopted on the window's
// thread once the job completed.
bool ProjectCommands::openProjectFile(const std::string& file, bool logOpen) {
    // An empty log text means that nothing is logged, which is how a project given on the command
    // line is opened.
    return openProjectFile(file, logOpen ? "File opened for processing" : "", {});
}

// Units, log entry and settings are set on the new project before the document adopts it.
// settings_ gets the plain pointer before the move; it stays valid, since moving a unique_ptr does
// not move the object. opened may be empty and is called last.
bool ProjectCommands::openProjectFile(const std::string& file, const std::string& logText,
                                      std::function<void()> opened) {
    return readProjectFile(file, true, [this, logText, opened = std::move(opened)](std::unique_ptr<TGSF> project) {
        project->setConcUnits(settings_.asPPM(), settings_.asOxides());
        if (!logText.empty()) project->log(kNotification, logText);
        settings_.setGSF(project.get());
        main_.document().adopt(std::move(project));
        if (opened) opened();
    });
}

// Loads a project in a job and passes it to show, by which time any open project has been closed.
// A changed open project is stored on the way, and where in the job that happens depends on
// whether its own file is the one being read. False means that no job was started.
bool ProjectCommands::readProjectFile(const std::string& file, bool storeOwnFileFirst,
                                      std::function<void(std::unique_ptr<TGSF> project)> show) {
    JobPanel* panel = idlePanel("Opening project");
    if (!panel) return false;
    ProjectDocument& document = main_.document();
    TGSF* open = document.gsf();
    std::error_code error;
    // Compares the files and not the spelling of their paths, so another path to the open
    // project's file counts as reopening. The error_code overload gives false instead of throwing,
    // for instance when a file does not exist.
    const bool reopening = storeOwnFileFirst && open && std::filesystem::equivalent(file, open->fileName(), error);
    const bool storeOpen = open && document.isChanged();
    const std::string openName = open ? open->fileName() : std::string();
    // Whether the open project's changes reached its file, told from the work to the window.
    auto stored = std::make_shared<std::atomic<bool>>(false);
    // The flag is set after saveWithBackup has returned, so a save that throws leaves it false. It
    // is shared by the work, the end line and the end functions, which may outlive this call.
    const auto store = [open, stored](ProgressSink& progress, const CancelToken& cancel) {
        progress.start("Saving " + open->fileName());
        saveWithBackup(*open, progress, cancel);
        *stored = true;
    };
    const auto keepStored = [this, stored] {
        // The file holds the open project now, whatever became of the rest.
        if (!*stored) return;
        main_.document().clearChanged();
        saveAllProjectSettings();
    };
    // Reopening a changed "a.gsf" and stopping during the read, after the save, gives "Stopped:
    // a.gsf was not opened; the open project was saved to a.gsf".
    panel->job().endLine = [file, openName, stored](WindowJob::End end) -> std::string {
        if (end == WindowJob::End::Completed) return "Opened " + file;
        const std::string kept = *stored ? "; the open project was saved to " + openName : "";
        if (end == WindowJob::End::Stopped) return "Stopped: " + file + " was not opened" + kept;
        return file + " was not opened" + kept;
    };
    return panel->job().startWithResult(
        [file, reopening, storeOpen, store](ProgressSink& progress, const CancelToken& cancel) {
            // When the same file is reopened the changes must be written before it is read, or the
            // project loaded would lack them.
            if (storeOpen && reopening) store(progress, cancel);
            progress.start("Opening " + file);
            std::unique_ptr<TGSF> project = ProjectDocument::loadProject(file, progress, cancel);
            // For another file the save waits until the read has succeeded, so a file that cannot
            // be read leaves the open project's file untouched.
            if (storeOpen && !reopening) store(progress, cancel);
            progress.done();
            return project;
        },
        [this, keepStored, show = std::move(show)](std::unique_ptr<TGSF> project) {
            // Must come before closeProject, because it clears the mark and stores the settings
            // for the project that is still open.
            keepStored();
            if (main_.document().hasProject()) main_.closeProject();
            show(std::move(project));
        },
        [keepStored](WindowJob::End end) {
            // The completed case is handled in the function above. By then the document may hold
            // the new project, whose changed mark must not be cleared on account of the old one's
            // save.
            if (end != WindowJob::End::Completed) keepStored();
        });
}

bool ProjectCommands::Action1_SaveExecute() { return saveProject({}); }

// True means the save was started, not that it is done. then, if given, gets the outcome when the
// job ends; it is not called when false is returned, which happens without a project, during
// another job and for a project without rows.
bool ProjectCommands::saveProject(std::function<void(bool saved)> then) {
    TGSF* gsf = main_.document().gsf();
    if (!gsf || isRunning()) return false;
    if (gsf->rows() == 0) {
        showInfo("Cannot save an empty dataset");
        return false;
    }
    JobPanel* panel = idlePanel("Saving project");
    const std::string file = gsf->fileName();
    panel->job().endLine = backupSaveEndLine(file);
    return panel->job().start(backupSave(gsf), [this, gsf, file, then = std::move(then)](WindowJob::End end) {
        const bool saved = end == WindowJob::End::Completed;
        if (saved) {
            showInfo("Done saving " + file);
            gsf->log(kNotification, "Done saving " + file);
            // Done before then() is called, so a caller that closes the window there finds the
            // project unchanged.
            main_.document().clearChanged();
        }
        if (then) then(saved);
    });
}

void ProjectCommands::Action1_SaveAsExecute() {
    TGSF* gsf = main_.document().gsf();
    if (!gsf || isRunning()) return;
    // The options are filled by position: title, filter, folder, proposed name and default
    // extension. The dialog starts from the project's present folder and name.
    const auto chosen = ui().saveFileDialog(
        {"Save As", kGsfFilter, extractFilePath(gsf->fileName()), extractFileName(gsf->fileName()), ".gsf"});
    if (!chosen) return;
    JobPanel* panel = idlePanel("Saving project");
    const std::string file = *chosen, previous = gsf->fileName();
    // The project takes the new name here, on the window's thread, and gets its previous one back
    // when the write did not complete; the work only writes.
    gsf->setFileName(file);
    panel->job().endLine = [file](WindowJob::End end) -> std::string {
        if (end == WindowJob::End::Completed) return "Saved as " + file;
        return (end == WindowJob::End::Stopped ? "Stopped: " : "Not saved: ") + file + " was not written";
    };
    // The work takes its target from gsf->fileName(), which already returns the new name.
    const bool started = panel->job().start(
        [gsf](ProgressSink& progress, const CancelToken& cancel) {
            progress.start("Saving " + gsf->fileName());
            gsf->Save(progress, cancel);
            progress.done();
        },
        [this, gsf, file, previous](WindowJob::End end) {
            if (end != WindowJob::End::Completed) {
                gsf->setFileName(previous);
                return;
            }
            main_.document().clearChanged();
            // Saving as "/data/north.gsf" with detector ID D1 gives the title "VELKOR -
            // [north.gsf] - Detector ID [D1]".
            main_.setWindowTitle(QString::fromStdString("VELKOR - [" + extractFileName(file) + "]" +
                                                        " - Detector ID [" + gsf->getDetectorID() + "]"));
            showInfo("Done saving \r\n" + file);
            gsf->log(kNotification, "Saved data as " + file);
        });
    // The name was changed before the start, so it is also put back when no job was started.
    if (!started) gsf->setFileName(previous);
}

// Cancel leaves everything as it is, No closes the project and drops its changes, and Yes saves
// first. An unchanged project is closed without a question.
void ProjectCommands::Action1_CloseProjectExecute() {
    ProjectDocument& document = main_.document();
    if (document.isChanged()) {
        const YesNoCancel answer = confirmYesNoCancel("Save changes?");
        if (answer == YesNoCancel::Cancel) return;
        if (answer == YesNoCancel::Yes) {
            // Stored as a job; the project closes once it completed and stays open otherwise.
            if (isRunning()) return;
            TGSF* gsf = document.gsf();
            const std::string file = gsf->fileName();
            JobPanel* panel = idlePanel("Saving project");
            panel->job().endLine = [file](WindowJob::End end) -> std::string {
                if (end == WindowJob::End::Completed) return "Saved " + file + " and closed the project";
                return (end == WindowJob::End::Stopped ? "Stopped: " : "Not saved: ") + file +
                       " is as it was; the project stays open";
            };
            panel->job().start(
                [gsf](ProgressSink& progress, const CancelToken& cancel) {
                    progress.start("Saving " + gsf->fileName());
                    gsf->Save(progress, cancel);
                    progress.done();
                },
                [this](WindowJob::End end) {
                    if (end == WindowJob::End::Completed) main_.closeProject();
                });
            // Needed because the job may still be writing: falling through would close the project
            // while the work uses it.
            return;
        }
    }
    main_.closeProject();
}

// ---------------------------------------------------------------- spectrum exports

void ProjectCommands::Action1_ExportSpectrumRawExecute() {
    if (!projectWithRecords()) return;
    const auto file = chooseFileToSave("Export multichannel spectral data", "Ascii file (*.asc)|*.asc");
    if (!file) return;
    writeTextLines(*file, registry_.windows().Form_SpectrumViewer->GetActiveSpectrumAsStrings());
    showInfo("Done saving \r\n" + *file);
    logEvent("Exported active spectrum to \r\n" + *file);
}

void ProjectCommands::Action1_ExportSpectrumStabExecute() {
    if (!projectWithRecords()) return;
    const auto file = chooseFileToSave("Export energy spectrum", "CSV file (*.csv)|*.csv");
    if (!file) return;
    // Value-initialised, so the fields start at zero before the viewer fills them in.
    TEnergySpectrum energy{};
    registry_.windows().Form_SpectrumViewer->getActiveSpectrumAsBG(false, energy);
    writeTextLines(*file, energySpectrumLines(energy));
    showInfo("Done saving \r\n" + *file);
    logEvent("Exported energy stabilized spectrum to \r\n" + *file);
}

// A job of its own, shown in a panel modal to the program, so nothing changes the project while
// it is written; Stop leaves a file of that name as it was.
void ProjectCommands::Action1_ExportSpectraStabExecute() {
    TGSF* gsf = projectWithRecords();
    if (!gsf) return;
    if (isRunning()) return;
    const auto file = chooseFileToSave("Export all energy-stabilized spectra", "CSV file (*.csv)|*.csv");
    if (!file) return;
    // The panel cannot be null here, since isRunning() was checked above and nothing has started a
    // job in between. The file name is copied into both functions, as the local variable is gone
    // when they run.
    idlePanel("Exporting stabilized spectra")
        ->job()
        .start([gsf, file = *file](ProgressSink& progress,
                                   const CancelToken& cancel) { exportAllEnergySpectra(*gsf, file, progress, cancel); },
               [this, file = *file](WindowJob::End end) {
                   if (end != WindowJob::End::Completed) return;
                   showInfo("Done exporting energy-stabilized spectra \r\n" + file);
                   logEvent("Done exporting energy-stabilized spectra to " + file);
               });
}

void ProjectCommands::Action1_ExportWithTemplateExecute() {
    IExportTemplate* form = registry_.windows().Form_ExportTemplate;
    if (!main_.document().hasProject()) return;
    // The form has to get the project before it is shown, because setGSF fills its lists and loads
    // its saved choices.
    form->setGSF(main_.document().gsf());
    form->showModal();
}

void ProjectCommands::Action1_ExportExecute() {
    IExportDialog* form = registry_.windows().Form_Export;
    if (!main_.document().hasProject()) return;
    // The dialog is given the document as well as the project, and both are set before it is
    // shown.
    form->setProjectEdits(&main_.document());
    form->setGSF(main_.document().gsf());
    form->showModal();
}

// ---------------------------------------------------------------- background and calibration files

void ProjectCommands::Action1_ImportBGExecute() {
    TGSF* gsf = main_.document().gsf();
    if (!gsf) return;
    const auto file = ui().openFileDialog(dialog("Import background spectrum", "Background spectrum (*.*)|*.*"));
    if (!file) return;
    // The background is stored with the project: a change to save.
    main_.document().setBGSpectrum(readBackgroundSpectrum(*file));
    gsf->log(kNotification, "Imported background spectrum from " + *file);
}

// Works without an open project: the file goes to the calibration folder of the settings, and the
// message returned is shown whatever the outcome.
void ProjectCommands::Action1_ImportNCFExecute() {
    const auto file = ui().openFileDialog(dialog("Import NCF", "Norrik Calibration File (*.ncf)|*.ncf", ".ncf"));
    if (!file) return;
    // Never the program file itself.
    const std::string programExt = extractFileExt(QCoreApplication::applicationFilePath().toStdString());
    // Compares extensions, not whole names: where the program is an .exe, a chosen .exe file is
    // dropped without a message. Where the program has no extension the check is skipped, or it
    // would refuse a calibration file that has none either.
    if (!programExt.empty() && sameText(extractFileExt(*file), programExt)) return;
    showInfo(importCalibrationFile(*file, settings_.getNCFpath()).message);
}

// ---------------------------------------------------------------- installation

std::shared_ptr<ProjectCommands> installFileCommands(TForm_Main& main, WindowRegistry& registry, TSettings& settings) {
    // The handlers below hold copies of this shared pointer, so the commands live at least as long
    // as the main window keeps its handlers, even if the caller drops the pointer returned.
    auto commands = std::make_shared<ProjectCommands>(main, registry, settings);
    const auto set = [&main, commands](const char* name, void (ProjectCommands::*handler)()) {
        main.setActionHandler(name, [commands, handler] { runGuarded([&] { ((*commands).*handler)(); }); });
    };
    set("Action1_Openfile", &ProjectCommands::Action1_OpenfileExecute);
    // Set apart from the others because Action1_SaveExecute returns a bool and so does not fit the
    // void member pointer that set takes.
    main.setActionHandler("Action1_Save", [commands] { runGuarded([&] { commands->Action1_SaveExecute(); }); });
    set("Action1_SaveAs", &ProjectCommands::Action1_SaveAsExecute);
    set("Action1_CloseProject", &ProjectCommands::Action1_CloseProjectExecute);
    set("Action1_ExportSpectrumRaw", &ProjectCommands::Action1_ExportSpectrumRawExecute);
    set("Action1_ExportSpectrumStab", &ProjectCommands::Action1_ExportSpectrumStabExecute);
    set("Action1_ExportSpectraStab", &ProjectCommands::Action1_ExportSpectraStabExecute);
    set("Action1_ExportWithTemplate", &ProjectCommands::Action1_ExportWithTemplateExecute);
    set("Action1_Export", &ProjectCommands::Action1_ExportExecute);
    set("Action1_ImportBG", &ProjectCommands::Action1_ImportBGExecute);
    set("Action1_ImportNCF", &ProjectCommands::Action1_ImportNCFExecute);
    // The parser import is listed by hand; the others come from the format table. Formats without
    // an action, or whose target is not a new project, get no handler here.
    std::vector<std::string> imports = {std::string(ProjectCommands::kParserImport)};
    for (const ImportFormat& format : importFormats())
        if (!format.action.empty() && format.target == ImportTarget::NewProject) imports.push_back(format.action);
    // One method serves all imports and is told by the action's name which one was chosen. The
    // name is copied into the handler, because the list is gone when this function returns.
    for (const std::string& name : imports)
        main.setActionHandler(
            name, [commands, sender = name] { runGuarded([&] { commands->Action1_ImportExecute(sender); }); });
    // The close query saves as the Save command does, as a job: the window stays while it runs
    // and closes once the save completed; it stays when the save failed or was stopped.
    main.setSaveProject([commands, &main] {
        runGuarded([&] {
            // Closing again from here starts a new close query, this time with the changed mark
            // already cleared by saveProject. The false below answers the first query, whether or
            // not a save could be started.
            commands->saveProject([&main](bool saved) {
                if (saved) main.close();
            });
        });
        return false;
    });
    main.setOpenCommandLineProject([commands](const std::string& file) { commands->openProjectFile(file, false); });
    return commands;
}

}  // namespace velkor
