/*
 * Builds the program that a window test drives. Scripted UI services are installed first, then
 * recording windows fill the start-up slots that neither the caller nor realWindows has claimed,
 * and the program starts last. Ending clears the changed mark, shuts the program down and frees
 * it; the destructor does the same if needed and then puts the earlier UI services back.
 */
#include "shell_ui/support/shell_window_support.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/support/qt_test_support.h"

namespace velkor::test {

StartedProgram::StartedProgram(std::vector<std::string> args, unsigned realWindows, StartupWindowMakers windows)
    : scripted_(std::make_shared<ScriptedUiServices>()) {
    qtApp();
    previous_ = installUiServices(scripted_);
    // localAppData_ is declared first, so LOCALAPPDATA already names the test's folder here.
    program_ = std::make_unique<VelkorProgram>(std::move(args));
    if (!(realWindows & kRealGraphs)) {
        if (!windows.Form_Dataviewer)
            windows.Form_Dataviewer = makeStandIn<IDataViewer>(dataViewer_, "TForm_Dataviewer");
        if (!windows.Form_HistoViewer)
            windows.Form_HistoViewer = makeStandIn<IHistoViewer>(histoViewer_, "TForm_HistoViewer");
    }
    if (!(realWindows & kRealViews)) {
        if (!windows.Form_SpectrumViewer)
            windows.Form_SpectrumViewer = makeStandIn<ISpectrumViewer>(spectrumViewer_, "TForm_SpectrumViewer");
        if (!windows.Form_ViewLog) windows.Form_ViewLog = makeStandIn<IViewLog>(viewLog_, "TForm_ViewLog");
    }
    program_->start(windows);
}

StartedProgram::~StartedProgram() {
    end();
    installUiServices(previous_);
}

void StartedProgram::end() {
    // A test may end the program itself; the destructor's second call then stops here.
    if (!program_) return;
    program_->document().clearChanged();  // no close query at the end of a test
    program_->shutdown();
    program_.reset();
}

void StartedProgram::open(std::unique_ptr<TGSF> project) {
    // The settings take the raw pointer first, because the move below empties project.
    settings().setGSF(project.get());
    main().document().adopt(std::move(project));
}

TempFolder::TempFolder() {
    static std::atomic<int> serial{0};
    // Process id plus counter keep parallel and successive tests apart.
    root_ = (std::filesystem::temp_directory_path() /
             ("velkor_shell_ui_" + std::to_string(::getpid()) + "_" + std::to_string(serial++)))
                .string();
    std::filesystem::create_directories(root_);
}

TempFolder::~TempFolder() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string TempFolder::path(const std::string& name) const { return root_ + "/" + name; }

ScopedLocalAppData::ScopedLocalAppData() { ::setenv("LOCALAPPDATA", folder_.path("local").c_str(), 1); }

ScopedLocalAppData::~ScopedLocalAppData() { ::unsetenv("LOCALAPPDATA"); }

}  // namespace velkor::test
