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
// The threads are owned by the pool and joined when it is destroyed; nothing is detached.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velkor {

class CancelToken;

class ThreadPool {
public:
    using Body = std::function<void(std::size_t begin, std::size_t end)>;

    // threads: how many threads take part, the calling thread included (1: everything runs on
    // the caller, no thread is started); 0 means the machine's hardware threads.
    explicit ThreadPool(int threads = 0);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int threadCount() const { return static_cast<int>(workers_.size()) + 1; }

    void parallelFor(std::size_t count, std::size_t grain, const Body& body, const CancelToken* cancel = nullptr);

    // Runs f on a pool thread later (the caller's, with one thread); the pool's destructor
    // waits for queued tasks. For work whose end nobody waits for, such as freeing a large file.
    void post(std::function<void()> f);

    // The process's pool. Its size is a setting: setSharedThreadCount before first use (0:
    // hardware threads; tests that need a single thread set 1); the environment variable
    // VELKOR_THREADS, when set, is the default.
    static ThreadPool& shared();
    static void setSharedThreadCount(int threads);

private:
    struct Loop;
    void workerMain();
    static void runBlocks(Loop& loop);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// ThreadPool::shared().parallelFor(...)
void parallelFor(std::size_t count, std::size_t grain, const ThreadPool::Body& body,
                 const CancelToken* cancel = nullptr);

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
