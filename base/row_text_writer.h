#pragma once
// Large text files written row by row: rows are formatted in blocks (on the process's pool when
// the formatting may run in parallel) and appended in row order to an atomic save, a few blocks
// at a time, so memory stays bounded whatever the row count and the text is the same on any
// number of threads.

#include <cstddef>
#include <functional>
#include <string>

#include "base/file_io.h"
#include "base/progress.h"

namespace velkor {

// Replaces out with the text of rows [begin, end). In parallel mode it is called for several
// blocks at once and must not change shared state.
using RowBlockFormatter = std::function<void(std::size_t begin, std::size_t end, std::string& out)>;

struct RowBlockLayout {
    std::size_t rowsPerBlock = 2048;
    // Formatting on the pool; otherwise block after block on the calling thread.
    bool parallel = true;
};

// Appends the text of rows [0, rows) to file, in order. progress gets the fraction of the rows
// written after each group of blocks; cancel is polled before each block (velkor::Cancelled).
void writeRowBlocks(AtomicFileWriter& file, std::size_t rows, const RowBlockFormatter& format,
                    const RowBlockLayout& layout, ProgressSink& progress, const CancelToken& cancel);

}  // namespace velkor
