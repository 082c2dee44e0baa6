#include "platform/window_job.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/qt_progress.h"
#include "platform/velkor_application.h"
#include "platform/window_close_requests.h"
#include "platform/worker_thread.h"

namespace velkor {

// One call of runOnWindowThread, shared by the waiting work and the queued call.
struct WindowJob::WindowCall {
    enum State { Waiting, Running, Done, Abandoned };
    std::mutex mutex;
    std::condition_variable changed;
    State state = Waiting;
    std::exception_ptr error;
};

namespace {

// Every WindowJob that exists. Jobs are made and destroyed on the window thread; the lock keeps
// the list sound should one not be. Never freed, so a job destroyed during the process's own end
// still finds it.
std::mutex liveJobsMutex;
std::vector<WindowJob*>& liveJobs() {
    static auto* jobs = new std::vector<WindowJob*>;
    return *jobs;
}

std::function<void(const std::string&)>& endLineSink() {
    static auto* sink = new std::function<void(const std::string&)>;
    return *sink;
}

}  // namespace

void WindowJob::setEndLineSink(std::function<void(const std::string& line)> sink) { endLineSink() = std::move(sink); }

void WindowJob::tellEnd(const std::string& line) {
    if (!line.empty() && endLineSink()) endLineSink()(line);
}

WindowJob::WindowJob(QWidget& window) : QObject(&window), window_(window), worker_(new WorkerThread(this)) {
    std::lock_guard lock(liveJobsMutex);
    liveJobs().push_back(this);
}

WindowJob::~WindowJob() {
    {
        std::lock_guard lock(liveJobsMutex);
        std::erase(liveJobs(), this);
    }
    stop();
    worker_->wait();
}

void WindowJob::stopEveryJob() {
    // An end's handler may chain the next step of its work onto a job (an import that goes on to
    // its next stage when the first completed just before the stop): further passes stop those too.
    // A chain that starts work again after every stop is cut after a few passes.
    constexpr int kPasses = 8;
    for (int pass = 0; pass < kPasses; ++pass) {
        std::vector<QPointer<WindowJob>> jobs;
        {
            std::lock_guard lock(liveJobsMutex);
            for (WindowJob* job : liveJobs())
                if (job->isRunning()) jobs.emplace_back(job);
        }
        if (jobs.empty()) return;
        // All are asked first, so that they stop together; an end's handler may destroy another job.
        for (const QPointer<WindowJob>& job : jobs)
            if (job) job->stop();
        for (const QPointer<WindowJob>& job : jobs) {
            if (!job || !job->isRunning()) continue;
            job->wait();
            job->deliverQueued();
        }
    }
}

void WindowJob::deliverQueued() {
    // The progress and the calls are queued to the job, the end to its worker, in that order.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(worker_, QEvent::MetaCall);
}

void WindowJob::showOn(QProgressBar* bar, QLabel* status, bool hideWhenIdle) {
    bar_ = bar;
    status_ = status;
    hideProgress_ = hideWhenIdle;
    if (bar) bar->setRange(0, QtProgress::kBarSteps);
    if (!isRunning() && hideWhenIdle) {
        if (bar) bar->hide();
        if (status) status->hide();
    }
}

void WindowJob::setStopButton(QAbstractButton* stop, bool hideWhenIdle) {
    if (stop_) stop_->disconnect(this);
    stop_ = stop;
    hideStop_ = hideWhenIdle;
    if (!stop) return;
    connect(stop, &QAbstractButton::clicked, this, [this] { this->stop(); });
    if (!isRunning() && hideWhenIdle) stop->hide();
}

void WindowJob::showEndOn(QLabel* label) { endLabel_ = label; }

void WindowJob::lockWhileRunning(std::vector<QWidget*> controls) { locked_.assign(controls.begin(), controls.end()); }

bool WindowJob::isRunning() const { return worker_->isRunning(); }

void WindowJob::wait() { worker_->wait(); }

void WindowJob::stop() {
    if (!isRunning()) return;
    token_.cancel();
    std::shared_ptr<WindowCall> call;
    {
        std::lock_guard lock(callMutex_);
        call = pendingCall_;
    }
    if (call) {
        // Taken and released so that a work about to wait sees the token set.
        { std::lock_guard lock(call->mutex); }
        call->changed.notify_all();
    }
}

void WindowJob::setIdle(bool idle) {
    if (bar_) {
        bar_->setValue(0);
        if (hideProgress_) bar_->setVisible(!idle);
    }
    if (status_) {
        if (!idle) status_->clear();
        if (hideProgress_) status_->setVisible(!idle);
    }
    if (stop_ && hideStop_) stop_->setVisible(!idle);
    if (!idle) {
        lockedWasEnabled_.clear();
        for (const QPointer<QWidget>& w : locked_) {
            lockedWasEnabled_.push_back(w && w->isEnabled());
            if (w) w->setEnabled(false);
        }
        window_.setCursor(Qt::BusyCursor);
    } else {
        for (std::size_t i = 0; i < locked_.size() && i < lockedWasEnabled_.size(); ++i)
            if (locked_[i]) locked_[i]->setEnabled(lockedWasEnabled_[i]);
        window_.unsetCursor();
    }
    if (onRunning) onRunning(!idle);
}

bool WindowJob::start(Work work, Ended ended) {
    if (isRunning()) return false;
    token_.reset();
    progress_ = std::make_unique<QtProgress>(this);
    progress_->showOn(bar_, status_);
    progress_->onText = [this](const std::string& text) {
        if (onStep) onStep(text);
    };
    progress_->onFractionChanged = [this](double fraction) {
        if (onFraction) onFraction(fraction);
    };
    QtProgress* progress = progress_.get();
    const bool started =
        worker_->start([this, progress, work = std::move(work)](WorkerThread::Job&) { work(*progress, token_); },
                       [this, ended = std::move(ended)](std::exception_ptr error) { finished(error, ended); });
    if (started) setIdle(false);
    return started;
}

void WindowJob::finished(std::exception_ptr error, const Ended& ended) {
    runGuarded([&] { setIdle(true); });
    // A job asked to stop that ended with an error other than the stop is still a failure.
    End end = End::Completed;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const Cancelled&) {
            end = End::Stopped;
        } catch (...) {
            end = End::Failed;
        }
    }
    jobSucceeded(error);
    if (ended) runGuarded([&] { ended(end); });
    if (!endLine) return;
    std::string line;
    runGuarded([&] { line = endLine(end); });
    if (line.empty()) return;
    if (endLabel_) endLabel_->setText(QString::fromStdString(line));
    else tellEnd(line);
}

