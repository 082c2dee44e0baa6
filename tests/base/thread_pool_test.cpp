#include "base/thread_pool.h"
// Test labels: threads

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/progress.h"

namespace velkor {
namespace {

// Per-block partial sums combined in block order: the same bits on any number of threads.
float blockedSum(ThreadPool& pool, const std::vector<float>& values, std::size_t grain) {
    const std::size_t blocks = (values.size() + grain - 1) / grain;
    std::vector<float> partial(blocks, 0.0f);
    pool.parallelFor(values.size(), grain, [&](std::size_t begin, std::size_t end) {
        float s = 0;
        for (std::size_t i = begin; i < end; ++i) s += values[i];
        partial[begin / grain] = s;
    });
    return std::accumulate(partial.begin(), partial.end(), 0.0f);
}

TEST(ThreadPool, ResultsDoNotDependOnTheThreadCount) {
    std::vector<float> values(100'003);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 1.0f / static_cast<float>(i + 1);
    ThreadPool one(1);
    const float reference = blockedSum(one, values, 997);
    for (int threads : {2, 3, 8, 17}) {
        ThreadPool pool(threads);
        EXPECT_EQ(pool.threadCount(), threads);
        EXPECT_EQ(blockedSum(pool, values, 997), reference) << threads << " threads";
    }
}

TEST(ThreadPool, EveryIndexOnceAndBlocksCutByGrain) {
    ThreadPool pool(4);
    for (std::size_t count : {0u, 1u, 7u, 64u, 1000u}) {
        std::vector<std::atomic<int>> seen(count);
        std::atomic<int> blocks{0};
        pool.parallelFor(count, 10, [&](std::size_t begin, std::size_t end) {
            EXPECT_EQ(begin % 10, 0u);
            EXPECT_TRUE(end - begin == 10 || end == count);
            for (std::size_t i = begin; i < end; ++i) seen[i]++;
            blocks++;
        });
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(seen[i], 1) << i;
        EXPECT_EQ(blocks, static_cast<int>((count + 9) / 10));
    }
}

TEST(ThreadPool, LowestFailingBlockIsRethrownAndLaterBlocksAreSkipped) {
    ThreadPool pool(4);
    std::atomic<int> ran{0};
    try {
        pool.parallelFor(1000, 1, [&](std::size_t begin, std::size_t) {
            ran++;
            if (begin == 3 || begin == 5) throw std::runtime_error("block " + std::to_string(begin));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        });
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // Block 5 may run first and stop block 3 from starting; when both ran, 3 is reported.
        const std::string what = e.what();
        EXPECT_TRUE(what == "block 3" || what == "block 5") << what;
    }
    EXPECT_LT(ran.load(), 1000);

    ThreadPool one(1);
    try {
        one.parallelFor(10, 1, [&](std::size_t begin, std::size_t) {
            if (begin >= 3) throw std::runtime_error("block " + std::to_string(begin));
        });
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "block 3");
    }
}

TEST(ThreadPool, NestedLoopsRunOnTheCallingBlockWithoutDeadlock) {
    ThreadPool pool(3);
    std::vector<int> out(40, 0);
    pool.parallelFor(4, 1, [&](std::size_t outer, std::size_t) {
        const auto self = std::this_thread::get_id();
        pool.parallelFor(10, 1, [&](std::size_t inner, std::size_t) {
            EXPECT_EQ(std::this_thread::get_id(), self);
            out[outer * 10 + inner] = static_cast<int>(outer * 10 + inner);
        });
    });
    for (int i = 0; i < 40; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], i);
}

TEST(ThreadPool, CancelledLoopEndsWithCancelled) {
    ThreadPool pool(4);
    CancelToken token;
    std::atomic<int> ran{0};
    // Block 10 cancels; the blocks after it that are already running wait for the cancel, so
    // that a thread held up between its block and the cancel cannot let the others finish the
    // loop first. Every block taken after the cancel must then be skipped.
    EXPECT_THROW(pool.parallelFor(
                     10'000, 1,
                     [&](std::size_t begin, std::size_t) {
                         ++ran;
                         if (begin == 10) token.cancel();
                         while (begin > 10 && !token.isCancelled()) std::this_thread::yield();
                     },
                     &token),
                 Cancelled);
    EXPECT_LE(ran.load(), 11 + 3);  // at most one block after the cancel on each of the other threads
}

TEST(ThreadPool, PostedTasksRunBeforeThePoolIsGone) {
    std::atomic<int> ran{0};
    {
        ThreadPool pool(3);
        for (int i = 0; i < 50; ++i) pool.post([&] { ran++; });
    }
    EXPECT_EQ(ran, 50);
    ThreadPool single(1);
    single.post([&] { ran++; });
    EXPECT_EQ(ran, 51);
}

TEST(Progress, FractionsAreThrottledButTheFirstAndTheLastPass) {
    RecordingProgress progress;
    progress.start("Reading");
    for (int i = 0; i <= 100'000; ++i) progress.setFraction(i / 100'000.0);
    progress.done();
    const auto fractions = progress.fractions();
    ASSERT_GE(fractions.size(), 2u);
    EXPECT_EQ(fractions.front(), 0.0);
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_TRUE(progress.isDone());
    EXPECT_EQ(progress.texts(), std::vector<std::string>{"Reading"});
}

TEST(Progress, ValuesAreClampedAndSilentSinkTakesAnything) {
    RecordingProgress progress;
    progress.start("x");
    progress.setFraction(-3);
    progress.setFraction(7);
    EXPECT_EQ(progress.fractions(), (std::vector<double>{0.0, 1.0}));
    silentProgress().start("nobody");
    silentProgress().setFraction(0.5);
    silentProgress().done();
    EXPECT_FALSE(CancelToken::none().isCancelled());
}

}  // namespace
}  // namespace velkor
