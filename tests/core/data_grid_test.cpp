/*
 * Checks the grid class TNPA: a table of double cells addressed column first, with a header per
 * column and a tag record per row. Most tests build a small grid with gridOf, apply a few calls
 * and compare whole columns or rows. Where stored tag records or virtual dispatch matter,
 * ProbeGrid takes its place, opening Tags and logging addCol and removeRow. Many cases sit in
 * tables whose loops print the case on failure. The allocation counter is shared by the whole
 * program, so a test compares two readings of it and never its absolute value.
 */
#include "core/grid/data_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>
#include <utility>

#include "base/error.h"
#include "base/support/error_text.h"

using namespace velkor;
using velkor::test::errorText;

// Counts every allocation of the test program, to show that the header look-ups allocate nothing.
static std::atomic<long> allocations{0};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Replaces the global operator for the whole program, gtest and the standard library included.
// malloc(0) may return null, so a request for zero bytes asks for one; null then means only that
// memory ran out, which must be reported as bad_alloc.
void* operator new(std::size_t n) {
    ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc, so it has to go back through free. The
// sized form below is needed too, because the compiler may choose it when the size is known.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// Exposes the stored tag records and counts the calls of the virtual operations.
class ProbeGrid : public TNPA {
public:
    using TNPA::Tags;
    // Holds one entry per virtual call, in call order, with the arguments in the text. An entry
    // for a call the test did not make itself shows that TNPA went through the virtual function,
    // so that a derived class can intercept it.
    std::vector<std::string> calls;

    // Logs before forwarding, so an attempt that throws in TNPA is still recorded.
    int addCol(const std::string& header) override {
        calls.push_back("addCol " + header);
        return TNPA::addCol(header);
    }
    void removeRow(int index, int count) override {
        calls.push_back("removeRow " + std::to_string(index) + " " + std::to_string(count));
        TNPA::removeRow(index, count);
    }
};

// A grid whose column k holds the values given for it.
TNPA gridOf(const TStringList& headers, const std::vector<std::vector<double>>& columns) {
    TNPA g;
    // The first column alone sets the row count. A longer later column would make setValue throw,
    // and a shorter one leaves zeros at its end.
    g.Initialize(headers, columns.empty() ? 0 : static_cast<int>(columns.front().size()));
    for (std::size_t k = 0; k < columns.size(); ++k)
        for (std::size_t r = 0; r < columns[k].size(); ++r)
            g.setValue(static_cast<int>(k), static_cast<int>(r), columns[k][r]);
    return g;
}

// Copies the cells out of the span, so the result can be compared with a plain vector and stays as
// it was when the grid changes later.
std::vector<double> columnValues(const TNPA& g, int cl) {
    auto c = g.getColumn(cl);
    return {c.begin(), c.end()};
}

}  // namespace

// ---------------------------------------------------------------- shape and cells

