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
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace velkor {

class RecordArena {
public:
    RecordArena() = default;
    ~RecordArena() { leaveBlock(); }
    RecordArena(const RecordArena&) = delete;
    RecordArena& operator=(const RecordArena&) = delete;

    // The largest record an arena takes.
    static const std::size_t kMaxRecordBytes;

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

// The allocator of a record's list of values: its first allocation comes from the arena it was
// made with (the list reserved while the record is read), every later one from the heap, so a
// list that grows after its arena went, or on another thread, still works. Whichever it came
// from, the memory is freed as a record's is, so any two of these allocators are equal.
template <class T>
class FirstInArenaAllocator {
public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;

    FirstInArenaAllocator() = default;
    explicit FirstInArenaAllocator(RecordArena& arena) : arena_(&arena) {}
    template <class U>
    FirstInArenaAllocator(const FirstInArenaAllocator<U>&) {}  // a rebound one: from the heap

    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        RecordArena* arena = std::exchange(arena_, nullptr);
        if (arena && bytes <= RecordArena::kMaxRecordBytes) return static_cast<T*>(arena->allocate(bytes));
        return static_cast<T*>(ArenaRecord::operator new(bytes));
    }
    void deallocate(T* p, std::size_t) noexcept { ArenaRecord::operator delete(p); }

    // A copy of a list lives on the heap.
    FirstInArenaAllocator select_on_container_copy_construction() const { return {}; }
    friend bool operator==(const FirstInArenaAllocator&, const FirstInArenaAllocator&) { return true; }

private:
    RecordArena* arena_ = nullptr;
};

}  // namespace velkor
