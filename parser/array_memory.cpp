#include "parser/array_memory.h"

#include <cstdint>
#include <new>

#include <sys/mman.h>

namespace velkor {
namespace {

// Freed blocks of the standard size, kept for the next store that needs one.
class BlockCache {
public:
    void* take() {
        const std::lock_guard lock(mutex_);
        if (free_.empty()) return nullptr;
        void* start = free_.back();
        free_.pop_back();
        return start;
    }

    // Keeps the block when there is room under the limit; gives it back to the system otherwise.
    void give(void* start, std::size_t size) {
        {
            const std::lock_guard lock(mutex_);
            if (size == TArrayMemory::kBlockSize && (free_.size() + 1) * size <= limit_) {
                free_.push_back(start);
                return;
            }
        }
        ::munmap(start, size);
    }

    std::size_t bytes() {
        const std::lock_guard lock(mutex_);
        return free_.size() * TArrayMemory::kBlockSize;
    }

    // Keeps at most `keep` bytes; a new limit when given.
    void trim(std::size_t keep, bool setLimit) {
        std::vector<void*> excess;
        {
            const std::lock_guard lock(mutex_);
            if (setLimit) limit_ = keep;
            while (free_.size() * TArrayMemory::kBlockSize > keep) {
                excess.push_back(free_.back());
                free_.pop_back();
            }
        }
        for (void* start : excess) ::munmap(start, TArrayMemory::kBlockSize);
    }

private:
    std::mutex mutex_;
    std::vector<void*> free_;
    std::size_t limit_ = TArrayMemory::kDefaultCacheLimit;
};

// Never destroyed: stores that go while the process ends still hand their blocks to it.
BlockCache& blockCache() {
    static BlockCache* cache = new BlockCache;
    return *cache;
}

}  // namespace

TArrayMemory::~TArrayMemory() {
    for (const Block& b : blocks_) blockCache().give(b.start, b.size);
}

std::size_t TArrayMemory::reserved() const {
    const std::lock_guard lock(mutex_);
    std::size_t total = 0;
    for (const Block& b : blocks_) total += b.size;
    return total;
}

std::size_t TArrayMemory::cachedBytes() { return blockCache().bytes(); }

void TArrayMemory::setCacheLimit(std::size_t bytes) { blockCache().trim(bytes, true); }

void TArrayMemory::releaseCache() { blockCache().trim(0, false); }

void* TArrayMemory::takeBlock() { return newBlock(kBlockSize).start; }

void TArrayMemory::giveBlock(void* start) { blockCache().give(start, kBlockSize); }

// A kept block when one is free; else a block of whole large pages: asked for as such where the
// system offers them on request, and faulted in at once where it can, rather than page by page
// as the arrays are written.
TArrayMemory::Block TArrayMemory::newBlock(std::size_t minimum) {
    const std::size_t size = (minimum + kBlockSize - 1) / kBlockSize * kBlockSize;
    if (size == kBlockSize)
        if (void* kept = blockCache().take()) return {kept, size};
    void* start = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) throw std::bad_alloc();
    // The block is a mapping of its own, so the advice covers all of it, aligned to a large page
    // or not; the bulk-memory helpers advise only the whole large pages inside memory they share
    // with other allocations.
#ifdef MADV_HUGEPAGE
    ::madvise(start, size, MADV_HUGEPAGE);  // only advice: without it the block still serves
#endif
#ifdef MADV_POPULATE_WRITE
    ::madvise(start, size, MADV_POPULATE_WRITE);
#endif
    return {start, size};
}

void* TArrayMemory::do_allocate(std::size_t bytes, std::size_t alignment) {
    const std::lock_guard lock(mutex_);
    const auto skip = [&] { return (alignment - reinterpret_cast<std::uintptr_t>(next_) % alignment) % alignment; };
    if (!next_ || skip() + bytes > left_) {
        const Block b = newBlock(bytes);
        blocks_.push_back(b);
        if (b.size - bytes < left_) {
            // An array larger than what is left of the current block keeps a block of its own.
            return b.start;
        }
        next_ = static_cast<char*>(b.start);
        left_ = b.size;
    }
    const std::size_t offset = skip();
    void* p = next_ + offset;
    next_ += offset + bytes;
    left_ -= offset + bytes;
    return p;
}

}  // namespace velkor
