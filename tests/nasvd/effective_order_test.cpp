/*
 * Checks the search that adds up the terms of a decomposition one by one and stops at the first
 * order whose reconstruction correlates with the previous one at least as strongly as a threshold.
 * Small cases worked out by hand fix the order found, the correlations reported and the refusals.
 * The search shared among threads is then compared bit by bit with the single-threaded one, which
 * serves as the reference. Arrays are filled with conspicuous values beforehand, so that reliance
 * on old contents, or a write to an entry that should be left alone, shows up.
 */
#include <gtest/gtest.h>
// Test labels: threads

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "nasvd/nasvd_numerics.h"
#include "nasvd/support/nasvd_test_support.h"

using namespace velkor;
using namespace velkor::nasvd_test;

namespace {

// The order starts at -1, which is not a result of the search: it reports 0 when no order reaches
// the threshold, otherwise 2 or more.
struct Search {
    int order = -1;
    std::vector<float> distances;
};

// Scores m x k and eigenvectors k x n given column by column (one vector per eigenvector).
Search search(const std::vector<std::vector<float>>& scoreColumns,
              const std::vector<std::vector<float>>& eigenvectorRows, float threshold) {
    // The sizes come from the first column and the first row, so neither list may be empty and all
    // their vectors need equal lengths.
    const int k = static_cast<int>(scoreColumns.size());
    const int m = static_cast<int>(scoreColumns[0].size());
    const int n = static_cast<int>(eigenvectorRows[0].size());
    std::vector<float> scores, eigenvectors(static_cast<std::size_t>(k) * n);
    for (const auto& column : scoreColumns) scores.insert(scores.end(), column.begin(), column.end());
    // Turns rows into column-major order, where term e of channel c lies at e + k * c. The rows
    // {1, 2} and {0, 1} become 1, 0, 2, 1.
    for (int e = 0; e < k; ++e)
        for (int c = 0; c < n; ++c) eigenvectors[e + static_cast<std::size_t>(k) * c] = eigenvectorRows[e][c];
    // Filled with 7 instead of 0, so a search that adds to the work array without clearing it
    // first gives wrong correlations.
    std::vector<float> work(static_cast<std::size_t>(m) * n, 7.0f);
    Search result;
    // Entries the search does not reach keep this value, which lets a test see where it stopped.
    result.distances.assign(k, kSentinel);
    DetermineEffectiveOrder_ColMajor(scores.data(), eigenvectors.data(), m, n, k, threshold, work.data(),
                                     result.distances.data(), result.order);
    return result;
}

}  // namespace

TEST(EffectiveOrder, ConstructedCases) {
    // Order 1 reconstructs x = 1, 2, 3, 4; order 2 adds (1, -1, -1, 1) to give y = 2, 1, 2, 5:
    // Pearson rho(x, y) = 5 / sqrt(45).
    const std::vector<float> ramp{1, 2, 3, 4}, wiggle{1, -1, -1, 1}, flat{1, 1, 1, 1};
    // About 0.745, between the thresholds 0.7 and 0.8 used below, so one is reached and the other
    // is not.
    const double rho = 5 / std::sqrt(45.0);
    // Wiggle added once more to y gives 3, 0, 1, 6. The correlation is about 0.946, still below
    // the threshold of 1.5.
    const double rho3 = 13 / std::sqrt(189.0);  // y against order 3: 3, 0, 1, 6
    // A NaN never compares equal to itself, so the table needs a marker. A negative number can
    // serve, because the reported distances are absolute values.
    constexpr float nan = -1;                   // marks the expected NaN
    struct Case {
        const char* name;
        std::vector<std::vector<float>> scores, eigenvectors;
        float threshold;
        int order;
        std::vector<float> distances;
    };
    // In the anticorrelation case the second term turns 1, 2, 3, 4 into -1, -2, -3, -4. Rho is -1,
    // reported as 1, which passes 0.99. With a constant first reconstruction the variance is 0 and
    // rho has no value of its own, so 1 is the rule.
    const Case cases[] = {
        {"one term: no correlation", {ramp}, {{1}}, 0.5f, 0, {nan}},
        {"correlation reaches the threshold", {ramp, wiggle}, {{1}, {1}}, 0.7f, 2, {nan, float(rho)}},
        {"correlation below the threshold", {ramp, wiggle}, {{1}, {1}}, 0.8f, 0, {nan, float(rho)}},
        {"anticorrelation counts by its size", {ramp, {-2, -4, -6, -8}}, {{1}, {1}}, 0.99f, 2, {nan, 1}},
        {"constant order-1 reconstruction counts as rho 1", {flat, wiggle}, {{1}, {1}}, 0.99f, 2, {nan, 1}},
        {"threshold above 1 is never reached",
         {ramp, wiggle, wiggle},
         {{1}, {1}, {1}},
         1.5f,
         0,
         {nan, float(rho), float(rho3)}},
        {"later distances keep their values after the stop",
         {ramp, wiggle, ramp, wiggle},
         {{1}, {1}, {1}, {1}},
         0.7f,
         2,
         {nan, float(rho), kSentinel, kSentinel}},
    };
    for (const auto& c : cases) {
        const Search s = search(c.scores, c.eigenvectors, c.threshold);
        EXPECT_EQ(s.order, c.order) << c.name;
        ASSERT_EQ(s.distances.size(), c.distances.size());
        for (std::size_t i = 0; i < c.distances.size(); ++i) {
            if (c.distances[i] == nan) {
                EXPECT_TRUE(std::isnan(s.distances[i])) << c.name << " [" << i << "]";
            } else {
                EXPECT_FLOAT_EQ(s.distances[i], c.distances[i]) << c.name << " [" << i << "]";
            }
        }
    }
}

