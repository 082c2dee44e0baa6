/*
 * Sends progress from a worker thread to a sink bound to a window and checks what arrives on the
 * window's thread. Reports from the worker wait in that thread's event queue, so the tests join
 * the worker first and then call processEvents to deliver them. A queued report survives the sink
 * that sent it, but is dropped once the window is gone.
 */
#include "platform/qt_progress.h"
// Test labels: threads

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/support/qt_test_support.h"

namespace velkor {
namespace {

TEST(QtProgress, ReportsOfAWorkerReachTheBarAndTextOnTheWindowsThreadInOrder) {
    QApplication& app = test::qtApp();
    QWidget window;
    auto* bar = new QProgressBar(&window);
    auto* status = new QLabel(&window);
    QtProgress progress(&window);
    progress.showOn(bar, status);
    std::vector<std::string> seen;
    bool allOnGui = true;
    auto onGui = [&] { allOnGui = allOnGui && QThread::currentThread() == app.thread(); };
    progress.onText = [&](const std::string& text) { onGui(), seen.push_back("start " + text); };
    progress.onFractionChanged = [&](double f) { onGui(), seen.push_back("fraction " + std::to_string(f)); };
    progress.onFinished = [&] { onGui(), seen.push_back("done"); };

    std::thread worker([&] {
        progress.start("Stabilising");
        progress.setFraction(0.25);
        progress.setFraction(1.0);  // the end always passes
        progress.start("Fitting");
        progress.setFraction(0.4);
    });
    // After the join the worker no longer runs, so seen can be read here without a lock.
    worker.join();
    EXPECT_TRUE(seen.empty()) << "nothing runs on the worker";
    // The five queued reports run here, in the order in which they were sent.
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<std::string>{"start Stabilising", "fraction 0.250000", "fraction 1.000000",
                                              "start Fitting", "fraction 0.400000"}));
    EXPECT_TRUE(allOnGui);
    // The bar holds the last fraction sent: 0.4 gives step 400.
    EXPECT_EQ(bar->value(), 400);
    EXPECT_EQ(status->text(), QStringLiteral("Fitting"));

    // On the window's own thread the delivery is immediate.
    progress.done();
    EXPECT_EQ(seen.back(), "done");
    EXPECT_EQ(bar->value(), QtProgress::kBarSteps);
}

TEST(QtProgress, DeliveriesToAClosedWindowAreDropped) {
    test::qtApp();
    auto window = std::make_unique<QWidget>();
    auto* bar = new QProgressBar(window.get());
    int calls = 0;
    {
        QtProgress progress(window.get());
        progress.showOn(bar);
        progress.onFractionChanged = [&](double) { ++calls; };
        std::thread worker([&] { progress.setFraction(0.5); });
        worker.join();
    }  // the sink goes first: its queued delivery carries what it needs
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    QtProgress late(window.get());
    late.onFractionChanged = [&](double) { ++calls; };
    std::thread worker([&] { late.setFraction(0.5); });
    worker.join();
    // The window dies while the delivery is still queued, so the count must stay at 1 when the
    // events run.
    window.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace velkor
