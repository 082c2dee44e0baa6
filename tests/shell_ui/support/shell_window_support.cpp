#include "shell_ui/support/shell_window_support.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/support/qt_test_support.h"

namespace velkor::test {

StartedProgram::StartedProgram(std::vector<std::string> args, unsigned realWindows, WindowRegistry::Factory windows)
    : scripted_(std::make_shared<ScriptedUiServices>()) {
    qtApp();
    previous_ = installUiServices(scripted_);
    program_ = std::make_unique<VelkorProgram>(std::move(args));
    TSettings& settings = program_->settings();
    const bool realGraphs = (realWindows & kRealGraphs) != 0, realViews = (realWindows & kRealViews) != 0;
    program_->start(
        [&settings, &windows, realGraphs, realViews](std::string_view className) -> std::unique_ptr<QWidget> {
            if (windows)
                if (auto made = windows(className)) return made;
            const std::string name(className);
            if (realGraphs && (className == "TForm_Dataviewer" || className == "TForm_HistoViewer"))
                return createStartupWindow(className, settings);
            if (className == "TForm_Dataviewer") return std::make_unique<RecordingDataViewer>(name, name);
            if (className == "TForm_HistoViewer") return std::make_unique<RecordingHistoViewer>(name, name);
            if (className == "TForm_SpectrumViewer" && !realViews)
                return std::make_unique<RecordingSpectrumViewer>(name, name);
            if (className == "TForm_ViewLog" && !realViews) return std::make_unique<RecordingViewLog>(name, name);
            return createStartupWindow(className, settings);
        });
}

StartedProgram::~StartedProgram() {
    end();
    installUiServices(previous_);
}

void StartedProgram::end() {
    if (!program_) return;
    program_->document().clearChanged();  // no close query at the end of a test
    program_->shutdown();
    program_.reset();
}

void StartedProgram::open(std::unique_ptr<TGSF> project) {
    settings().setGSF(project.get());
    main().document().adopt(std::move(project));
}

TempFolder::TempFolder() {
    static std::atomic<int> serial{0};
    root_ = (std::filesystem::temp_directory_path() /
             ("velkor_shell_ui_" + std::to_string(::getpid()) + "_" + std::to_string(serial++)))
                .string();
    std::filesystem::create_directories(root_);
}

TempFolder::~TempFolder() {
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
