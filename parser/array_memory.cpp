#include "parser/array_memory.h"

#include <cstdint>
#include <new>

#include <sys/mman.h>

namespace velkor {

TArrayMemory::~TArrayMemory() {
    for (const Block& b : blocks_) ::munmap(b.start, b.size);
}

std::size_t TArrayMemory::reserved() const {
    const std::lock_guard lock(mutex_);
    std::size_t total = 0;
    for (const Block& b : blocks_) total += b.size;
    return total;
}

// A block of whole large pages: asked for as such where the system offers them on request, and
// faulted in at once where it can, rather than page by page as the arrays are written.
TArrayMemory::Block TArrayMemory::newBlock(std::size_t minimum) {
    const std::size_t size = (minimum + kBlockSize - 1) / kBlockSize * kBlockSize;
    void* start = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) throw std::bad_alloc();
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
