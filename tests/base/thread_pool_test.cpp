#include "base/thread_pool.h"
// Test labels: threads

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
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

// A thread the system cannot start (seen under an address-space limit) leaves a pool of the threads
// that did start, the calling thread at least, whose loops still give every result; the shortage is
// told once.
TEST(ThreadPool, AThreadThatCannotStartLeavesThePoolWithTheOthersAndIsToldOnce) {
    std::vector<float> values(10'007);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 1.0f / static_cast<float>(i + 1);
    ThreadPool one(1);
    const float reference = blockedSum(one, values, 97);

    testing::internal::CaptureStderr();
    ThreadPool::failThreadStartsAfter(2);
    ThreadPool some(8);
    ThreadPool none(4);  // no start left
    ThreadPool::failThreadStartsAfter(-1);
    const std::string told = testing::internal::GetCapturedStderr();

    EXPECT_EQ(some.threadCount(), 3);
    EXPECT_EQ(some.helperCount(), 2u);
    EXPECT_EQ(none.threadCount(), 1);
    EXPECT_EQ(none.helperCount(), 0u);
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    EXPECT_NE(told.find("only 3 of 8 threads could be started"), std::string::npos) << told;
    for (ThreadPool* pool : {&some, &none}) {
        EXPECT_EQ(blockedSum(*pool, values, 97), reference);
        std::vector<std::size_t> consumed;
        pool->parallelForOrdered(
            100, 7, 4, [](std::size_t, std::size_t) {},
            [&](std::size_t begin, std::size_t) { consumed.push_back(begin); });
        ASSERT_EQ(consumed.size(), 15u);
        for (std::size_t k = 0; k < consumed.size(); ++k) EXPECT_EQ(consumed[k], 7 * k);
        std::atomic<int> posted{0};
        pool->post([&] { posted++; });
        ThreadPool::Lease lease = pool->lend(8, [](std::size_t) {});
        lease.end();
        while (posted.load() == 0) std::this_thread::yield();
    }
    ThreadPool again(3);
    EXPECT_EQ(again.threadCount(), 3);
}

// ---- the ordered loop

// What an ordered loop did: the blocks in the order consume saw them, whether consume always ran
// on the calling thread, and the most blocks ever started beyond the last one consumed.
struct OrderedRun {
    std::vector<std::size_t> consumed;
    std::vector<float> results;
    bool consumeOnCaller = true;
    std::size_t furthestAhead = 0;
};

OrderedRun orderedSquares(ThreadPool& pool, std::size_t count, std::size_t grain, std::size_t window) {
    OrderedRun run;
    const auto caller = std::this_thread::get_id();
    std::vector<std::vector<float>> slots(window);
    std::atomic<std::size_t> started{0};
    pool.parallelForOrdered(
        count, grain, window,
        [&](std::size_t begin, std::size_t end) {
            started++;
            std::vector<float>& slot = slots[begin / grain % window];
            slot.clear();
            for (std::size_t i = begin; i < end; ++i) slot.push_back(std::sqrt(static_cast<float>(i)));
            if (begin % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
        },
        [&](std::size_t begin, std::size_t end) {
            run.consumeOnCaller = run.consumeOnCaller && std::this_thread::get_id() == caller;
            run.furthestAhead = std::max(run.furthestAhead, started.load() - run.consumed.size());
            run.consumed.push_back(begin / grain);
            const std::vector<float>& slot = slots[begin / grain % window];
            EXPECT_EQ(slot.size(), end - begin);
            run.results.insert(run.results.end(), slot.begin(), slot.end());
        });
    return run;
}

TEST(ThreadPoolOrdered, ConsumesEveryBlockInOrderOnTheCallerWithinTheWindow) {
    ThreadPool one(1);
    const OrderedRun reference = orderedSquares(one, 1000, 7, 5);
    ASSERT_EQ(reference.results.size(), 1000u);
    for (int threads : {2, 3, 8}) {
        ThreadPool pool(threads);
        for (const std::size_t window : {1u, 5u, 64u}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, window " << window);
            const OrderedRun run = orderedSquares(pool, 1000, 7, window);
            ASSERT_EQ(run.consumed.size(), 143u);
            for (std::size_t b = 0; b < run.consumed.size(); ++b) ASSERT_EQ(run.consumed[b], b);
            EXPECT_TRUE(run.consumeOnCaller);
            EXPECT_LE(run.furthestAhead, window);
            EXPECT_EQ(run.results, reference.results);
        }
    }
}

TEST(ThreadPoolOrdered, LaterBlocksRunWhileTheCallerConsumes) {
    // Block 0 is consumed only once every other block has started: a loop that consumed after
    // the last block, or that held the helpers back while the caller consumed, would wait forever
    // (here: until the deadline, and then fail).
    ThreadPool pool(4);
    std::atomic<bool> zeroConsumed{false};
    std::atomic<int> laterStarted{0};
    bool sawAllStarted = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const auto caller = std::this_thread::get_id();
    pool.parallelForOrdered(
        4, 1, 4,
        [&](std::size_t block, std::size_t) {
            if (block == 0) {
                while (laterStarted.load() < 3 && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
                return;
            }
            laterStarted++;
            // A helper's block waits for the consumer; the caller's own cannot.
            if (std::this_thread::get_id() != caller)
                while (!zeroConsumed.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        },
        [&](std::size_t block, std::size_t) {
            if (block == 0) {
                sawAllStarted = laterStarted.load() == 3;
                zeroConsumed = true;
            }
        });
    EXPECT_TRUE(sawAllStarted);
    EXPECT_LT(std::chrono::steady_clock::now(), deadline);
}

TEST(ThreadPoolOrdered, HelpersWithNoRoomGoToWorkLentWhileTheCallerConsumes) {
    // The caller consumes slowly until the work is under way, so the window stays full; at block 5
    // it lends the helpers to work of its own (as a search beside an import does). The helpers
    // waiting for room go to that work while the loop still runs (here: within 2,000 blocks of
    // half a millisecond), and the loop ends in order on the caller without them.
    constexpr std::size_t kBlocks = 3000;
    ThreadPool pool(4);
    std::atomic<int> lentStarted{0};
    std::atomic<bool> release{false};
    std::optional<ThreadPool::Lease> lease;
    std::size_t startedAtBlock = kBlocks;
    std::vector<std::size_t> consumed;
    pool.parallelForOrdered(
        kBlocks, 1, 2, [](std::size_t, std::size_t) {},
        [&](std::size_t block, std::size_t) {
            consumed.push_back(block);
            if (block == 5)
                lease = pool.lend(3, [&](std::size_t) {
                    lentStarted++;
                    while (!release.load()) std::this_thread::yield();
                });
            if (startedAtBlock == kBlocks && lentStarted.load() == 3) startedAtBlock = block;
            if (startedAtBlock == kBlocks && block < 2000) std::this_thread::sleep_for(std::chrono::microseconds(500));
        });
    release = true;
    lease.reset();
    EXPECT_LT(startedAtBlock, kBlocks) << "the lent work waited for the loop to end";
    ASSERT_EQ(consumed.size(), kBlocks);
    for (std::size_t b = 0; b < kBlocks; ++b) ASSERT_EQ(consumed[b], b);
}

TEST(ThreadPoolOrdered, AFailureEndsTheLoopAsASerialRunWould) {
    struct Case {
        const char* what;
        int threads;
        std::size_t failingBody1, failingBody2;  // SIZE_MAX: none
        std::size_t failingConsume;
        std::size_t expectedConsumed;
        const char* expectedError;
    };
    const Case cases[] = {
        {"two bodies fail", 4, 5, 3, SIZE_MAX, 3, "body 3"},
        {"two bodies fail, one thread", 1, 5, 3, SIZE_MAX, 3, "body 3"},
        {"consume fails", 4, SIZE_MAX, SIZE_MAX, 4, 4, "consume 4"},
        {"a body after the failing consume fails too", 4, 6, SIZE_MAX, 4, 4, "consume 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ThreadPool pool(c.threads);
        std::atomic<int> running{0};
        int runningAtEnd = -1;
        std::vector<std::size_t> consumed;
        try {
            pool.parallelForOrdered(
                1000, 1, 8,
                [&](std::size_t block, std::size_t) {
                    running++;
                    std::this_thread::sleep_for(std::chrono::microseconds(block == 3 ? 2000 : 100));
                    running--;
                    if (block == c.failingBody1 || block == c.failingBody2)
                        throw std::runtime_error("body " + std::to_string(block));
                },
                [&](std::size_t block, std::size_t) {
                    if (block == c.failingConsume) throw std::runtime_error("consume " + std::to_string(block));
                    consumed.push_back(block);
                });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            runningAtEnd = running.load();
            EXPECT_STREQ(e.what(), c.expectedError);
        }
        EXPECT_EQ(consumed.size(), c.expectedConsumed);
        EXPECT_EQ(runningAtEnd, 0) << "a block still ran when the loop returned";
    }
}

TEST(ThreadPoolOrdered, ACancelSkipsTheBlocksNotStarted) {
    ThreadPool pool(4);
    CancelToken token;
    std::atomic<int> afterCancel{0};
    std::size_t consumed = 0;
    EXPECT_THROW(pool.parallelForOrdered(
                     10'000, 1, 16,
                     [&](std::size_t, std::size_t) {
                         if (token.isCancelled()) afterCancel++;
                     },
                     [&](std::size_t block, std::size_t) {
                         ++consumed;
                         if (block == 10) token.cancel();
                     },
                     &token),
                 Cancelled);
    // What was started before the cancel may still be consumed; nothing past the window is.
    EXPECT_GE(consumed, 11u);
    EXPECT_LE(consumed, 11u + 16u);
    EXPECT_LE(afterCancel.load(), 3) << "a block may have passed the poll on each other thread";
}

TEST(ThreadPoolOrdered, InsideABlockTheLoopRunsInOrderOnThatThread) {
    ThreadPool pool(3);
    std::vector<std::vector<std::size_t>> order(4);
    pool.parallelFor(4, 1, [&](std::size_t outer, std::size_t) {
        const auto self = std::this_thread::get_id();
        EXPECT_EQ(pool.helperCount(), 0u);
        pool.parallelForOrdered(
            10, 1, 2, [&](std::size_t, std::size_t) { EXPECT_EQ(std::this_thread::get_id(), self); },
            [&](std::size_t inner, std::size_t) {
                EXPECT_EQ(std::this_thread::get_id(), self);
                order[outer].push_back(inner);
            });
    });
    for (const auto& inner : order) EXPECT_EQ(inner, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(pool.helperCount(), 2u);
}

TEST(ThreadPoolOrdered, TheItemFormHandsEachResultOverOnce) {
    ThreadPool pool(4);
    std::vector<std::string> seen;
    parallelForOrdered<std::string>(
        pool, 50, [](std::size_t i) { return std::to_string(i * i); },
        [&](std::size_t i, std::string& s) {
            EXPECT_EQ(s, std::to_string(i * i));
            seen.push_back(std::move(s));
        });
    ASSERT_EQ(seen.size(), 50u);
    EXPECT_EQ(seen[49], "2401");
}

// ---- threads lent to a team

TEST(ThreadPoolLease, TasksRunOnThePoolsThreadsUntilTheOwnerLetsThemGo) {
    ThreadPool pool(4);
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::mutex mutex;
    std::vector<std::thread::id> ids;
    ThreadPool::Lease lease = pool.lend(8, [&](std::size_t) {
        {
            std::lock_guard lock(mutex);
            ids.push_back(std::this_thread::get_id());
        }
        started++;
        // A loop in a lent task runs on its thread.
        EXPECT_EQ(pool.helperCount(), 0u);
        while (!stop.load()) std::this_thread::yield();
    });
    while (started.load() < 3) std::this_thread::yield();
    stop = true;
    lease.end();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(ids.size(), 3u) << "no more than the pool's helpers";
    EXPECT_EQ(std::count(ids.begin(), ids.end(), std::this_thread::get_id()), 0);
}

TEST(ThreadPoolLease, ATaskThatHadNotStartedIsDroppedAndNothingIsLentInsideABlock) {
    ThreadPool pool(2);
    std::atomic<bool> release{false};
    pool.post([&] {  // keeps the only helper busy
        while (!release.load()) std::this_thread::yield();
    });
    std::atomic<int> ran{0};
    {
        ThreadPool::Lease lease = pool.lend(1, [&](std::size_t) { ran++; });
        // Ends without waiting for the busy thread.
    }
    release = true;
    pool.parallelFor(
        2, 1, [&](std::size_t, std::size_t) { ThreadPool::Lease inside = pool.lend(1, [&](std::size_t) { ran++; }); });
    ThreadPool one(1);
    ThreadPool::Lease none = one.lend(3, [&](std::size_t) { ran++; });
    none.end();
    // Tasks run in the order they were queued: once this one has run, the dropped one had its turn.
    std::atomic<bool> drained{false};
    pool.post([&] { drained = true; });
    while (!drained.load()) std::this_thread::yield();
    EXPECT_EQ(ran.load(), 0);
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
