#pragma once
// The start of the main program: every start-up window created once, in the fixed order, the
// main window first; the admin switch; the main window shown. The message loop is the caller's;
// its end is shutdown().

#include <memory>
#include <string>
#include <vector>

#include "shell/project_document.h"
#include "forms/settings.h"
#include "shell/ui/developer_commands.h"
#include "shell/ui/main_window.h"
#include "shell/ui/processing_commands.h"
#include "shell/ui/window_registry.h"

namespace velkor {

class VelkorProgram {
public:
    // args: the command line without the program name.
    explicit VelkorProgram(std::vector<std::string> args);
    // shutdown(), then the parts go in the reverse order of their members.
    ~VelkorProgram();
    VelkorProgram(const VelkorProgram&) = delete;
    VelkorProgram& operator=(const VelkorProgram&) = delete;

    // Creates the windows (the others than the main window by the program's classes, or by
    // the makers given), applies the admin switch and the layout, shows the main window.
    void start(const StartupWindowMakers& makers = {});

    // The end of the program, after its message loop: every window's job still running is stopped
    // and its end delivered (WindowJob::stopEveryJob), the open project is closed as by the
    // Close command (every view lets go of it and writes what it still holds, such as the
    // spectrum viewer's fit log, while every window and the project exist), then the commands
    // go. An error on the way is shown. Runs once; later calls and the destructor do nothing.
    void shutdown();

    TForm_Main& mainWindow() { return *mainWindow_; }
    WindowRegistry& registry() { return registry_; }
    TSettings& settings() { return settings_; }
    ProjectDocument& document() { return document_; }
    ProcessingCommands& processingCommands() { return *processingCommands_; }
    DeveloperCommands& developerCommands() { return *developerCommands_; }

private:
    std::vector<std::string> args_;
    // In the order they are made; each goes before what it uses: the commands, the main window
    // (it hands the views docked into it back to the registry), the other windows, the open
    // project, the settings.
    TSettings settings_;
    ProjectDocument document_;
    WindowRegistry registry_;
    std::unique_ptr<TForm_Main> mainWindow_;
    std::unique_ptr<ProcessingCommands> processingCommands_;
    std::unique_ptr<DeveloperCommands> developerCommands_;
    bool shutDown_ = false;
};

// The whole program: application object, Qt user-interface services, start, message loop, end.
int runVelkor(int argc, char** argv);

}  // namespace velkor
