#include "core/spectra/spectrum_channel_store.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace velkor {

std::size_t SpectrumChannelStore::freeSlots(std::size_t channels) const {
    return static_cast<std::size_t>(
        std::count_if(free_.begin(), free_.end(), [&](const auto& f) { return f.second == channels; }));
}

std::size_t SpectrumChannelStore::growthBytes() const { return std::clamp(blockBytes_, kFirstBlockBytes, kBlockBytes); }

void SpectrumChannelStore::startBlock(std::size_t bytes) {
    // A reserved block that holds the slot is started first; one too small for it is skipped.
    while (!blocks_.empty() && current_ + 1 < blocks_.size()) {
        ++current_;
        BulkBlock& b = blocks_[current_];
        if (b.size() >= bytes) {
            next_ = static_cast<float*>(b.data());
            end_ = next_ + b.size() / sizeof(float);
            return;
        }
    }
    blocks_.reserve(blocks_.size() + 1);
    blocks_.emplace_back(std::max(bytes, growthBytes()));
    blockBytes_ += blocks_.back().size();
    current_ = blocks_.size() - 1;
    next_ = static_cast<float*>(blocks_.back().data());
    end_ = next_ + blocks_.back().size() / sizeof(float);
}

void SpectrumChannelStore::reserve(std::size_t count, std::size_t channels) {
    if (count == 0 || channels == 0) return;
    if (channels > SIZE_MAX / sizeof(float) / count) throw std::bad_alloc();
    const std::size_t slotBytes = channels * sizeof(float);
    // Slots the free ones, the current block and the reserved blocks hold already.
    std::size_t room = freeSlots(channels);
    room += static_cast<std::size_t>(end_ - next_) / channels;
    for (std::size_t b = current_ + 1; b < blocks_.size(); ++b) room += blocks_[b].size() / slotBytes;
    if (room >= count) return;
    std::size_t missing = count - room;
    const std::size_t perBlock = std::max<std::size_t>(1, kBlockBytes / slotBytes);
    blocks_.reserve(blocks_.size() + (missing + perBlock - 1) / perBlock);
    // The least block is the growth step of the store before the reservation, so that a large
    // reservation ends in a block of the slots it still needs, not in one of the step it made.
    const std::size_t least = growthBytes();
    while (missing > 0) {
        const std::size_t slots = std::min(missing, perBlock);
        blocks_.emplace_back(std::max(slots * slotBytes, least));
        blockBytes_ += blocks_.back().size();
        if (!next_) {
            // The first block is the current one at once.
            current_ = blocks_.size() - 1;
            next_ = static_cast<float*>(blocks_.back().data());
            end_ = next_ + blocks_.back().size() / sizeof(float);
        }
        missing -= std::min(missing, blocks_.back().size() / slotBytes);
    }
}

void SpectrumChannelStore::prefaultNext(std::size_t count, std::size_t channels) const {
    if (count == 0 || channels == 0 || !next_) return;
    const std::size_t reused = freeSlots(channels);
    if (reused >= count) return;
    std::size_t fresh = count - reused;
    // The slots are taken in order: the rest of the current block, then each reserved block that
    // holds one, from its start.
    auto prefault = [&](float* from, std::size_t slots) {
        const std::size_t n = std::min(fresh, slots);
        prefaultForWritingInParallel(from, n * channels * sizeof(float));
        fresh -= n;
    };
    prefault(next_, static_cast<std::size_t>(end_ - next_) / channels);
    for (std::size_t b = current_ + 1; b < blocks_.size() && fresh > 0; ++b)
        prefault(static_cast<float*>(blocks_[b].data()), blocks_[b].size() / (channels * sizeof(float)));
}

float* SpectrumChannelStore::take(std::size_t n) {
    if (n == 0) return nullptr;
    if (!free_.empty() && free_.back().second == n) {
        float* p = free_.back().first;
        free_.pop_back();
        std::fill_n(p, n, 0.0f);
        return p;
    }
    if (n > SIZE_MAX / sizeof(float)) throw std::bad_alloc();
    if (!next_ || static_cast<std::size_t>(end_ - next_) < n) startBlock(n * sizeof(float));
    // Fresh blocks are zero until written.
    float* p = next_;
    next_ += n;
    return p;
}

void SpectrumChannelStore::giveBack(const TMCASpectrum& channels) {
    if (!channels.isView() || channels.empty() || !holds(channels.data())) return;
    free_.emplace_back(const_cast<float*>(channels.data()), channels.size());
}

bool SpectrumChannelStore::holds(const float* p) const {
    return std::any_of(blocks_.begin(), blocks_.end(), [&](const BulkBlock& b) { return b.contains(p); });
}

}  // namespace velkor
