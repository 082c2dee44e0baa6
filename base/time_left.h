#pragma once
// Estimate of the time a long operation still needs, from the time it has taken so far.

#include <functional>
#include <string>

namespace velkor {

class TTimeleft {
public:
    // Seconds of a monotonic clock; tests pass their own.
    using Clock = std::function<double()>;

    // Starts now.
    TTimeleft();
    explicit TTimeleft(Clock secondsNow);

    void reset();
    // Days since the start.
    double timePassed() const;
    // (100 - q) * timePassed / q days, q = max(1, percentageDone).
    double estimatedTimeLeft(float percentageDone) const;
    // The estimate in whole seconds (halves to even).
    std::string TimeLeftAsString(float percentageDone) const;

private:
    Clock clock_;
    double startSeconds_ = 0;
};

}  // namespace velkor
