// The threads a re-stabilisation and a batch of fits run on: those of the process's pool, which
// this program sets to one thread before anything uses it, or those of a pool of the size the
// caller asks for, and never a thread more.
// Test labels: threads

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "base/thread_pool.h"
#include "core/project/gsf_project.h"
#include "tests/base/support/callback_progress.h"
#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

const bool kOneThreadPool = (ThreadPool::setSharedThreadCount(1), true);

int processThreads();

// The threads of the process once those that were joined have left it: a joined thread can stay
// in the task list for a moment (under an emulator for a while), so this waits up to 10 s.
int threadsSettledTo(int expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int now = processThreads();
    while (now > expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        now = processThreads();
    }
    return now;
}

int processThreads() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// 40 records of 20 s with a drifting gain: 40 groups, enough to share whole groups out.
std::unique_ptr<TGSF> driftingProject() {
    auto gsf = std::make_unique<TGSF>(CoreProfile::Main);
    gsf->initializeForImport(*test::makeSurveyCalibration(), {"Spectrum No", "Height"}, 40);
    for (int r = 0; r < 40; ++r) {
        gsf->setValue(0, r, r);
        gsf->setSpectrum(r, test::mcaAtGain({40.0, 25.0, 30.0}, 20.0, 0.55 + 0.004 * r + 0.01 * std::sin(r), 512),
                         20.0f, 45292.5 + r / 86400.0);
    }
    return gsf;
}

// The most threads the process had while f ran, seen by a thread of the test that looks again
// and again (it counts itself), and the count before.
template <class F>
std::pair<int, int> threadsWhile(F f) {
    std::atomic<bool> running{true};
    std::atomic<int> most{0};
    std::atomic<bool> looked{false};
    std::thread watcher([&] {
        while (running.load()) {
            const int now = processThreads();
            if (now > most.load()) most = now;
            looked = true;
        }
    });
    while (!looked.load()) std::this_thread::yield();
    const int before = most.load();
    f();
    running = false;
    watcher.join();
    return {before, most.load()};
}

TEST(ProjectThreads, ARestabilisationTakesOnlyThePoolsThreads) {
    ASSERT_TRUE(kOneThreadPool);
    ASSERT_EQ(ThreadPool::shared().threadCount(), 1);
    // A sanitizer's runtime starts a thread of its own with the first thread of the process.
    std::thread([] {}).join();
    struct Case {
        unsigned threads;  // 0: the process's pool
        int extra;         // threads the caller's own pool starts
    };
    for (const Case c : {Case{0, 0}, Case{3, 2}}) {
        for (const bool fullUpdate : {true, false}) {
            SCOPED_TRACE(testing::Message() << "threads " << c.threads << ", full " << fullUpdate);
            auto gsf = driftingProject();
            // The reports come on the calling thread, while the run's threads live.
            const int before = processThreads();
            int most = 0, reports = 0;
            test::CallbackProgress progress([&](double) {
                most = std::max(most, processThreads());
                ++reports;
            });
            gsf->RedoStabilization(0, 50, 3.0f, 0.0f, fullUpdate, progress, CancelToken::none(), c.threads);
            EXPECT_GE(reports, 1);
            EXPECT_LE(most, before + c.extra);
            EXPECT_LE(threadsSettledTo(before), before);
        }
    }
}

TEST(ProjectThreads, ABatchOfFitsTakesOnlyThePoolsThreads) {
    ASSERT_TRUE(kOneThreadPool);
    auto gsf = driftingProject();
    gsf->RedoStabilization(0, 50, 3.0f, 0.0f, false, silentProgress(), CancelToken::none(), 1);
    std::vector<std::pair<int, int>> ranges;
    for (int round = 0; round < 20; ++round)
        for (int r = 0; r < 40; r += 2) ranges.emplace_back(r, 2);
    const std::vector<TNPA_Row> serial = gsf->fitSpectra(ranges, 1);
    for (const auto& [threads, extra] : {std::pair<unsigned, int>{0, 0}, {3, 2}}) {
        SCOPED_TRACE(testing::Message() << "threads " << threads);
        std::vector<TNPA_Row> rows;
        const auto [before, most] = threadsWhile([&] { rows = gsf->fitSpectra(ranges, threads); });
        EXPECT_LE(most, before + extra);
        EXPECT_EQ(rows, serial);
    }
}

}  // namespace
}  // namespace velkor
