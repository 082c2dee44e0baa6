#include "base/progress_source.h"

#include <algorithm>

namespace velkor {
namespace {

// The fraction is passed on once per this many bytes: a reader that takes a stream field by field
// costs an addition per field, not a look at the clock.
constexpr unsigned kReportShift = 22;

}  // namespace

void ProgressByteSource::reading(std::size_t n) {
    if (cancel_.isCancelled()) throw Stopped{};
    const std::size_t before = handedOut_.fetch_add(n, std::memory_order_relaxed);
    const std::size_t after = before + n;
    if ((before >> kReportShift) == (after >> kReportShift)) return;
    const std::size_t total = source_.size();
    // Bytes looked at twice count twice: the bar stops short of its end until the reader is done.
    if (total > 0) progress_.setFraction(std::min(0.99, static_cast<double>(after) / static_cast<double>(total)));
}

const std::uint8_t* ProgressByteSource::view(std::size_t pos, std::size_t n) {
    reading(n);
    return source_.view(pos, n);
}

void ProgressByteSource::copy(std::size_t pos, void* dest, std::size_t n) {
    reading(n);
    source_.copy(pos, dest, n);
}

void ProgressByteSource::copyPieces(std::size_t pos, std::span<const std::span<std::uint8_t>> pieces) {
    std::size_t n = 0;
    for (const auto& piece : pieces) n += piece.size();
    reading(n);
    source_.copyPieces(pos, pieces);
}

}  // namespace velkor