TEST(DataGridShape, InitializeKeepsOverlappingCellsAndZeroesNewOnes) {
    ProbeGrid g;
    g.Initialize({"A", "B"}, 2);
    g.setValue(0, 0, 1.0);
    g.setValue(1, 1, 2.0);
    g.Tag(1, 4);
    // The folder does not exist, so saving fails, yet the grid keeps the name it was given. That
    // leaves a name for the next Initialize to clear.
    EXPECT_THROW(g.SaveAs("/nonexistent-folder/x.npa"), Error);
    ASSERT_EQ(g.fileName(), "/nonexistent-folder/x.npa");

    // Passed as a variable and changed after the call, to show that the grid keeps its own copy of
    // the header texts.
    TStringList names{"A", "B", "C"};
    g.Initialize(names, 3);
    names[0] = "changed by the caller";
    EXPECT_EQ(g.fileName(), "");
    EXPECT_EQ(g.getHeaders(), (TStringList{"A", "B", "C"}));
    EXPECT_EQ(g.cols(), 3);
    EXPECT_EQ(g.rows(), 3);
    // Growing from 2 x 2 to 3 x 3 keeps each cell at its column and row: the 1 stays at (0, 0) and
    // the 2 at (1, 1), with zeros around them.
    EXPECT_EQ(columnValues(g, 0), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(columnValues(g, 1), (std::vector<double>{0, 2, 0}));
    EXPECT_EQ(columnValues(g, 2), (std::vector<double>{0, 0, 0}));
    EXPECT_TRUE(g.IsTagged(1));
    EXPECT_EQ(g.GetReason(1), 4);
    EXPECT_EQ(g.Tags[2]._valid, 0);
    EXPECT_EQ(g.Tags[2]._tagged, 0);

    // Shrinking cuts from the right and the bottom. The tag records must shrink along with the
    // rows, since there is one for each row.
    g.Initialize({"A"}, 1);
    EXPECT_EQ(g.cols(), 1);
    EXPECT_EQ(g.rows(), 1);
    EXPECT_EQ(g.value(0, 0), 1.0);
    EXPECT_EQ(g.Tags.size(), 1u);
}

// A growth by many rows keeps every cell and tag and gives zeros, and inside the room reserved
// for it the columns do not move, so spans taken before the growth still hold the cells.
TEST(DataGridShape, ReservedRoomKeepsTheColumnsInPlaceThroughALargeGrowth) {
    ProbeGrid g;
    g.Initialize({"A", "B"}, 3);
    for (int r = 0; r < 3; ++r) g.setValue(1, r, r + 0.5);
    g.Tag(2, 4);
    // The argument counts rows to come on top of the 3 present: 60000 and 40000 more must fit,
    // ending at 100003. Reserving alone leaves the row count at 3.
    g.reserveRows(100000);
    EXPECT_EQ(g.rows(), 3);
    const std::span<double> before = g.getColumn(1);
    g.addRows(60000);
    g.addRows(40000);
    ASSERT_EQ(g.rows(), 100003);
    // An equal address means the column was not reallocated by either growth. The old span still
    // covers just the 3 rows it was taken with.
    EXPECT_EQ(g.getColumn(1).data(), before.data());
    EXPECT_EQ(g.Tags.size(), 100003u);
    EXPECT_TRUE(g.IsTagged(2));
    EXPECT_FALSE(g.IsTagged(100002));
    for (int r = 0; r < 3; ++r) EXPECT_EQ(g.value(1, r), r + 0.5);
    for (int c = 0; c < 2; ++c) {
        // as_const picks the const overload of getColumn, so the read-only span is exercised as
        // well.
        const std::span<const double> cells = std::as_const(g).getColumn(c);
        EXPECT_TRUE(std::all_of(cells.begin() + 3, cells.end(), [](double v) { return v == 0.0; })) << c;
    }
}

TEST(DataGridShape, AGridWithoutColumnsHasNoRows) {
    ProbeGrid g;
    // Rows exist only through columns: the 5 asked for here are dropped, and the rows added below
    // are ignored without an error. The first column therefore starts empty.
    g.Initialize({}, 5);
    EXPECT_EQ(g.rows(), 0);
    g.addRows(3);
    g.appendRow({1, 2});
    EXPECT_EQ(g.rows(), 0);
    EXPECT_EQ(g.addCol("A"), 0);
    EXPECT_EQ(g.rows(), 0);
    EXPECT_TRUE(g.Tags.empty());

    // Removing the last column drops its 2 rows for good; the next column does not bring them
    // back.
    TNPA h = gridOf({"A"}, {{1, 2}});
    h.removeCol(0);
    EXPECT_EQ(h.rows(), 0);
    EXPECT_EQ(h.addCol("B"), 0);
    EXPECT_EQ(h.rows(), 0);
}

TEST(DataGridCells, OutOfRangeIndexesRaiseTheFixedTexts) {
    TNPA g = gridOf({"A", "B"}, {{1, 2, 3}, {4, 5, 6}});
    const std::string valueText = "Index out of range error in TNPA.value";
    // Each pair is column, row, and lies one step outside the 2 x 3 grid: 2 and -1 for the column,
    // 3 and -1 for the row.
    for (auto [cl, rw] : {std::pair{2, 0}, {-1, 0}, {0, 3}, {0, -1}}) {
        EXPECT_EQ(errorText([&] { (void)g.value(cl, rw); }), valueText) << cl << "," << rw;
    }
    // The text carries the grid size and both indexes, and its carriage return is part of what is
    // compared. The read at the end shows that the last cell kept its 6.
    EXPECT_EQ(errorText([&] { g.setValue(1, 3, 0.0); }),
              "Index out of range error in TNPA.setValue, \rcol, row = (2 3) and cl = 1, rw = 3 ");
    EXPECT_EQ(errorText([&] { g.setValue(-1, 0, 0.0); }),
              "Index out of range error in TNPA.setValue, \rcol, row = (2 3) and cl = -1, rw = 0 ");
    EXPECT_EQ(g.value(1, 2), 6.0);
}

TEST(DataGridCells, EveryOtherIndexIsCheckedToo) {
    TNPA g = gridOf({"A", "B"}, {{1, 2, 3}, {4, 5, 6}});
    // The limits differ by kind of call. An insertion may name the position just past the end, so
    // the first bad ones are column 3 and row 4. A range is checked at its end too: removeRow(2,
    // 2) starts on a good row but would reach row 3. findRowSorted takes an inclusive last row, so
    // 3 is already outside.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"getColumn", [&] { (void)g.getColumn(2); }},
        {"getRow", [&] { (void)g.getRow(3); }},
        {"getRowsAsAverage", [&] { (void)g.getRowsAsAverage(1, 3); }},
        {"InsertCol", [&] { g.InsertCol(3, "New"); }},
        {"removeCol", [&] { g.removeCol(-1); }},
        {"InsertRow", [&] { g.InsertRow(4); }},
        {"pasteRow", [&] { g.pasteRow(3, {1}); }},
        {"removeRow", [&] { g.removeRow(2, 2); }},
        {"removeRow", [&] { g.removeRow(0, -1); }},
        {"addRows", [&] { g.addRows(-1); }},
        {"reserveRows", [&] { g.reserveRows(-1); }},
        {"IsValid", [&] { (void)g.IsValid(3); }},
        {"Tag", [&] { g.Tag(-1, 1); }},
        {"SetTag", [&] { g.SetTag(3, true, 1); }},
        {"SetReason", [&] { g.SetReason(3, 1); }},
        {"lookupValue", [&] { (void)g.lookupValue(2, 0, true, true); }},
        {"interpolatedValue", [&] { (void)g.interpolatedValue(0, 1, 0, 3, 0); }},
        {"findRowSorted", [&] { (void)g.findRowSorted(1, 0, 0, 3); }},
        {"getAve", [&] { (void)g.getAve(0, 4, -1); }},
        {"getMax", [&] { (void)g.getMax(0, 1, 3); }},
        {"getSdv", [&] { (void)g.getSdv(5, 0, -1); }},
    };
    // rfind with position 0 tests for a prefix, so only the operation name is pinned and not the
    // rest of the text. All calls share one grid, which lets the checks after the loop show that
    // no refused call changed its shape.
    for (const auto& [operation, call] : calls)
        EXPECT_EQ(errorText(call).rfind(std::string("Index out of range error in TNPA.") + operation, 0), 0u)
            << operation << ": " << errorText(call);
    EXPECT_EQ(g.cols(), 2);
    EXPECT_EQ(g.rows(), 3);
    EXPECT_EQ(g.getHeaders(), (TStringList{"A", "B"}));
}

