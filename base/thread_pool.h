#pragma once
// The process's one pool of worker threads and the one parallel loop of the suite.
//
// parallelFor(count, grain, body) cuts [0, count) into fixed blocks of `grain` indices (the
// last one shorter) and calls body(begin, end) once per block, on the pool's threads and the
// calling thread. The cut depends only on count and grain, never on the number of threads, so
// a body that writes per-block results (combined by the caller in block order) gives the same
// answer on 1 or 64 threads. The call returns when every block has ended. When a body throws,
// blocks not yet started are skipped and the exception of the lowest-numbered failing block is
// rethrown on the calling thread. A parallelFor called from inside a body runs its blocks on
// the calling thread, in order (no nested waiting, no deadlock). The cancel token, when given,
// is polled before each block; a cancelled loop ends with `Cancelled`.
//
// parallelForOrdered(count, grain, window, body, consume) streams: it cuts and runs the blocks as
// parallelFor does and hands each ended block to consume(begin, end) on the calling thread, in
// block order, while later blocks still run. The calling thread runs blocks itself while the next
// one to consume has not ended. At most `window` blocks past the last one consumed are started, so
// that the per-block results can live in `window` slots (block b in slot b % window) and a slow
// consumer holds the work back rather than piling up results. A helper that finds no room while
// other work waits for the pool's threads leaves the loop for that work (it does not come back);
// one that finds no room otherwise waits for it.
//
// Long work of a team of threads that meet for many short rounds (a spin between rounds is
// cheaper than a wake-up) borrows the pool's threads through lend(), so that it keeps to the
// pool's size instead of starting threads of its own.
//
// The threads are owned by the pool and joined when it is destroyed; nothing is detached.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velkor {

class CancelToken;

class ThreadPool {
public:
    using Body = std::function<void(std::size_t begin, std::size_t end)>;

    // threads: how many threads take part, the calling thread included (1: everything runs on
    // the caller, no thread is started); 0 means the machine's hardware threads. A thread the system
    // cannot start (no room for its stack, too many threads) is done without: the pool keeps those it
    // started, the calling thread always works, and the first such shortage of the process is told
    // on the standard error stream.
    explicit ThreadPool(int threads = 0);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int threadCount() const { return static_cast<int>(workers_.size()) + 1; }

    void parallelFor(std::size_t count, std::size_t grain, const Body& body, const CancelToken* cancel = nullptr);

    using Consume = std::function<void(std::size_t begin, std::size_t end)>;

    // The ordered loop (above). A failing body or consume, or the cancel token polled before each
    // block, ends the loop as in a serial run: blocks not yet started are skipped, every block
    // before the lowest failing one is consumed, and that block's exception (or consume's) is
    // rethrown once no block runs any more. Inside a block, or on a pool of one thread, each block
    // runs and is consumed in turn on the calling thread.
    void parallelForOrdered(std::size_t count, std::size_t grain, std::size_t window, const Body& body,
                            const Consume& consume, const CancelToken* cancel = nullptr);

    // Threads that can help the calling thread with work started here: threadCount() - 1, and 0
    // inside a block, where loops run on the calling thread.
    std::size_t helperCount() const;

    // Threads of the pool lent to work that holds them until its owner tells them to return.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&&) noexcept = default;
        Lease& operator=(Lease&& other) noexcept;
        ~Lease() { end(); }
        // Waits for the tasks that started to return (the owner has told them to) and drops
        // those that did not start. Idempotent.
        void end();

    private:
        friend class ThreadPool;
        struct State;
        std::shared_ptr<State> state_;
    };

    // Runs task(i) once for each i < helpers (at most helperCount()), each on a pool thread as it
    // becomes free. Nobody may wait for a task to start: the threads may be busy with other work
    // for a while, so the owner goes on without them. A task runs as a block does (a loop in it
    // runs on its thread). The tasks must return when their owner asks, before the lease ends.
    Lease lend(std::size_t helpers, std::function<void(std::size_t)> task);

    // Runs f on a pool thread later (the caller's, with one thread); the pool's destructor
    // waits for queued tasks. For work whose end nobody waits for, such as freeing a large file.
    void post(std::function<void()> f);

    // The process's pool. Its size is a setting: setSharedThreadCount before first use (0:
    // hardware threads; tests that need a single thread set 1); the environment variable
    // VELKOR_THREADS, when set, is the default.
    static ThreadPool& shared();
    static void setSharedThreadCount(int threads);

    // For tests: from now on, after `starts` more threads have started, a pool's thread fails to
    // start as when the system has no room for it (-1: every thread starts again).
    static void failThreadStartsAfter(int starts);

private:
    struct Loop;
    struct OrderedLoop;
    void workerMain();
    static void runBlocks(Loop& loop);
    void helpOrdered(OrderedLoop& loop);
    static void runOrderedBlock(OrderedLoop& loop, std::size_t block, std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::atomic<std::size_t> queued_{0};  // tasks_.size(), for a look without the lock
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// ThreadPool::shared().parallelFor(...)
void parallelFor(std::size_t count, std::size_t grain, const ThreadPool::Body& body,
                 const CancelToken* cancel = nullptr);

// ThreadPool::shared().parallelForOrdered(...)
void parallelForOrdered(std::size_t count, std::size_t grain, std::size_t window, const ThreadPool::Body& body,
                        const ThreadPool::Consume& consume, const CancelToken* cancel = nullptr);

// The ordered loop over single items with a result each: compute(i) gives item i's Result on any
// thread, consume(i, result) takes it on the calling thread in item order. A window of 16 items
// per thread keeps the helpers from waiting for a caller that the system has put aside or that is
// busy with an item of its own.
template <class Result, class Compute, class ConsumeItem>
void parallelForOrdered(ThreadPool& pool, std::size_t count, Compute&& compute, ConsumeItem&& consume,
                        const CancelToken* cancel = nullptr) {
    const std::size_t window = std::max<std::size_t>(1, std::min(count, 16 * (pool.helperCount() + 1)));
    std::vector<std::optional<Result>> pending(window);
    pool.parallelForOrdered(
        count, 1, window, [&](std::size_t i, std::size_t) { pending[i % window].emplace(compute(i)); },
        [&](std::size_t i, std::size_t) {
            std::optional<Result>& slot = pending[i % window];
            consume(i, *slot);
            slot.reset();
        },
        cancel);
}

// f(pool) on the process's pool, or on a pool of `threads` threads of its own (joined before the
// call returns) when the caller asks for another number (0: the process's pool; 1: the calling
// thread alone). For operations whose callers choose their thread count.
template <class F>
decltype(auto) withThreads(unsigned threads, F&& f) {
    ThreadPool& shared = ThreadPool::shared();
    if (threads == 0 || static_cast<int>(threads) == shared.threadCount()) return f(shared);
    ThreadPool own(static_cast<int>(threads));
    return f(own);
}

}  // namespace velkor
