// Inverse-distance interpolation against a brute-force numpy transcription of the estimate, the
// many-points loop against the single estimate on any number of threads, and the k-d tree's
// nearest-neighbour spacing against brute force.
// Test labels: threads

#include "processing/idw_interpolation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "tests/processing/support/idw_reference.h"

namespace velkor {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<TPointXYZ> referenceSamples() {
    std::vector<TPointXYZ> points;
    for (int i = 0; i < test::kIdwSamples; ++i) points.push_back({test::kIdwX[i], test::kIdwY[i], test::kIdwZ[i]});
    return points;
}

TIdwParameters parametersOf(const test::IdwCase& c) { return {c.power, c.maxRadius, c.k, c.minDist, c.blend}; }

TEST(IdwInterpolation, EstimatesMatchTheBruteForceReference) {
    const std::vector<TPointXYZ> points = referenceSamples();
    const std::span<const double> xs(test::kIdwQueryX), ys(test::kIdwQueryY);
    for (const test::IdwCase& c : test::kIdwCases) {
        SCOPED_TRACE(c.name);
        std::vector<double> bulk(xs.size());
        std::vector<std::uint8_t> found(xs.size());
        idwInterpolate(points, xs, ys, parametersOf(c), bulk, found, silentProgress(), CancelToken::none(), 1);
        for (std::size_t q = 0; q < xs.size(); ++q) {
            double value = -1;
            const bool ok = idwEstimate(points, xs[q], ys[q], c.power, c.maxRadius, c.k, c.minDist, c.blend, value);
            ASSERT_EQ(ok, c.found[q]) << "query " << q;
            EXPECT_NEAR(value, c.value[q], 1e-12 * std::max(1.0, std::fabs(c.value[q]))) << "query " << q;
            EXPECT_EQ(found[q] != 0, c.found[q]) << "query " << q;
            EXPECT_NEAR(bulk[q], c.value[q], 1e-12 * std::max(1.0, std::fabs(c.value[q]))) << "query " << q;
        }
    }
}

// The loop's blocks are fixed, so the results are the same bits on any number of threads.
TEST(IdwInterpolation, ManyPointsGiveTheSameBitsOnAnyNumberOfThreads) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> coordinate(0, 1000), value(0, 50);
    std::vector<TPointXYZ> points(700);
    for (TPointXYZ& p : points) p = {coordinate(random), coordinate(random), value(random)};
    std::vector<double> xs(20000), ys(20000);
    for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = coordinate(random), ys[i] = coordinate(random);
    xs[3] = points[5].X, ys[3] = points[5].Y;
    for (const TIdwParameters& p : {TIdwParameters{2.0, 0, 0, 4.0, 0.8}, TIdwParameters{1.5, 0, 0, 4.0, 0.8},
                                    TIdwParameters{2.0, 90, 6, 4.0, 0.8}}) {
        SCOPED_TRACE(p.power);
        std::vector<double> one(xs.size()), many(xs.size());
        std::vector<std::uint8_t> foundOne(xs.size()), foundMany(xs.size());
        idwInterpolate(points, xs, ys, p, one, foundOne, silentProgress(), CancelToken::none(), 1);
        idwInterpolate(points, xs, ys, p, many, foundMany, silentProgress(), CancelToken::none(), 4);
        EXPECT_EQ(one, many);
        EXPECT_EQ(foundOne, foundMany);
        EXPECT_EQ(one[3], points[5].Z);
    }
}