TEST(DataGridCells, GetColumnSharesTheCellsAndGetRowCopiesThem) {
    TNPA g = gridOf({"A", "B"}, {{1, 2}, {3, 4}});
    // The span writes straight into the grid, so the 30 is seen by value and by getRow. The row is
    // a copy, so the 99 stays in it and cell (0, 0) remains 1.
    g.getColumn(1)[0] = 30;
    EXPECT_EQ(g.value(1, 0), 30.0);
    TNPA_Row row = g.getRow(0);
    row[0] = 99;
    EXPECT_EQ(row, (TNPA_Row{99, 30}));
    EXPECT_EQ(g.value(0, 0), 1.0);
}

TEST(DataGridCells, RowsAsAverageKeepsColumnZeroOfTheFirstRow) {
    TNPA g = gridOf({"Spectrum No", "K", "U"}, {{10, 11, 12, 13, 14}, {0, 1, 2, 4, 9}, {5, 5, 6, 7, 8}});
    // Start 2 and count 3 cover rows 2 to 4: K gives (2 + 4 + 9) / 3 = 5 and U gives (6 + 7 + 8) /
    // 3 = 7, while column 0 keeps the 12 of row 2. A count of 0 still takes column 0 from the
    // start row and gives zeros elsewhere.
    EXPECT_EQ(g.getRowsAsAverage(2, 3), (TNPA_Row{12, 5, 7}));
    EXPECT_EQ(g.getRowsAsAverage(2, 1), g.getRow(2));
    EXPECT_EQ(g.getRowsAsAverage(2, 0), (TNPA_Row{12, 0, 0}));
}

// ---------------------------------------------------------------- headers

TEST(DataGridHeaders, LookUpsByContainmentAndByEquality) {
    TNPA g = gridOf({"Time", "Latitude", "Cosmics", "Lat", "Dosé"}, {{0}, {0}, {0}, {0}, {0}});
    struct Case {
        const char* text;
        int contains;
        int equals;
    };
    // The two look-ups can disagree: "lat" is contained first in Latitude, column 1, but equals
    // only Lat, column 3. An empty text counts as not found, although every header contains it.
    const Case cases[] = {
        {"lat", 1, 3}, {"LATITUDE", 1, 1},    {"itu", 1, -1}, {"cosmic", 2, -1},
        {"", -1, -1},  {"Longitude", -1, -1}, {"DOSé", 4, 4}, {"DOSÉ", -1, -1} /* only a to z are folded */,
    };
    for (const auto& c : cases) {
        EXPECT_EQ(g.HeaderToColumnIndex(c.text), c.contains) << c.text;
        EXPECT_EQ(g.IndexOfHeader(c.text), c.equals) << c.text;
    }
}

