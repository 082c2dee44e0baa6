#pragma once
// Storage for the array values of an import (spectra of a thousand channels and more): taken from
// large blocks in turn instead of one heap allocation per array, so that an import of a folder
// does not fault in and split fresh memory array by array. Freed arrays give nothing back; the
// blocks go when the last array that shares the storage goes.

#include <cstddef>
#include <memory_resource>
#include <mutex>
#include <vector>

namespace velkor {

class TArrayMemory : public std::pmr::memory_resource {
public:
    static constexpr std::size_t kBlockSize = std::size_t{2} << 20;

    TArrayMemory() = default;
    ~TArrayMemory() override;
    TArrayMemory(const TArrayMemory&) = delete;
    TArrayMemory& operator=(const TArrayMemory&) = delete;

    // Bytes of the blocks taken so far.
    std::size_t reserved() const;

private:
    struct Block {
        void* start;
        std::size_t size;
    };

    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
    Block newBlock(std::size_t minimum);

    mutable std::mutex mutex_;  // importers of one project may run side by side
    std::vector<Block> blocks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
};

}  // namespace velkor
