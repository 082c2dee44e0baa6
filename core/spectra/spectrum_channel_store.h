#pragma once
// The memory a list of spectra keeps its channels in: a few large blocks (at most 64 MiB each,
// backed by huge pages where the system grants them), added whole as the list grows, so that
// what is stored never moves. Each spectrum views its slot; a slot given back by a spectrum that
// left the list is taken again by a later one of the same length.

#include <cstddef>
#include <utility>
#include <vector>

#include "base/bulk_memory.h"
#include "core/spectra/mca_spectrum.h"

namespace velkor {

class SpectrumChannelStore {
public:
    static constexpr std::size_t kBlockBytes = std::size_t{64} << 20;
    // The first block of a list grown without a reservation; each later one is as large as all
    // before it together, up to kBlockBytes.
    static constexpr std::size_t kFirstBlockBytes = std::size_t{256} << 10;

    SpectrumChannelStore() = default;
    // A moved-from store is empty.
    SpectrumChannelStore(SpectrumChannelStore&& other) noexcept { swap(other); }
    SpectrumChannelStore& operator=(SpectrumChannelStore&& other) noexcept {
        SpectrumChannelStore gone(std::move(*this));
        swap(other);
        return *this;
    }
    SpectrumChannelStore(const SpectrumChannelStore&) = delete;
    SpectrumChannelStore& operator=(const SpectrumChannelStore&) = delete;
    void swap(SpectrumChannelStore& other) noexcept {
        blocks_.swap(other.blocks_);
        std::swap(current_, other.current_);
        std::swap(next_, other.next_);
        std::swap(end_, other.end_);
        std::swap(blockBytes_, other.blockBytes_);
        free_.swap(other.free_);
    }

    // Room for `count` more slots of `channels` channels each, taken by as few blocks as it needs;
    // the last of them holds the slots still needed (no more than the store's growth step asks).
    // Raises std::bad_alloc when the system refuses the memory (the store stays usable).
    void reserve(std::size_t count, std::size_t channels);
    // Faults in, ready for writing, the fresh memory of the next `count` slots of `channels`
    // channels that take() hands out after the free ones of that length, in the current block and
    // the reserved ones (prefaultForWritingInParallel): for a list that writes all of them next.
    void prefaultNext(std::size_t count, std::size_t channels) const;
    // A slot of n channels, all 0 (none for n = 0). Raises std::bad_alloc as reserve does.
    float* take(std::size_t n);
    // Makes the channels view a new slot of n channels, all 0 (channels of their own for n = 0).
    void takeChannels(TMCASpectrum& channels, std::size_t n) {
        if (n == 0) channels.clear();
        else channels.setView(take(n), n);
    }
    // Takes back the slot a spectrum of the list viewed, for a later spectrum; channels of their
    // own or of another store are left alone.
    void giveBack(const TMCASpectrum& channels);
    // Whether p points into one of this store's blocks.
    bool holds(const float* p) const;
    // The bytes of all blocks.
    std::size_t blockBytes() const { return blockBytes_; }

private:
    // Starts the next block (a reserved one, or a new one of at least `bytes`).
    void startBlock(std::size_t bytes);
    std::size_t growthBytes() const;
    // The slots given back of that many channels.
    std::size_t freeSlots(std::size_t channels) const;

    std::vector<BulkBlock> blocks_;
    // The block being filled; the ones after it are reserved and untouched.
    std::size_t current_ = 0;
    // The part of the current block not yet handed out.
    float* next_ = nullptr;
    float* end_ = nullptr;
    std::size_t blockBytes_ = 0;
    std::vector<std::pair<float*, std::size_t>> free_;
};

}  // namespace velkor
