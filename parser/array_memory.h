#pragma once
// Storage for the array values of an import (spectra of a thousand channels and more): taken from
// large blocks in turn instead of one heap allocation per array, so that an import of a folder
// does not fault in and split fresh memory array by array. Freed arrays give nothing back; the
// blocks go when the last array that shares the storage goes.
//
// Blocks that go are kept by the process for the next import, up to a limit, so that importing
// again (the same folder after a change of template, the next folder) writes into memory that
// is already mapped instead of having the system map and clear fresh pages; blocks past the
// limit are given back to the system at once.

#include <cstddef>
#include <memory_resource>
#include <mutex>
#include <vector>

namespace velkor {

class TArrayMemory : public std::pmr::memory_resource {
public:
    static constexpr std::size_t kBlockSize = std::size_t{2} << 20;
    // What an import of a large survey folder takes (a 32-bit process keeps less of its room).
    static constexpr std::size_t kDefaultCacheLimit = std::size_t{sizeof(void*) > 4 ? 512 : 128} << 20;

    TArrayMemory() = default;
    ~TArrayMemory() override;
    TArrayMemory(const TArrayMemory&) = delete;
    TArrayMemory& operator=(const TArrayMemory&) = delete;

    // Bytes of the blocks taken so far.
    std::size_t reserved() const;

    // Bytes of the freed blocks the process keeps for reuse, and how many it may keep at most
    // (lowering the limit gives the excess back at once).
    static std::size_t cachedBytes();
    static void setCacheLimit(std::size_t bytes);
    // Gives every kept block back to the system (when the imports are over), the limit unchanged.
    static void releaseCache();
    // One block of kBlockSize for the other stores of an import, from the kept ones when there
    // are; giveBlock hands it back to them (or to the system, past the limit).
    static void* takeBlock();
    static void giveBlock(void* start);

private:
    struct Block {
        void* start;
        std::size_t size;
    };

    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
    static Block newBlock(std::size_t minimum);

    mutable std::mutex mutex_;  // importers of one project may run side by side
    std::vector<Block> blocks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
};

}  // namespace velkor
