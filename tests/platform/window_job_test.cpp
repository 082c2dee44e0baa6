// A window's job: the work off the window's thread, its progress and end on it, Stop, the locked
// controls, the error shown for a failure, the result handed back, and a step run on the
// window's thread while the work waits.

// Test labels: threads

#include "platform/window_job.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <string>
#include <thread>

#include "base/error.h"
#include "base/ui_services.h"
#include "platform/support/qt_test_support.h"
#include "platform/window_close_requests.h"

#include <xcb/xcb.h>

namespace velkor {
namespace {

// A shown window with the controls a job drives. Member order matters: app_ is set before any
// widget is made, and job_ follows window_ and ui_, so it is destroyed before both.
class WindowJobTest : public ::testing::Test {
protected:
    WindowJobTest() {
        bar_ = new QProgressBar(&window_);
        status_ = new QLabel(&window_);
        stopButton_ = new QPushButton("Stop", &window_);
        control_ = new QPushButton("Change", &window_);
        job_.showOn(bar_, status_);
        job_.setStopButton(stopButton_);
        job_.lockWhileRunning({control_});
        // Children of a hidden window report isVisible() as false, so without this the checks on
        // the bar and the Stop button would prove nothing.
        window_.show();
    }
    ~WindowJobTest() override { window_.hide(); }

    // Waits for the job's end on the event loop; the end seen.
    std::optional<WindowJob::End> waitForEnd() {
        // EXPECT rather than ASSERT, because the method returns a value. On a timeout the empty
        // optional then fails the caller's comparison as well. A test that runs a second job must
        // reset end_ first, or this returns at once with the old end.
        EXPECT_TRUE(test::waitUntil([&] { return end_.has_value(); }));
        return end_;
    }
    WindowJob::Ended recordEnd() {
        // Stores the end in the fixture, where waitForEnd() polls it from the event loop.
        return [this](WindowJob::End end) { end_ = end; };
    }

