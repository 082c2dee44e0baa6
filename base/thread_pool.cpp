#include "base/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>

#include "base/progress.h"

namespace velkor {

namespace {
thread_local bool insideBlock = false;

int hardwareThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

std::atomic<int> sharedThreadSetting{-1};
}  // namespace

// One parallelFor call: its blocks are taken in order by whoever joins in.
struct ThreadPool::Loop {
    std::size_t count = 0;
    std::size_t grain = 1;
    std::size_t blocks = 0;
    const Body* body = nullptr;
    const CancelToken* cancel = nullptr;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t ended = 0;  // blocks taken and ended (or skipped), under mutex
    std::size_t errorBlock = SIZE_MAX;
    std::exception_ptr error;
};

ThreadPool::ThreadPool(int threads) {
    if (threads <= 0) threads = hardwareThreads();
    workers_.reserve(static_cast<std::size_t>(threads - 1));
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { workerMain(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
    // With no worker thread, posted tasks already ran on the caller.
}

void ThreadPool::workerMain() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;  // stopping, and everything queued has run
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

void ThreadPool::runBlocks(Loop& loop) {
    const bool wasInside = insideBlock;
    insideBlock = true;
    for (;;) {
        const std::size_t block = loop.next.fetch_add(1, std::memory_order_relaxed);
        if (block >= loop.blocks) break;
        std::exception_ptr error;
        if (!loop.failed.load(std::memory_order_relaxed)) {
            try {
                if (loop.cancel) loop.cancel->throwIfCancelled();
                const std::size_t begin = block * loop.grain;
                const std::size_t end = std::min(loop.count, begin + loop.grain);
                (*loop.body)(begin, end);
            } catch (...) {
                error = std::current_exception();
                loop.failed.store(true, std::memory_order_relaxed);
            }
        }
        std::lock_guard lock(loop.mutex);
        if (error && block < loop.errorBlock) {
            loop.errorBlock = block;
            loop.error = std::move(error);
        }
        // A failure that lost to a lower block goes here, under the lock, so that the
        // exception is never freed on this thread after the caller has taken it.
        error = nullptr;
        if (++loop.ended == loop.blocks) loop.finished.notify_all();
    }
    insideBlock = wasInside;
}

void ThreadPool::parallelFor(std::size_t count, std::size_t grain, const Body& body, const CancelToken* cancel) {
    if (count == 0) return;
    if (grain == 0) grain = 1;
    auto loop = std::make_shared<Loop>();
    loop->count = count;
    loop->grain = grain;
    loop->blocks = (count + grain - 1) / grain;
    loop->body = &body;
    loop->cancel = cancel;

    if (!insideBlock && !workers_.empty() && loop->blocks > 1) {
        const std::size_t helpers = std::min(workers_.size(), loop->blocks - 1);
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < helpers; ++i) tasks_.emplace_back([loop] { runBlocks(*loop); });
        }
        if (helpers == 1) wake_.notify_one();
        else wake_.notify_all();
    }
    runBlocks(*loop);
    std::exception_ptr error;
    {
        std::unique_lock lock(loop->mutex);
        loop->finished.wait(lock, [&] { return loop->ended == loop->blocks; });
        // Taken out of the loop: a helper may still hold the loop and free it later.
        error = std::move(loop->error);
    }
    if (error) std::rethrow_exception(error);
}

void ThreadPool::post(std::function<void()> f) {
    if (workers_.empty()) {
        f();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(f));
    }
    wake_.notify_one();
}

void ThreadPool::setSharedThreadCount(int threads) { sharedThreadSetting.store(threads < 0 ? 0 : threads); }

ThreadPool& ThreadPool::shared() {
    static ThreadPool pool([] {
        int n = sharedThreadSetting.load();
        if (n < 0) {
            const char* env = std::getenv("VELKOR_THREADS");
            n = env ? std::atoi(env) : 0;
        }
        return n;
    }());
    return pool;
}

void parallelFor(std::size_t count, std::size_t grain, const ThreadPool::Body& body, const CancelToken* cancel) {
    ThreadPool::shared().parallelFor(count, grain, body, cancel);
}

}  // namespace velkor
