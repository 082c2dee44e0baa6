#pragma once
// Runs one job at a time on a std::thread and hands its progress and its end to the thread of
// this object (the window's), through queued calls, so the window stays responsive and only
// ever touches its controls from its own thread.
//
// Hold it as the last member of the window that uses it: its destructor asks the job to stop
// and waits for it, before the data the job works on is destroyed.

#include <QObject>
#include <atomic>
#include <exception>
#include <functional>
#include <thread>

#include "base/progress.h"

namespace velkor {

class WorkerThread : public QObject {
public:
    // What the job sees of its runner; usable from the worker thread only.
    class Job {
    public:
        // The latest value reaches onProgress; values reported faster than the window takes
        // them are merged, so a job may report as often as it likes.
        void progress(int value);
        bool cancelled() const;
        // Runs f on the owner's thread, in order with the progress and the end.
        void post(std::function<void()> f);

    private:
        friend class WorkerThread;
        explicit Job(WorkerThread& owner) : owner_(owner) {}
        WorkerThread& owner_;
    };

    using Work = std::function<void(Job& job)>;
    using ProgressHandler = std::function<void(int value)>;
    // Null when the work completed; else the exception it ended with (rethrow to inspect).
    using FinishHandler = std::function<void(std::exception_ptr error)>;

    explicit WorkerThread(QObject* parent = nullptr);
    ~WorkerThread() override;

    // False (and nothing started) while a job runs. Without onFinished a failure is shown in
    // the error box.
    bool start(Work work, ProgressHandler onProgress = {}, FinishHandler onFinished = {});
    // True from start until onFinished has run.
    bool isRunning() const { return running_; }
    void requestCancel() { cancel_ = true; }
    // Waits for the job's thread to end, without delivering what it still has to hand over.
    void wait();

private:
    void deliverProgress();

    std::thread thread_;
    std::atomic<bool> cancel_{false};
    std::atomic<int> latestProgress_{0};
    std::atomic<bool> progressPending_{false};
    ProgressHandler onProgress_;
    bool running_ = false;
};

}  // namespace velkor
