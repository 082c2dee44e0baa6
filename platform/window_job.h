#pragma once
// How a window runs its long work: one job at a time on a WorkerThread, its progress on the
// window's bar and its stage's text in a label (QtProgress), a Stop button that cancels the
// job's CancelToken, the window's busy cursor and its locked controls while the job runs, and
// the job's end handed back on the window's thread: the result of a completed job, nothing for
// a stopped one, the error box for a failed one (jobSucceeded).
//
// The work takes the ProgressSink and the CancelToken as every long operation does; it never
// touches a control. While the job runs the window does not change the data the work uses: the
// controls that could are locked, and a window that is not modal shows a JobPanel, which keeps
// the user's input away from the program's windows.
//
// Hold the job as a member declared after the data the work uses (or give it the window as
// parent): its destructor stops a running job and waits for its thread. Every job of the program
// is known, so that its end can stop them all (stopEveryJob) before it lets go of the project.

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/progress.h"
#include "platform/velkor_application.h"

class QAbstractButton;
class QLabel;
class QProgressBar;
class QWidget;

namespace velkor {

class CloseRequestFilter;
class QtProgress;
class WorkerThread;

class WindowJob : public QObject {
public:
    enum class End { Completed, Stopped, Failed };
    using Work = std::function<void(ProgressSink& progress, const CancelToken& cancel)>;
    // Called on the window's thread once the job's thread has ended and the window is idle again.
    using Ended = std::function<void(End end)>;

    // window: where the busy cursor shows; the job is its child.
    explicit WindowJob(QWidget& window);
    ~WindowJob() override;
    WindowJob(const WindowJob&) = delete;
    WindowJob& operator=(const WindowJob&) = delete;

    // The progress bar (range 0 .. 1000) and the stage's text; with hideWhenIdle both are shown
    // only while a job runs. Set them before a job starts.
    void showOn(QProgressBar* bar, QLabel* status = nullptr, bool hideWhenIdle = true);
    // Clicking stop stops the job; with hideWhenIdle it is shown only while a job runs.
    void setStopButton(QAbstractButton* stop, bool hideWhenIdle = true);
    // Controls disabled while a job runs and given back their state at its end.
    void lockWhileRunning(std::vector<QWidget*> controls);
    // Called on the window's thread with true as a job starts and false as it ends (before the
    // end's handler), for a window that shows its state in more than its controls.
    std::function<void(bool running)> onRunning;
    // Called on the window's thread with each stage's text and each fraction the job delivers,
    // for a window that shows them in more than the bar and the label.
    std::function<void(const std::string& text)> onStep;
    std::function<void(double fraction)> onFraction;
    // The one line the job's end leaves for the user ("Added 4 columns to fit1", "Stopped:
    // nothing changed"), asked for on the window's thread after the end's handler, so that it may
    // tell what the handler found. A line goes to the label of showEndOn, else to the program's
    // line (setEndLineSink); an empty one says nothing.
    std::function<std::string(End end)> endLine;
    // Where this job's end lines show instead of the program's line (a window with room for it).
    void showEndOn(QLabel* label);

    // The program's line for the ends of work (the main window's status bar); empty: none.
    static void setEndLineSink(std::function<void(const std::string& line)> sink);
    // A line to the program's line, for work that ends without a job of its own.
    static void tellEnd(const std::string& line);

    // False (nothing started) while a job runs.
    bool start(Work work, Ended ended = {});
    // A job with a result: completed(result) runs on the window's thread when the work completed,
    // then ended (when given) in every case.
    template <class W, class C>
    bool startWithResult(W work, C completed, Ended ended = {});

    bool isRunning() const;
    // Asks the job to stop at its next poll of the token; its end arrives as Stopped.
    void stop();
    bool stopRequested() const { return token_.isCancelled(); }
    // Waits for the job's thread to end (tests); the end is still delivered by the event loop.
    void wait();

    // For the end of the program, on the window thread after its event loop: stops every running
    // job of the program, waits for each one's thread to end and delivers its end (Stopped, or
    // how it ended when it did so first), so that no work is left on the data and every window
    // is idle again. A job that an end's handler starts is stopped in the same way.
    static void stopEveryJob();

    // From the work only: runs f on the window's thread and waits for it, for a step that must
    // touch the window (a fit drawn in a viewer while the work waits). False, and f not run,
    // when the job was stopped first. An exception f raises comes back to the work.
    bool runOnWindowThread(const std::function<void()>& f);

private:
    struct WindowCall;
    void setIdle(bool idle);
    void finished(std::exception_ptr error, const Ended& ended);
    // Delivers at once what the ended job's thread queued for the window thread: its progress,
    // its calls and its end.
    void deliverQueued();

    QWidget& window_;
    QPointer<QProgressBar> bar_;
    QPointer<QLabel> status_;
    QPointer<QAbstractButton> stop_;
    QPointer<QLabel> endLabel_;
    bool hideProgress_ = true;
    bool hideStop_ = true;
    std::vector<QPointer<QWidget>> locked_;
    std::vector<bool> lockedWasEnabled_;
    CancelToken token_;
    std::unique_ptr<QtProgress> progress_;  // the running job's, kept until the next start
    std::mutex callMutex_;
    std::shared_ptr<WindowCall> pendingCall_;
    WorkerThread* worker_;
};

template <class W, class C>
bool WindowJob::startWithResult(W work, C completed, Ended ended) {
    using R = std::invoke_result_t<W&, ProgressSink&, const CancelToken&>;
    auto result = std::make_shared<std::optional<R>>();
    return start(
        [result, work = std::move(work)](ProgressSink& progress, const CancelToken& cancel) mutable {
            result->emplace(work(progress, cancel));
        },
        [result, completed = std::move(completed), ended = std::move(ended)](End end) mutable {
            // A failure of the completion is shown as the work's would be, and ended still runs.
            if (end == End::Completed && *result && !runGuarded([&] { completed(std::move(**result)); }))
                end = End::Failed;
            result->reset();
            if (ended) ended(end);
        });
}

// A small window of its own for a job started from a window that stays usable otherwise (the
// main window): the stage's text, the bar and Stop. It is modal to the application while
// shown, so nothing can change the project under the job; Esc and its close button stop the
// job instead of closing. It shows itself as the job starts and hides at its end. A request to
// close another window of the program while the job runs (the main window's close button,
// Alt+F4) is refused with a line in the panel that the job must be stopped first.
class JobPanel : public QDialog {
    // A meta-object of its own, so that findChild<JobPanel*> tells it from the other dialogs of
    // its owner.
    Q_OBJECT

public:
    JobPanel(QWidget& owner, const QString& title);
    ~JobPanel() override;

    WindowJob& job() { return *job_; }
    QProgressBar* bar() const { return bar_; }
    QLabel* status() const { return status_; }
    QAbstractButton* stopButton() const { return stopButton_; }
    // The line that tells why a window stays open; hidden until then.
    QLabel* notice() const { return notice_; }

    // While the job runs: shows that it must be stopped before the program closes, brings the
    // panel to the front and answers true (the caller keeps its window open); false when idle.
    bool refuseClose();

    void reject() override;

private:
    QProgressBar* bar_;
    QLabel* status_;
    QLabel* notice_;
    QAbstractButton* stopButton_;
    WindowJob* job_;
    std::unique_ptr<CloseRequestFilter> closeRequests_;
};

}  // namespace velkor
