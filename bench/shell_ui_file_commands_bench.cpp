// File > Open and File > Save of a survey project of 1,024-channel spectra and 40 columns through
// the main window's commands (offscreen), beside the same work called directly on the window's
// thread, as the commands did before they ran as jobs:
// - OpenThroughCommand / OpenDirect: the file read into a new project and shown (adopted by the
//   document, whose notice fills the views), from the page cache (/dev/shm), no project open before.
// - SaveThroughCommand / SaveDirect: the changed project written with its backup.
//
// While each runs a timer of 10 ms ticks on the window's thread: longest_gap_ms is the longest
// time between two ticks (the longest the window did not answer), late_ticks the ticks of the
// worst round that came more than 10 ms after they were due. Each benchmark reports the least and the median time of its
// rounds; command_over_direct in the command's benchmarks is its least time over the direct call's.
//
// 100,000 records (about 420 MB); VELKOR_BENCH_MILLION=1 adds 1,000,000 records (about 4.2 GB,
// needs some 13 GB of memory).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/file_io.h"
#include "base/ui_services.h"
#include "core/project/gsf_project.h"
#include "platform/velkor_application.h"
#include "shell/project_files.h"
#include "shell/ui/main_window.h"
#include "shell/ui/program_start.h"
#include "tests/core/support/survey_project.h"

using namespace velkor;

namespace {

constexpr int kColumns = 40;
constexpr int kChannels = 1024;
constexpr int kRounds = 5;

QApplication& app() {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "shell_ui_file_commands_bench";
    static char* argv[] = {name, nullptr};
    static auto* application = new VelkorApplication(argc, argv);
    return *application;
}

// The bench's files, removed at the program's end.
struct BenchFolder {
    std::string path;
    BenchFolder() {
        const std::string root = directoryExists("/dev/shm") ? "/dev/shm" : "/tmp";
        path = root + "/velkor_file_commands_bench_" + std::to_string(::getpid());
        std::filesystem::create_directories(path);
    }
    ~BenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const std::string& benchFolder() {
    static BenchFolder folder;
    return folder.path;
}

// Answers the commands' file dialogs with the bench's file and every question with yes; says nothing.
class BenchUi final : public UiServices {
public:
    std::string file;
    void showInfo(const std::string&) override {}
    void showWarning(const std::string&) override {}
    void showError(const std::string& text) override { errors.push_back(text); }
    bool confirmOkCancel(const std::string&) override { return true; }
    bool confirmYesNo(const std::string&) override { return true; }
    YesNoCancel confirmYesNoCancel(const std::string&) override { return YesNoCancel::Yes; }
    bool inputQuery(const std::string&, const std::string&, std::string&) override { return false; }
    std::optional<std::string> openFileDialog(const FileDialogOptions&) override { return file; }
    std::optional<std::string> saveFileDialog(const FileDialogOptions&) override { return file; }
    std::optional<std::string> selectFolderDialog(const std::string&, const std::string&) override { return {}; }
    void setBusyCursor(bool) override {}
    bool clipboardHasText() override { return false; }
    std::string clipboardText() override { return {}; }
    void setClipboardText(const std::string&) override {}
    std::vector<std::string> errors;
};

std::unique_ptr<TGSF> benchProject(int records) {
    auto gsf = std::make_unique<TGSF>();
    TStringList headers;
    for (int c = 0; c < kColumns; ++c) headers.push_back("Quantity " + std::to_string(c));
    auto tools = std::make_unique<TGammaTools>();
    tools->SetNCFdata("BENCH1024", {}, kChannels, {0.0f, 0.3f, 0.0f}, {3, 280}, 45292.5, {"K40", "U238", "Th232"},
                      {kNuclideK40, kNuclideU238, kNuclideTh232}, {100.0f, 200.0f, 300.0f},
                      test::surveyStandardSpectra(), {1.0f, 1.0f, 1.0f}, {0.5f, 1.25f, 0.001f}, 1, 1234.5f, 89,
                      {0.26f, 0.34f});
    gsf->replaceGammatoolsObject(std::move(tools));
    gsf->Initialize(headers, records);
    gsf->SetAllValid(true);
    gsf->getSpectra().InitSpectra(kChannels, records);
    std::vector<TMCASpectrum> shapes;
    for (int k = 0; k < 16; ++k) shapes.push_back(test::mcaAtGain({40, 25, 30}, 6.0, 0.29 + 0.0013 * k, kChannels));
    for (int r = 0; r < records; ++r) {
        for (int c = 0; c < kColumns; ++c) gsf->setValue(c, r, c * 1000.0 + r * 0.001);
        gsf->setSpectrum(r, shapes[static_cast<std::size_t>((r / 500) % 16)], 6.0f, 45292.5 + r / 86400.0);
    }
    gsf->InitializeOutputGrid();
    return gsf;
}

// The project file of that many records, written once per run of the program.
const std::string& projectFile(int records) {
    static std::map<int, std::string> files;
    std::string& file = files[records];
    if (file.empty()) {
        file = benchFolder() + "/survey_" + std::to_string(records) + ".gsf";
        benchProject(records)->SaveAs(file);
    }
    return file;
}

// The longest time the window's thread did not turn its event loop while f's work ran: a 10 ms
// timer's ticks, from the call of start until done() holds.
struct Gaps {
    double longestMs = 0;
    int lateTicks = 0;
};

// The ticks of 10 ms that a gap between two made late: none for a gap of up to 20 ms.
int missedTicks(double gapMs) { return std::max(0, static_cast<int>(gapMs / 10.0) - 1); }

template <class Start, class Done>
Gaps runMeasured(Start start, Done done) {
    Gaps gaps;
    QElapsedTimer clock;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(10);
    qint64 last = 0;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double gapMs = static_cast<double>(now - last) / 1e6;
        gaps.longestMs = std::max(gaps.longestMs, gapMs);
        gaps.lateTicks += missedTicks(gapMs);
        last = now;
    });
    ticks.start();
    clock.start();
    start();
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The gap up to the end counts too.
    const double endGapMs = static_cast<double>(clock.nsecsElapsed() - last) / 1e6;
    gaps.longestMs = std::max(gaps.longestMs, endGapMs);
    gaps.lateTicks += missedTicks(endGapMs);
    return gaps;
}

