/*
 * Hands out slots of one size for spectrum objects: first those given back, then the rest of the
 * current block, then the next reserved or new block. The list of slots given back runs through
 * the slots' own memory, so destroy() needs no allocation. next_ stays null until a first block
 * exists, which tells that case from a current_ of 0.
 */
#include "core/spectra/spectrum_object_store.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace velkor {

void SpectrumObjectStore::addBlock(std::size_t bytes) {
    blocks_.reserve(blocks_.size() + 1);
    blocks_.emplace_back(bytes);
    blockBytes_ += blocks_.back().size();
}

void SpectrumObjectStore::startBlock() {
    if (next_ && current_ + 1 < blocks_.size()) {
        ++current_;
    } else {
        addBlock(std::clamp(blockBytes_, kFirstBlockBytes, kBlockBytes));
        current_ = blocks_.size() - 1;
    }
    BulkBlock& b = blocks_[current_];
    next_ = static_cast<std::byte*>(b.data());
    // Rounded down to whole slots, so that next_ lands exactly on end_ and the equality test in
    // make() finds a full block.
    end_ = next_ + b.size() / kSlotBytes * kSlotBytes;
}

void SpectrumObjectStore::reserve(std::size_t count) {
    std::size_t room = freeCount_ + static_cast<std::size_t>(end_ - next_) / kSlotBytes;
    for (std::size_t b = current_ + 1; next_ && b < blocks_.size(); ++b) room += blocks_[b].size() / kSlotBytes;
    if (room >= count) return;
    const std::size_t missing = count - room;
    if (missing > SIZE_MAX / kSlotBytes) throw std::bad_alloc();
    // The slots still needed, no fewer than the growth step asks for.
    addBlock(std::max(missing * kSlotBytes, std::clamp(blockBytes_, kFirstBlockBytes, kBlockBytes)));
    if (!next_) {
        current_ = blocks_.size() - 1;
        next_ = static_cast<std::byte*>(blocks_.back().data());
        end_ = next_ + blocks_.back().size() / kSlotBytes * kSlotBytes;
    }
}

TGammaSpectrum* SpectrumObjectStore::make() {
    void* slot;
    if (free_) {
        slot = free_;
        free_ = free_->next;
        --freeCount_;
    } else {
        if (next_ == end_) startBlock();
        slot = next_;
        next_ += kSlotBytes;
    }
    return ::new (slot) TGammaSpectrum();
}

void SpectrumObjectStore::destroy(TGammaSpectrum* s) noexcept {
    s->~TGammaSpectrum();
    // The link is written after the destructor has run, since it overlays the object's first
    // bytes.
    free_ = ::new (static_cast<void*>(s)) FreeSlot{free_};
    ++freeCount_;
}

bool SpectrumObjectStore::holds(const TGammaSpectrum* s) const {
    return std::any_of(blocks_.begin(), blocks_.end(), [&](const BulkBlock& b) { return b.contains(s); });
}

}  // namespace velkor