// The whole-set loop takes queries two at a time where the processor can; each must get the bits
// it gets alone: beside a sample, on one, far from all (where products of squared distances
// leave the double range) and with samples at a huge scale.
TEST(IdwInterpolation, WholeSetEstimatesAreTheBitsOfEachQueryAlone) {
    std::mt19937_64 random(13);
    std::uniform_real_distribution<double> coordinate(0, 1000), value(0, 50);
    std::vector<TPointXYZ> points(203);
    for (TPointXYZ& p : points) p = {coordinate(random), coordinate(random), value(random)};
    std::vector<TPointXYZ> huge = points;
    for (TPointXYZ& p : huge) p.X *= 1e150, p.Y *= 1e150;
    std::vector<double> xs(1001), ys(1001);
    for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = coordinate(random), ys[i] = coordinate(random);
    xs[4] = points[9].X, ys[4] = points[9].Y;
    xs[7] = points[9].X + 1e-9, ys[7] = points[9].Y;
    xs[10] = 1e160, ys[10] = -1e160;
    xs[13] = kNaN;
    for (const auto& [samples, minDist] : {std::pair{&points, 0.0}, std::pair{&points, 4.0}, std::pair{&huge, 0.0}}) {
        const TIdwParameters p{2.0, 0, 0, minDist, 0.7};
        std::vector<double> all(xs.size());
        std::vector<std::uint8_t> foundAll(xs.size());
        idwInterpolate(*samples, xs, ys, p, all, foundAll, silentProgress(), CancelToken::none(), 1);
        for (std::size_t q = 0; q < xs.size(); ++q) {
            double alone = -1;
            std::uint8_t foundAlone = 2;
            idwInterpolate(*samples, std::span(xs).subspan(q, 1), std::span(ys).subspan(q, 1), p, std::span(&alone, 1),
                           std::span(&foundAlone, 1), silentProgress(), CancelToken::none(), 1);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(all[q]), std::bit_cast<std::uint64_t>(alone))
                << "query " << q << " minDist " << minDist;
            ASSERT_EQ(foundAll[q], foundAlone) << "query " << q;
        }
        if (samples == &points) {
            EXPECT_EQ(all[4], points[9].Z);
        }
    }
}

// The radius- and k-limited loop passes over blocks of samples that cannot count; what it gives
// must be the bits of the estimate that takes every sample in turn: the same strongest samples
// (the earlier on a tie), in the same slots, summed in the same order. Samples along lines (the
// blocks are small), scattered (every block spans the area) and on a coarse lattice (many equal
// distances, repeated positions, whole sets under the minimum distance), and on rings around
// query points (distances equal but for rounding, where nearer by distance need not mean heavier).
TEST(IdwInterpolation, LimitedEstimatesAreTheBitsOfThePointByPointEstimate) {
    std::mt19937_64 random(19);
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_int_distribution<int> cell(0, 12);
    std::vector<std::pair<const char*, std::vector<TPointXYZ>>> sets(4);
    sets[0].first = "lines", sets[1].first = "scattered", sets[2].first = "lattice", sets[3].first = "rings";
    for (int line = 0; line < 12; ++line)
        for (int i = 0; i < 60; ++i) {
            const int along = line % 2 == 0 ? i : 59 - i;
            sets[0].second.push_back({along * 10 + 3 * unit(random), line * 40 + 8 * unit(random), 50 * unit(random)});
        }
    for (int i = 0; i < 700; ++i) sets[1].second.push_back({600 * unit(random), 480 * unit(random), 50 * unit(random)});
    for (int i = 0; i < 700; ++i)
        sets[2].second.push_back({50.0 * cell(random), 40.0 * cell(random), 50 * unit(random)});
    std::vector<double> xs, ys;
    for (int i = 0; i < 1500; ++i) xs.push_back(-60 + 720 * unit(random)), ys.push_back(-60 + 600 * unit(random));
    for (int i = 0; i <= 12; ++i) xs.push_back(50.0 * i), ys.push_back(40.0 * (12 - i));  // on lattice points
    xs.push_back(sets[0].second[77].X), ys.push_back(sets[0].second[77].Y);
    for (int ring = 0; ring < 9; ++ring) {
        const double cx = 61.3 * ring + 0.1, cy = 47.9 * ring + 0.3;
        for (int j = 0; j < 24; ++j)
            sets[3].second.push_back({cx + 30 * std::cos(j * std::numbers::pi / 12),
                                      cy + 30 * std::sin(j * std::numbers::pi / 12), 50 * unit(random)});
        xs.push_back(cx), ys.push_back(cy);
    }
    const TIdwParameters cases[] = {{2.0, 0, 12, 0, 1.0},    {2.0, 1000, 12, 0, 1.0}, {2.0, 120, 12, 0, 0.8},
                                    {2.0, 0, 12, 15.0, 0.7}, {1.3, 90, 5, 30.0, 1.0}, {3.0, 0, 1, 0, 0.5},
                                    {0.5, 200, 0, 5.0, 0.9}, {2.0, 60, 0, 0, 1.0},    {2.0, 0, 40, 70.0, 1.0},
                                    {0.2, 0, 6, 0, 1.0},     {2.0, 0, 2000, 0, 0.9},  {2.0, 0, 16, 60.0, 1.0}};
    for (const auto& [name, points] : sets)
        for (const TIdwParameters& p : cases) {
            SCOPED_TRACE(testing::Message() << name << " power " << p.power << " radius " << p.maxRadius << " k " << p.k
                                            << " minDist " << p.minDist << " blend " << p.blend);
            std::vector<double> bulk(xs.size());
            std::vector<std::uint8_t> found(xs.size());
            idwInterpolate(points, xs, ys, p, bulk, found, silentProgress(), CancelToken::none(), 1);
            for (std::size_t q = 0; q < xs.size(); ++q) {
                double value = -1;
                const bool ok = idwEstimate(points, xs[q], ys[q], p.power, p.maxRadius, p.k, p.minDist, p.blend, value);
                ASSERT_EQ(found[q] != 0, ok) << "query " << q;
                ASSERT_EQ(std::bit_cast<std::uint64_t>(bulk[q]), std::bit_cast<std::uint64_t>(value))
                    << "query " << q << ": " << bulk[q] << " against " << value;
            }
        }
}

