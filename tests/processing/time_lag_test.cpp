// The time lag against scipy's linear interpolation with extrapolation, the documented edge
// cases, the search for the leading run against the table's own search, and the refusals.

#include "processing/time_lag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "base/error.h"
#include "base/support/callback_progress.h"
#include "tests/processing/support/corrections_reference.h"

namespace velkor {
namespace {

TNPA lagTable() {
    TNPA t;
    t.Initialize({"Spectrum No", "Time", "Radar"}, test::kLagRows);
    for (int r = 0; r < test::kLagRows; ++r) {
        t.setValue(0, r, r);
        t.setValue(1, r, test::kLagTimes[r]);
        t.setValue(2, r, test::kLagValues[r]);
    }
    return t;
}

TEST(TimeLag, MatchesLinearInterpolationWithExtrapolation) {
    for (const test::LagCase& c : test::kLagCases) {
        SCOPED_TRACE(c.lagSeconds);
        TNPA t = lagTable();
        const int columns[] = {2};
        TimeLag(1, c.lagSeconds).run(t, columns, silentProgress(), CancelToken::none());
        ASSERT_EQ(t.getHeaders().back(), "Radar_lag");
        for (int r = 0; r < test::kLagRows; ++r)
            EXPECT_NEAR(t.value(3, r), c.expected[r], 1e-6 * (1 + std::abs(c.expected[r]))) << r;
    }
}

TEST(TimeLag, OneSecondOnOneHertzDataTakesTheNextRowAndRunsTwiceInPlace) {
    TNPA t;
    t.Initialize({"No", "Time", "A", "A_lag"}, 5);
    for (int r = 0; r < 5; ++r) {
        t.setValue(1, r, 44000.0 + r / 86400.0);
        t.setValue(2, r, r * r);
        t.setValue(3, r, 10 * r);
    }
    const int columns[] = {2, 3};
    for (int run = 0; run < 2; ++run) TimeLag(1, 1.0).run(t, columns, silentProgress(), CancelToken::none());
    EXPECT_EQ(t.getHeaders(), (TStringList{"No", "Time", "A", "A_lag", "A_lag_lag"}));
    // A_lag holds A's next value (the last row extrapolated from the last two); A_lag_lag the
    // next value of A_lag as the second run found it.
    const double expectA[] = {1, 4, 9, 16, 23};
    const double expectALag[] = {4, 9, 16, 23, 30};
    for (int r = 0; r < 5; ++r) {
        EXPECT_NEAR(t.value(3, r), expectA[r], 1e-4) << r;  // the times in days carry ~1e-11 d of rounding
        EXPECT_NEAR(t.value(4, r), expectALag[r], 1e-4) << r;
    }
}

// Stopped after its first rows, the run adds no column and changes none.
TEST(TimeLag, AStoppedRunLeavesTheTableAsItWas) {
    constexpr int kRows = 300'000;
    TNPA t;
    t.Initialize({"No", "Time", "Mag"}, kRows);
    for (int r = 0; r < kRows; ++r) {
        t.setValue(1, r, 45000.0 + r / 86400.0);
        t.setValue(2, r, r % 17);
    }
    const std::vector<double> mag(t.getColumn(2).begin(), t.getColumn(2).end());
    CancelToken token;
    test::CallbackProgress progress([&](double fraction) {
        if (fraction > 0) token.cancel();
    });
    const int columns[] = {2};
    EXPECT_THROW(TimeLag(1, 1.5).run(t, columns, progress, token), Cancelled);
    EXPECT_EQ(t.cols(), 3);
    EXPECT_TRUE(std::ranges::equal(t.getColumn(2), mag));
}

TEST(TimeLag, RefusesWithoutColumnsTimeOrRows) {
    TNPA t = lagTable();
    const int none[] = {0};
    const int radar[] = {2};
    struct Case {
        int time;
        std::span<const int> columns;
        int rows;
        const char* message;
    };
    const Case cases[] = {
        {1, {}, test::kLagRows, TimeLag::kNoColumns},
        {-1, radar, test::kLagRows, "No column chosen for Lag column"},
        {1, radar, 1, "The table needs at least two rows to apply a time lag"},
        {1, none, 0, "The table needs at least two rows to apply a time lag"},
    };
    for (const Case& c : cases) {
        TNPA table = t;
        while (table.rows() > c.rows) table.DeleteRow(table.rows() - 1);
        try {
            TimeLag(c.time, 1.0).run(table, c.columns, silentProgress(), CancelToken::none());
            ADD_FAILURE() << c.message;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(table.cols(), 3);
    }
}

// The search gives what the table's search up from row 0 gives, also for times that are not
// ascending, hold NaN, and for any order of queries.
TEST(TimeLag, LeadingRunSearchAgreesWithTheTableSearch) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.0, 100.0);
    for (int trial = 0; trial < 40; ++trial) {
        const int n = 1 + trial % 13;
        TNPA t;
        t.Initialize({"T"}, n);
        double v = u(rng);
        for (int r = 0; r < n; ++r) {
            v += trial % 3 == 0 ? u(rng) - 50 : u(rng) / 10;  // every third table jumps about
            t.setValue(0, r, v);
        }
        if (trial % 7 == 6) t.setValue(0, n / 2, std::numeric_limits<double>::quiet_NaN());
        LeadingRunSearch search(t.getColumn(0));
        for (int q = 0; q < 60; ++q) {
            const double s = q == 59 ? std::numeric_limits<double>::quiet_NaN()
                                     : (q % 4 == 0 ? t.value(0, q % n) : u(rng) * 1.2 - 10 + (trial % 3 ? 0 : v));
            ASSERT_EQ(search.lastAtMost(s), t.lookupValue(0, s, true, true)) << trial << " " << s;
        }
    }
}

}  // namespace
}  // namespace velkor
