/*
 * Formats rows pass by pass into a reused set of text buffers, then writes those buffers in row
 * order from the calling thread before the next pass refills them. Only the formatting may run on
 * several threads.
 */
#include "base/row_text_writer.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "base/thread_pool.h"

namespace velkor {
namespace {

// Blocks formatted together before they are written: enough to keep the pool busy.
constexpr std::size_t kParallelBlocksPerPass = 32;

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

void writeRowBlocks(AtomicFileWriter& file, std::size_t rows, const RowBlockFormatter& format,
                    const RowBlockLayout& layout, ProgressSink& progress, const CancelToken& cancel) {
    // A block size of 0 would divide by zero below and never advance the loop.
    const std::size_t grain = std::max<std::size_t>(layout.rowsPerBlock, 1);
    const std::size_t blocksPerPass = layout.parallel ? kParallelBlocksPerPass : 1;
    const std::size_t passRows = grain * blocksPerPass;
    std::vector<std::string> blocks(blocksPerPass);
    for (std::size_t first = 0; first < rows; first += passRows) {
        cancel.throwIfCancelled();
        const std::size_t count = std::min(passRows, rows - first);
        const auto body = [&](std::size_t begin, std::size_t end) {
            // The buffer index relies on ranges that begin at multiples of grain.
            format(first + begin, first + end, blocks[begin / grain]);
        };
        if (layout.parallel) parallelFor(count, grain, body, &cancel);
        else body(0, count);
        // 5000 rows at 2048 fill three buffers, the last with 904 rows; later buffers may hold an
        // earlier pass's text.
        for (std::size_t b = 0; b * grain < count; ++b) file.write(bytesOf(blocks[b]));
        progress.setFraction(static_cast<double>(first + count) / static_cast<double>(rows));
    }
}

}  // namespace velkor
