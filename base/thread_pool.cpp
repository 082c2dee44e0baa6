#include "base/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <system_error>

#include "base/progress.h"

namespace velkor {

namespace {
thread_local bool insideBlock = false;

int hardwareThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

std::atomic<int> sharedThreadSetting{-1};

// Threads that may still start before a start fails (failThreadStartsAfter); -1: no limit.
std::atomic<int> threadStartsLeft{-1};
std::atomic<bool> shortageTold{false};

std::thread startThread(std::function<void()> body) {
    int left = threadStartsLeft.load();
    while (left >= 0) {
        if (left == 0) throw std::system_error(EAGAIN, std::generic_category(), "thread start refused for a test");
        if (threadStartsLeft.compare_exchange_weak(left, left - 1)) break;
    }
    return std::thread(std::move(body));
}

// Marks the calling thread as running a block while it lives.
class BlockScope {
public:
    BlockScope() : was_(insideBlock) { insideBlock = true; }
    ~BlockScope() { insideBlock = was_; }
    BlockScope(const BlockScope&) = delete;
    BlockScope& operator=(const BlockScope&) = delete;

private:
    bool was_;
};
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

// One parallelForOrdered call. Everything below the mutex is read and written under it.
struct ThreadPool::OrderedLoop {
    struct Slot {
        bool ended = false;
        std::exception_ptr error;
    };
    std::size_t count = 0;
    std::size_t grain = 1;
    std::size_t blocks = 0;
    std::size_t window = 1;
    const Body* body = nullptr;
    const CancelToken* cancel = nullptr;
    std::mutex mutex;
    std::condition_variable ended;  // the caller waits for its next block, or for the helpers to leave
    std::condition_variable room;   // helpers wait for the window to move on
    std::vector<Slot> slots;        // block b in slot b % window
    std::size_t next = 0;           // the next block to start
    std::size_t consumed = 0;       // blocks handed to consume
    bool failed = false;            // a block failed: no block starts any more
    bool closed = false;            // the caller is done: a helper that comes in now leaves
    std::size_t helpers = 0;        // helpers in the loop
    std::size_t waiting = 0;        // of them, waiting for room
    std::size_t queued = 0;         // helpers asked for that have not come yet
};

struct ThreadPool::Lease::State {
    std::mutex mutex;
    std::condition_variable left;
    std::function<void(std::size_t)> task;
    std::size_t running = 0;
    bool ended = false;
};

ThreadPool::ThreadPool(int threads) {
    if (threads <= 0) threads = hardwareThreads();
    workers_.reserve(static_cast<std::size_t>(threads - 1));
    for (int i = 1; i < threads; ++i) {
        try {
            workers_.push_back(startThread([this] { workerMain(); }));
        } catch (const std::exception& e) {
            // The threads started so far stay; the calling thread does the rest.
            if (!shortageTold.exchange(true))
                std::fprintf(stderr, "velkor: only %d of %d threads could be started (%s); the work runs on those\n", i,
                             threads, e.what());
            break;
        }
    }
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
            queued_.store(tasks_.size(), std::memory_order_relaxed);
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
            queued_.store(tasks_.size(), std::memory_order_relaxed);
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

std::size_t ThreadPool::helperCount() const { return insideBlock ? 0 : workers_.size(); }

// Runs `block` with the lock released and records its end; called and returning with the lock held.
void ThreadPool::runOrderedBlock(OrderedLoop& loop, std::size_t block, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    std::exception_ptr error;
    {
        BlockScope scope;
        try {
            if (loop.cancel) loop.cancel->throwIfCancelled();
            const std::size_t begin = block * loop.grain;
            (*loop.body)(begin, std::min(loop.count, begin + loop.grain));
        } catch (...) {
            error = std::current_exception();
        }
    }
    lock.lock();
    OrderedLoop::Slot& slot = loop.slots[block % loop.window];
    slot.ended = true;
    if (error) {
        slot.error = std::move(error);
        loop.failed = true;
    }
}

void ThreadPool::helpOrdered(OrderedLoop& loop) {
    std::unique_lock lock(loop.mutex);
    --loop.queued;
    if (loop.closed) return;
    ++loop.helpers;
    while (!loop.closed && !loop.failed && loop.next < loop.blocks) {
        if (loop.next >= loop.consumed + loop.window) {
            // No room: the caller is behind with consuming. Where other work waits for the pool's
            // threads (a search lent the helpers while the caller consumes, say), this helper goes
            // to it rather than wait here; the caller runs the blocks itself while no helper waits.
            if (queued_.load(std::memory_order_relaxed) > loop.queued) break;
            ++loop.waiting;
            loop.room.wait(lock);
            --loop.waiting;
            continue;
        }
        const std::size_t block = loop.next++;
        runOrderedBlock(loop, block, lock);
        if (block == loop.consumed) loop.ended.notify_one();
    }
    if (--loop.helpers == 0) loop.ended.notify_one();
}

void ThreadPool::parallelForOrdered(std::size_t count, std::size_t grain, std::size_t window, const Body& body,
                                    const Consume& consume, const CancelToken* cancel) {
    if (count == 0) return;
    if (grain == 0) grain = 1;
    const std::size_t blocks = (count + grain - 1) / grain;
    if (insideBlock || workers_.empty() || blocks == 1) {
        for (std::size_t block = 0; block < blocks; ++block) {
            if (cancel) cancel->throwIfCancelled();
            const std::size_t begin = block * grain, end = std::min(count, begin + grain);
            {
                BlockScope scope;
                body(begin, end);
            }
            consume(begin, end);
        }
        return;
    }

    auto loop = std::make_shared<OrderedLoop>();
    loop->count = count;
    loop->grain = grain;
    loop->blocks = blocks;
    loop->window = std::clamp<std::size_t>(window, 1, blocks);
    loop->body = &body;
    loop->cancel = cancel;
    loop->slots.resize(loop->window);
    const std::size_t helpers = std::min(workers_.size(), blocks - 1);
    loop->queued = helpers;
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < helpers; ++i) tasks_.emplace_back([this, loop] { helpOrdered(*loop); });
        queued_.store(tasks_.size(), std::memory_order_relaxed);
    }
    if (helpers == 1) wake_.notify_one();
    else wake_.notify_all();

