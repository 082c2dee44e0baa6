#pragma once
// Runs one job at a time on a std::thread and hands what it posts and its end to the thread of
// this object (the window's), through queued calls, so the window stays responsive and only
// ever touches its controls from its own thread. Progress and cancel are the job's own
// (a ProgressSink and a CancelToken, as WindowJob gives them).
//
// Its destructor waits for the job: whoever owns it stops the job first (WindowJob cancels its
// token), before the data the job works on is destroyed.

#include <QObject>
#include <exception>
#include <functional>
#include <thread>

namespace velkor {

class WorkerThread : public QObject {
public:
    // What the job sees of its runner; usable from the worker thread only.
    class Job {
    public:
        // Runs f on the owner's thread, in order with the end.
        void post(std::function<void()> f);

    private:
        friend class WorkerThread;
        explicit Job(WorkerThread& owner) : owner_(owner) {}
        WorkerThread& owner_;
    };

    using Work = std::function<void(Job& job)>;
    // Null when the work completed; else the exception it ended with (rethrow to inspect).
    using FinishHandler = std::function<void(std::exception_ptr error)>;

    explicit WorkerThread(QObject* parent = nullptr);
    ~WorkerThread() override;

    // False (and nothing started) while a job runs. Without onFinished a failure is shown in
    // the error box.
    bool start(Work work, FinishHandler onFinished = {});
    // True from start until onFinished has run.
    bool isRunning() const { return running_; }
    // Waits for the job's thread to end, without delivering what it still has to hand over.
    void wait();

private:
    std::thread thread_;
    bool running_ = false;
};

}  // namespace velkor
