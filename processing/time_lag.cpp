/*
 * Samples chosen columns at each row's time plus a fixed lag and adds the results as new columns.
 * For every shifted time, TimeLag::run asks LeadingRunSearch for a row and draws a straight line
 * through that row and the next. The search starts from its previous answer, so it is quickest
 * when the rows are asked in order. Results are held outside the table until all rows are done.
 */
#include "processing/time_lag.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/bulk_memory.h"
#include "base/error.h"
#include "processing/table_correction.h"

namespace velkor {

// Times 1, 3, 2, 5 become 1, 3, 3, 5. This list never falls, so it can be bisected, and its first
// value above any s is in the same row as in the times themselves.
LeadingRunSearch::LeadingRunSearch(std::span<const double> times) {
    runningMax_.reserve(times.size());
    for (double t : times) {
        if (std::isnan(t)) break;
        runningMax_.push_back(runningMax_.empty() ? t : std::max(runningMax_.back(), t));
    }
}

int LeadingRunSearch::lastAtMost(double s) {
    if (std::isnan(s)) return 0;
    const std::vector<double>& m = runningMax_;
    const std::size_t n = m.size();
    if (n == 0) return 0;
    // The first row above s lies in [lo, hi]; galloping from the last answer keeps a table
    // whose times and lag only grow at a few steps per row.
    std::size_t lo = 0, hi = n;
    // hint_ equals n after a search in which no row was above s, hence the limit to the last row.
    const std::size_t h = std::min(hint_, n - 1);
    if (m[h] > s) {
        hi = h;
        // Steps back by doubling distances: from row 20 it probes 19, 17, 13 and 5. If none is at
        // most s, lo stays 0.
        for (std::size_t step = 1; hi >= step; step *= 2) {
            if (!(m[hi - step] > s)) {
                lo = hi - step + 1;
                break;
            }
            hi -= step;
        }
    } else {
        // The same going up: from row 20 it probes 21, 23, 27 and 35. When the next probe would
        // pass the end, hi stays n.
        lo = h + 1;
        for (std::size_t step = 1;; step *= 2) {
            if (lo + step - 1 >= n) break;
            if (m[lo + step - 1] > s) {
                hi = lo + step - 1;
                break;
            }
            lo += step;
        }
    }
    const auto first =
        std::upper_bound(m.begin() + static_cast<std::ptrdiff_t>(lo), m.begin() + static_cast<std::ptrdiff_t>(hi), s);
    hint_ = static_cast<std::size_t>(first - m.begin());
    // The row before the first one above s is the answer; when row 0 is already above s, the limit
    // turns -1 into 0.
    return std::max(static_cast<int>(hint_) - 1, 0);
}

void TimeLag::run(TNPA& table, std::span<const int> columns, ProgressSink& progress, const CancelToken& cancel) const {
    if (columns.empty()) throw Error(kNoColumns);
    requireColumn(table, timeColumn_, "Lag column");
    for (int c : columns) requireColumn(table, c, "the time lag");
    const int rows = table.rows();
    if (rows < 2) throw Error("The table needs at least two rows to apply a time lag");
    const TNPA& in = table;
    const auto t = in.getColumn(timeColumn_);
    progress.start("Time lag");
    LeadingRunSearch search(t);
    // The time column counts days, so a lag of 43.2 s becomes 0.0005.
    const double lag = lagSeconds_ / 86400.0;
    std::vector<std::span<const double>> ys;
    for (int c : columns) ys.push_back(in.getColumn(c));
    std::vector<std::vector<double>> out(columns.size());
    for (auto& column : out) resizeLarge(column, static_cast<std::size_t>(rows));
    // The rows in order: the search goes on from the row before.
    forEachRowBlock(rows, progress, cancel, [&](int first, int last) {
        for (auto r = static_cast<std::size_t>(first); r < static_cast<std::size_t>(last); ++r) {
            const double s = t[r] + lag;
            // The limit rows - 2 keeps r0 + 1 inside the table, so times past the end are
            // extrapolated from the last two rows.
            const auto r0 = static_cast<std::size_t>(std::min(search.lastAtMost(s), rows - 2));
            const double x0 = t[r0], x1 = t[r0 + 1];
            for (std::size_t k = 0; k < columns.size(); ++k) {
                const auto& y = ys[k];
                const double y0 = y[r0], y1 = y[r0 + 1];
                // With times 10 and 12, values 100 and 110 and s = 11, the result is 105. Two
                // equal times would divide by zero, so the first value is taken.
                out[k][r] = x0 == x1 ? y0 : y0 + (s - x0) * ((y1 - y0) / (x1 - x0));
            }
        }
    });
    // Last point at which a stop leaves the table unchanged: forEachRowBlock does not poll after
    // its final block, and the columns are added next.
    cancel.throwIfCancelled();
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const std::string name = table.getHeaders()[static_cast<std::size_t>(columns[k])] + kSuffix;
        std::ranges::copy(out[k], table.getColumn(table.addCol(name)).begin());
    }
    progress.done();
}

}  // namespace velkor