TEST(DataGridHeaders, LookUpsAllocateNothing) {
    TNPA g = gridOf({"Time", "Latitude", "Longitude", "Spectrum No", "Cosmics"}, {{0}, {0}, {0}, {0}, {0}});
    // Built before the counter is read, so that its own allocation is not counted.
    const std::string needle = "spectrum no";
    const long before = allocations.load();
    // Without this check a counter that never moves would let the comparison below pass for
    // nothing.
    ASSERT_GT(before, 0) << "the counting operator new is not in use";
    int found = 0;
    // Both look-ups find column 3, so each pass adds 6 and 100 passes give 600.
    for (int i = 0; i < 100; ++i) found += g.HeaderToColumnIndex(needle) + g.IndexOfHeader(needle);
    EXPECT_EQ(allocations.load(), before);
    EXPECT_EQ(found, 600);
}

TEST(DataGridHeaders, SetHeaderTextRenamesOnlyExistingColumns) {
    TNPA g = gridOf({"A", "B"}, {{0}, {0}});
    // Each line-break character becomes one space, so "\r\n" turns into two. Index 2 is past the
    // last column and is ignored, unlike the cell calls, which throw.
    g.setHeaderText(1, "Line\r\nbreak");
    g.setHeaderText(2, "ignored");
    EXPECT_EQ(g.getHeaders(), (TStringList{"A", "Line  break"}));
}

// ---------------------------------------------------------------- columns

TEST(DataGridColumns, AddColReusesAnExistingNameIgnoringCase) {
    TNPA g = gridOf({"STAB", "K"}, {{1, 2}, {3, 4}});
    EXPECT_EQ(g.addCol("Stab"), 0);
    EXPECT_EQ(g.cols(), 2);
    EXPECT_EQ(g.addCol("Cosmics"), 2);
    // A column added by name is filled with -1, whereas Initialize and added rows give 0.
    EXPECT_EQ(columnValues(g, 2), (std::vector<double>{-1, -1}));
    EXPECT_EQ(g.getHeaders().back(), "Cosmics");
}

TEST(DataGridColumns, InsertColMovesTheColumnsRight) {
    TNPA g = gridOf({"A", "B"}, {{1, 2}, {3, 4}});
    EXPECT_EQ(g.InsertCol(0, "Spectrum No"), 0);
    EXPECT_EQ(g.getHeaders(), (TStringList{"Spectrum No", "A", "B"}));
    EXPECT_EQ(columnValues(g, 0), (std::vector<double>{-1, -1}));
    EXPECT_EQ(columnValues(g, 1), (std::vector<double>{1, 2}));
    EXPECT_EQ(columnValues(g, 2), (std::vector<double>{3, 4}));
    EXPECT_EQ(g.InsertCol(3, "Last"), 3);
    // An existing name wins over the requested position: the call returns column 0, inserts
    // nothing and leaves 4 columns.
    EXPECT_EQ(g.InsertCol(1, "spectrum no"), 0);
    EXPECT_EQ(g.cols(), 4);
}

TEST(DataGridColumns, AddColsFillsOnlyTheNewColumnsThroughAddCol) {
    ProbeGrid g;
    g.Initialize({"A", "B"}, 2);
    g.setValue(1, 0, 7);
    // "b" matches B, and "c" matches the C added earlier in the same call, so only C and D are
    // new. The result 2 is the column of the first name in the list, C; below, B gives 1 and an
    // empty list gives -1.
    EXPECT_EQ(g.addCols({"C", "b", "D", "c"}, 0.0), 2);
    EXPECT_EQ(g.calls, (std::vector<std::string>{"addCol C", "addCol D"}));
    EXPECT_EQ(g.getHeaders(), (TStringList{"A", "B", "C", "D"}));
    EXPECT_EQ(columnValues(g, 1), (std::vector<double>{7, 0}));
    EXPECT_EQ(columnValues(g, 2), (std::vector<double>{0, 0}));
    EXPECT_EQ(columnValues(g, 3), (std::vector<double>{0, 0}));
    // B already exists and keeps its 7 and 0; only E receives the fill value.
    EXPECT_EQ(g.addCols({"B", "E"}, 2.5), 1);
    EXPECT_EQ(columnValues(g, 4), (std::vector<double>{2.5, 2.5}));
    EXPECT_EQ(g.addCols({}, 1.0), -1);
}

