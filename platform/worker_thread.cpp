/*
 * Runs one piece of work on a std::thread and brings its outcome back to the thread of this
 * QObject through queued calls. Posts and the end share one event queue, so the finish handler
 * runs after every post. The running flag is changed only by start and by the queued end.
 */
#include "platform/worker_thread.h"

#include <QMetaObject>

#include "platform/velkor_application.h"

namespace velkor {

void WorkerThread::Job::post(std::function<void()> f) {
    QMetaObject::invokeMethod(&owner_, std::move(f), Qt::QueuedConnection);
}

WorkerThread::WorkerThread(QObject* parent) : QObject(parent) {}

WorkerThread::~WorkerThread() { wait(); }

void WorkerThread::wait() {
    if (thread_.joinable()) thread_.join();
}

bool WorkerThread::start(Work work, FinishHandler onFinished) {
    if (running_) return false;
    running_ = true;
    thread_ = std::thread([this, work = std::move(work), onFinished = std::move(onFinished)]() mutable {
        std::exception_ptr error;
        try {
            Job job(*this);
            work(job);
        } catch (...) {
            error = std::current_exception();
        }
        // Queued behind every post of the job, so it arrives last.
        QMetaObject::invokeMethod(
            this,
            [this, error, onFinished = std::move(onFinished)] {
                // Joins before the flag falls, because start assigns thread_ and assigning over a
                // joinable std::thread terminates the program.
                wait();
                running_ = false;
                if (onFinished) {
                    onFinished(error);
                } else if (error) {
                    try {
                        std::rethrow_exception(error);
                    } catch (...) {
                        showCurrentException();
                    }
                }
            },
            Qt::QueuedConnection);
    });
    return true;
}

}  // namespace velkor
