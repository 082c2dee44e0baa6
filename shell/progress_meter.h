#pragma once
// The status bar's progress percentage: a fill reports every row, the bar moves (and is repainted)
// only when the percentage grows, so a fill repaints at most about 100 times.

namespace velkor {

class ProgressMeter {
public:
    // percent := (position - low) * 100 div (high - low) + 1, limited to 100; true when it is above
    // the current percentage, which it then becomes. Callers pass high > low.
    bool step(long long position, long long low, long long high) {
        if (high <= low) return false;
        long long percent = (position - low) * 100 / (high - low) + 1;
        if (percent > 100) percent = 100;
        if (percent <= percent_) return false;
        percent_ = static_cast<int>(percent);
        return true;
    }
    int percent() const { return percent_; }
    void reset() { percent_ = 0; }

private:
    int percent_ = 0;
};

}  // namespace velkor