// Samples at different distances can weigh the same: the distances² 25 and 25 + 2^-48 have the
// same root, and both distances under the minimum distance are raised to it. The earlier sample
// keeps its slot, in the many-points loop as point by point, whichever sample lies nearer.
TEST(IdwInterpolation, AnEarlierSampleKeepsItsSlotAgainstANearerOneOfTheSameWeight) {
    struct Case {
        const char* name;
        std::vector<TPointXYZ> points;
        double minDist;
    };
    const Case cases[] = {
        {"equal roots", {{5, 0x1p-24, 1.0}, {3, 4, 2.0}}, 0},
        {"equal roots after others", {{40, 0, 7.0}, {5, 0x1p-24, 1.0}, {30, 0, 8.0}, {3, 4, 2.0}}, 0},
        {"under the minimum distance", {{0, 4, 1.0}, {3, 0, 2.0}}, 10},
    };
    for (const Case& c : cases)
        for (const double blend : {1.0, 0.5}) {
            SCOPED_TRACE(testing::Message() << c.name << " blend " << blend);
            const TIdwParameters p{2.0, 0, 1, c.minDist, blend};
            const std::vector<double> xs{0}, ys{0};
            std::vector<double> bulk(1);
            std::vector<std::uint8_t> found(1);
            idwInterpolate(c.points, xs, ys, p, bulk, found, silentProgress(), CancelToken::none(), 1);
            double value = -1;
            ASSERT_TRUE(idwEstimate(c.points, 0, 0, p.power, p.maxRadius, p.k, p.minDist, p.blend, value));
            ASSERT_EQ(found[0], 1);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(bulk[0]), std::bit_cast<std::uint64_t>(value));
            if (blend == 1.0) {
                EXPECT_EQ(bulk[0], 1.0);
            }
        }
}