    QApplication& app_ = test::qtApp();
    ScopedScriptedUi ui_;
    QWidget window_;
    QProgressBar* bar_;
    QLabel* status_;
    QPushButton* stopButton_;
    QPushButton* control_;
    WindowJob job_{window_};
    std::optional<WindowJob::End> end_;
};

TEST_F(WindowJobTest, TheWorkRunsOffTheWindowThreadAndItsResultComesBackOnIt) {
    EXPECT_FALSE(bar_->isVisible());
    EXPECT_FALSE(stopButton_->isVisible());
    std::thread::id workThread;
    // Atomic because the window thread sets it while the work polls it. workThread can be plain:
    // it is read only after the job's end has been seen.
    std::atomic<bool> release{false};
    bool resultOnWindowThread = false;
    int result = 0;
    std::vector<std::string> steps;
    std::vector<double> fractions;
    job_.onStep = [&](const std::string& text) { steps.push_back(text); };
    job_.onFraction = [&](double fraction) { fractions.push_back(fraction); };
    // The work's return value becomes the argument of the second function, here 42. The work spins
    // until release is set, which holds the job in its running state for the checks below.
    ASSERT_TRUE(job_.startWithResult(
        [&](ProgressSink& progress, const CancelToken&) {
            workThread = std::this_thread::get_id();
            progress.start("Counting");
            progress.setFraction(0.5);
            while (!release) std::this_thread::yield();
            return 42;
        },
        [&](int value) {
            resultOnWindowThread = QThread::currentThread() == window_.thread();
            result = value;
        },
        recordEnd()));
    // Started and returned: the window thread is free while the work runs.
    EXPECT_TRUE(job_.isRunning());
    // The refused start must leave the running job alone: its end still comes as Completed and its
    // result as 42.
    EXPECT_FALSE(job_.start([](ProgressSink&, const CancelToken&) {})) << "one job at a time";
    EXPECT_TRUE(bar_->isVisible());
    EXPECT_TRUE(stopButton_->isVisible());
    EXPECT_FALSE(control_->isEnabled());
    EXPECT_EQ(window_.cursor().shape(), Qt::BusyCursor);
    // Progress crosses threads, so it is waited for rather than read at once. The fraction 0.5
    // appears as the bar value 500.
    EXPECT_TRUE(test::waitUntil([&] { return status_->text() == "Counting" && bar_->value() == 500; }));
    release = true;
    EXPECT_EQ(waitForEnd(), WindowJob::End::Completed);

    EXPECT_NE(workThread, std::this_thread::get_id());
    EXPECT_TRUE(resultOnWindowThread);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(steps, (std::vector<std::string>{"Counting"}));
    ASSERT_FALSE(fractions.empty());
    // Only the first fraction is fixed; the job may report more, such as one at its end.
    EXPECT_EQ(fractions.front(), 0.5);
    EXPECT_FALSE(job_.isRunning());
    // From here on the idle state is checked: everything the start showed, locked or changed is
    // back as it was.
    EXPECT_FALSE(bar_->isVisible());
    EXPECT_FALSE(stopButton_->isVisible());
    EXPECT_TRUE(control_->isEnabled());
    EXPECT_NE(window_.cursor().shape(), Qt::BusyCursor);
    EXPECT_TRUE(ui_->texts("error").empty());
}

TEST_F(WindowJobTest, StopEndsTheJobWithoutAResultOrAMessage) {
    bool completed = false;
    ASSERT_TRUE(job_.startWithResult(
        [](ProgressSink&, const CancelToken& cancel) {
            // The loop ends only by the exception from throwIfCancelled(). The return after it is
            // never reached, but it gives the lambda the int result that the handler takes.
            for (;;) {
                cancel.throwIfCancelled();
                std::this_thread::yield();
            }
            return 0;
        },
        [&](int) { completed = true; }, recordEnd()));
    EXPECT_TRUE(stopButton_->isVisible());
    stopButton_->click();
    // True right after the click, whether or not the work has noticed the request yet.
    EXPECT_TRUE(job_.stopRequested());
    EXPECT_EQ(waitForEnd(), WindowJob::End::Stopped);
    // A stopped job skips the result handler but still calls the end handler, and the cancellation
    // is not shown as an error.
    EXPECT_FALSE(completed);
    EXPECT_TRUE(ui_->texts("error").empty());
    EXPECT_TRUE(control_->isEnabled());
    EXPECT_FALSE(bar_->isVisible());
    EXPECT_FALSE(stopButton_->isVisible());
}

TEST_F(WindowJobTest, AFailureIsShownOnceAndTheWindowIsIdleAgain) {
    ASSERT_TRUE(job_.start([](ProgressSink&, const CancelToken&) { throw Error("The file x.csv cannot be written."); },
                           recordEnd()));
    EXPECT_EQ(waitForEnd(), WindowJob::End::Failed);
    // Comparing the whole list checks both the wording and that the failure was shown just once.
    EXPECT_EQ(ui_->texts("error"), (std::vector<std::string>{"The file x.csv cannot be written."}));
    EXPECT_TRUE(control_->isEnabled());
    // The next job starts.
    end_.reset();
    // Without the reset above, waitForEnd() would return the earlier Failed at once.
    ASSERT_TRUE(job_.start([](ProgressSink&, const CancelToken&) {}, recordEnd()));
    EXPECT_EQ(waitForEnd(), WindowJob::End::Completed);
}

// Each end leaves its line after the end's handler, which it may read: in the job's own label
// when it has one, else in the program's line; an empty line and a job without one say nothing.
TEST_F(WindowJobTest, TheEndLeavesOneLineAfterTheEndsHandler) {
    std::vector<std::string> programLine;
    // The sink belongs to the class, not to one job, and captures a local vector, so it is taken
    // out again before the test ends.
    WindowJob::setEndLineSink([&](const std::string& line) { programLine.push_back(line); });
    std::string found;
    // Reads found, which the result handler fills. With the result "4 columns" the line is "Added
    // 4 columns"; had it been built before that handler ran, it would be just "Added ".
    job_.endLine = [&](WindowJob::End end) -> std::string {
        if (end == WindowJob::End::Stopped) return "Stopped: nothing changed";
        return end == WindowJob::End::Failed ? "" : "Added " + found;
    };
    ASSERT_TRUE(job_.startWithResult([](ProgressSink&, const CancelToken&) { return std::string("4 columns"); },
                                     [&](const std::string& result) { found = result; }, recordEnd()));
    EXPECT_EQ(waitForEnd(), WindowJob::End::Completed);
    EXPECT_EQ(programLine, std::vector<std::string>{"Added 4 columns"});

    end_.reset();
    ASSERT_TRUE(job_.start([](ProgressSink&, const CancelToken&) { throw Error("x"); }, recordEnd()));
    EXPECT_EQ(waitForEnd(), WindowJob::End::Failed);
    // Still the one line from the first job, since the failure's line was empty.
    EXPECT_EQ(programLine.size(), 1u);

    QLabel own(&window_);
    // From now on the job's lines go to this label, so the stop below must leave programLine at
    // one entry.
    job_.showEndOn(&own);
    end_.reset();
    ASSERT_TRUE(job_.start(
        [](ProgressSink&, const CancelToken& cancel) {
            for (;;) {
                cancel.throwIfCancelled();
                std::this_thread::yield();
            }
        },
        recordEnd()));
    job_.stop();
    EXPECT_EQ(waitForEnd(), WindowJob::End::Stopped);
    EXPECT_EQ(own.text().toStdString(), "Stopped: nothing changed");
    EXPECT_EQ(programLine.size(), 1u);

    // Sends a line without any job. The empty one is dropped, so programLine grows from one entry
    // to two.
    WindowJob::tellEnd("Converted");
    WindowJob::tellEnd("");
    EXPECT_EQ(programLine, (std::vector<std::string>{"Added 4 columns", "Converted"}));
    WindowJob::setEndLineSink({});
    // With no sink set, the call must simply do nothing.
    WindowJob::tellEnd("nobody listens");
    // The label is local and goes before the fixture's job_, so the job must let go of it here.
    job_.showEndOn(nullptr);
}

TEST_F(WindowJobTest, AStepRunsOnTheWindowThreadWhileTheWorkWaitsAndStopReleasesAWaitingWork) {
    // Needs no lock: the work waits while each step runs on the window thread, so the two never
    // touch the vector together.
    std::vector<bool> onWindowThread;
    std::atomic<bool> stopped{false};
    ASSERT_TRUE(job_.start(
        [&](ProgressSink&, const CancelToken& cancel) {
            for (int i = 0; i < 3; ++i)
                job_.runOnWindowThread([&] { onWindowThread.push_back(QThread::currentThread() == window_.thread()); });
            // Nobody answers this one before the stop: the wait ends without running it.
            stopped = !job_.runOnWindowThread([&] { job_.stop(); }) || cancel.isCancelled();
            cancel.throwIfCancelled();
        },
        recordEnd()));
    EXPECT_EQ(waitForEnd(), WindowJob::End::Stopped);
    EXPECT_EQ(onWindowThread, (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(stopped);

    // A stop while the work waits for the window releases it at once.
    end_.reset();
    // Starts as true, so only a false returned by runOnWindowThread() can clear it.
    std::atomic<bool> ran{true};
    std::atomic<bool> waiting{false};
    ASSERT_TRUE(job_.start(
        [&](ProgressSink&, const CancelToken&) {
            waiting = true;
            ran = job_.runOnWindowThread([] {});
        },
        recordEnd()));
    // Stopped before the event loop could run the step.
    while (!waiting) std::this_thread::yield();
    job_.stop();
    // Joins the work without running the event loop, so the step had no chance to run before ran
    // is read.
    job_.wait();
    EXPECT_FALSE(ran);
    // Completed, although a stop was requested: this work never checks its token and returns
    // normally. The end tells how the work finished, not whether somebody asked it to stop.
    EXPECT_EQ(waitForEnd(), WindowJob::End::Completed);
}

TEST_F(WindowJobTest, DestroyingTheJobStopsAndJoinsItsWork) {
    // Declared outside the block so that it outlives the work that writes it.
    std::atomic<bool> sawStop{false};
    {
        QWidget window;
        // Nothing here deletes the job; it goes with its window at the end of the block.
        auto* job = new WindowJob(window);
        ASSERT_TRUE(job->start([&](ProgressSink&, const CancelToken& cancel) {
            while (!cancel.isCancelled()) std::this_thread::yield();
            sawStop = true;
        }));
    }
    // Read straight after the block, with no waiting: it holds only if the destruction joined the
    // thread and did not merely request the stop.
    EXPECT_TRUE(sawStop);
}

// The end of the program stops every job there is, each in the state it is in, and returns with
// their threads ended and their ends delivered, every window idle again.
TEST_F(WindowJobTest, StoppingEveryJobEndsEachOneAndDeliversItsEndBeforeItReturns) {
    QWidget other;
    // Several jobs may share one window; the limit of one at a time is per job.
    WindowJob waitingJob(other), finishedJob(other), idleJob(other);
    std::optional<WindowJob::End> waitingEnd, finishedEnd;
    std::atomic<bool> polling{false}, waiting{false}, stepRan{false};
    // Polls its token.
    ASSERT_TRUE(job_.start(
        [&](ProgressSink& progress, const CancelToken& cancel) {
            progress.start("Working");
            polling = true;
            for (;;) {
                cancel.throwIfCancelled();
                std::this_thread::yield();
            }
        },
        recordEnd()));
    // Waits for a step on the window thread that no event loop will run.
    ASSERT_TRUE(waitingJob.start(
        [&](ProgressSink&, const CancelToken& cancel) {
            waiting = true;
            // waiting is set just before this call, so the stop may come shortly before the wait
            // or during it. The step must be dropped in both cases.
            stepRan = waitingJob.runOnWindowThread([] {});
            cancel.throwIfCancelled();
        },
        [&](WindowJob::End end) { waitingEnd = end; }));
    // Done before the stop; its end is still queued, and its handler chains a next step that would
    // run until stopped.
    std::optional<WindowJob::End> chainedEnd;
    ASSERT_TRUE(finishedJob.start([](ProgressSink&, const CancelToken&) {},
                                  [&](WindowJob::End end) {
                                      finishedEnd = end;
                                      // Chains only after a completed run, so a stopped job would
                                      // not start another.
                                      if (end != WindowJob::End::Completed) return;
                                      // This start happens while stopEveryJob() is delivering
                                      // ends, so stopping just the jobs that ran when it was
                                      // called would miss it.
                                      idleJob.start(
                                          [](ProgressSink&, const CancelToken& cancel) {
                                              for (;;) {
                                                  cancel.throwIfCancelled();
                                                  std::this_thread::yield();
                                              }
                                          },
                                          [&](WindowJob::End chained) { chainedEnd = chained; });
                                  }));
    // Ends the thread but leaves the end undelivered, which makes this the case of a job already
    // done when the stop comes.
    finishedJob.wait();
    while (!polling || !waiting) std::this_thread::yield();
    EXPECT_FALSE(control_->isEnabled());

    WindowJob::stopEveryJob();
    // The ends are compared at once, without waitForEnd(), because they must have been delivered
    // before the call returned. finishedJob keeps Completed, as its work was over before the stop.
    EXPECT_EQ(end_, WindowJob::End::Stopped);
    EXPECT_EQ(waitingEnd, WindowJob::End::Stopped);
    EXPECT_EQ(finishedEnd, WindowJob::End::Completed);
    EXPECT_EQ(chainedEnd, WindowJob::End::Stopped);
    EXPECT_FALSE(stepRan);
    for (const WindowJob* job : {&job_, &waitingJob, &finishedJob, &idleJob}) EXPECT_FALSE(job->isRunning());
    EXPECT_TRUE(control_->isEnabled());
    EXPECT_FALSE(bar_->isVisible());
    EXPECT_TRUE(ui_->texts("error").empty());
}

TEST_F(WindowJobTest, APanelShowsWhileItsJobRunsAndEscStopsIt) {
    JobPanel panel(window_, "Exporting");
    ASSERT_TRUE(panel.job().start(
        [](ProgressSink& progress, const CancelToken& cancel) {
            progress.start("Exporting spectra");
            for (;;) {
                cancel.throwIfCancelled();
                std::this_thread::yield();
            }
        },
        recordEnd()));
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.isModal() || panel.windowModality() == Qt::ApplicationModal);
    EXPECT_TRUE(test::waitUntil([&] { return panel.status()->text() == "Exporting spectra"; }));
    // QDialog calls reject() for Esc. Here it only requests the stop, so the panel stays up until
    // the work has ended.
    panel.reject();
    EXPECT_TRUE(panel.isVisible()) << "Esc stops the job; the panel goes at its end";
    EXPECT_EQ(waitForEnd(), WindowJob::End::Stopped);
    EXPECT_FALSE(panel.isVisible());
}

// A close of the program while the panel's job runs is refused with a line in the panel; once
// the job has ended nothing is refused, and the next job starts without the line.
TEST_F(WindowJobTest, APanelRefusesTheProgramsCloseWhileItsJobRuns) {
    JobPanel panel(window_, "Exporting");
    // With no job running there is nothing to refuse.
    EXPECT_FALSE(panel.refuseClose());
    std::atomic<bool> release{false};
    // Used for both runs: it returns normally once release is set, giving Completed, and throws
    // when stopped.
    auto work = [&](ProgressSink&, const CancelToken& cancel) {
        while (!release) cancel.throwIfCancelled();
    };
    ASSERT_TRUE(panel.job().start(work, recordEnd()));
    EXPECT_FALSE(panel.notice()->isVisible());
    EXPECT_TRUE(panel.refuseClose());
    EXPECT_TRUE(panel.notice()->isVisible());
    EXPECT_EQ(panel.notice()->text(), "The program cannot close while this job runs: stop it first.");
    EXPECT_TRUE(panel.job().isRunning()) << "the refusal does not stop the job";
    // Looks at messages of every kind, not only errors.
    EXPECT_TRUE(ui_->messages.empty()) << "no box beside the panel";
    release = true;
    EXPECT_EQ(waitForEnd(), WindowJob::End::Completed);
    EXPECT_FALSE(panel.refuseClose());
    // Otherwise the second run would finish at once instead of holding the panel in its running
    // state.
    release = false;
    ASSERT_TRUE(panel.job().start(work, recordEnd()));
    EXPECT_FALSE(panel.notice()->isVisible());
    panel.job().stop();
    // The work reads release by reference, and release is destroyed before the panel that owns the
    // job. Joining here ends the thread while the flag still exists.
    panel.job().wait();
}

// The window manager's request to close a window reaches the handler with the window it is for;
// other messages, and requests for windows not of the program, are left to Qt.
TEST_F(WindowJobTest, TheWindowManagersCloseRequestReachesTheHandler) {
    // The filter is given its atoms as arguments, so distinct made-up numbers are enough.
    constexpr std::uint32_t kProtocols = 301, kDeleteWindow = 302, kPing = 303;
    QWidget* asked = nullptr;
    bool answer = true;
    // The filter is called directly, not installed. Its result follows the handler's answer: true
    // consumes the event, false leaves it to Qt.
    CloseRequestFilter filter(
        [&](QWidget& window) {
            asked = &window;
            return answer;
        },
        kProtocols, kDeleteWindow);
    // Builds one client message and clears asked first, so asked afterwards tells whether this
    // very call reached the handler.
    const auto request = [&](std::uint32_t window, std::uint8_t responseType, std::uint32_t type, std::uint32_t what) {
        xcb_client_message_event_t event{};
        event.response_type = responseType;
        // Format 32 says that the data is read as 32-bit items; the first one carries what is
        // asked.
        event.format = 32;
        event.window = window;
        event.type = type;
        event.data.data32[0] = what;
        asked = nullptr;
        return filter.nativeEventFilter("xcb_generic_event_t", &event, nullptr);
    };
    const auto id = static_cast<std::uint32_t>(window_.winId());
    EXPECT_TRUE(request(id, XCB_CLIENT_MESSAGE, kProtocols, kDeleteWindow));
    EXPECT_EQ(asked, &window_);
    // X sets the top bit of the response type on events sent by a client, so 33 arrives as 161.
    // The filter has to ignore that bit.
    EXPECT_TRUE(request(id, XCB_CLIENT_MESSAGE | 0x80, kProtocols, kDeleteWindow)) << "sent by another client";
    answer = false;
    // The handler is still asked, but its false is passed on.
    EXPECT_FALSE(request(id, XCB_CLIENT_MESSAGE, kProtocols, kDeleteWindow));
    EXPECT_EQ(asked, &window_);
    answer = true;
    // Each row changes a single value of the request accepted above, so a failure points to the
    // one check that let it through.
    const struct {
        const char* name;
        std::uint32_t window;
        std::uint8_t responseType;
        std::uint32_t type, what;
    } leftToQt[] = {
        {"ping", id, XCB_CLIENT_MESSAGE, kProtocols, kPing},
        {"another message type", id, XCB_CLIENT_MESSAGE, kPing, kDeleteWindow},
        {"another event", id, XCB_PROPERTY_NOTIFY, kProtocols, kDeleteWindow},
        {"a window not of the program", id + 12345, XCB_CLIENT_MESSAGE, kProtocols, kDeleteWindow},
    };
    for (const auto& c : leftToQt) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(request(c.window, c.responseType, c.type, c.what));
        EXPECT_EQ(asked, nullptr);
    }
    // Built by hand because request() always names the xcb event type. The event is the accepted
    // one with answer true, so only the other type name can cause the false.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = kProtocols;
    event.data.data32[0] = kDeleteWindow;
    EXPECT_FALSE(filter.nativeEventFilter("windows_generic_MSG", &event, nullptr));
    EXPECT_EQ(asked, nullptr);
}

}  // namespace
}  // namespace velkor