// A new column takes the vector over through addCol (its cells, not a copy); an existing one,
// found ignoring case, gets the values; a count other than the rows is refused and changes nothing.
TEST(DataGridColumns, SetColumnValuesAddsThroughAddColOrFillsTheExistingColumn) {
    ProbeGrid g;
    g.Initialize({"A", "B"}, 3);
    TNPA_Column values = {1, 2, 3};
    // Taken before the move, so that the later comparison can tell a handed-over buffer from a
    // copy.
    const double* cells = values.data();
    EXPECT_EQ(g.setColumnValues("C", std::move(values)), 2);
    EXPECT_EQ(g.calls, (std::vector<std::string>{"addCol C"}));
    EXPECT_EQ(g.getColumn(2).data(), cells);
    EXPECT_EQ(columnValues(g, 2), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(g.setColumnValues("b", {4, 5, 6}), 1);
    EXPECT_EQ(columnValues(g, 1), (std::vector<double>{4, 5, 6}));
    // Filling an existing column bypasses addCol, so the log still holds only "addCol C".
    EXPECT_EQ(g.calls.size(), 1u);
    // A name that addCol reads as an existing one (a line break is a space there).
    g.setHeaderText(0, "A B");
    EXPECT_EQ(g.setColumnValues("a\nb", {7, 8, 9}), 0);
    EXPECT_EQ(columnValues(g, 0), (std::vector<double>{7, 8, 9}));
    EXPECT_EQ(g.cols(), 3);
    // Two values for three rows. The unchanged column count afterwards shows that the refusal
    // leaves no half-made column D.
    EXPECT_THROW(g.setColumnValues("D", {1, 2}), Error);
    EXPECT_EQ(g.cols(), 3);
    // The next column added the usual way is filled with -1 as ever.
    EXPECT_EQ(g.addCol("E"), 3);
    EXPECT_EQ(columnValues(g, 3), (std::vector<double>{-1, -1, -1}));
}

TEST(DataGridColumns, RemoveColMovesTheRestLeft) {
    TNPA g = gridOf({"A", "B", "C"}, {{1}, {2}, {3}});
    g.removeCol(1);
    EXPECT_EQ(g.getHeaders(), (TStringList{"A", "C"}));
    EXPECT_EQ(g.getRow(0), (TNPA_Row{1, 3}));
}

// ---------------------------------------------------------------- rows

TEST(DataGridRows, TagRecordsMoveWithTheirRows) {
    ProbeGrid g;
    g.Initialize({"A", "B"}, 5);
    for (int r = 0; r < 5; ++r) {
        g.setValue(0, r, r);
        g.setValue(1, r, 10 * r);
        // The reason bit identifies the row: rows 0 to 4 carry 1, 2, 4, 8 and 16, and rows 1 and 3
        // are tagged. The checks below can then tell where each record went.
        g.SetTag(r, r % 2 == 1, static_cast<std::uint32_t>(1u << r));
    }
    // Takes out rows 1 and 2, so old row 3 becomes row 1 with its reason 8 and its tag, and old
    // row 4 becomes row 2 with reason 16.
    g.removeRow(1, 2);
    EXPECT_EQ(columnValues(g, 0), (std::vector<double>{0, 3, 4}));
    EXPECT_EQ(columnValues(g, 1), (std::vector<double>{0, 30, 40}));
    EXPECT_EQ(g.GetReason(0), 1);
    EXPECT_EQ(g.GetReason(1), 8);
    EXPECT_TRUE(g.IsTagged(1));
    EXPECT_EQ(g.GetReason(2), 16);

    // The new row starts with zero cells and a cleared record, and the record with reason 8 moves
    // down to row 2 with its cells.
    g.InsertRow(1);
    EXPECT_EQ(columnValues(g, 0), (std::vector<double>{0, 0, 3, 4}));
    EXPECT_EQ(g.GetReason(1), 0);
    EXPECT_FALSE(g.IsTagged(1));
    EXPECT_TRUE(g.IsTagged(2));
    EXPECT_EQ(g.GetReason(2), 8);

    // The removal above was logged as well, so the log is emptied to leave only what DeleteRow
    // causes.
    g.calls.clear();
    g.DeleteRow(0);
    EXPECT_EQ(g.calls, (std::vector<std::string>{"removeRow 0 1"}));
    EXPECT_EQ(columnValues(g, 0), (std::vector<double>{0, 3, 4}));
    // A start equal to the row count is accepted when nothing is to be removed, and the grid stays
    // as it is.
    g.removeRow(3, 0);
    EXPECT_EQ(g.rows(), 3);
}

TEST(DataGridRows, InsertRowOnTwoRowsKeepsTheSecondTagged) {
    TNPA g = gridOf({"A"}, {{1, 2}});
    g.Tag(1, 2);
    g.InsertRow(1);
    EXPECT_EQ(columnValues(g, 0), (std::vector<double>{1, 0, 2}));
    EXPECT_FALSE(g.IsTagged(0));
    EXPECT_FALSE(g.IsTagged(1));
    EXPECT_TRUE(g.IsTagged(2));
    // An index equal to the row count appends the row at the end.
    g.InsertRow(3);
    EXPECT_EQ(columnValues(g, 0), (std::vector<double>{1, 0, 2, 0}));
}

TEST(DataGridRows, AppendPasteAndAddRows) {
    ProbeGrid g;
    g.Initialize({"A", "B", "C"}, 1);
    g.Tag(0, 9);
    // A short row is padded with zeros and a long one is cut at the column count, so the 4 in the
    // next call is dropped.
    g.appendRow({1});
    g.appendRow({1, 2, 3, 4});
    EXPECT_EQ(g.getRow(1), (TNPA_Row{1, 0, 0}));
    EXPECT_EQ(g.getRow(2), (TNPA_Row{1, 2, 3}));
    g.pasteRow(0, {5, 6});
    EXPECT_EQ(g.getRow(0), (TNPA_Row{5, 6, 0}));
    // Pasting replaces the cells only; the reason set by Tag before stays with the row.
    EXPECT_EQ(g.GetReason(0), 9);
    g.pasteRow(0, {7, 8, 9, 10});
    EXPECT_EQ(g.getRow(0), (TNPA_Row{7, 8, 9}));
    g.addRow();
    g.addRows(2);
    EXPECT_EQ(g.rows(), 6);
    // Rows 1 to 5 were all added after Initialize, by three different calls, and each must start
    // with a cleared record. Row 0 is left out because it was tagged.
    for (int r = 1; r < 6; ++r) {
        EXPECT_EQ(g.Tags[static_cast<std::size_t>(r)]._valid, 0) << r;
        EXPECT_EQ(g.Tags[static_cast<std::size_t>(r)]._tagged, 0) << r;
        EXPECT_EQ(g.GetReason(r), 0) << r;
    }
    EXPECT_EQ(g.getRow(5), (TNPA_Row{0, 0, 0}));
}

TEST(DataGridRows, MergeNPAAppendsRowsWithZeroTags) {
    ProbeGrid g;
    g.Initialize({"A", "B"}, 1);
    g.setValue(0, 0, 1);
    g.Tag(0, 3);
    // The headers differ on purpose: columns are joined by position, and only a different number
    // of them, as in the one-column grid below, makes the merge return false.
    TNPA other = gridOf({"X", "Y"}, {{2, 3}, {20, 30}});
    other.Tag(0, 5);
    EXPECT_TRUE(g.MergeNPA(other));
    EXPECT_EQ(columnValues(g, 0), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(columnValues(g, 1), (std::vector<double>{0, 20, 30}));
    EXPECT_EQ(g.GetReason(0), 3);
    EXPECT_FALSE(g.IsTagged(1));
    EXPECT_EQ(g.GetReason(1), 0);
    EXPECT_EQ(g.Tags.size(), 3u);

    EXPECT_FALSE(g.MergeNPA(gridOf({"A"}, {{9}})));
    EXPECT_EQ(g.rows(), 3);

    // Here source and target are the same grid, so the rows are read from storage that grows
    // during the call. The 3 original rows must be copied exactly once.
    EXPECT_TRUE(g.MergeNPA(g));
    EXPECT_EQ(columnValues(g, 0), (std::vector<double>{1, 2, 3, 1, 2, 3}));
}

// ---------------------------------------------------------------- tags

TEST(DataGridTags, OperationsOnOneRow) {
    struct Case {
        const char* name;
        TTag_Record before;
        std::function<void(TNPA&)> op;
        TTag_Record after;
    };
    // Records read valid, tagged, reason, and a set flag is stored as 255. Tag keeps the low bits
    // of 0x10003, which is 3, and drops the old 0x0F. SetReason joins bits, 4 and 3 giving 7, and
    // ClearReason takes bits away, 7 without 5 leaving 2. InvertTag uses its reason only when the
    // row becomes tagged.
    const Case cases[] = {
        {"Tag replaces the mask with its low 16 bits",
         {255, 0, 0x0F},
         [](TNPA& g) { g.Tag(0, 0x10003); },
         {255, 255, 3}},
        {"SetTag false", {0, 255, 1}, [](TNPA& g) { g.SetTag(0, false, 6); }, {0, 0, 6}},
        {"SetTag true", {0, 0, 1}, [](TNPA& g) { g.SetTag(0, true, 0); }, {0, 255, 0}},
        {"InvertTag untags and keeps the reasons", {255, 255, 6}, [](TNPA& g) { g.InvertTag(0, 1); }, {255, 0, 6}},
        {"InvertTag tags with the new reason", {255, 0, 6}, [](TNPA& g) { g.InvertTag(0, 1); }, {255, 255, 1}},
        {"ClearTag keeps the reasons", {0, 255, 4}, [](TNPA& g) { g.ClearTag(0); }, {0, 0, 4}},
        {"SetReason adds bits", {0, 255, 4}, [](TNPA& g) { g.SetReason(0, 3); }, {0, 255, 7}},
        {"ClearReason removes bits", {0, 255, 7}, [](TNPA& g) { g.ClearReason(0, 5); }, {0, 255, 2}},
        {"SetValid true is 255", {0, 0, 0}, [](TNPA& g) { g.SetValid(0, true); }, {255, 0, 0}},
        {"SetValid false", {255, 255, 1}, [](TNPA& g) { g.SetValid(0, false); }, {0, 255, 1}},
        {"SetAllValid", {0, 255, 1}, [](TNPA& g) { g.SetAllValid(true); }, {255, 255, 1}},
        {"ClearAllTags keeps the reasons", {255, 255, 9}, [](TNPA& g) { g.ClearAllTags(); }, {255, 0, 9}},
        {"SetAllReasons replaces", {255, 255, 9}, [](TNPA& g) { g.SetAllReasons(16); }, {255, 255, 16}},
    };
    for (const auto& c : cases) {
        ProbeGrid g;
        g.Initialize({"A"}, 2);
        // Both rows start from the same record, so row 1 shows whether the operation reached
        // beyond row 0.
        g.Tags[0] = c.before;
        g.Tags[1] = c.before;
        c.op(g);
        EXPECT_EQ(g.Tags[0]._valid, c.after._valid) << c.name;
        EXPECT_EQ(g.Tags[0]._tagged, c.after._tagged) << c.name;
        EXPECT_EQ(g.Tags[0]._reason, c.after._reason) << c.name;
        EXPECT_EQ(g.IsValid(0), c.after._valid != 0) << c.name;
        EXPECT_EQ(g.IsTagged(0), c.after._tagged != 0) << c.name;
        EXPECT_EQ(g.GetReason(0), c.after._reason) << c.name;
        // The case name decides what row 1 must hold: a name starting with "SetAll" or "ClearAll"
        // expects the change in both rows. A new case that acts on the whole grid has to be named
        // that way.
        const bool wholeColumn =
            std::string(c.name).rfind("SetAll", 0) == 0 || std::string(c.name).rfind("ClearAll", 0) == 0;
        const TTag_Record& other = g.Tags[1];
        const TTag_Record& expectOther = wholeColumn ? c.after : c.before;
        EXPECT_EQ(other._valid, expectOther._valid) << c.name << " (other row)";
        EXPECT_EQ(other._tagged, expectOther._tagged) << c.name << " (other row)";
        EXPECT_EQ(other._reason, expectOther._reason) << c.name << " (other row)";
    }
}

TEST(DataGridTags, ReasonBitsAndTheirIndexes) {
    EXPECT_EQ(IndexToInvalidConstant(0), 1);
    EXPECT_EQ(IndexToInvalidConstant(2), 4);
    EXPECT_EQ(IndexToInvalidConstant(15), 0x8000);
    // The index wraps at 16 bits, so 18 acts like 2 and gives 4.
    EXPECT_EQ(IndexToInvalidConstant(18), 4);
    // Zero has no bit set and no logarithm, so it gives -1.
    EXPECT_EQ(InvalidConstantToIndex(0), -1);
    EXPECT_EQ(InvalidConstantToIndex(1), 0);
    EXPECT_EQ(InvalidConstantToIndex(4), 2);
    EXPECT_EQ(InvalidConstantToIndex(0x8000), 15);
    EXPECT_EQ(InvalidConstantToIndex(3), 2);  // rounded logarithm
    // The logarithm of 5 to base 2 is about 2.32 and rounds down to 2; that of 3 is about 1.58 and
    // rounds up to 2.
    EXPECT_EQ(InvalidConstantToIndex(5), 2);
}

// ---------------------------------------------------------------- search and interpolation

TEST(DataGridSearch, LookupValueWalksFromEitherEnd) {
    TNPA g = gridOf({"X"}, {{0, 1, 2, 3, 4}});
    struct Case {
        double v;
        bool lessOrEqual, searchUp;
        int row;
    };
    // The walk passes cells while they are <= v, or >= v when lessOrEqual is false, and the result
    // is the last row passed. Going up, 2.5 passes 0, 1 and 2 and gives row 2; going down with >=,
    // it passes 4 and 3 and gives row 3. If the first cell already fails, the result is 0 going up
    // and 5, the row count, going down. Going down, -1 gives row 1, not row 0.
    const Case cases[] = {
        {2.5, true, true, 2},  {-1, true, true, 0},    {10, true, true, 4},   {2, true, true, 2},
        {2.5, false, true, 0}, {2.5, false, false, 3}, {10, false, false, 5}, {-1, false, false, 1},
        {2.5, true, false, 5}, {2, false, false, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(g.lookupValue(0, c.v, c.lessOrEqual, c.searchUp), c.row)
            << c.v << " " << c.lessOrEqual << " " << c.searchUp;
    TNPA empty = gridOf({"X"}, {{}});
    EXPECT_EQ(empty.lookupValue(0, 1, true, true), 0);
    EXPECT_EQ(empty.lookupValue(0, 1, true, false), 0);
}

TEST(DataGridSearch, FindRowSortedMatchesTheWidenedSingleExactly) {
    // Rows 0 to 3 are in ascending order and are searched as one range; rows 4 and 5 break that
    // order and are searched one at a time.
    TNPA g = gridOf({"X"}, {{1, 2, 3, 4, 0.1, static_cast<float>(0.1)}});
    EXPECT_EQ(g.findRowSorted(3.0f, 0, 0, 3), 2);
    EXPECT_EQ(g.findRowSorted(2.5f, 0, 0, 3), -1);
    EXPECT_EQ(g.findRowSorted(1.0f, 0, 0, 3), 0);
    EXPECT_EQ(g.findRowSorted(4.0f, 0, 0, 3), 3);
    // A first row after the last one is an empty range and finds nothing, without an error.
    EXPECT_EQ(g.findRowSorted(3.0f, 0, 3, 2), -1);
    // The search value is a float and the cells are doubles. Row 4 holds the double 0.1, which
    // differs from 0.1f once that is widened, so only row 5 matches.
    EXPECT_EQ(g.findRowSorted(0.1f, 0, 4, 4), -1);
    EXPECT_EQ(g.findRowSorted(0.1f, 0, 5, 5), 5);
}

TEST(DataGridSearch, InterpolatedValueIsLinearAndFlatForEqualX) {
    TNPA g = gridOf({"X", "Y"}, {{10, 20, 20}, {1, 3, 5}});
    // The arguments are the Y column, the X column, two rows and the x. Between (10, 1) and (20,
    // 3), x = 15 gives 1 + 5 * 2 / 10 = 2.
    EXPECT_DOUBLE_EQ(g.interpolatedValue(1, 0, 0, 1, 15), 2.0);
    // An x outside the two rows is extended along the same line: 1 + 20 * 2 / 10 = 5.
    EXPECT_DOUBLE_EQ(g.interpolatedValue(1, 0, 0, 1, 30), 5.0);
    // Both rows have X = 20, where the slope would divide by zero, so the Y of the first row is
    // returned.
    EXPECT_EQ(g.interpolatedValue(1, 0, 1, 2, 25), 3.0);
}

// ---------------------------------------------------------------- statistics

TEST(DataGridStatistics, MeanExtremesAndDeviationOverRanges) {
    TNPA g = gridOf({"A", "N"}, {{1, 2, 3, 10}, {-5, -3, -7, -4}});
    struct Case {
        const char* name;
        // A member pointer lets one table drive all four functions, which share the parameters
        // column, start row and count.
        double (TNPA::*f)(int, int, int) const;
        int cl, start, count;
        double expected;
    };
    // A count of -1 runs to the last row, so the mean from row 1 is (2 + 3 + 10) / 3 = 5. Start 4
    // equals the row count and is a valid empty range. An empty range gives 0, except for getMin,
    // which gives 1e38. One row has a deviation of 0, as dividing by n - 1 would divide by zero.
    const Case cases[] = {
        {"ave 1,2,3", &TNPA::getAve, 0, 0, 3, 2.0},
        {"ave to the end", &TNPA::getAve, 0, 1, -1, 5.0},
        {"ave of nothing", &TNPA::getAve, 0, 4, -1, 0.0},
        {"max", &TNPA::getMax, 0, 0, -1, 10.0},
        {"max of negatives is the true maximum", &TNPA::getMax, 1, 0, 2, -3.0},
        {"max of nothing", &TNPA::getMax, 1, 2, 0, 0.0},
        {"min", &TNPA::getMin, 1, 0, -1, -7.0},
        {"min of a part", &TNPA::getMin, 0, 1, 2, 2.0},
        {"min of nothing", &TNPA::getMin, 0, 0, 0, 1e38},
        {"sdv 1,2,3", &TNPA::getSdv, 0, 0, 3, 1.0},
        {"sdv of one row", &TNPA::getSdv, 0, 3, 1, 0.0},
        {"sdv of nothing", &TNPA::getSdv, 0, 4, -1, 0.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ((g.*c.f)(c.cl, c.start, c.count), c.expected) << c.name;
    // Sample deviation of 1, 2, 3, 10.
    EXPECT_DOUBLE_EQ(g.getSdv(0, 0, -1), std::sqrt((9.0 + 4.0 + 1.0 + 36.0) / 3.0));
}
