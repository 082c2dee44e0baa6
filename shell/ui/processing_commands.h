#pragma once
// The main window's processing, calibration and correction commands: each binds one of the
// processing (or import) windows to the open project, its active table or the selected records,
// shows it, and takes back the tables, columns and log entries it produced.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/grid_rect.h"
#include "base/string_list.h"
#include "shell/project_document.h"
#include "shell/ui/command_windows.h"

namespace velkor {

class TForm_Main;
class TSettings;
class WindowRegistry;

class ProcessingCommands : public QObject {
    Q_OBJECT

public:
    // Sets the handlers of its actions on the main window. Owned by the program; it goes
    // before the main window, the registry and the document.
    ProcessingCommands(TForm_Main& main, WindowRegistry& registry, TSettings& settings);
    ~ProcessingCommands() override;

    // What makes the windows created for one use: the given makers, the program's where none is
    // given.
    void setWindowMakers(OneUseWindowMakers makers) { oneUse_ = programWindowMakers(settings_, std::move(makers)); }

private:
    void install();
    TGSF& project();
    void markChanged(ProjectChange change, const TNPA* table = nullptr);
    void log(const std::string& text);
    GridRect rawSelection() const;
    void letGoOfTable(const ProjectNotice& notice);
    void closeBackgroundEditors();
    void unbindTimelag();

    void Calc();
    void TimeLag();
    void ProcessAll();
    void ProcessSelection();
    void AverageAndFit();
    void OpenBGedit();
    void ReplaceNCF();
    void CoordinateConv();
    void ElevationCorr();
    void AirborneFSA();
    void RadonCorr();
    void ImportAuxWizard();
    void EditNCF();
    void EditNCFfile();
    void Cosmics(const std::function<std::unique_ptr<ICosmicBG>(QWidget*)>& make);
    void BoreholeCorr();
    void CalculateDose();

    TForm_Main& main_;
    ProjectDocument& document_;
    WindowRegistry& registry_;
    TSettings& settings_;
    OneUseWindowMakers oneUse_;
    int subscription_ = 0;
    std::vector<QPointer<QWidget>> backgroundEditors_;
};

}  // namespace velkor
