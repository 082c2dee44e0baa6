#include "shell/ui/program_start.h"

#include "platform/form_helpers.h"
#include "platform/qt_ui_services.h"
#include "platform/velkor_application.h"
#include "platform/window_job.h"
#include "processing/ui/spectrum_processor.h"
#include "processing/ui/spectrum_viewer.h"
#include "shell/command_line.h"
#include "shell/ui/data_graph.h"
#include "shell/ui/file_commands.h"
#include "shell/ui/main_window.h"
#include "shell/ui/table_command_handlers.h"

namespace velkor {

// The control of the admin mode carries this tag.
constexpr int kAdminTag = -1;

namespace {

// Hands the data graph's tag changes to the main window's project document, which sets the
// changed mark and refreshes the views.
void connectDataGraph(TForm_Main& main, IDataViewer& graph) {
    ProjectDocument& document = main.document();
    // The polygon's tags mark the project and tell the views through the document.
    graph.setProjectEdits(&document);
    graph.setDeleteTaggedAction(main.action("Action2_DeleteTagged"));
}

// Start-up windows that work with one another are handed to each other once.
void connectWindows(const StartupWindows& windows) {
    windows.Form_SpectrumProcessor->setSpectrumViewer(windows.Form_SpectrumViewer);
}

}  // namespace

VelkorProgram::VelkorProgram(std::vector<std::string> args) : args_(std::move(args)) {}

VelkorProgram::~VelkorProgram() { shutdown(); }

void VelkorProgram::start(const StartupWindowMakers& makers) {
    mainWindow_ = std::make_unique<TForm_Main>(document_, args_);
    registry_.createStartupWindows(*mainWindow_, settings_, makers);
    // The settings dialog has read the program settings file; its options reach the core now.
    runGuarded([this] { settings_.applyProgramOptions(); });
    mainWindow_->attachWindows(registry_.windows(), settings_);
    connectDataGraph(*mainWindow_, *registry_.windows().Form_Dataviewer);
    connectWindows(registry_.windows());
    std::shared_ptr<ProjectCommands> fileCommands = installFileCommands(*mainWindow_, registry_, settings_);
    installTableAndHelpCommands(*mainWindow_, registry_, settings_);
    processingCommands_ = std::make_unique<ProcessingCommands>(*mainWindow_, registry_, settings_);
    developerCommands_ = std::make_unique<DeveloperCommands>(*mainWindow_, registry_, settings_, fileCommands);
    showControlsWithTag(isAdminArgument(args_), kAdminTag);
    unscaleForms();
    mainWindow_->show();
}

void VelkorProgram::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    // No work may be left on the project when it closes.
    WindowJob::stopEveryJob();
    if (mainWindow_) {
        runGuarded([this] { mainWindow_->closeProject(); });
        // The handlers hold the file and table commands; they go now, before the windows.
        mainWindow_->clearActionHandlers();
    }
    developerCommands_.reset();
    processingCommands_.reset();
}

int runVelkor(int argc, char** argv) {
    VelkorApplication app(argc, argv);
    QCoreApplication::setApplicationName("VELKOR");
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    auto services = installQtUiServices();
    VelkorProgram program(std::move(args));
    if (!runGuarded([&] { program.start(); })) return 1;
    services->setMainWindow(&program.mainWindow());
    const int exitCode = app.exec();
    // Still with the services: what goes wrong while the project closes is shown.
    program.shutdown();
    services->setMainWindow(nullptr);
    return exitCode;
}

}  // namespace velkor