TEST(IdwInterpolation, SamplesWithoutPositionOrValueAreLeftOutOfTheManyPointsLoop) {
    const std::vector<TPointXYZ> clean = referenceSamples();
    std::vector<TPointXYZ> dirty = clean;
    dirty.insert(dirty.begin() + 3, {kNaN, 4, 5});
    dirty.push_back({10, 10, kNaN});
    dirty.push_back({std::numeric_limits<double>::infinity(), 10, 1});
    const std::span<const double> xs(test::kIdwQueryX), ys(test::kIdwQueryY);
    std::vector<double> a(xs.size()), b(xs.size());
    std::vector<std::uint8_t> fa(xs.size()), fb(xs.size());
    idwInterpolate(clean, xs, ys, {}, a, fa, silentProgress(), CancelToken::none(), 1);
    idwInterpolate(dirty, xs, ys, {}, b, fb, silentProgress(), CancelToken::none(), 1);
    EXPECT_EQ(a, b);
}

TEST(IdwInterpolation, ManyPointsLoopStopsWhenCancelled) {
    const std::vector<TPointXYZ> points = referenceSamples();
    std::vector<double> xs(1000, 1.0), ys(1000, 1.0), out(1000);
    std::vector<std::uint8_t> found(1000);
    CancelToken cancel;
    cancel.cancel();
    EXPECT_THROW(idwInterpolate(points, xs, ys, {}, out, found, silentProgress(), cancel, 2), Cancelled);
}

TEST(IdwEstimate, CoincidentSampleDecidesWhateverTheOtherSettings) {
    const std::vector<TPointXYZ> points = {{1, 1, 5}, {3, 3, 7}, {3, 3, 9}, {8, 2, 1}};
    for (const auto& [radius, k, blend] : {std::tuple{0.0, 0, 0.1}, std::tuple{0.5, 0, 1.0}, std::tuple{0.0, 1, 0.5}}) {
        double value = 0;
        EXPECT_TRUE(idwEstimate(points, 3, 3, 2.0, radius, k, 1.0, blend, value));
        EXPECT_EQ(value, 7);  // the first of the two samples there
    }
}

TEST(IdwEstimate, NoEstimateWithoutSamplesOrWithNoneInsideTheRadius) {
    double value = 3;
    EXPECT_FALSE(idwEstimate({}, 0, 0, 2, 0, 0, 1, 1, value));
    EXPECT_EQ(value, 0);
    const std::vector<TPointXYZ> points = {{10, 0, 5}, {0, 10, 7}};
    value = 3;
    EXPECT_FALSE(idwEstimate(points, 0, 0, 2, 5, 0, 1, 1, value));
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(idwEstimate(points, 0, 0, 2, 5, 3, 1, 1, value));
}

TEST(IdwEstimate, SamplesNearerThanTheMinimumDistanceWeighTheSame) {
    // Both within minDist 2 of the query: equal weights, so the estimate is their mean.
    const std::vector<TPointXYZ> points = {{0.5, 0, 10}, {0, -1.5, 20}};
    double value = 0;
    ASSERT_TRUE(idwEstimate(points, 0, 0, 2, 0, 0, 2, 1, value));
    EXPECT_DOUBLE_EQ(value, 15);
    // A minimum distance that is no number sets no floor.
    ASSERT_TRUE(idwEstimate(points, 0, 0, 1, 0, 0, kNaN, 1, value));
    EXPECT_DOUBLE_EQ(value, (10 / 0.5 + 20 / 1.5) / (1 / 0.5 + 1 / 1.5));
}

