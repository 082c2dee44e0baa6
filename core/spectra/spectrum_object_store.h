#pragma once
// The memory a list of spectra keeps its spectrum objects in, one per survey record: blocks that
// never move, like the channels' store (spectrum_channel_store.h), so that a record costs the
// object's bytes and no allocation of its own. A slot given back is taken again by a later
// spectrum. The store does not know which slots hold a spectrum: its owner ends every spectrum it
// made before the store goes.

#include <cstddef>
#include <utility>
#include <vector>

#include "base/bulk_memory.h"
#include "core/spectra/gamma_spectrum.h"

namespace velkor {

class SpectrumObjectStore {
public:
    // The first block of a store grown without a reservation; each later one is as large as all
    // before it together, up to kBlockBytes.
    static constexpr std::size_t kFirstBlockBytes = std::size_t{64} << 10;
    static constexpr std::size_t kBlockBytes = std::size_t{64} << 20;
    static constexpr std::size_t kSlotBytes = sizeof(TGammaSpectrum);

    SpectrumObjectStore() = default;
    // A moved-from store is empty.
    SpectrumObjectStore(SpectrumObjectStore&& other) noexcept { swap(other); }
    SpectrumObjectStore& operator=(SpectrumObjectStore&& other) noexcept {
        SpectrumObjectStore gone(std::move(*this));
        swap(other);
        return *this;
    }
    SpectrumObjectStore(const SpectrumObjectStore&) = delete;
    SpectrumObjectStore& operator=(const SpectrumObjectStore&) = delete;
    void swap(SpectrumObjectStore& other) noexcept {
        blocks_.swap(other.blocks_);
        std::swap(current_, other.current_);
        std::swap(next_, other.next_);
        std::swap(end_, other.end_);
        std::swap(free_, other.free_);
        std::swap(freeCount_, other.freeCount_);
        std::swap(blockBytes_, other.blockBytes_);
    }

    // Room for `count` more spectra, in one block at most. Raises std::bad_alloc when the system
    // refuses the memory (the store stays usable).
    void reserve(std::size_t count);
    // A new spectrum without channels, everything zero, in a slot of the store. Raises
    // std::bad_alloc as reserve does.
    TGammaSpectrum* make();
    // Ends a spectrum make() made and takes its slot back.
    void destroy(TGammaSpectrum* s) noexcept;
    // Whether s lies in one of this store's blocks.
    bool holds(const TGammaSpectrum* s) const;
    // The bytes of all blocks.
    std::size_t blockBytes() const { return blockBytes_; }

private:
    struct FreeSlot {
        FreeSlot* next;
    };
    static_assert(sizeof(FreeSlot) <= kSlotBytes);
    // Starts the next block: a reserved one, or a new one of the store's growth step.
    void startBlock();
    void addBlock(std::size_t bytes);

    std::vector<BulkBlock> blocks_;
    // The block being filled; the ones after it are reserved and untouched.
    std::size_t current_ = 0;
    // The part of the current block not yet handed out.
    std::byte* next_ = nullptr;
    std::byte* end_ = nullptr;
    // Slots given back, each holding the next one.
    FreeSlot* free_ = nullptr;
    std::size_t freeCount_ = 0;
    std::size_t blockBytes_ = 0;
};

}  // namespace velkor
