#include "base/bulk_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "base/thread_pool.h"

namespace velkor {

void adviseHugePages(void* p, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(p);
    if (!p || bytes < kHugePage || begin > UINTPTR_MAX - bytes) return;
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
    // A refusal (no transparent huge pages in this kernel) changes nothing.
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

void prefaultForWriting(void* p, std::size_t bytes) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(p);
    if (!p || begin > UINTPTR_MAX - bytes) return;
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t last = (begin + bytes) / page * page;
    if (first >= last) return;
#ifdef MADV_POPULATE_WRITE
    if (::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE) == 0) return;
#endif
    // A system that cannot do it in one call (Linux before 5.14): each page written once with the
    // byte it holds, which faults it in for writing and leaves its contents as they were.
    for (std::uintptr_t a = first; a < last; a += page)
        __atomic_fetch_or(reinterpret_cast<unsigned char*>(a), 0, __ATOMIC_RELAXED);
}

void releasePages(void* p, std::size_t bytes) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(p);
    if (!p || begin > UINTPTR_MAX - bytes) return;
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t last = (begin + bytes) / page * page;
    if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

namespace {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

std::size_t pageBytes() {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

}  // namespace

BulkBlock::BulkBlock(std::size_t bytes) {
    if (bytes == 0) return;
    // Whole pages; from 2 MiB on the block starts on a huge page (it is mapped longer so that its
    // start can be aligned, and the ends beyond it given back) and its whole huge pages are
    // advised. The part after the last whole huge page stays on small pages: a huge page there
    // would make the untouched rest of it resident too.
    const std::size_t page = pageBytes();
    if (bytes > SIZE_MAX - 2 * kHugePageBytes) throw std::bad_alloc();
    const bool huge = bytes >= kHugePageBytes;
    bytes_ = (bytes + page - 1) / page * page;
    mappedBytes_ = huge ? bytes_ + kHugePageBytes - page : bytes_;
    void* m = ::mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) {
        bytes_ = mappedBytes_ = 0;
        throw std::bad_alloc();
    }
    mapped_ = m;
    auto begin = reinterpret_cast<std::uintptr_t>(m);
    if (huge) {
        const std::uintptr_t aligned = (begin + kHugePageBytes - 1) & ~(std::uintptr_t{kHugePageBytes} - 1);
        const std::size_t head = aligned - begin;
        const std::size_t tail = mappedBytes_ - head - bytes_;
        if (head > 0) ::munmap(m, head);
        if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + bytes_), tail);
        mapped_ = reinterpret_cast<void*>(aligned);
        mappedBytes_ = bytes_;
        begin = aligned;
        adviseHugePages(mapped_, bytes_);
    }
    p_ = reinterpret_cast<void*>(begin);
}

BulkBlock::~BulkBlock() {
    if (mapped_) ::munmap(mapped_, mappedBytes_);
}

BulkBlock& BulkBlock::operator=(BulkBlock&& other) noexcept {
    if (this != &other) {
        if (mapped_) ::munmap(mapped_, mappedBytes_);
        p_ = std::exchange(other.p_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
        mapped_ = std::exchange(other.mapped_, nullptr);
        mappedBytes_ = std::exchange(other.mappedBytes_, 0);
    }
    return *this;
}

void prefaultForWritingInParallel(void* p, std::size_t bytes) {
    const auto begin = reinterpret_cast<std::uintptr_t>(p);
    if (!p || bytes < kParallelPrefaultBytes || begin > UINTPTR_MAX - bytes) return;
    // Pieces on huge-page boundaries, so that no two threads fault in the same huge page.
    const std::uintptr_t first = begin & ~(std::uintptr_t{kHugePageBytes} - 1);
    const std::uintptr_t end = begin + bytes;
    const std::size_t pieces = (end - first + kHugePageBytes - 1) / kHugePageBytes;
    parallelFor(pieces, 1, [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const std::uintptr_t a = std::max(begin, first + i * kHugePageBytes);
            const std::uintptr_t b = std::min(end, first + (i + 1) * kHugePageBytes);
            prefaultForWriting(reinterpret_cast<void*>(a), b - a);
        }
    });
}

}  // namespace velkor
