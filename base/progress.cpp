/*
 * Throttles and serialises progress reports before handing them to the handlers of a concrete
 * sink. A report passes a lock-free time check first, so most frequent calls cost little, and only
 * those that pass take the delivery lock. One sink ignores everything; another records events
 * under its own mutex for later queries.
 */
#include "base/progress.h"

#include <algorithm>

namespace velkor {

// Shared by all callers; being const, it offers no way to call cancel().
const CancelToken& CancelToken::none() {
    static const CancelToken token;
    return token;
}

void ProgressSink::start(const std::string& text) {
    std::lock_guard lock(deliver_);
    // Lets the first fraction of the new stage through, however recent the last delivery was.
    anyDelivered_.store(false, std::memory_order_relaxed);
    onStart(text);
}

void ProgressSink::setFraction(double fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    const auto now = Clock::now().time_since_epoch().count();
    const auto interval = std::chrono::duration_cast<Clock::duration>(kInterval).count();
    auto last = lastDelivery_.load(std::memory_order_relaxed);
    const bool first = !anyDelivered_.load(std::memory_order_relaxed);
    if (!first && fraction < 1.0 && now - last < interval) return;
    // One thread wins the slot; the others drop their value.
    if (!first && fraction < 1.0 && !lastDelivery_.compare_exchange_strong(last, now)) return;
    // The mutex is not recursive: a handler must not call start() or done() on its own sink.
    std::lock_guard lock(deliver_);
    lastDelivery_.store(now, std::memory_order_relaxed);
    anyDelivered_.store(true, std::memory_order_relaxed);
    onFraction(fraction);
}

void ProgressSink::done() {
    std::lock_guard lock(deliver_);
    onDone();
}

namespace {
class SilentProgress final : public ProgressSink {
protected:
    void onStart(const std::string&) override {}
    void onFraction(double) override {}
    void onDone() override {}
};
}  // namespace

// One instance serves the whole process, created on first use.
ProgressSink& silentProgress() {
    static SilentProgress sink;
    return sink;
}

std::vector<RecordingProgress::Event> RecordingProgress::events() const {
    // Readers do not hold the delivery lock of the base class, so the list needs this mutex and is
    // handed out as a copy.
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<double> RecordingProgress::fractions() const {
    std::lock_guard lock(mutex_);
    std::vector<double> out;
    for (const auto& e : events_)
        if (e.kind == Event::Fraction) out.push_back(e.fraction);
    return out;
}

std::vector<std::string> RecordingProgress::texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_)
        if (e.kind == Event::Start) out.push_back(e.text);
    return out;
}

bool RecordingProgress::isDone() const {
    std::lock_guard lock(mutex_);
    // Looks at the last event only, so a stage started after done() makes it false again.
    return !events_.empty() && events_.back().kind == Event::Done;
}

void RecordingProgress::onStart(const std::string& text) {
    std::lock_guard lock(mutex_);
    events_.push_back({Event::Start, text, 0});
}

void RecordingProgress::onFraction(double fraction) {
    std::lock_guard lock(mutex_);
    events_.push_back({Event::Fraction, {}, fraction});
}

void RecordingProgress::onDone() {
    std::lock_guard lock(mutex_);
    // The 1.0 does not show up in fractions(), which picks events by kind.
    events_.push_back({Event::Done, {}, 1.0});
}

}  // namespace velkor
