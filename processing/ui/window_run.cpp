/*
 * Runs work on a worker thread and shows it in the window: start puts up the bar, stop button and
 * busy cursor, and the end callback takes them down before handing on the result. Cancelling goes
 * both to token_, which the work is given, and to the worker.
 */
#include "processing/ui/window_run.h"

#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include "platform/worker_thread.h"

namespace velkor {

namespace {

// Fractions of the run into the worker's progress, 0 to 1000.
class JobFractions : public ProgressSink {
public:
    explicit JobFractions(WorkerThread::Job& job) : job_(job) {}

protected:
    void onStart(const std::string&) override {}
    // A fraction of 0.5 becomes 500 on the bar's range of 0 to 1000, so kSteps and setRange must
    // agree.
    void onFraction(double fraction) override { job_.progress(static_cast<int>(fraction * kSteps)); }
    void onDone() override {}

private:
    static constexpr int kSteps = 1000;
    WorkerThread::Job& job_;
};

}  // namespace

WindowRun::WindowRun(QWidget& window, QProgressBar& bar, QPushButton& stop)
    : window_(window), bar_(bar), stop_(stop), worker_(new WorkerThread(&window)) {
    bar_.setRange(0, 1000);
    bar_.hide();
    stop_.hide();
    QObject::connect(&stop_, &QPushButton::clicked, &window_, [this] { cancel(); });
}

WindowRun::~WindowRun() {
    // The work uses this object and its token_, so the thread must have ended before they go.
    cancel();
    wait();
}

bool WindowRun::running() const { return worker_->isRunning(); }

void WindowRun::cancel() {
    token_.cancel();
    worker_->requestCancel();
}

void WindowRun::wait() { worker_->wait(); }

bool WindowRun::start(Work work, Finished finished) {
    if (running()) return false;
    // Without the reset, a cancel from an earlier run would stop this one.
    token_.reset();
    bar_.setValue(0);
    bar_.show();
    stop_.show();
    window_.setCursor(Qt::BusyCursor);
    return worker_->start(
        [this, work = std::move(work)](WorkerThread::Job& job) {
            JobFractions progress(job);
            work(progress, token_);
        },
        [this](int value) { bar_.setValue(value); },
        [this, finished = std::move(finished)](std::exception_ptr error) {
            bar_.hide();
            stop_.hide();
            window_.unsetCursor();
            finished(error);
        });
}

}  // namespace velkor
