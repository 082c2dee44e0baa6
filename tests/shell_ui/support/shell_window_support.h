#pragma once
// The main window's tests: the program started offscreen with recording stand-ins for the views
// it binds (data graph, histogram, spectrum viewer, log window, settings), and project files.

#include <memory>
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
    void setNPA(TNPA* npa, const std::string& title, bool) override { bindings.push_back({npa, title}); }
    void plot(int maxPoints) override { plots.push_back(maxPoints); }
    void setDatapointSelectedEvent(TDatapointSelectedEvent event) override { selected = std::move(event); }
    void selectionChanged(int top, int bottom) override { highlights.emplace_back(top, bottom); }
    std::vector<Binding> bindings;
    std::vector<int> plots;
    std::vector<std::pair<int, int>> highlights;
    TDatapointSelectedEvent selected;
};

class RecordingHistoViewer : public StandIn<IHistoViewer> {
public:
    using StandIn::StandIn;
    void setNPA(TNPA* npa, const std::string& title) override { bindings.push_back({npa, title}); }
    std::vector<Binding> bindings;
};

class RecordingSpectrumViewer : public StandIn<ISpectrumViewer> {
public:
    using StandIn::StandIn;
    void SetGSF(TGSF* gsf) override { bound = gsf; }
    void SetActiveSpectrum(int index, int count, const std::string& caption) override {
        active.emplace_back(index, count);
    }
    TGSF* bound = nullptr;
    std::vector<std::pair<int, int>> active;
};

class RecordingViewLog : public StandIn<IViewLog> {
public:
    using StandIn::StandIn;
    void setGSF(TGSF* gsf) override { bound = gsf; }
    void displayInfo(const TStringList& info) override { shown.push_back(info); }
    TGSF* bound = nullptr;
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

// The program started with the recording windows in place of the stand-ins, its settings files
// in a folder of its own. realWindows picks windows of the program's own instead: the data graph
// and the histogram (kRealGraphs), the spectrum viewer and the log window (kRealViews).
enum RealWindows : unsigned { kRecordingWindows = 0, kRealGraphs = 1, kRealViews = 2 };

class StartedProgram {
public:
    // windows: makes start-up windows in place of the program's (nullptr: the usual ones).
    explicit StartedProgram(std::vector<std::string> args = {}, unsigned realWindows = kRecordingWindows,
                            WindowRegistry::Factory windows = {});
    ~StartedProgram();

    VelkorProgram& program() { return *program_; }
    TForm_Main& main() { return program_->mainWindow(); }
    WindowRegistry& registry() { return program_->registry(); }
    RecordingDataViewer& dataViewer() { return *registry().find<RecordingDataViewer>("Form_Dataviewer"); }
    RecordingHistoViewer& histoViewer() { return *registry().find<RecordingHistoViewer>("Form_HistoViewer"); }
    RecordingSpectrumViewer& spectrumViewer() {
        return *registry().find<RecordingSpectrumViewer>("Form_SpectrumViewer");
    }
    RecordingViewLog& viewLog() { return *registry().find<RecordingViewLog>("Form_ViewLog"); }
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
};

}  // namespace velkor::test
