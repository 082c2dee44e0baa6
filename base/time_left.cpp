/*
 * Extrapolates the remaining time of an operation linearly from the time since the last reset,
 * counting in days until the text form turns it back to seconds.
 */
#include "base/time_left.h"

#include <algorithm>
#include <chrono>

#include "base/date_time.h"
#include "base/number_text.h"

namespace velkor {
namespace {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

TTimeleft::TTimeleft() : TTimeleft(steadySeconds) {}

TTimeleft::TTimeleft(Clock secondsNow) : clock_(std::move(secondsNow)) { reset(); }

void TTimeleft::reset() { startSeconds_ = clock_(); }

double TTimeleft::timePassed() const { return (clock_() - startSeconds_) / kSecondsPerDay; }

double TTimeleft::estimatedTimeLeft(float percentageDone) const {
    // At least 1 keeps the division finite at the start; 25 percent after 10 s gives 75 * 10 / 25
    // = 30 s left.
    const double q = std::max(1.0, static_cast<double>(percentageDone));
    return (100.0 - q) * timePassed() / q;
}

std::string TTimeleft::TimeLeftAsString(float percentageDone) const {
    return std::to_string(roundHalfEven(estimatedTimeLeft(percentageDone) * kSecondsPerDay));
}

}  // namespace velkor
