// The menu's "Redo stabilization" with the program's own settings window: the work runs on the
// window's worker, the window thread stays free, Stop leaves the project as it was, and the end of
// the program stops a run first.
// Test labels: threads

#include <QAction>
#include <QPushButton>
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <thread>

#include "platform/support/qt_test_support.h"
#include "processing/ui/stab_settings.h"
#include "shell/ui/main_window.h"
#include "shell_ui/support/shell_window_support.h"
#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

using test::control;
using test::StartedProgram;

// 30 records of 60 s, seen at a gain of 0.6 and not stabilised yet.
std::unique_ptr<TGSF> surveyProject(const std::string& fileName) {
    auto gsf = std::make_unique<TGSF>(CoreProfile::Main);
    gsf->initializeForImport(*test::makeSurveyCalibration(), {"Spectrum No", "Height"}, 30);
    for (int r = 0; r < 30; ++r) {
        gsf->setValue(0, r, r);
        gsf->setSpectrum(r, test::mcaAtGain({40.0, 25.0, 30.0}, 60.0, 0.6, 512), 60.0f, 45292.5 + r / 86400.0);
    }
    gsf->setFileName(fileName);  // the window keeps its settings beside it
    return gsf;
}

struct RecordState {
    std::uint32_t gain;
    bool valid, tagged;
    bool operator==(const RecordState&) const = default;
};

std::vector<RecordState> records(const TGSF& gsf) {
    std::vector<RecordState> state;
    for (int r = 0; r < gsf.rows(); ++r)
        state.push_back(
            {std::bit_cast<std::uint32_t>(gsf.spectrum(r).A1), gsf.spectrum(r)._stabValid, gsf.IsTagged(r)});
    return state;
}

// Sees every trial of the gain search: on which thread, how many, and slows them down on demand.
struct SearchWatch {
    std::atomic<int> trials{0};
    std::atomic<bool> offWindowThread{true};
    std::atomic<bool> slow{false};

    void attach(TGSF& gsf) {
        const auto windowThread = std::this_thread::get_id();
        gsf.gammaTools().setNotifyStabUpdate([this, windowThread](TEnergySpectrum&, float, TFitresults&) {
            if (std::this_thread::get_id() == windowThread) offWindowThread = false;
            ++trials;
            if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
};

TEST(StabilizationCommand, TheMenuRunsTheWorkOnTheWindowsWorkerAndStopLeavesTheProjectAsItWas) {
    test::TempFolder folder;
    StartedProgram started;
    started.open(surveyProject(folder.path("run1.gsf")));
    TGSF& gsf = *started.main().document().gsf();
    auto* window = &test::programWindow<TForm_Stabsettings>(started.windows().Form_Stabsettings);
    ASSERT_NE(window, nullptr);
    const std::vector<RecordState> before = records(gsf);
    const int logBefore = gsf.projectLog().eventCount();
    SearchWatch watch;
    watch.attach(gsf);

    // Stopped: the action returns at once, the search goes on behind it until Stop.
    watch.slow = true;
    {
        test::ModalAnswerer ok([](QWidget& dialog) { control<QPushButton>(dialog, "Btn_Ok").click(); });
        started.main().action("Action4_Stabilization")->trigger();
        ASSERT_TRUE(ok.answered());
    }
    EXPECT_TRUE(window->isRunning()) << "the run ended before the menu's handler returned";
    ASSERT_TRUE(test::waitUntil([&] { return watch.trials.load() > 0; }));
    control<QPushButton>(*window, "Btn_StopRun").click();
    ASSERT_TRUE(test::waitUntil([&] { return !window->isRunning(); }));
    EXPECT_TRUE(watch.offWindowThread.load());
    EXPECT_EQ(records(gsf), before);
    EXPECT_LT(gsf.IndexOfHeader("Stab"), 0) << "no gain column written";
    EXPECT_FALSE(started.main().document().isChanged());
    EXPECT_EQ(gsf.projectLog().eventCount(), logBefore);
    EXPECT_EQ(started.ui().texts("error"), std::vector<std::string>{});

    // Run to its end: the gains are found, the project is changed, the user is told once.
    watch.slow = false;
    watch.trials = 0;
    {
        test::ModalAnswerer ok([](QWidget& dialog) { control<QPushButton>(dialog, "Btn_Ok").click(); });
        started.main().action("Action4_Stabilization")->trigger();
    }
    ASSERT_TRUE(test::waitUntil([&] { return !window->isRunning(); }));
    EXPECT_GT(watch.trials.load(), 0);
    EXPECT_TRUE(watch.offWindowThread.load());
    for (int r = 0; r < gsf.rows(); ++r) EXPECT_NEAR(gsf.spectrum(r).A1, 0.6f, 0.01f) << r;
    EXPECT_TRUE(started.main().document().isChanged());
    EXPECT_EQ(started.ui().texts("info"), std::vector<std::string>{"done re-running stabilization"});
    EXPECT_EQ(gsf.projectLog().getLog().back()._event.rfind("Counts for stabilization :", 0), 0u);
}

// The program ends while a long re-stabilisation still runs: its end stops the job and waits for
// it before the project goes, so no search runs on (or after) the freed project.
TEST(StabilizationCommand, TheEndOfTheProgramStopsARunningJobBeforeTheProjectGoes) {
    test::TempFolder folder;
    StartedProgram started;
    started.open(surveyProject(folder.path("run1.gsf")));
    auto* window = &test::programWindow<TForm_Stabsettings>(started.windows().Form_Stabsettings);
    ASSERT_NE(window, nullptr);
    SearchWatch watch;
    watch.attach(*started.main().document().gsf());
    watch.slow = true;  // thousands of trials of 1 ms: the run would take many seconds
    {
        test::ModalAnswerer ok([](QWidget& dialog) { control<QPushButton>(dialog, "Btn_Ok").click(); });
        started.main().action("Action4_Stabilization")->trigger();
        ASSERT_TRUE(ok.answered());
    }
    ASSERT_TRUE(test::waitUntil([&] { return watch.trials.load() > 0; }));
    ASSERT_TRUE(window->isRunning());

    started.main().document().clearChanged();  // no close query
    started.program().shutdown();
    EXPECT_FALSE(window->isRunning());
    EXPECT_FALSE(started.main().document().hasProject());
    const int trials = watch.trials.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(watch.trials.load(), trials) << "the search went on after the end";
    EXPECT_EQ(started.ui().texts("error"), std::vector<std::string>{});
    EXPECT_TRUE(started.ui().texts("info").empty()) << "a stopped run tells nothing";
    started.end();
}

}  // namespace
}  // namespace velkor
