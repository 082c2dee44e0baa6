// File > Open and File > Save of a survey project of 1,024-channel spectra and 40 columns through
// the main window's commands (offscreen), beside the same work called directly on the window's
// thread, as the commands did before they ran as jobs. Each benchmark runs the two in turns, one
// round of each after the other, the order changing from round to round, so that both meet the
// same machine:
// - BM_Open: the file read into a new project and shown (adopted by the document, whose notice
//   fills the views), from the page cache, no project open before.
// - BM_Save: the changed project written with its backup over its own file (a backup from the
//   round before is there each time, as after any first save).
//
// While each runs a timer of 10 ms ticks on the window's thread: longest_gap_ms is the longest
// time between two ticks (the longest the window did not answer), late_ticks the ticks of the
// worst round that came more than 10 ms after they were due; the direct call's are reported as
// direct_longest_gap_ms and direct_late_ticks. Times: the least and the median of the rounds of
// each (command_min_ms, command_median_ms, direct_min_ms, direct_median_ms); command_over_direct
// is the command's least time over the direct call's, paired_ratio_median the median of each
// round's command time over the direct time of the same turn.
//
// 100,000 records (about 420 MB), 15 rounds of each; VELKOR_BENCH_MILLION=1 adds 1,000,000
// records (about 4.2 GB, 5 rounds of each): the program then holds one project of 4.2 GB, and
// the save the file, its backup and the new file, another 12.6 GB. VELKOR_BENCH_ROUNDS sets the
// rounds of every size. The files go to /dev/shm (memory) when it and the memory have room for
// them and the project, else to /var/tmp (on disk, read back from the page cache);
// VELKOR_BENCH_FOLDER names another. The folder is the benchmark's label.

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
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/dialogs.h"
#include "base/file_io.h"
#include "base/ui_services.h"
#include "core/project/gsf_project.h"
#include "forms/settings.h"
#include "platform/velkor_application.h"
#include "shell/project_files.h"
#include "shell/ui/main_window.h"
#include "shell/ui/program_start.h"
#include "tests/core/support/survey_project.h"
#include "bench/support/drift_survey_project.h"

using namespace velkor;

namespace {

constexpr int kColumns = 40;
constexpr int kChannels = 1024;

// The rounds of each of the two ways at that size.
int rounds(int records) {
    if (const char* n = std::getenv("VELKOR_BENCH_ROUNDS"); n && std::atoi(n) > 0) return std::atoi(n);
    return records >= 1'000'000 ? 5 : 15;
}

QApplication& app() {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "shell_ui_file_commands_bench";
    static char* argv[] = {name, nullptr};
    static auto* application = new VelkorApplication(argc, argv);
    return *application;
}

bool million() {
    const char* m = std::getenv("VELKOR_BENCH_MILLION");
    return m && *m == '1';
}

// Room for the files of a run: the 100,000 records' file, backup and new file (about 1.3 GB);
// with the 1,000,000 records' too, some 14 GB.
std::uintmax_t roomNeeded() { return (million() ? 14ull : 2ull) << 30; }

// The memory the system can still give, from /proc/meminfo; 0 when unknown.
std::uintmax_t memoryAvailable() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uintmax_t kB = 0;
    while (meminfo >> key >> kB) {
        if (key == "MemAvailable:") return kB << 10;
        meminfo.ignore(64, '\n');
    }
    return 0;
}

std::string folderRoot() {
    if (const char* named = std::getenv("VELKOR_BENCH_FOLDER"); named && *named) return named;
    // The project itself and the program beside the files.
    const std::uintmax_t project = (million() ? 6ull : 1ull) << 30;
    std::error_code error;
    const auto shm = std::filesystem::space("/dev/shm", error);
    if (!error && shm.available >= roomNeeded() && memoryAvailable() >= roomNeeded() + project) return "/dev/shm";
    // On disk, read back from the page cache as far as the memory allows.
    return directoryExists("/var/tmp") ? "/var/tmp" : std::filesystem::temp_directory_path().string();
}

