#pragma once
// Large arrays filled in one pass (a column read from a file): backed by huge pages where the
// system grants them on request, so that the first write takes one page fault per 2 MiB instead
// of one per 4 KiB page, which is most of the cost of filling fresh memory.

#include <cstddef>
#include <vector>

namespace velkor {

// Asks the system to back the whole 2 MiB-aligned pages inside [p, p + bytes) with huge pages.
// Only a hint, for memory not yet written: ignored where the system has none, or grants them
// to every allocation anyway. The pages outside the range, shared with other allocations, are
// left as they are.
void adviseHugePages(void* p, std::size_t bytes);

// Faults in the whole pages inside [p, p + bytes) at once, ready for writing, rather than page by
// page as they are first written (on some machines each such fault costs many microseconds).
// Only advice, for memory not yet written: its contents stay as they were.
void prefaultForWriting(void* p, std::size_t bytes);
// prefaultForWriting for a large range about to be written whole: from kParallelPrefaultBytes on,
// a 2 MiB piece at a time on the threads of the shared pool (ThreadPool::shared()), so that the
// system's clearing of the fresh pages is shared out rather than met page by page by the thread
// that writes them; a smaller range is left to its first writes.
inline constexpr std::size_t kParallelPrefaultBytes = std::size_t{8} << 20;
void prefaultForWritingInParallel(void* p, std::size_t bytes);

// Gives the whole pages inside [p, p + bytes) of a BulkBlock back to the system, for a part of it
// nobody reads again: they read as zero afterwards. The pages at the ends, shared with the
// neighbouring parts, are left as they are.
void releasePages(void* p, std::size_t bytes);

// Memory of its own mapping, zero until written, released at the end: whole pages, from 2 MiB on
// starting on a huge-page boundary with its whole huge pages advised for huge pages (the rest
// after the last one on small pages). For stores that fill large amounts of memory a piece at a
// time and never move what they hold.
class BulkBlock {
public:
    BulkBlock() = default;
    // Raises std::bad_alloc when the system refuses the mapping.
    explicit BulkBlock(std::size_t bytes);
    ~BulkBlock();
    BulkBlock(BulkBlock&& other) noexcept
        : p_(other.p_), bytes_(other.bytes_), mapped_(other.mapped_), mappedBytes_(other.mappedBytes_) {
        other.p_ = nullptr;
        other.bytes_ = other.mappedBytes_ = 0;
        other.mapped_ = nullptr;
    }
    BulkBlock& operator=(BulkBlock&& other) noexcept;
    BulkBlock(const BulkBlock&) = delete;
    BulkBlock& operator=(const BulkBlock&) = delete;

    void* data() const { return p_; }
    // At least the bytes asked for: whole pages.
    std::size_t size() const { return bytes_; }
    bool contains(const void* p) const {
        const auto* b = static_cast<const unsigned char*>(p_);
        const auto* q = static_cast<const unsigned char*>(p);
        return p_ && q >= b && q < b + bytes_;
    }

private:
    void* p_ = nullptr;
    std::size_t bytes_ = 0;
    void* mapped_ = nullptr;
    std::size_t mappedBytes_ = 0;
};

// Sizes v to n value-initialised elements; an empty v gets its memory with the advice above.
template <class T>
void resizeLarge(std::vector<T>& v, std::size_t n) {
    if (v.empty()) {
        v.reserve(n);
        adviseHugePages(v.data(), n * sizeof(T));
    }
    v.resize(n);
}

}  // namespace velkor
