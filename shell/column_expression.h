#pragma once
// An expression over the columns of a table, as the append-column dialog computes a new column
// with it: the columns are the variables C0, C1, ... (upper or lower case), each standing for
// that column's value in the row being evaluated. The expression is parsed once per block of
// rows; every row of the block is then evaluated on the same tree, the blocks in parallel on the
// process's pool (each with a parser of its own). Nothing is written to the table until every
// row has given a number.

#include <string>
#include <vector>

#include "base/progress.h"
#include "core/grid/data_grid.h"
#include "shell/line_parser.h"

namespace velkor {

// "C" + the column index.
std::string columnShortName(int column);

class TColumnExpression {
public:
    // The table is borrowed and must outlive the object.
    explicit TColumnExpression(const TNPA& table);

    // Parses the expression; raises the evaluator's errors.
    void setExpression(const std::string& text);
    // The value of the expression in one row, as text (a row outside the table gives its
    // variables the empty text).
    std::string valueAt(int row);
    // The value of every row as a number. Raises velkor::Error naming the first row whose value
    // is no number, or the evaluator's error of the first failing row; cancel stops it with
    // Cancelled. The table must not change meanwhile.
    std::vector<double> evaluateAll(ProgressSink& progress, const CancelToken& cancel);

private:
    int columnOf(const std::string& name) const;
    // Rows begin .. end - 1 into values (indexed by row).
    void evaluateRows(int begin, int end, double* values);

    const TNPA& table_;
    std::string text_;
    TLineParser parser_;
    int row_ = 0;  // the row being evaluated
};

// Where the values of a new column go: the column whose header is exactly the name (ignoring
// case), or -1 for a new one.
int appendTargetColumn(const TNPA& table, const std::string& name);
// Writes the values into that column, or into a new column of that name (target -1); returns the
// column written.
int writeColumnValues(TNPA& table, int target, const std::string& name, const std::vector<double>& values);

}  // namespace velkor
