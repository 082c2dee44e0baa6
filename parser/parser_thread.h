#pragma once
// The worker thread of one importer, synchroniser or exporter. It is owned by that worker (as its
// last member, so that it is destroyed, and joined, before anything the thread uses): destroying
// it asks the body to stop and waits for it. The one exception is a body that destroys its own
// worker: a thread cannot wait for itself, so it is detached then and ends right after.

#include <functional>
#include <thread>

#include "base/progress.h"

namespace velkor {

class ParserThread {
public:
    ParserThread() = default;
    ~ParserThread();
    ParserThread(const ParserThread&) = delete;
    ParserThread& operator=(const ParserThread&) = delete;

    // Runs body on a new thread, after waiting for an earlier run; velkor::Error when called
    // from the thread itself.
    void start(std::function<void()> body);
    // Waits for the body to end; nothing when no thread runs.
    void join();
    bool running() const { return thread_.joinable(); }
    // What the destructor does, for owners whose members the body uses: they call it first in
    // their own destructor. Never raises.
    void stopAndJoin() noexcept;

    // Asks the body to stop at its next check; safe from any thread.
    void requestTermination() { cancel_.cancel(); }
    bool terminationRequested() const { return cancel_.isCancelled(); }
    // The same request, for the core operations the body hands it to.
    const CancelToken& cancelToken() const { return cancel_; }

private:
    CancelToken cancel_;
    std::thread thread_;
};

}  // namespace velkor