bool WindowJob::runOnWindowThread(const std::function<void()>& f) {
    auto call = std::make_shared<WindowCall>();
    {
        std::lock_guard lock(callMutex_);
        if (token_.isCancelled()) return false;
        pendingCall_ = call;
    }
    QMetaObject::invokeMethod(
        this,
        [call, &f] {
            {
                std::lock_guard lock(call->mutex);
                if (call->state != WindowCall::Waiting) return;  // abandoned: f is gone
                call->state = WindowCall::Running;
            }
            std::exception_ptr error;
            try {
                f();
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(call->mutex);
                call->error = error;
                call->state = WindowCall::Done;
            }
            call->changed.notify_all();
        },
        Qt::QueuedConnection);
    bool ran = false;
    {
        std::unique_lock lock(call->mutex);
        call->changed.wait(lock, [&] {
            return call->state == WindowCall::Done || (call->state == WindowCall::Waiting && token_.isCancelled());
        });
        ran = call->state == WindowCall::Done;
        if (!ran) call->state = WindowCall::Abandoned;
    }
    {
        std::lock_guard lock(callMutex_);
        pendingCall_.reset();
    }
    if (call->error) std::rethrow_exception(call->error);
    return ran;
}

// ---------------------------------------------------------------- JobPanel

JobPanel::JobPanel(QWidget& owner, const QString& title) : QDialog(&owner) {
    setWindowTitle(title);
    setWindowModality(Qt::ApplicationModal);
    setObjectName("JobPanel");
    status_ = new QLabel(this);
    status_->setObjectName("Label_Step");
    status_->setMinimumWidth(360);
    bar_ = new QProgressBar(this);
    bar_->setObjectName("ProgressBar_Job");
    auto* stop = new QPushButton("&Stop", this);
    stop->setObjectName("Btn_Stop");
    stop->setAutoDefault(false);
    stopButton_ = stop;
    notice_ = new QLabel(this);
    notice_->setObjectName("Label_Notice");
    notice_->setWordWrap(true);
    notice_->hide();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(stop);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(status_);
    layout->addWidget(bar_);
    layout->addWidget(notice_);
    layout->addLayout(buttons);
    job_ = new WindowJob(*this);
    job_->showOn(bar_, status_, false);
    job_->setStopButton(stop, false);
    job_->onRunning = [this](bool running) {
        notice_->hide();
        if (running) show();
        else hide();
    };
    // The window manager's close of a window this panel blocks never reaches that window.
    closeRequests_ =
        std::make_unique<CloseRequestFilter>([this](QWidget& window) { return &window != this && refuseClose(); });
}

JobPanel::~JobPanel() = default;

bool JobPanel::refuseClose() {
    if (!job_->isRunning()) return false;
    notice_->setText("The program cannot close while this job runs: stop it first.");
    notice_->show();
    raise();
    activateWindow();
    return true;
}

void JobPanel::reject() { job_->stop(); }

}  // namespace velkor
