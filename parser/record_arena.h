#pragma once
// Memory for the many small records of an import (a measurement and each of its values): taken
// in turn from blocks instead of one heap allocation each (a few small blocks first, so that a
// short file does not hold a large one, then the large blocks of the array store). An arena is used by one thread;
// the records it made may be freed on any thread, in any order, and outlive it: a block goes
// back when the arena has left it and its last record is freed.
//
// Records that use it (TRecordMeasurement, TRecordData: they derive from ArenaRecord) are made with `new (arena) T(...)` and
// freed with delete as any other; made with a plain new they come from the heap as before.

#include <atomic>
#include <cstddef>

namespace velkor {

class RecordArena {
public:
    RecordArena() = default;
    ~RecordArena() { leaveBlock(); }
    RecordArena(const RecordArena&) = delete;
    RecordArena& operator=(const RecordArena&) = delete;

    // Room for a record of that size (16-byte aligned), in the arena's current block.
    void* allocate(std::size_t bytes);
    // Lets go of the current block; the next record starts a new one.
    void leaveBlock();

    struct Block;  // of the records' memory

private:
    Block* block_ = nullptr;
    char* next_ = nullptr;
    std::size_t left_ = 0;
    int smallBlocks_ = 0;  // taken so far
};

// The class operators of the records that may live in an arena: a record class derives from it.
struct ArenaRecord {
    static void* operator new(std::size_t bytes);
    static void* operator new(std::size_t bytes, RecordArena& arena);
    static void operator delete(void* p) noexcept;
    static void operator delete(void* p, RecordArena& arena) noexcept;
};

}  // namespace velkor