    std::exception_ptr error;
    std::unique_lock lock(loop->mutex);
    while (loop->consumed < blocks) {
        OrderedLoop::Slot& slot = loop->slots[loop->consumed % loop->window];
        if (slot.ended) {
            if (slot.error) {
                error = std::move(slot.error);
                break;
            }
            // The slot is free again, but no block takes it before `consumed` moves on.
            slot.ended = false;
            const std::size_t begin = loop->consumed * grain;
            lock.unlock();
            try {
                consume(begin, std::min(count, begin + grain));
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            if (error) break;
            ++loop->consumed;
            // One block's room came free: one waiting helper can take it (the others would only
            // wake to wait again). Whoever else waits is woken when the loop closes.
            if (loop->waiting != 0) loop->room.notify_one();
            continue;
        }
        // The next block to consume is still running elsewhere: run one of the later ones meanwhile,
        // unless a helper waits for room in the window (it would lose the room to the caller again and
        // again, and the loop would run on one thread).
        if (!loop->failed && loop->waiting == 0 && loop->next < blocks && loop->next < loop->consumed + loop->window) {
            runOrderedBlock(*loop, loop->next++, lock);
            continue;
        }
        loop->ended.wait(lock);
    }
    loop->closed = true;
    loop->room.notify_all();
    loop->ended.wait(lock, [&] { return loop->helpers == 0; });
    // The failures of blocks after the one reported are freed here, not on a helper later.
    for (OrderedLoop::Slot& slot : loop->slots) slot.error = nullptr;
    lock.unlock();
    if (error) std::rethrow_exception(error);
}

ThreadPool::Lease& ThreadPool::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        end();
        state_ = std::move(other.state_);
    }
    return *this;
}

void ThreadPool::Lease::end() {
    if (!state_) return;
    {
        std::unique_lock lock(state_->mutex);
        state_->ended = true;
        state_->left.wait(lock, [&] { return state_->running == 0; });
    }
    state_.reset();
}

ThreadPool::Lease ThreadPool::lend(std::size_t helpers, std::function<void(std::size_t)> task) {
    Lease lease;
    helpers = std::min(helpers, helperCount());
    if (helpers == 0) return lease;
    lease.state_ = std::make_shared<Lease::State>();
    lease.state_->task = std::move(task);
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < helpers; ++i)
            tasks_.emplace_back([state = lease.state_, i] {
                {
                    std::lock_guard stateLock(state->mutex);
                    if (state->ended) return;  // came too late: the owner has gone on without it
                    ++state->running;
                }
                {
                    BlockScope scope;
                    state->task(i);
                }
                std::lock_guard stateLock(state->mutex);
                if (--state->running == 0) state->left.notify_all();
            });
        queued_.store(tasks_.size(), std::memory_order_relaxed);
    }
    if (helpers == 1) wake_.notify_one();
    else wake_.notify_all();
    return lease;
}

void ThreadPool::post(std::function<void()> f) {
    if (workers_.empty()) {
        f();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(f));
        queued_.store(tasks_.size(), std::memory_order_relaxed);
    }
    wake_.notify_one();
}

void ThreadPool::failThreadStartsAfter(int starts) { threadStartsLeft.store(starts < 0 ? -1 : starts); }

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

void parallelForOrdered(std::size_t count, std::size_t grain, std::size_t window, const ThreadPool::Body& body,
                        const ThreadPool::Consume& consume, const CancelToken* cancel) {
    ThreadPool::shared().parallelForOrdered(count, grain, window, body, consume, cancel);
}

}  // namespace velkor
