#pragma once
// Progress and cancellation of long operations. An operation takes a ProgressSink& and a
// const CancelToken& and never knows who listens: a window (platform/qt_progress.h delivers on
// the window's thread), a test (RecordingProgress) or nobody (silentProgress()).
//
// Contract: start(text) opens a stage, setFraction(f) reports 0..1 within it and is throttled
// to one delivery every 0.1 s (the first and 1.0 always pass), done() closes the operation.
// Any thread may call a sink; deliveries are serialised. An operation polls its token between
// blocks of work and ends with `Cancelled` (a velkor::Error) when it was cancelled.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"

namespace velkor {

class Cancelled : public Error {
public:
    Cancelled() : Error("Cancelled by the user.") {}
};

class CancelToken {
public:
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    void reset() { cancelled_.store(false, std::memory_order_relaxed); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    void throwIfCancelled() const {
        if (isCancelled()) throw Cancelled();
    }

    // A token that is never cancelled, for callers that offer no cancel.
    static const CancelToken& none();

private:
    std::atomic<bool> cancelled_{false};
};

class ProgressSink {
public:
    static constexpr std::chrono::milliseconds kInterval{100};

    virtual ~ProgressSink() = default;

    void start(const std::string& text);
    void setFraction(double fraction);
    void done();

protected:
    // Called serialised, never two at once.
    virtual void onStart(const std::string& text) = 0;
    virtual void onFraction(double fraction) = 0;
    virtual void onDone() = 0;

private:
    using Clock = std::chrono::steady_clock;
    std::mutex deliver_;
    std::atomic<Clock::rep> lastDelivery_{0};
    std::atomic<bool> anyDelivered_{false};
};

// A sink that drops everything.
ProgressSink& silentProgress();

// Keeps what it was told, for tests.
class RecordingProgress : public ProgressSink {
public:
    struct Event {
        enum Kind { Start, Fraction, Done } kind;
        std::string text;
        double fraction = 0;
    };
    std::vector<Event> events() const;
    std::vector<double> fractions() const;
    std::vector<std::string> texts() const;
    bool isDone() const;

protected:
    void onStart(const std::string& text) override;
    void onFraction(double fraction) override;
    void onDone() override;

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

}  // namespace velkor
