// Rows formatted in blocks and written in order, on the pool or on the calling thread.
// Test labels: threads

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "base/file_io.h"
#include "base/progress.h"
#include "base/row_text_writer.h"
#include "tests/base/support/temp_folder.h"

namespace velkor {
namespace {

// Replaces whatever out holds, so a block's text depends only on its row range, end excluded.
void formatNumbers(std::size_t begin, std::size_t end, std::string& out) {
    out.clear();
    for (std::size_t r = begin; r < end; ++r) out += std::to_string(r) + "\n";
}

std::string expectedNumbers(std::size_t rows) {
    std::string text;
    formatNumbers(0, rows, text);
    return text;
}

// Many passes of small blocks, the last block and the last pass short.
TEST(RowTextWriter, RowsArriveInOrderInEveryLayout) {
    test::TempFolder tmp;
    const struct {
        std::size_t rows, rowsPerBlock;
        bool parallel;
    } cases[] = {{1000, 3, true}, {1000, 3, false}, {97, 100, true}, {0, 8, true}, {64 * 7 + 5, 2, true}};
    // 1000 rows in threes end with a block of one row, 97 rows fit in one short block, and 453
    // rows in twos make 227 blocks. Zero rows must still give an empty file.
    for (const auto& c : cases) {
        RecordingProgress progress;
        {
            AtomicFileWriter file(tmp.file("rows.txt"));
            writeRowBlocks(file, c.rows, formatNumbers, {c.rowsPerBlock, c.parallel}, progress, CancelToken::none());
            // The text reaches the target only through commit, and the scope closes the writer
            // before the file is read.
            file.commit();
        }
        EXPECT_EQ(tmp.read("rows.txt"), expectedNumbers(c.rows)) << c.rows << " rows in blocks of " << c.rowsPerBlock;
        const auto fractions = progress.fractions();
        if (c.rows > 0) {
            ASSERT_FALSE(fractions.empty());
            EXPECT_EQ(fractions.back(), 1.0);
        }
        for (std::size_t i = 1; i < fractions.size(); ++i) EXPECT_GT(fractions[i], fractions[i - 1]);
    }
}

TEST(RowTextWriter, CancelStopsBeforeTheNextBlockAndTheTargetStays) {
    test::TempFolder tmp;
    tmp.write("rows.txt", "previous");
    for (const bool parallel : {true, false}) {
        CancelToken cancel;
        // Atomic because pool threads may run the formatter at the same time.
        std::atomic<std::size_t> formatted{0};
        const auto formatThenCancel = [&](std::size_t begin, std::size_t end, std::string& out) {
            formatNumbers(begin, end, out);
            formatted += end - begin;
            // Cancelling from inside the first block means work is already under way when the
            // request arrives.
            cancel.cancel();
        };
        AtomicFileWriter file(tmp.file("rows.txt"));
        EXPECT_THROW(writeRowBlocks(file, 100000, formatThenCancel, {10, parallel}, silentProgress(), cancel),
                     Cancelled);
        // On the calling thread exactly one block of 10 rows runs. On the pool other blocks may
        // have started already, so no count is fixed.
        if (!parallel) {
            EXPECT_EQ(formatted.load(), 10u);
        }
    }
    // Both writers went out of scope without a commit.
    EXPECT_EQ(tmp.read("rows.txt"), "previous");
}

}  // namespace
}  // namespace velkor