TEST(EffectiveOrder, RunsOverEveryChannelAndStartsFromAClearedWork) {
    // Two channels: the order-2 term only changes channel 1, so rho comes from both columns.
    // x = (1, 2 | 2, 4), y = (1, 2 | 3, 3).
    const Search s = search({{1, 2}, {1, -1}}, {{1, 2}, {0, 1}}, 0.0f);
    // Both means are 2.25. The products of the deviations sum to 2.75, the squares to 4.75 for x
    // and 2.75 for y, so rho = 2.75 / sqrt(4.75 * 2.75) = sqrt(2.75 / 4.75), about 0.761.
    const double expected = std::sqrt(2.75 / 4.75);  // Pearson rho of x and y by hand
    EXPECT_EQ(s.order, 2);
    EXPECT_FLOAT_EQ(s.distances[1], static_cast<float>(expected));
}

TEST(EffectiveOrder, RefusesMissingArraysAndEmptyDimensions) {
    // One array can stand for all three arguments, since each case must be refused before any
    // element is used.
    float a[4] = {1, 1, 1, 1}, d[2];
    struct Case {
        const float* scores;
        const float* eigenvectors;
        float* work;
        int m, n, k;
        const char* text;
    };
    const Case cases[] = {
        {nullptr, a, a, 2, 2, 1, "DetermineEffectiveOrder_ColMajor: nil pointer argument"},
        {a, nullptr, a, 2, 2, 1, "DetermineEffectiveOrder_ColMajor: nil pointer argument"},
        {a, a, nullptr, 2, 2, 1, "DetermineEffectiveOrder_ColMajor: nil pointer argument"},
        {a, a, a, 0, 2, 1, "DetermineEffectiveOrder_ColMajor: non-positive dimensions"},
        {a, a, a, 2, -2, 1, "DetermineEffectiveOrder_ColMajor: non-positive dimensions"},
        {a, a, a, 2, 2, 0, "DetermineEffectiveOrder_ColMajor: non-positive dimensions"},
    };
    for (const auto& c : cases) {
        // Starts at a value other than 0, so the check after the call proves that a refusal also
        // resets the order.
        int order = 5;
        try {
            DetermineEffectiveOrder_ColMajor(c.scores, c.eigenvectors, c.m, c.n, c.k, 0.9f, c.work, d, order);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        EXPECT_EQ(order, 0);
    }
}

TEST(EffectiveOrder, OnCoresMatchesTheSingleThreadSearchBitForBit) {
    // Large enough for the search to share channels among threads; record counts that are no
    // multiple of 4 and channel counts below and above the thread counts.
    struct Shape {
        int m, n, k;
        // A correlation is at most 1 in size, so 2 is never reached and all k terms are run, while
        // 0 is met by the first pair.
        float threshold;
    };
    // Thresholds that stop the search at once, never, and part way.
    const Shape shapes[] = {{40003, 53, 6, 2.0f},
                            {100001, 7, 5, 2.0f},
                            {65537, 40, 8, 0.0f},
                            {70001, 31, 2, 2.0f},
                            {70001, 31, 9, 0.9999f}};
    // The fixed seed gives the same data in each run, so a difference between threads can be
    // reproduced.
    std::mt19937 random(7);
    std::normal_distribution<float> value(0.0f, 1.0f);
    for (const Shape& s : shapes) {
        std::vector<float> scores(static_cast<std::size_t>(s.m) * s.k),
            eigenvectors(static_cast<std::size_t>(s.k) * s.n);
        // A dominant first term and smaller later ones, like a decomposition's.
        for (int e = 0; e < s.k; ++e)
            for (int r = 0; r < s.m; ++r)
                scores[static_cast<std::size_t>(e) * s.m + r] = (e == 0 ? 50.0f : 1.0f / e) * value(random);
        for (float& v : eigenvectors) v = value(random);

        // Dividing by k first leaves m, so the size is m * n, computed in std::size_t.
        std::vector<float> serialWork(scores.size() / s.k * s.n, 7.0f), serialDistances(s.k, kSentinel);
        int serialOrder = -1;
        DetermineEffectiveOrder_ColMajor(scores.data(), eigenvectors.data(), s.m, s.n, s.k, s.threshold,
                                         serialWork.data(), serialDistances.data(), serialOrder);
        // With 8 threads the shape of 7 channels has fewer channels than threads.
        for (unsigned threads : {1u, 2u, 3u, 8u, 0u}) {
            // With a work array of the caller's, and with the search's own one.
            for (bool withWork : {true, false}) {
                const std::string shape = std::to_string(s.m) + " x " + std::to_string(s.n) + " on " +
                                          std::to_string(threads) + " threads" + (withWork ? "" : ", own work");
                // The fill differs from the 7 of the serial run, so a cell that neither search
                // writes makes the comparison of the work arrays fail.
                std::vector<float> work(serialWork.size(), -3.0f), distances(s.k, kSentinel);
                int order = -1;
                determineEffectiveOrderOnCores(scores.data(), eigenvectors.data(), s.m, s.n, s.k, s.threshold,
                                               withWork ? work.data() : nullptr, distances.data(), order, threads);
                EXPECT_EQ(order, serialOrder) << shape;
                // Compares bytes because the first distance is NaN, which would fail an ordinary
                // comparison even when both runs agree.
                EXPECT_EQ(std::memcmp(distances.data(), serialDistances.data(), distances.size() * sizeof(float)), 0)
                    << shape;
                if (withWork) {
                    EXPECT_EQ(std::memcmp(work.data(), serialWork.data(), work.size() * sizeof(float)), 0) << shape;
                }
            }
        }
    }
}
