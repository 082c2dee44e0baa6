// Test labels: threads
#include "shell/column_expression.h"

#include <gtest/gtest.h>

#include "base/number_text.h"
#include "base/progress.h"

namespace velkor {
namespace {

TNPA survey() {
    TNPA table;
    table.Initialize({"Time", "K", "Uranium"}, 4);
    for (int r = 0; r < 4; ++r) {
        table.setValue(0, r, 100 + r);
        table.setValue(1, r, 0.5 * r);
        table.setValue(2, r, r - 1.0);
    }
    return table;
}

std::vector<double> evaluate(const TNPA& table, const std::string& expression) {
    TColumnExpression e(table);
    e.setExpression(expression);
    CancelToken cancel;
    return e.evaluateAll(silentProgress(), cancel);
}

TEST(ColumnExpression, EveryRowIsEvaluatedWithItsOwnColumnValues) {
    const TNPA table = survey();
    EXPECT_EQ(evaluate(table, "c1*2+C2"), (std::vector<double>{-1, 1, 3, 5}));
    EXPECT_EQ(evaluate(table, "0"), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(evaluate(table, "C0-100"), (std::vector<double>{0, 1, 2, 3}));
    TColumnExpression e(table);
    e.setExpression("C0 > 101");
    EXPECT_EQ(e.valueAt(0), "FALSE");
    EXPECT_EQ(e.valueAt(3), "TRUE");
    // Only the table's columns are names; C3 is no column here.
    EXPECT_THROW(e.setExpression("C3+1"), EUnknownFunctionError);
}

TEST(ColumnExpression, ARowWithoutANumberNamesTheRowAndNothingIsWritten) {
    TNPA table = survey();
    const TNPA before = table;
    try {
        evaluate(table, "1/C2");  // row 1 divides by zero
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Division by zero");
    }
    try {
        evaluate(table, "C2>0");
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Row 0: 'FALSE' is not a valid floating point value");
    }
    EXPECT_EQ(table.getHeaders(), before.getHeaders());
}

// Enough rows for several blocks on the pool: the rows keep their order, and of several rows
// without a number (in different blocks) the first one is named.
TEST(ColumnExpression, BlocksOfRowsGiveTheValuesInRowOrder) {
    constexpr int kRows = 100000;
    TNPA table;
    table.Initialize({"N", "W"}, kRows);
    for (int r = 0; r < kRows; ++r) {
        table.setValue(0, r, r);
        table.setValue(1, r, r == 50000 || r == 90000 ? 7 : 1000);
    }
    const std::vector<double> values = evaluate(table, "C0*2+1");
    for (int r = 0; r < kRows; ++r) ASSERT_EQ(values[static_cast<std::size_t>(r)], 2.0 * r + 1) << r;
    try {
        // strdel leaves the inner characters of a one-digit text empty: no number.
        evaluate(table, "strdel(C1;1;0)");
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Row 50000: '' is not a valid floating point value");
    }
}

TEST(ColumnExpression, TheTargetIsTheColumnOfExactlyThatName) {
    TNPA table = survey();
    EXPECT_EQ(appendTargetColumn(table, "uranium"), 2);
    EXPECT_EQ(appendTargetColumn(table, "U"), -1);  // a part of a name is no column
    EXPECT_EQ(writeColumnValues(table, -1, "U", {1, 2, 3, 4}), 3);
    EXPECT_EQ(table.getHeaders().back(), "U");
    EXPECT_EQ(writeColumnValues(table, 1, "K", {9, 9, 9, 9}), 1);
    EXPECT_EQ(table.value(1, 3), 9);
    EXPECT_EQ(table.value(3, 2), 3);
    EXPECT_THROW(writeColumnValues(table, 1, "K", {1}), Error);
}

TEST(ColumnExpression, ColumnsAreListedByShortName) {
    EXPECT_EQ(columnShortName(0), "C0");
    EXPECT_EQ(columnShortName(12), "C12");
}

TEST(ColumnExpression, ACancelStopsTheEvaluation) {
    const TNPA table = survey();
    TColumnExpression e(table);
    e.setExpression("C1");
    CancelToken cancel;
    cancel.cancel();
    EXPECT_THROW(e.evaluateAll(silentProgress(), cancel), Cancelled);
}

}  // namespace
}  // namespace velkor
