#pragma once
// The progress of an import running as a worker job: fractions go to the job's progress (0 to
// 100), each step's text to a handler on the window's thread, and the window's stop request to
// the token the import polls.

#include <functional>
#include <string>

#include "base/progress.h"
#include "platform/worker_thread.h"

namespace velkor {

class ImportJobProgress : public ProgressSink {
public:
    using StepHandler = std::function<void(const std::string& step)>;

    ImportJobProgress(WorkerThread::Job& job, StepHandler onStep) : job_(job), onStep_(std::move(onStep)) {}

    const CancelToken& token() const { return token_; }

protected:
    void onStart(const std::string& text) override {
        job_.post([handler = onStep_, text] { handler(text); });
        poll();
    }
    void onFraction(double fraction) override {
        job_.progress(static_cast<int>(fraction * 100));
        poll();
    }
    void onDone() override {}

private:
    void poll() {
        if (job_.cancelled()) token_.cancel();
    }

    WorkerThread::Job& job_;
    StepHandler onStep_;
    CancelToken token_;
};

}  // namespace velkor