// The bench's files, removed at the program's end.
struct BenchFolder {
    std::string path;
    BenchFolder() {
        path = folderRoot() + "/velkor_file_commands_bench_" + std::to_string(::getpid());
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

std::unique_ptr<TGSF> benchProject(int records) { return bench::driftSurveyProject(records); }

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
    // What the work left for the event loop (the new project's views drawn) is part of it, in
    // either way: a direct call leaves all of it, a command the part its end did not handle.
    QCoreApplication::processEvents();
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

// The rounds of one way: their times and the worst round's gaps.
struct Series {
    std::vector<double> seconds;
    Gaps worst;

    template <class Start, class Done>
    void measure(Start start, Done done) {
        const auto begin = std::chrono::steady_clock::now();
        const Gaps gaps = runMeasured(start, done);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        if (gaps.longestMs > worst.longestMs) worst = gaps;
    }
    double least() const { return *std::min_element(seconds.begin(), seconds.end()); }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void report(benchmark::State& state, const Series& direct, const Series& command) {
    state.counters["direct_min_ms"] = direct.least() * 1e3;
    state.counters["direct_median_ms"] = median(direct.seconds) * 1e3;
    state.counters["command_min_ms"] = command.least() * 1e3;
    state.counters["command_median_ms"] = median(command.seconds) * 1e3;
    state.counters["command_over_direct"] = command.least() / direct.least();
    std::vector<double> paired;
    for (std::size_t k = 0; k < command.seconds.size(); ++k) paired.push_back(command.seconds[k] / direct.seconds[k]);
    state.counters["paired_ratio_median"] = median(paired);
    state.counters["longest_gap_ms"] = command.worst.longestMs;
    state.counters["late_ticks"] = command.worst.lateTicks;
    state.counters["direct_longest_gap_ms"] = direct.worst.longestMs;
    state.counters["direct_late_ticks"] = direct.worst.lateTicks;
    state.SetLabel(benchFolder());
}

// Runs the rounds of both ways in turns: direct then command, then command then direct, ...
template <class Round>
void inTurns(benchmark::State& state, int records, Round round) {
    Series direct, command;
    for (auto _ : state) {
        for (int k = 0; k < rounds(records); ++k) {
            const bool directFirst = k % 2 == 0;
            round(directFirst ? direct : command, directFirst);
            round(directFirst ? command : direct, !directFirst);
        }
    }
    report(state, direct, command);
}

void BM_Open(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const std::string& file = projectFile(records);
    Started started;
    started.ui->file = file;
    TForm_Main& main = started.main();
    const auto opened = [&] { return main.document().hasProject(); };
    TSettings& settings = started.program->settings();
    // What the command did on the window's thread before it ran as a job.
    const auto openDirectly = [&] {
        std::unique_ptr<TGSF> project = ProjectDocument::loadProject(file);
        project->setConcUnits(settings.asPPM(), settings.asOxides());
        project->log(0, "File opened for processing");
        settings.setGSF(project.get());
        main.document().adopt(std::move(project));
    };
    inTurns(state, records, [&](Series& series, bool isDirect) {
        main.closeProject();
        if (isDirect) series.measure(openDirectly, opened);
        else series.measure([&] { main.action("Action1_Openfile")->trigger(); }, opened);
    });
    if (!started.ui->errors.empty()) state.SkipWithError(started.ui->errors.front().c_str());
}

// A changed open project saved with its backup over its own file, by the command or directly.
void BM_Save(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const std::string& file = projectFile(records);
    Started started;
    ProjectDocument& document = started.main().document();
    document.adopt(ProjectDocument::loadProject(file));
    // The first save makes the backup that every round then finds.
    saveWithBackup(*document.gsf());
    const auto saved = [&] { return !document.isChanged(); };
    inTurns(state, records, [&](Series& series, bool isDirect) {
        document.markChanged(ProjectChange::Values);
        if (isDirect) {
            // What the command did on the window's thread before it ran as a job.
            series.measure(
                [&] {
                    TGSF& gsf = *document.gsf();
                    saveWithBackup(gsf);
                    showInfo("Done saving " + gsf.fileName());
                    gsf.log(0, "Done saving " + gsf.fileName());
                    document.clearChanged();
                },
                saved);
        } else {
            series.measure([&] { started.main().action("Action1_Save")->trigger(); }, saved);
        }
    });
    if (!started.ui->errors.empty()) state.SkipWithError(started.ui->errors.front().c_str());
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(100'000);
    if (million()) b->Arg(1'000'000);
    b->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK(BM_Open)->Apply(sizes);
BENCHMARK(BM_Save)->Apply(sizes);

}  // namespace
