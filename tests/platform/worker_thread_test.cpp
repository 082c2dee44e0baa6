/*
 * Runs jobs on a WorkerThread and checks what comes back to the thread that owns it. A job runs on
 * a thread of its own and hands calls back through job.post, and its end reaches the finish
 * handler as an exception_ptr that is null on success. Both arrive on the test's own thread, so
 * each test starts a job and then sits in test::waitUntil until a flag set by a handler shows the
 * end. Flags and vectors captured by reference must outlive the worker's callbacks.
 */
#include "platform/worker_thread.h"

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/ui_services.h"
#include "platform/support/qt_test_support.h"

namespace velkor {
namespace {

class WorkerThreadTest : public ::testing::Test {
protected:
    // Declared before gui because members are initialised in order and gui is read from app.
    QApplication& app = test::qtApp();
    QThread* const gui = app.thread();
};

TEST_F(WorkerThreadTest, PostsAndTheEndArriveOnTheOwnersThreadInOrder) {
    WorkerThread worker;
    std::thread::id jobThread;
    std::vector<int> posted;
    std::vector<std::string> events;
    bool allOnGui = true;
    bool finished = false;
    // Starts as a non-null error, so the later check against nullptr passes only if the handler
    // ran and received null.
    std::exception_ptr error = std::make_exception_ptr(0);

    ASSERT_TRUE(worker.start(
        [&](WorkerThread::Job& job) {
            jobThread = std::this_thread::get_id();
            for (int p = 0; p < 100; ++p)
                job.post([&, p] {
                    allOnGui = allOnGui && QThread::currentThread() == gui;
                    posted.push_back(p);
                    events.push_back("posted");
                });
        },
        [&](std::exception_ptr e) {
            allOnGui = allOnGui && QThread::currentThread() == gui;
            // The runner already counts as idle inside its own finish handler.
            EXPECT_FALSE(worker.isRunning());
            error = e;
            finished = true;
            events.push_back("finished");
        }));
    // Holds even if the short job has already returned, because its end is delivered later, while
    // waitUntil runs.
    EXPECT_TRUE(worker.isRunning());
    EXPECT_FALSE(worker.start([](WorkerThread::Job&) {})) << "one job at a time";
    ASSERT_TRUE(test::waitUntil([&] { return finished; }));

    EXPECT_NE(jobThread, std::this_thread::get_id());
    EXPECT_TRUE(allOnGui);
    EXPECT_EQ(error, nullptr);
    ASSERT_EQ(posted.size(), 100u);
    // With the size of 100 and each p posted once, a sorted vector means 0 to 99 in posting order.
    EXPECT_TRUE(std::is_sorted(posted.begin(), posted.end()));
    EXPECT_EQ(events.back(), "finished");

    // The runner takes another job once the first has ended.
    finished = false;
    ASSERT_TRUE(worker.start([](WorkerThread::Job&) {}, [&](std::exception_ptr) { finished = true; }));
    EXPECT_TRUE(test::waitUntil([&] { return finished; }));
}

TEST_F(WorkerThreadTest, AFailedJobReportsItsErrorAndNeverSuccess) {
    WorkerThread worker;
    std::string text;
    bool finished = false;
    ASSERT_TRUE(worker.start([](WorkerThread::Job&) { throw Error("SVD failed (INFO = 7)"); },
                             [&](std::exception_ptr e) {
                                 // Set before the ASSERT, which on failure returns from this
                                 // lambda only; the wait below still ends.
                                 finished = true;
                                 ASSERT_NE(e, nullptr);
                                 try {
                                     std::rethrow_exception(e);
                                 } catch (const Error& error) {
                                     text = error.what();
                                 }
                             }));
    ASSERT_TRUE(test::waitUntil([&] { return finished; }));
    EXPECT_EQ(text, "SVD failed (INFO = 7)");

    // Without a finish handler the failure goes to the error box.
    ScopedScriptedUi scripted;
    // A plain std::runtime_error this time, so the text shown must not depend on the Error type.
    ASSERT_TRUE(worker.start([](WorkerThread::Job&) { throw std::runtime_error("Disk full"); }));
    ASSERT_TRUE(test::waitUntil([&] { return !worker.isRunning(); }));
    EXPECT_EQ(scripted->texts("error"), std::vector<std::string>{"Disk full"});
}

TEST_F(WorkerThreadTest, DestroyingTheRunnerWaitsForTheJobAndDeliversNothingMore) {
    // Atomic because the job's thread writes them while the test's thread reads them.
    std::atomic<bool> started{false}, ended{false};
    int delivered = 0;
    {
        auto worker = std::make_unique<WorkerThread>();
        ASSERT_TRUE(worker->start(
            [&](WorkerThread::Job& job) {
                started = true;
                // Keeps the job busy while the block ends, so the destructor meets a running job
                // and the post comes during destruction.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                job.post([&] { ++delivered; });
                ended = true;
            },
            [&](std::exception_ptr) { ++delivered; }));
        ASSERT_TRUE(test::waitUntil([&] { return started.load(); }));
    }
    EXPECT_TRUE(ended) << "the job ran to its end before the runner went";
    // The condition is never true, so this waits out its limit of 50 and gives a stray delivery
    // the chance to show up.
    test::waitUntil([] { return false; }, 50);
    EXPECT_EQ(delivered, 0);
}

}  // namespace
}  // namespace velkor
