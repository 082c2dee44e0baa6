#pragma once
// The time lag: each chosen column of a table gets a column "<name>_lag" holding the column's
// value at the row's own time plus a lag, interpolated linearly between the two rows around that
// time (and extrapolated from the first or last two rows beyond the table's times).

#include <span>

#include "base/progress.h"
#include "core/grid/data_grid.h"

namespace velkor {

class TimeLag {
public:
    static constexpr const char* kSuffix = "_lag";
    static constexpr const char* kNoColumns = "No columns selected to apply lag to";

    // timeColumn holds date-times in days; lagSeconds may be negative. Raises velkor::Error with
    // the message for the user (no columns chosen, no time column, fewer than two rows), or
    // velkor::Cancelled when stopped; the table then stays as it was: the columns are made aside
    // and added once all are complete.
    TimeLag(int timeColumn, double lagSeconds) : timeColumn_(timeColumn), lagSeconds_(lagSeconds) {}
    void run(TNPA& table, std::span<const int> columns, ProgressSink& progress, const CancelToken& cancel) const;

private:
    int timeColumn_;
    double lagSeconds_;
};

// For each time s: the last row of the leading run of rows whose time is at most s (0 when the
// first row's time is above s), as a search up the column from row 0 gives it, but in
// O(log rows) per time. The times need not be ascending.
class LeadingRunSearch {
public:
    explicit LeadingRunSearch(std::span<const double> times);
    int lastAtMost(double s);

private:
    std::vector<double> runningMax_;  // up to the first time that is no number
    std::size_t hint_ = 0;
};

}  // namespace velkor
