#pragma once
// The commands of the developer menu: the NASVD tool on the saved project and the opening of its
// result, the support-library test, CSV to NSS conversion, the synthetic-data generator, the
// low-energy slope of every record and the calibration-file creator.

#include <QObject>
#include <memory>
#include <string>

#include "shell/ui/command_windows.h"

namespace velkor {

class ProjectCommands;
class TForm_Main;
class TSettings;
class WindowRegistry;

class DeveloperCommands : public QObject {
    Q_OBJECT

public:
    // Sets the handlers of its actions on the main window. Owned by the program, like the
    // processing commands. The tool's result is opened as File > Open opens a project, through
    // the file commands.
    DeveloperCommands(TForm_Main& main, WindowRegistry& registry, TSettings& settings,
                      std::shared_ptr<ProjectCommands> fileCommands);

    // Where the NASVD tool and the support library lie (the program's folder, ending with '/').
    const std::string& programFolder() const { return programFolder_; }
    void setProgramFolder(std::string folder) { programFolder_ = std::move(folder); }
    // What makes the windows created for one use: the given makers, the program's where none is
    // given.
    void setWindowMakers(OneUseWindowMakers makers) { oneUse_ = programWindowMakers(settings_, std::move(makers)); }

private:
    void naSVD();
    // The tool run on the saved project, and its result opened when it stored one.
    void runToolOnProject();
    // The tool's exit code; false when it could not be started.
    bool runTool(const std::string& projectFile, int& exitCode);
    // The result read as a job in the file commands' panel, a changed open project stored first
    // (with its backup); a read that fails or is stopped leaves the open project open.
    void openToolResult(const std::string& resultFile);
    void testBPL();
    void CSV2NSS();
    void GenSynthData();
    void Slope();
    void CreateNCF();

    TForm_Main& main_;
    WindowRegistry& registry_;
    TSettings& settings_;
    std::shared_ptr<ProjectCommands> fileCommands_;
    std::string programFolder_;
    OneUseWindowMakers oneUse_;
};

}  // namespace velkor
