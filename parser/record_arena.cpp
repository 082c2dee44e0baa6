/*
 * Hands out record memory by moving a pointer through a shared block, and frees a block by
 * counting its users. A header in front of each record names its block, or none for the heap, so
 * one operator delete serves both kinds. The arena holds one count on its current block and each
 * live record another; whoever drops the last count gives the block back, on whatever thread that
 * happens.
 */
#include "parser/record_arena.h"

#include <new>

#include "parser/array_memory.h"

namespace velkor {
namespace {

constexpr std::size_t kAlign = 16;
constexpr std::size_t kSmallBlock = std::size_t{64} << 10;
constexpr int kSmallBlocks = 8;

// What precedes every record: the block it lives in, or none for a record on the heap.
struct alignas(kAlign) RecordHeader {
    void* block;
};

constexpr std::size_t roundUp(std::size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

}  // namespace

// A block counts its live records, plus one while its arena still takes records from it.
struct alignas(kAlign) RecordArena::Block {
    std::atomic<std::size_t> users{1};
    bool large;

    explicit Block(bool isLarge) : large(isLarge) {}

    void release() noexcept {
        if (users.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        // Read before the destructor ends the block's life; it decides which allocator gets the
        // memory back.
        const bool wasLarge = large;
        this->~Block();
        if (wasLarge) TArrayMemory::giveBlock(this);
        else ::operator delete (this, std::align_val_t{kAlign});
    }
};

const std::size_t RecordArena::kMaxRecordBytes = kSmallBlock - sizeof(RecordArena::Block) - sizeof(RecordHeader);

void* RecordArena::allocate(std::size_t bytes) {
    if (bytes > kMaxRecordBytes) throw std::bad_alloc();
    // A 40-byte record takes 16 + 40 = 56 bytes, rounded up to 64, so that the next header stays
    // aligned.
    const std::size_t size = roundUp(sizeof(RecordHeader) + bytes);
    if (size > left_) {
        leaveBlock();
        const bool large = smallBlocks_ == kSmallBlocks;
        if (!large) ++smallBlocks_;
        void* memory = large ? TArrayMemory::takeBlock() : ::operator new (kSmallBlock, std::align_val_t{kAlign});
        block_ = new (memory) Block(large);
        next_ = static_cast<char*>(memory) + sizeof(Block);
        left_ = (large ? TArrayMemory::kBlockSize : kSmallBlock) - sizeof(Block);
    }
    // Relaxed is enough here: the arena's own count already keeps the block alive.
    block_->users.fetch_add(1, std::memory_order_relaxed);
    auto* header = new (next_) RecordHeader{block_};
    next_ += size;
    left_ -= size;
    return header + 1;
}

void RecordArena::leaveBlock() {
    if (block_) block_->release();
    block_ = nullptr;
    next_ = nullptr;
    left_ = 0;
}

void* ArenaRecord::operator new(std::size_t bytes) {
    auto* header = new (::operator new (sizeof(RecordHeader) + bytes, std::align_val_t{kAlign})) RecordHeader{nullptr};
    return header + 1;
}

void* ArenaRecord::operator new(std::size_t bytes, RecordArena& arena) { return arena.allocate(bytes); }

void ArenaRecord::operator delete(void* p) noexcept {
    if (!p) return;
    auto* header = static_cast<RecordHeader*>(p) - 1;
    if (header->block) static_cast<RecordArena::Block*>(header->block)->release();
    else ::operator delete (header, std::align_val_t{kAlign});
}

// The language calls this when a constructor throws inside new (arena) T. The record's count is
// dropped, but its room in the block is not used again.
void ArenaRecord::operator delete(void* p, RecordArena&) noexcept { ArenaRecord::operator delete(p); }

}  // namespace velkor
