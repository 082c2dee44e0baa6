/*
 * Gives table corrections their common steps: refusing a missing column choice, walking the rows
 * in blocks and finding or adding a result column.
 */
#include "processing/table_correction.h"

#include <algorithm>
#include <string>

#include "base/error.h"

namespace velkor {

namespace {
constexpr int kRowBlock = 1 << 16;
}

void requireColumn(const TNPA& table, int column, std::string_view choice) {
    if (column < 0 || column >= table.cols()) throw Error("No column chosen for " + std::string(choice));
}

void forEachRowBlock(int rows, ProgressSink& progress, const CancelToken& cancel,
                     const std::function<void(int first, int last)>& body) {
    // 150000 rows run as [0, 65536), [65536, 131072) and [131072, 150000). With 0 rows the body is
    // not called and nothing is divided by rows. Cancel is not polled after the last block.
    for (int first = 0; first < rows; first += kRowBlock) {
        cancel.throwIfCancelled();
        const int last = std::min(rows, first + kRowBlock);
        body(first, last);
        progress.setFraction(static_cast<double>(last) / rows);
    }
}

int columnNamed(TNPA& table, const std::string& header) {
    const int existing = table.IndexOfHeader(header);
    return existing >= 0 ? existing : table.addCol(header);
}

}  // namespace velkor
