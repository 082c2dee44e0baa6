/*
 * Connects the developer actions of the main window to their tools. Most handlers take the open
 * project from the main window's document, run a dialog, calculation or external program on it,
 * and report the outcome in a message. The naSVD path is the longest: it makes sure that the file
 * on disk matches the project, runs the tool on that file and offers to open the result. Saving
 * and opening go through the shared file commands.
 */
#include "shell/ui/developer_commands.h"

#include <optional>

#include "base/dialogs.h"
#include "base/environment.h"
#include "base/file_io.h"
#include "core/standard_spectra/nss_database.h"
#include "platform/form_helpers.h"
#include "processing/ui/create_ncf.h"
#include "processing/ui/generated_data.h"
#include "processing/ui/spectrum_viewer.h"
#include "shell/developer_tools.h"
#include "forms/settings.h"
#include "shell/ui/command_windows.h"
#include "shell/ui/file_commands.h"
#include "shell/ui/main_window.h"
#include "shell/ui/window_registry.h"

namespace velkor {

// The handlers capture this, so the object has to live for as long as the main window can fire
// these actions.
DeveloperCommands::DeveloperCommands(TForm_Main& main, WindowRegistry& registry, TSettings& settings,
                                     std::shared_ptr<ProjectCommands> fileCommands)
    : main_(main),
      registry_(registry),
      settings_(settings),
      fileCommands_(std::move(fileCommands)),
      programFolder_(getProgramFolder()),
      oneUse_(programWindowMakers(settings)) {
    main.setActionHandler("Action6_naSVD", [this] { naSVD(); });
    main.setActionHandler("Action6_testBPL", [this] { testBPL(); });
    main.setActionHandler("Action6_CSV2NSS", [this] { CSV2NSS(); });
    main.setActionHandler("Action6_GenSynthData", [this] { GenSynthData(); });
    main.setActionHandler("Action6_Slope", [this] {
        // Slope dereferences the project's table without a check of its own, so the test is made
        // here.
        if (main_.document().hasProject()) Slope();
    });
    main.setActionHandler("Action6_CreateNCF", [this] { CreateNCF(); });
}

void DeveloperCommands::naSVD() {
    if (!main_.document().hasProject()) {
        showInfo("Open a project first");
        return;
    }
    ProjectDocument& document = main_.document();
    const std::string& file = document.gsf()->fileName();
    // The tool can start at once only if there are no unsaved changes and the file is really on
    // disk. A project whose file has since been removed takes the save path.
    if (!document.isChanged() && !file.empty() && fileExists(file)) {
        runToolOnProject();
        return;
    }
    // The tool reads the project file, so that file has to hold what the user sees: it is
    // stored as File > Save stores it, as a job, and the tool runs once the save completed.
    if (file.empty()) {
        // A project without a file name has no target to save to, so the user has to choose one
        // first.
        showInfo("Please save your project before running the naSVD tool");
        return;
    }
    if (!confirmOkCancel("The naSVD tool works on the saved project. Save your project to " + file + " now?")) return;
    // The save reports back through the callback, so the tool must be started there and not after
    // this call. A failed save ends the sequence.
    fileCommands_->saveProject([this](bool saved) {
        if (saved) runToolOnProject();
    });
}

// Expects the project file to be up to date. A false result means that the tool did not start;
// otherwise exitCode decides, and only kNaSVDStoredExitCode leads to the offer to open a result.
void DeveloperCommands::runToolOnProject() {
    int exitCode = 0;
    if (!runTool(main_.document().gsf()->fileName(), exitCode)) {
        showInfo("Failed to start SVD tool - check if it is in your velkor folder");
        return;
    }
    if (exitCode != kNaSVDStoredExitCode) {
        showInfo("SVD tool finished. Exit code = " + std::to_string(exitCode));
        return;
    }
    if (!confirmYesNo("Do you want to open the naSVD version of your GSF file?")) return;
    openToolResult(naSVDResultName(main_.document().gsf()->fileName()));
}

// Waits for the tool with the main window disabled, still repainting it.
bool DeveloperCommands::runTool(const std::string& projectFile, int& exitCode) {
    return runProgramWhileDisabled(main_, naSVDToolPath(programFolder_), {projectFile}, exitCode);
}

void DeveloperCommands::openToolResult(const std::string& resultFile) {
    // The message is handed over as a callback instead of following the call, so that it belongs
    // to the completed opening.
    fileCommands_->openProjectFile(resultFile, "File opened for processing after naSVD", [] {
        showInfo("Opened the naSVD version of your GSF file. Check the log for naSVD info");
    });
}

void DeveloperCommands::testBPL() {
    switch (callSupportLibrary(programFolder_, main_.document().gsf(), &main_)) {
        case SupportLibraryCall::NotLoaded: showInfo("Failed to load package"); break;
        case SupportLibraryCall::ProcedureMissing: showInfo("Procedure not found in package"); break;
        case SupportLibraryCall::Called: break;
    }
}

void DeveloperCommands::CSV2NSS() {
    FileDialogOptions options;
    options.title = "Create NSS from CSV input";
    options.filter = "Elevation standard spectra (*.csv)|*.csv";
    options.defaultExt = ".csv";
    const auto file = ui().openFileDialog(options);
    // Cancelling the dialog gives no file and ends the command without a message.
    if (!file) return;
    bool converted = false;
    try {
        TNSS nss;
        converted = nss.loadFromCSV(*file);
    } catch (const Error&) {
        converted = false;  // a file the reader refuses is reported like any failed conversion
    }
    if (converted) showInfo("Converted your spectra into " + changeFileExt(*file, ".nss"));
    else showInfo("Could not convert the input file. Please check your file");
}

void DeveloperCommands::GenSynthData() {
    IGeneratedData& generator = *registry_.windows().Form_GeneratedData;
    generator.SetGSF(main_.document().gsf());
    generator.showModal();
    // The generator outlives this call, so it is unbound again and keeps no pointer to a table
    // that may be closed later.
    generator.SetGSF(nullptr);
}

void DeveloperCommands::Slope() {
    int lld = 0, uld = 0;
    bool logarithmic = false;
    settings_.getSlopeSettings(lld, uld, logarithmic);
    TGSF& gsf = *main_.document().gsf();
    calculateSlope(gsf, lld, uld, logarithmic);
    // The calculation works on the table directly, so the document has to be told afterwards that
    // its columns changed.
    main_.document().markChanged(ProjectChange::Columns, &gsf);
    showInfo("Done calculating slope");
}

void DeveloperCommands::CreateNCF() {
    std::unique_ptr<ICreateNCf> creator = oneUse_.Form_CreateNCf(&main_);
    ISpectrumViewer& viewer = *registry_.windows().Form_SpectrumViewer;
    // The creator sets its own gain on the spectrum and may import into it: it gets a copy, so
    // the records of the open project stay as they are.
    std::optional<TGammaSpectrum> spectrum;
    if (const TGammaSpectrum* active = viewer.getActiveSpectrum()) spectrum = *active;
    // The creator receives a pointer to the local copy, which stays alive through the modal run,
    // or null if the viewer has no active spectrum.
    creator->setCalSpectrum(spectrum ? &*spectrum : nullptr);
    creator->showModal();
}

}  // namespace velkor
