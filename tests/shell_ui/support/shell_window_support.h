#pragma once
// The main window's tests: the program started offscreen with recording stand-ins for the views
// it binds (data graph, histogram, spectrum viewer, log window, settings), and project files.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/ui_services.h"
#include "shell_ui/support/stand_in_window.h"
#include "processing/ui/spectrum_viewer.h"
#include "processing/ui/view_log.h"
#include "shell/ui/data_graph.h"
#include "shell/ui/histogram_view.h"
#include "shell/ui/program_start.h"
#include "forms/settings.h"

namespace velkor::test {

struct Binding {
    const TNPA* table;
    std::string title;
    bool operator==(const Binding&) const = default;
};

class RecordingDataViewer : public StandIn<IDataViewer> {
public:
    using StandIn::StandIn;
    void setNPA(const TNPA* npa, const std::string& title, bool) override { bindings.push_back({npa, title}); }
    void plot(int maxPoints) override { plots.push_back(maxPoints); }
    void setDatapointSelectedEvent(TDatapointSelectedEvent event) override { selected = std::move(event); }
    void selectionChanged(int top, int bottom) override { highlights.emplace_back(top, bottom); }
    void setProjectEdits(ProjectEdits* e) override { edits = e; }
    QWidget* chart() override { return nullptr; }
    void setDeleteTaggedAction(QAction*) override {}
    std::vector<Binding> bindings;
    std::vector<int> plots;
    std::vector<std::pair<int, int>> highlights;
    TDatapointSelectedEvent selected;
    ProjectEdits* edits = nullptr;
};

class RecordingHistoViewer : public StandIn<IHistoViewer> {
public:
    using StandIn::StandIn;
    void setNPA(const TNPA* npa, const std::string& title) override { bindings.push_back({npa, title}); }
    void plot(int) override {}
    std::vector<Binding> bindings;
};

class RecordingSpectrumViewer : public StandIn<ISpectrumViewer> {
public:
    using StandIn::StandIn;
    void SetGSF(const TGSF* gsf) override { bound = gsf; }
    void setProjectEdits(ProjectEdits*) override {}
    void SetActiveSpectrum(int index, int count, const std::string& caption) override {
        active.emplace_back(index, count);
    }
    // No spectrum is ever active.
    const TGammaSpectrum* getActiveSpectrum() override { return nullptr; }
    void getActiveSpectrumAsBG(bool, TEnergySpectrum&) override {}
    TStringList GetActiveSpectrumAsStrings() override { return {}; }
    TEnergySpectrum getResidualSpectrumAsBG(int, int, bool, float) override { return {}; }
    void processSpectrum() override {}
    QWidget* Chart1() override { return nullptr; }
    void setViewLog(IViewLog*) override {}
    SpectrumFitter& fitDrivers() override { return fitter; }
    const TGSF* bound = nullptr;
    std::vector<std::pair<int, int>> active;
    SpectrumFitter fitter;
};

class RecordingViewLog : public StandIn<IViewLog> {
public:
    using StandIn::StandIn;
    void setGSF(const TGSF* gsf) override { bound = gsf; }
    void displayInfo(const TStringList& info) override { shown.push_back(info); }
    const TGSF* bound = nullptr;
    std::vector<TStringList> shown;
};

// The bytes of a file as a text ("" when it cannot be read).
std::string fileBytes(const std::string& path);

// A folder of its own for each test, removed at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    std::string path(const std::string& name) const;

private:
    std::string root_;
};

// The program's settings files (LOCALAPPDATA) in a folder of their own while the object lives.
class ScopedLocalAppData {
public:
    ScopedLocalAppData();
    ~ScopedLocalAppData();

private:
    TempFolder folder_;
};

// The program started with the recording windows in place of the views, its settings files in a
// folder of its own. realWindows picks windows of the program's own instead: the data graph and
// the histogram (kRealGraphs), the spectrum viewer and the log window (kRealViews).
enum RealWindows : unsigned { kRecordingWindows = 0, kRealGraphs = 1, kRealViews = 2 };

class StartedProgram {
public:
    // windows: makes start-up windows in place of the program's and the recording ones.
    explicit StartedProgram(std::vector<std::string> args = {}, unsigned realWindows = kRecordingWindows,
                            StartupWindowMakers windows = {});
    ~StartedProgram();

    VelkorProgram& program() { return *program_; }
    TForm_Main& main() { return program_->mainWindow(); }
    WindowRegistry& registry() { return program_->registry(); }
    const StartupWindows& windows() { return program_->registry().windows(); }
    // The recording windows (those of a start without them are not asked for).
    RecordingDataViewer& dataViewer() { return *dataViewer_; }
    RecordingHistoViewer& histoViewer() { return *histoViewer_; }
    RecordingSpectrumViewer& spectrumViewer() { return *spectrumViewer_; }
    RecordingViewLog& viewLog() { return *viewLog_; }
    TSettings& settings() { return program_->settings(); }
    ScriptedUiServices& ui() { return *scripted_; }

    // Opens the project as the command line would, and shows it.
    void open(std::unique_ptr<TGSF> project);
    // The program ends as after its message loop: its shutdown, then its parts go. The recorded
    // messages stay readable.
    void end();

private:
    ScopedLocalAppData localAppData_;
    std::shared_ptr<ScriptedUiServices> scripted_;
    std::shared_ptr<UiServices> previous_;
    std::unique_ptr<VelkorProgram> program_;
    RecordingDataViewer* dataViewer_ = nullptr;
    RecordingHistoViewer* histoViewer_ = nullptr;
    RecordingSpectrumViewer* spectrumViewer_ = nullptr;
    RecordingViewLog* viewLog_ = nullptr;
};

// A maker of a stand-in (made with the class name as its instance name and caption) for a slot
// of the start-up windows; made is where the stand-in is, from its making on.
template <class Slot, class StandInClass>
std::function<std::unique_ptr<Slot>()> makeStandIn(StandInClass*& made, const char* className) {
    return [&made, className] {
        auto window = std::make_unique<StandInClass>(className, className);
        made = window.get();
        return std::unique_ptr<Slot>(std::move(window));
    };
}

// The program's own window in a slot of the set that a test may fill with a stand-in.
template <class Window, class Slot>
Window& programWindow(Slot* slot) {
    auto* window = dynamic_cast<Window*>(slot);
    if (!window) throw std::logic_error("not the program's window");
    return *window;
}

}  // namespace velkor::test