struct Started {
    std::shared_ptr<BenchUi> ui = std::make_shared<BenchUi>();
    std::shared_ptr<UiServices> previous;
    std::unique_ptr<VelkorProgram> program;

    Started() {
        app();
        static const std::string localAppData = benchFolder() + "/local";
        setenv("LOCALAPPDATA", localAppData.c_str(), 1);
        program = std::make_unique<VelkorProgram>(std::vector<std::string>{});
        program->start();
        program->mainWindow().resize(1280, 900);
        QApplication::processEvents();
        previous = installUiServices(ui);
    }
    ~Started() {
        program->document().clearChanged();
        program->shutdown();
        program.reset();
        installUiServices(previous);
    }
    TForm_Main& main() { return program->mainWindow(); }
};

void report(benchmark::State& state, std::vector<double> seconds, const Gaps& worst) {
    std::sort(seconds.begin(), seconds.end());
    state.counters["min_ms"] = seconds.front() * 1e3;
    state.counters["median_ms"] = seconds[seconds.size() / 2] * 1e3;
    state.counters["longest_gap_ms"] = worst.longestMs;
    state.counters["late_ticks"] = worst.lateTicks;
}

// The least time of the direct open and save, kept per size for the commands' ratios.
std::map<int, double>& directOpen() {
    static std::map<int, double> m;
    return m;
}
std::map<int, double>& directSave() {
    static std::map<int, double> m;
    return m;
}

void BM_OpenDirect(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const std::string& file = projectFile(records);
    Started started;
    std::vector<double> seconds;
    Gaps worst;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            started.main().closeProject();
            const auto begin = std::chrono::steady_clock::now();
            const Gaps gaps = runMeasured([&] { started.main().document().adopt(ProjectDocument::loadProject(file)); },
                                          [&] { return started.main().document().hasProject(); });
            seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
            if (gaps.longestMs > worst.longestMs) worst = gaps;
        }
    }
    directOpen()[records] = *std::min_element(seconds.begin(), seconds.end());
    report(state, seconds, worst);
}

void BM_OpenThroughCommand(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const std::string& file = projectFile(records);
    Started started;
    started.ui->file = file;
    std::vector<double> seconds;
    Gaps worst;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            started.main().closeProject();
            const auto begin = std::chrono::steady_clock::now();
            const Gaps gaps = runMeasured([&] { started.main().action("Action1_Openfile")->trigger(); },
                                          [&] { return started.main().document().hasProject(); });
            seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
            if (gaps.longestMs > worst.longestMs) worst = gaps;
        }
    }
    report(state, seconds, worst);
    if (directOpen().count(records))
        state.counters["command_over_direct"] =
            *std::min_element(seconds.begin(), seconds.end()) / directOpen()[records];
    if (!started.ui->errors.empty()) state.SkipWithError(started.ui->errors.front().c_str());
}

// A changed open project saved with its backup, by the command or directly.
void saveBench(benchmark::State& state, bool command) {
    const int records = static_cast<int>(state.range(0));
    const std::string source = projectFile(records);
    const std::string file = benchFolder() + "/saved_" + std::to_string(records) + ".gsf";
    Started started;
    {
        auto project = ProjectDocument::loadProject(source);
        project->setFileName(file);
        started.main().document().adopt(std::move(project));
    }
    std::vector<double> seconds;
    Gaps worst;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            started.main().document().markChanged(ProjectChange::Values);
            const auto begin = std::chrono::steady_clock::now();
            const Gaps gaps = runMeasured(
                [&] {
                    if (command) {
                        started.main().action("Action1_Save")->trigger();
                        return;
                    }
                    saveWithBackup(*started.main().document().gsf());
                    started.main().document().clearChanged();
                },
                [&] { return !started.main().document().isChanged(); });
            seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
            if (gaps.longestMs > worst.longestMs) worst = gaps;
        }
    }
    report(state, seconds, worst);
    const double least = *std::min_element(seconds.begin(), seconds.end());
    if (!command) directSave()[records] = least;
    else if (directSave().count(records)) state.counters["command_over_direct"] = least / directSave()[records];
    if (!started.ui->errors.empty()) state.SkipWithError(started.ui->errors.front().c_str());
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    std::filesystem::remove(backupFileName(file), ignored);
}

void BM_SaveDirect(benchmark::State& state) { saveBench(state, false); }
void BM_SaveThroughCommand(benchmark::State& state) { saveBench(state, true); }

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(100'000);
    if (const char* million = std::getenv("VELKOR_BENCH_MILLION"); million && *million == '1') b->Arg(1'000'000);
    b->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK(BM_OpenDirect)->Apply(sizes);
BENCHMARK(BM_OpenThroughCommand)->Apply(sizes);
BENCHMARK(BM_SaveDirect)->Apply(sizes);
BENCHMARK(BM_SaveThroughCommand)->Apply(sizes);

}  // namespace
