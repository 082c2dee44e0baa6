// The main window over a project of 1,000,000 rows by 40 columns (offscreen):
// - ShowProjectToFirstPaint: a project adopted (shown on the document's notice) and the window's
//   first complete paint; view_over_project is the resident memory the display added, per byte of
//   the project's table.
// - ScrollToEnd: the raw-data grid scrolled to its last row and its viewport painted.
// - SelectColumn: one column of every row selected, with the status and statistics it shows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "bench/support/process_memory.h"
#include "platform/velkor_application.h"
#include "shell/ui/program_start.h"

namespace {

constexpr int kRows = 1'000'000;
constexpr int kCols = 40;
constexpr double kTableBytes = 8.0 * kRows * kCols;

QApplication& app() {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "shell_ui_main_window_bench";
    static char* argv[] = {name, nullptr};
    static auto* application = new velkor::VelkorApplication(argc, argv);
    return *application;
}

std::unique_ptr<velkor::TGSF> bigProject() {
    auto gsf = std::make_unique<velkor::TGSF>();
    velkor::TStringList headers{"Spectrum No"};
    for (int c = 1; c < kCols; ++c) headers.push_back("Quantity " + std::to_string(c));
    gsf->Initialize(headers, kRows);
    for (int c = 0; c < kCols; ++c) {
        std::span<double> column = gsf->getColumn(c);
        for (int r = 0; r < kRows; ++r) column[static_cast<std::size_t>(r)] = c == 0 ? r : c * 1000.0 + r * 0.001;
    }
    return gsf;
}

// The program started (its windows stand-ins where not built yet), the main window at a survey
// screen's size, its pending events handled.
std::unique_ptr<velkor::VelkorProgram> startedProgram() {
    app();
    // The settings files of a benchmark run go to a folder of their own.
    static const std::string localAppData = std::filesystem::temp_directory_path() / "velkor_shell_ui_bench";
    setenv("LOCALAPPDATA", localAppData.c_str(), 1);
    auto program = std::make_unique<velkor::VelkorProgram>(std::vector<std::string>{});
    program->start();
    program->mainWindow().resize(1600, 1000);
    QApplication::processEvents();
    return program;
}

std::unique_ptr<velkor::VelkorProgram> showingBigProject() {
    auto program = startedProgram();
    program->mainWindow().document().adopt(bigProject());
    return program;
}

void BM_ShowProjectToFirstPaint(benchmark::State& state) {
    auto program = startedProgram();
    velkor::TForm_Main* main = &program->mainWindow();
    double viewBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        main->closeProject();
        std::unique_ptr<velkor::TGSF> project = bigProject();
        const double before = velkor::bench::residentBytes();
        state.ResumeTiming();
        main->document().adopt(std::move(project));  // its notice shows it
        const QImage frame = main->grab().toImage();
        benchmark::DoNotOptimize(frame.constBits());
        state.PauseTiming();
        viewBytes = velkor::bench::residentBytes() - before;
        state.ResumeTiming();
    }
    state.counters["view_over_project"] = viewBytes / kTableBytes;
}
BENCHMARK(BM_ShowProjectToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ScrollToEnd(benchmark::State& state) {
    auto program = showingBigProject();
    velkor::NpaGridView* grid = program->mainWindow().Grid_GSF();
    bool atEnd = false;
    for (auto _ : state) {
        atEnd ? grid->scrollToTop() : grid->scrollToBottom();
        atEnd = !atEnd;
        const QImage frame = grid->viewport()->grab().toImage();
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_ScrollToEnd)->Unit(benchmark::kMillisecond);

void BM_SelectColumn(benchmark::State& state) {
    auto program = showingBigProject();
    velkor::NpaGridView* grid = program->mainWindow().Grid_GSF();
    int column = 1;
    for (auto _ : state) {
        column = column % (kCols - 1) + 1;
        grid->selectRect({column, 1, column, kRows});
    }
}
BENCHMARK(BM_SelectColumn)->Unit(benchmark::kMillisecond);

}  // namespace
