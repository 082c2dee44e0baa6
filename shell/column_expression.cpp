/*
 * Turns an expression into a column of numbers by letting a line parser evaluate it row by row.
 * The constructor gives the parser two callbacks, one that recognises column names and one that
 * fetches a cell. The cell callback reads row_, so row_ has to be set before the parser is asked
 * for a value. evaluateAll builds a separate object for each block from text_, and
 * writeColumnValues stores the finished vector in a second step.
 */
#include "shell/column_expression.h"

#include "base/error.h"
#include "base/number_text.h"
#include "base/thread_pool.h"

#include <atomic>

#include <algorithm>

namespace velkor {
namespace {

// Rows of one block: a parse per block, a progress report and a cancel check between blocks.
constexpr std::size_t kRowsPerBlock = 32768;

}  // namespace

std::string columnShortName(int column) { return "C" + std::to_string(column); }

TColumnExpression::TColumnExpression(const TNPA& table) : table_(table) {
    parser_.setFindVar([this](const std::string& name) { return columnOf(name) >= 0; });
    parser_.setRowValue([this](const std::string& name, std::string& value) {
        const int column = columnOf(name);
        if (row_ < 0 || row_ >= table_.rows()) value.clear();
        else value = floatToStr(table_.value(column, row_));
    });
}

int TColumnExpression::columnOf(const std::string& name) const {
    // At most nine digits pass the length test, so the largest number is 999999999 and the sum
    // below cannot overflow an int. Leading zeros are accepted: "C007" is column 7.
    if (name.size() < 2 || name.size() > 10 || name[0] != 'C') return -1;
    int column = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        column = column * 10 + (name[i] - '0');
        if (column >= table_.cols()) return -1;
    }
    return column;
}

void TColumnExpression::setExpression(const std::string& text) {
    parser_.setExpr(text);
    // Reached only when the parse succeeded, so evaluateAll hands its blocks a text that has
    // already parsed once.
    text_ = text;
}

std::string TColumnExpression::valueAt(int row) {
    row_ = row;
    return parser_.Value();
}

void TColumnExpression::evaluateRows(int begin, int end, double* values) {
    for (row_ = begin; row_ < end; ++row_) {
        // The reference points into the parser's tree and holds only until the next evaluation, so
        // it is used up within this pass.
        const std::string& text = parser_.Value();
        if (!tryStrToFloat(text, values[row_]))
            throw Error("Row " + std::to_string(row_) + ": '" + text + "' is not a valid floating point value");
    }
}

std::vector<double> TColumnExpression::evaluateAll(ProgressSink& progress, const CancelToken& cancel) {
    const auto rows = static_cast<std::size_t>(table_.rows());
    std::vector<double> values(rows);
    progress.start("Append column");
    std::atomic<std::size_t> finished{0};
    // Blocks cover separate row ranges, so they write to the shared vector without a lock.
    parallelFor(
        rows, kRowsPerBlock,
        [&](std::size_t begin, std::size_t end) {
            TColumnExpression block(table_);
            block.setExpression(text_);
            block.evaluateRows(static_cast<int>(begin), static_cast<int>(end), values.data());
            progress.setFraction(static_cast<double>(finished += end - begin) / static_cast<double>(rows));
        },
        &cancel);
    progress.done();
    return values;
}

int appendTargetColumn(const TNPA& table, const std::string& name) { return table.IndexOfHeader(name); }

int writeColumnValues(TNPA& table, int target, const std::string& name, const std::vector<double>& values) {
    // Checked before addCol, so a vector of the wrong length raises the error without leaving a
    // new column behind.
    if (values.size() != static_cast<std::size_t>(table.rows()))
        throw Error("Append column: " + std::to_string(values.size()) + " values for " + std::to_string(table.rows()) +
                    " rows");
    const int column = target >= 0 ? target : table.addCol(name);
    std::span<double> cells = table.getColumn(column);
    std::copy(values.begin(), values.end(), cells.begin());
    return column;
}

}  // namespace velkor
