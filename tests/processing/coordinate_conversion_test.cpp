// Coordinate conversion of table columns against PROJ's (cs2cs) UTM and RD coordinates, the zone
// codes, and the move from the GPS antenna to the sensor on small tracks.

#include "processing/coordinate_conversion.h"

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "base/error.h"
#include "base/support/callback_progress.h"
#include "base/support/utm_rdc_reference.h"

namespace velkor {
namespace {

template <class Points>
TNPA latLonTable(const Points& points) {
    TNPA t;
    t.Initialize({"No", "Time", "Lat", "Lon"}, static_cast<int>(std::size(points)));
    for (int r = 0; r < t.rows(); ++r) {
        t.setValue(2, r, points[r].lat);
        t.setValue(3, r, points[r].lon);
    }
    return t;
}

TEST(CoordinateConversion, UtmAndRdColumnsMatchProj) {
    TNPA utm = latLonTable(test::kUtmReference);
    CoordinateConversion::convert(utm, 2, 3, TTargetSystem::UTM, silentProgress(), CancelToken::none());
    ASSERT_EQ(utm.getHeaders().back(), "Coord System");
    for (int r = 0; r < utm.rows(); ++r) {
        const auto& p = test::kUtmReference[r];
        EXPECT_NEAR(utm.value(4, r), p.easting, 0.002) << p.lat << " " << p.lon;
        EXPECT_NEAR(utm.value(5, r), p.northing, 0.002) << p.lat << " " << p.lon;
        EXPECT_EQ(static_cast<int>(utm.value(6, r)) / 100, p.zone);
    }
    TNPA rd = latLonTable(test::kRdReference);
    CoordinateConversion::convert(rd, 2, 3, TTargetSystem::RD, silentProgress(), CancelToken::none());
    for (int r = 0; r < rd.rows(); ++r) {
        EXPECT_NEAR(rd.value(4, r), test::kRdReference[r].x, 0.5);
        EXPECT_NEAR(rd.value(5, r), test::kRdReference[r].y, 0.5);
        EXPECT_EQ(rd.value(6, r), -1);
    }
    // A second run writes the same columns again.
    CoordinateConversion::convert(rd, 2, 3, TTargetSystem::UTM, silentProgress(), CancelToken::none());
    EXPECT_EQ(rd.cols(), 7);
    EXPECT_EQ(rd.value(6, 0), 3120);  // 50.8 N, 3.4 E: 31U
}

TEST(CoordinateConversion, ZoneCodes) {
    struct Case {
        double lat, lon;
        int code;
    };
    for (const Case& c : {Case{52, 7.5, 3220}, Case{5, 10, 3213}, Case{-33.9, 18.4, 3407}, Case{80, 0.5, 3125}}) {
        TNPA t = latLonTable(std::array<test::RdReference, 1>{{{c.lat, c.lon, 0, 0}}});
        CoordinateConversion::convert(t, 2, 3, TTargetSystem::UTM, silentProgress(), CancelToken::none());
        EXPECT_EQ(t.value(6, 0), c.code) << c.lat << " " << c.lon;
    }
    EXPECT_EQ(zoneLetter2number(32, u'n'), 3213);
    EXPECT_EQ(zoneLetter2number(1, u'A'), 100);
}

TEST(CoordinateConversion, RefusesColumnsNotChosen) {
    TNPA t = latLonTable(test::kRdReference);
    EXPECT_THROW(CoordinateConversion::convert(t, -1, 3, TTargetSystem::RD, silentProgress(), CancelToken::none()),
                 Error);
    EXPECT_THROW(CoordinateConversion::convert(t, 2, 4, TTargetSystem::RD, silentProgress(), CancelToken::none()),
                 Error);
    EXPECT_EQ(t.cols(), 4);
}

// A track of metric positions; time in days, column 1.
TNPA track(std::initializer_list<std::array<double, 5>> rows) {  // time (s), X, Y, cable, depth
    TNPA t;
    t.Initialize({"No", "Time", "X_metric", "Y_metric", "Cable", "Depth"}, static_cast<int>(rows.size()));
    int r = 0;
    for (const auto& row : rows) {
        t.setValue(1, r, 45000.0 + row[0] / 86400.0);
        for (int c = 1; c < 5; ++c) t.setValue(c + 1, r, row[static_cast<std::size_t>(c)]);
        ++r;
    }
    return t;
}

void expectPositions(const TNPA& t, std::initializer_list<std::array<double, 2>> expected) {
    int r = 0;
    for (const auto& p : expected) {
        EXPECT_NEAR(t.value(2, r), p[0], 1e-9) << "row " << r;
        EXPECT_NEAR(t.value(3, r), p[1], 1e-9) << "row " << r;
        ++r;
    }
}

TEST(CableCorrection, OffsetMovesAlongTheTrackByItsSign) {
    auto eastbound = [] { return track({{0, 0, 0}, {1, 10, 0}, {2, 20, 0}, {3, 30, 0}}); };
    TNPA still = eastbound();
    EXPECT_EQ(doCableConversion(still, {}, silentProgress(), CancelToken::none()), "");
    expectPositions(still, {{0, 0}, {10, 0}, {20, 0}, {30, 0}});  // offset 0: nothing moves

    TNPA behind = eastbound();
    doCableConversion(behind, {.offsetInM = 2.5f}, silentProgress(), CancelToken::none());
    expectPositions(behind, {{0, 0}, {7.5, 0}, {17.5, 0}, {27.5, 0}});  // row 0 never moves

    TNPA ahead = eastbound();
    doCableConversion(ahead, {.offsetInM = -2.5f}, silentProgress(), CancelToken::none());
    expectPositions(ahead, {{0, 0}, {12.5, 0}, {22.5, 0}, {32.5, 0}});

    TNPA fractional = eastbound();
    doCableConversion(fractional, {.offsetInM = 0.25f}, silentProgress(), CancelToken::none());
    EXPECT_NEAR(fractional.value(2, 3), 29.75, 1e-9);
}

TEST(CableCorrection, RestartTakesTheHeadingTowardsTheNextRow) {
    // Northbound, then after a gap of 600 s westbound.
    TNPA t = track({{0, 0, 0}, {1, 0, 10}, {2, 0, 20}, {602, 100, 20}, {603, 90, 20}, {604, 80, 20}});
    doCableConversion(t, {.offsetInM = 1.0f, .timeSpanForReset = 500}, silentProgress(), CancelToken::none());
    expectPositions(t, {{0, 0}, {0, 9}, {0, 19}, {101, 20}, {91, 20}, {81, 20}});
    // A gap below the restart span keeps following the track from the previous row.
    TNPA noRestart = track({{0, 0, 0}, {1, 0, 10}, {2, 0, 20}, {400, 100, 20}});
    doCableConversion(noRestart, {.offsetInM = 1.0f, .timeSpanForReset = 500}, silentProgress(), CancelToken::none());
    const double theta = std::atan2(20 - 19, 100 - 0);
    EXPECT_NEAR(noRestart.value(2, 3), 100 - std::cos(theta), 1e-9);
}

TEST(CableCorrection, UnderwaterSensorStaysWhileTheBoatMovesLessThanTheCable) {
    // Cable 5 m at depth 3 m: R = sqrt(34) = 5.83 m (the offset adds to the cable length).
    TNPA t = track({{0, 0, 0, 5, 3}, {1, 0, 10, 5, 3}, {2, 0, 13, 5, 3}, {3, 0, 30, 5, 3}});
    doCableConversion(t, {.cableColumn = 4, .depthColumn = 5, .useCableLengths = true}, silentProgress(),
                      CancelToken::none());
    const double R = std::sqrt(34.0);
    // Row 2 lies 13 - (10 - R) = 8.83 m > R ahead: moved; row 3 then far ahead: moved as well.
    expectPositions(t, {{0, 0}, {0, 10 - R}, {0, 13 - R}, {0, 30 - R}});
    // The boat turns back within the cable's reach: the sensor stays where it was.
    TNPA slow = track({{0, 0, 0, 5, 3}, {1, 0, 10, 5, 3}, {2, 0, 20, 5, 3}, {3, 0, 18, 5, 3}, {4, 0, 30, 5, 3}});
    doCableConversion(slow, {.cableColumn = 4, .depthColumn = 5, .useCableLengths = true}, silentProgress(),
                      CancelToken::none());
    expectPositions(slow, {{0, 0}, {0, 10 - R}, {0, 20 - R}, {0, 20 - R}, {0, 30 - R}});
    TNPA noColumns = slow;
    EXPECT_THROW(doCableConversion(noColumns, {.depthColumn = 5, .useCableLengths = true}, silentProgress(),
                                   CancelToken::none()),
                 Error);
}

TEST(CableCorrection, HeadingWithoutAStepAndAStartOnTheLastRow) {
    // Row 2 at row 1's position: no heading to take, so it points north and the sensor goes south.
    TNPA t = track({{0, 0, 0}, {1, 5, 5}, {2, 5, 5}});
    EXPECT_EQ(doCableConversion(t, {.offsetInM = 2.0f}, silentProgress(), CancelToken::none()), "");
    EXPECT_NEAR(t.value(2, 1), 5, 1e-9);
    EXPECT_NEAR(t.value(3, 1), 3, 1e-9);
    // Two rows: row 1 has no next row to take the heading from; it stays and the user is told.
    TNPA two = track({{0, 0, 0}, {1, 5, 5}});
    EXPECT_EQ(doCableConversion(two, {.offsetInM = 2.0f}, silentProgress(), CancelToken::none()),
              "Row 2 was not moved: it has no next row to take the heading from");
    expectPositions(two, {{0, 0}, {5, 5}});
}

// A survey line of 200,000 rows (a few row blocks), one per second with a pause of 10 minutes
// half-way, and a cable and depth column.
TNPA longLine() {
    constexpr int kRows = 200'000;
    TNPA t;
    t.Initialize({"No", "Time", "Lat", "Lon", "Cable", "Depth"}, kRows);
    for (int r = 0; r < kRows; ++r) {
        t.setValue(1, r, 45000.0 + (r + (r >= kRows / 2 ? 600 : 0)) / 86400.0);
        t.setValue(2, r, 52.0 + 1e-5 * (r % 700));
        t.setValue(3, r, 5.0 + 1e-5 * (r % 900));
        t.setValue(4, r, 5 + r % 3);
        t.setValue(5, r, 2);
    }
    return t;
}

bool sameTable(const TNPA& a, const TNPA& b) {
    if (a.getHeaders() != b.getHeaders()) return false;
    for (int c = 0; c < a.cols(); ++c)
        if (!std::ranges::equal(a.getColumn(c), b.getColumn(c))) return false;
    return true;
}

constexpr TCableCorrection kUnderwater{.cableColumn = 4, .depthColumn = 5, .offsetInM = 1.5f, .useCableLengths = true};

// The conversion with the cable correction moves the positions as the two run one after the
// other do, and a stop in any part of either leaves the table as it was.
TEST(CoordinateConversion, WithTheCableCorrectionAsOneRunAndStoppedInAnyPartNothingChanges) {
    TNPA apart = longLine();
    CoordinateConversion::convert(apart, 2, 3, TTargetSystem::RD, silentProgress(), CancelToken::none());
    doCableConversion(apart, kUnderwater, silentProgress(), CancelToken::none());
    TNPA together = longLine();
    EXPECT_EQ(CoordinateConversion::convert(together, 2, 3, TTargetSystem::RD, silentProgress(), CancelToken::none(),
                                            kUnderwater),
              "");
    EXPECT_TRUE(sameTable(apart, together));

    TNPA converted = longLine();
    CoordinateConversion::convert(converted, 2, 3, TTargetSystem::UTM, silentProgress(), CancelToken::none());
    using Run = std::function<void(TNPA&, ProgressSink&, const CancelToken&)>;
    const Run convert = [](TNPA& t, ProgressSink& p, const CancelToken& c) {
        CoordinateConversion::convert(t, 2, 3, TTargetSystem::RD, p, c, kUnderwater);
    };
    const Run move = [](TNPA& t, ProgressSink& p, const CancelToken& c) { doCableConversion(t, kUnderwater, p, c); };
    struct Case {
        const char* what;
        const TNPA* table;
        Run run;
        std::string stopAtStage;  // empty: at the first fraction past 0 of the first stage
    } cases[] = {
        {"the conversion, in its first rows", nullptr, convert, ""},
        {"the conversion, once every row is converted", nullptr, convert, "Offset correction"},
        {"the cable correction alone", &converted, move, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TNPA table = c.table ? *c.table : longLine();
        const TNPA before = table;
        CancelToken token;
        test::CallbackProgress progress(
            [&](double fraction) {
                if (c.stopAtStage.empty() && fraction > 0) token.cancel();
            },
            [&](const std::string& stage) {
                if (stage == c.stopAtStage) token.cancel();
            });
        EXPECT_THROW(c.run(table, progress, token), Cancelled);
        EXPECT_TRUE(token.isCancelled());
        EXPECT_TRUE(sameTable(table, before));
    }
}

}  // namespace
}  // namespace velkor
