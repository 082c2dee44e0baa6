#pragma once
// The start of the main program: every start-up window created once, in the fixed order, the
// main window first; the admin switch; the main window shown. The message loop is the caller's.

#include <memory>
#include <string>
#include <vector>

#include "shell/settings.h"
#include "shell/ui/main_window.h"
#include "shell/ui/window_registry.h"

namespace velkor {

class VelkorProgram {
public:
    // args: the command line without the program name.
    explicit VelkorProgram(std::vector<std::string> args);
    ~VelkorProgram();

    // Creates the windows (the others than the main window through the factory, by default
    // createStartupWindow), applies the admin switch and the layout, shows the main window.
    void start();
    void start(const WindowRegistry::Factory& factory);

    TForm_Main& mainWindow() { return *mainWindow_; }
    WindowRegistry& registry() { return registry_; }
    TSettings& settings() { return settings_; }

private:
    std::vector<std::string> args_;
    TSettings settings_;
    // Declared before the main window, so it outlives it (the docked views go back to it).
    WindowRegistry registry_;
    std::unique_ptr<TForm_Main> mainWindow_;
};

// The whole program: application object, Qt user-interface services, start, message loop.
int runVelkor(int argc, char** argv);

}  // namespace velkor