TEST(AddWeightEntry, KeepsTheStrongestAndTheEarlierOnATie) {
    std::vector<TWeightEntry> slots(2);
    int count = 0;
    for (const auto& [w, z] : {std::pair{0.5, 1.0}, std::pair{0.9, 2.0}, std::pair{0.7, 3.0}})
        addWeightEntry(slots, 2, w, z, count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(slots[0].Weight, 0.7);
    EXPECT_EQ(slots[1].Weight, 0.9);
    addWeightEntry(slots, 2, 0.7, 4.0, count);  // not stronger than the weakest kept
    EXPECT_EQ(slots[0].Z, 3.0);
    addWeightEntry(slots, 0, 5.0, 4.0, count);  // k = 0 keeps nothing
    EXPECT_EQ(count, 2);
    // The plain mean still uses every sample: k = 2 of weights 0.5, 0.9, 0.7 at distances 2, 1/0.9, 1/0.7.
    const std::vector<TPointXYZ> points = {{2, 0, 1}, {1 / 0.9, 0, 2}, {1 / 0.7, 0, 3}};
    double value = 0;
    ASSERT_TRUE(idwEstimate(points, 0, 0, 1, 0, 2, 0, 0.5, value));
    EXPECT_NEAR(value, 0.5 * (0.9 * 2 + 0.7 * 3) / 1.6 + 0.5 * 2.0, 1e-12);
}

TEST(NearestNeighbours, MatchBruteForce) {
    const std::vector<double> d = nearestNeighbourDistances(referenceSamples());
    ASSERT_EQ(d.size(), static_cast<std::size_t>(test::kIdwSamples));
    for (int i = 0; i < test::kIdwSamples; ++i) EXPECT_DOUBLE_EQ(d[i], test::kIdwNearest[i]) << i;
    EXPECT_DOUBLE_EQ(suggestedMinDistance(referenceSamples(), 0.2, 0.5), test::kIdwSuggested);

    // A larger set on a coarse lattice, so that many points share a position.
    std::mt19937_64 random(3);
    std::uniform_int_distribution<int> cell(0, 60);
    std::vector<TPointXYZ> points(3000);
    for (TPointXYZ& p : points) p = {0.5 * cell(random), 0.25 * cell(random), 0};
    const std::vector<double> tree = nearestNeighbourDistances(points);
    for (std::size_t i = 0; i < points.size(); ++i) {
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j < points.size(); ++j) {
            if (j == i) continue;
            const double dx = points[j].X - points[i].X, dy = points[j].Y - points[i].Y;
            best = std::min(best, dx * dx + dy * dy);
        }
        ASSERT_EQ(tree[i], std::sqrt(best)) << i;
    }
}

TEST(NearestNeighbours, SpacingAndSuggestionOfSmallSets) {
    const std::vector<TPointXYZ> line = {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}};
    EXPECT_EQ(nearestNeighbourDistances(line), (std::vector<double>{1, 1, 2}));
    EXPECT_DOUBLE_EQ(suggestedMinDistance(line, 0.2, 0.5), 0.2);
    EXPECT_TRUE(nearestNeighbourDistances({{{1, 1, 1}}}).empty());
    EXPECT_TRUE(std::isnan(suggestedMinDistance({{{1, 1, 1}}}, 0.2, 0.5)));
    EXPECT_TRUE(std::isnan(suggestedMinDistance({{{2, 2, 1}, {2, 2, 5}, {2, 2, 3}}}, 0.2, 0.5)));
    // A point without a position has no neighbour and is nobody's neighbour.
    const std::vector<double> d = nearestNeighbourDistances({{{0, 0, 0}, {kNaN, 0, 0}, {0, 4, 0}}});
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0], 4);
    EXPECT_TRUE(std::isnan(d[1]));
    EXPECT_EQ(d[2], 4);
}

TEST(Quantiles, LinearQuantileAndSort) {
    const std::vector<double> v = {1, 2, 3, 4};
    EXPECT_EQ(linearQuantile(v, 0.5), 2.5);
    EXPECT_EQ(linearQuantile(v, 0.25), 1.75);
    EXPECT_EQ(linearQuantile(v, -1), 1);
    EXPECT_EQ(linearQuantile(v, 1), 4);
    EXPECT_TRUE(std::isnan(linearQuantile({}, 0.5)));

    std::mt19937_64 random(11);
    std::uniform_int_distribution<int> few(0, 20);
    for (int n : {1, 2, 7, 1000}) {
        std::vector<double> values(static_cast<std::size_t>(n));
        for (double& x : values) x = few(random) * 0.5;
        std::vector<double> expected = values;
        std::sort(expected.begin(), expected.end());
        quickSortDoubles(values, 0, n - 1);
        EXPECT_EQ(values, expected) << n;
    }
}

}  // namespace
}  // namespace velkor
