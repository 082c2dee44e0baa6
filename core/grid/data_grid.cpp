/*
 * Keeps a table of doubles by column, with a name per column and a validity and tag record per
 * row, and offers growing, cutting, searching and statistics on it. The row count is the length of
 * the first column, so a table without columns has no rows, and the row operations change the
 * columns and Tags together to keep them equally long. New columns are first looked up by their
 * cleaned name, and setColumnValues hands its cells to addCol through stagedColumn_.
 */
#include "core/grid/data_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include <fmt/format.h>

#include "base/bulk_memory.h"
#include "base/error.h"
#include "base/number_text.h"
#include "base/thread_pool.h"

namespace velkor {
namespace {

// Rows from which the new cells of a growth are faulted in before they are written.
constexpr int kPrefaultedGrowth = 16384;

// A line break inside a name would split it into two names in the stream's header text.
std::string headerName(const std::string& name) {
    std::string out = name;
    std::replace_if(
        out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return out;
}

TStringList headerNames(const TStringList& names) {
    TStringList out;
    out.reserve(names.size());
    for (const auto& n : names) out.push_back(headerName(n));
    return out;
}

[[noreturn]] void indexError(const char* operation, const char* what, std::int64_t index, int count) {
    throw Error(fmt::format("Index out of range error in TNPA.{}, {} = {} of {}", operation, what, index, count));
}

constexpr std::uint8_t byteTrue = 255;

}  // namespace

// Only the low four bits of the index count, which keeps the result within 16 bits: 3 gives 8, 17
// gives 2 and -1 gives 32768.
std::uint16_t IndexToInvalidConstant(int index) { return static_cast<std::uint16_t>(1u << (index & 15)); }

int InvalidConstantToIndex(std::uint16_t npaInvalidConstant) {
    if (npaInvalidConstant == 0) return -1;
    // Exact for a single bit: 8 gives 3. With several bits set the logarithm is rounded: 6 has a
    // log2 of about 2.58 and gives 3 too.
    return static_cast<int>(roundHalfEven(std::log2(static_cast<double>(npaInvalidConstant))));
}

TNPA::TNPA() = default;
TNPA::~TNPA() = default;

void TNPA::checkColumn(int cl, const char* operation) const {
    if (cl < 0 || cl >= cols()) indexError(operation, "col", cl, cols());
}

void TNPA::checkRow(int rw, const char* operation) const {
    if (rw < 0 || rw >= rows()) indexError(operation, "row", rw, rows());
}

// Tables from this size on keep their cells in one block for all columns.
constexpr std::size_t kSharedBlockBytes = std::size_t{128} << 10;

// The size in bytes decides the layout: 8 columns of 2047 rows take 131008 bytes and are sized one
// by one, while 8 columns of 2048 rows take 131072 and share one block.
void makeZeroColumns(TNPA_Grid& data, std::size_t colCount, std::size_t rowCount) {
    data.clear();
    data.resize(colCount);
    if (colCount == 0 || rowCount == 0) return;
    // Dividing instead of multiplying keeps the test itself from overflowing.
    if (rowCount > SIZE_MAX / sizeof(double) / colCount) throw std::bad_alloc();
    const std::size_t bytes = colCount * rowCount * sizeof(double);
    if (bytes < kSharedBlockBytes) {
        for (auto& column : data) column.resize(rowCount);
        return;
    }
    auto block = std::make_shared<BulkBlock>(bytes);
    auto* cells = static_cast<double*>(block->data());
    // Column c begins c * rowCount cells into the block: with 2048 rows, column 2 starts at cell
    // 4096. Each view is given the shared pointer because its cells live inside the block.
    for (std::size_t c = 0; c < colCount; ++c) data[c] = TNPA_Column::viewOf(block, cells + c * rowCount, rowCount);
}

// ---------------------------------------------------------------- shape

void TNPA::Initialize(const TStringList& headers, int rowCount) {
    if (rowCount < 0) indexError("Initialize", "rowCount", rowCount, 0);
    TStringList names = headerNames(headers);
    Filename.clear();
    const auto n = static_cast<std::size_t>(rowCount);
    // With no cells to keep, the columns are made afresh together, which lets a large table use
    // the shared block. Otherwise each column is resized on its own, so the cells inside the new
    // bounds survive.
    if (std::all_of(Data.begin(), Data.end(), [](const TNPA_Column& c) { return c.empty(); })) {
        TNPA_Grid fresh;
        makeZeroColumns(fresh, names.size(), n);
        Data = std::move(fresh);
    } else {
        Data.resize(names.size());
        for (auto& column : Data) column.resize(n, 0.0);
    }
    // This uses rows() and not rowCount: without headers there are no columns, so a rowCount of 5
    // still leaves 0 tags.
    Tags.resize(static_cast<std::size_t>(rows()));
    Headers = std::move(names);
}

// ---------------------------------------------------------------- cells

double TNPA::value(int cl, int rw) const {
    if (cl < 0 || cl >= cols() || rw < 0 || rw >= rows()) throw Error("Index out of range error in TNPA.value");
    return Data[static_cast<std::size_t>(cl)][static_cast<std::size_t>(rw)];
}

void TNPA::setValue(int cl, int rw, double value) {
    if (cl < 0 || cl >= cols() || rw < 0 || rw >= rows())
        throw Error(fmt::format("Index out of range error in TNPA.setValue, \rcol, row = ({} {}) and cl = {}, rw = {} ",
                                cols(), rows(), cl, rw));
    Data[static_cast<std::size_t>(cl)][static_cast<std::size_t>(rw)] = value;
}

std::span<double> TNPA::getColumn(int index) {
    checkColumn(index, "getColumn");
    return Data[static_cast<std::size_t>(index)];
}

std::span<const double> TNPA::getColumn(int index) const {
    checkColumn(index, "getColumn");
    return Data[static_cast<std::size_t>(index)];
}

TNPA_Row TNPA::getRow(int index) const {
    checkRow(index, "getRow");
    TNPA_Row row(Data.size());
    for (std::size_t k = 0; k < Data.size(); ++k) row[k] = Data[k][static_cast<std::size_t>(index)];
    return row;
}

// Column 0 is taken from the first row unaveraged; the other columns get the mean over count rows.
// Cells 2, 4 and 9 with count 3 give 15 / 3 = 5. Count 1 returns the row itself, and a count of 0
// or less gives 0 in the columns after the first.
TNPA_Row TNPA::getRowsAsAverage(int index, int count) const {
    checkRow(index, "getRowsAsAverage");
    if (count > 0 && static_cast<std::int64_t>(index) + count > rows())
        indexError("getRowsAsAverage", "count", count, rows() - index);
    const auto first = static_cast<std::size_t>(index);
    const std::size_t last = first + static_cast<std::size_t>(std::max(count, 0));
    const double divisor = count < 2 ? 1.0 : static_cast<double>(count);
    TNPA_Row row(Data.size());
    // checkRow has already proved that a column exists, since a grid without columns has no rows.
    row[0] = Data[0][first];
    for (std::size_t k = 1; k < Data.size(); ++k) {
        double sum = 0.0;
        for (std::size_t r = first; r < last; ++r) sum += Data[k][r];
        row[k] = sum / divisor;
    }
    return row;
}

// ---------------------------------------------------------------- headers

void TNPA::setHeaderText(std::uint16_t col, const std::string& headertext) {
    if (col < cols()) Headers[col] = headerName(headertext);
}

int TNPA::HeaderToColumnIndex(std::string_view headerText) const {
    if (headerText.empty()) return -1;
    for (std::size_t k = 0; k < Headers.size(); ++k)
        if (containsText(Headers[k], headerText)) return static_cast<int>(k);
    return -1;
}

int TNPA::IndexOfHeader(std::string_view headerText) const {
    if (headerText.empty()) return -1;
    return indexOfText(Headers, headerText);
}

// ---------------------------------------------------------------- columns

int TNPA::addCol(const std::string& header) {
    std::string name = headerName(header);
    const int existing = indexOfText(Headers, name);
    if (existing >= 0) return existing;
    const auto n = static_cast<std::size_t>(rows());
    TNPA_Column column;
    // Cells staged by setColumnValues are moved in here. With nothing staged, the sizes match only
    // in a grid of 0 rows, where an empty column is right anyway.
    if (stagedColumn_.size() == n && !Data.empty()) {
        column = std::move(stagedColumn_);
        stagedColumn_.clear();
    } else {
        // A large column is fresh memory written at once: on huge pages where the system grants them.
        column.reserve(n);
        adviseHugePages(column.data(), n * sizeof(double));
        column.assign(n, -1.0);
    }
    Data.push_back(std::move(column));
    Headers.push_back(std::move(name));
    return cols() - 1;
}

// The size must equal rows(), so a grid without columns accepts only an empty vector.
int TNPA::setColumnValues(const std::string& header, TNPA_Column&& values) {
    if (values.size() != static_cast<std::size_t>(rows()))
        throw Error(fmt::format("setColumnValues: {} values for {} rows", values.size(), rows()));
    const int existing = IndexOfHeader(header);
    if (existing >= 0) {
        std::ranges::copy(values, Data[static_cast<std::size_t>(existing)].begin());
        return existing;
    }
    // addCol is virtual and takes only a name, so the cells travel through this member instead of
    // a parameter.
    stagedColumn_ = std::move(values);
    int added = -1;
    try {
        added = addCol(header);
    } catch (...) {
        // Left staged, these cells could be taken by a later addCol in a grid of the same length.
        stagedColumn_ = {};
        throw;
    }
    // A name that addCol found after all (its line breaks read as spaces) keeps its column.
    if (!stagedColumn_.empty()) std::ranges::copy(stagedColumn_, Data[static_cast<std::size_t>(added)].begin());
    stagedColumn_ = {};
    return added;
}

// A known name wins over the position: its present index is returned before the index argument is
// even checked. The index may equal cols(), which appends. New cells are -1, as in addCol.
int TNPA::InsertCol(int index, const std::string& header) {
    std::string name = headerName(header);
    const int existing = indexOfText(Headers, name);
    if (existing >= 0) return existing;
    if (index < 0 || index > cols()) indexError("InsertCol", "index", index, cols());
    Data.emplace(Data.begin() + index, static_cast<std::size_t>(rows()), -1.0);
    Headers.insert(Headers.begin() + index, std::move(name));
    return index;
}

// Columns already present keep their cells; only added ones are filled with value. A name listed
// twice is added once, since the second lookup finds the first. The result is the column of the
// first name, or -1 for an empty list.
int TNPA::addCols(const TStringList& headers, double value) {
    if (headers.empty()) return -1;
    for (const auto& header : headers) {
        if (indexOfText(Headers, headerName(header)) >= 0) continue;
        const int c = addCol(header);
        std::fill(Data[static_cast<std::size_t>(c)].begin(), Data[static_cast<std::size_t>(c)].end(), value);
    }
    return indexOfText(Headers, headerName(headers.front()));
}

void TNPA::removeCol(int index) {
    checkColumn(index, "removeCol");
    Data.erase(Data.begin() + index);
    Headers.erase(Headers.begin() + index);
    if (Data.empty()) Tags.clear();
}

// ---------------------------------------------------------------- rows

void TNPA::addRow() { growRows(1); }

void TNPA::addRows(int count) {
    if (count < 0) indexError("addRows", "count", count, 0);
    growRows(count);
}

void TNPA::reserveRows(int count) {
    if (count < 0) indexError("reserveRows", "count", count, 0);
    const std::size_t n = static_cast<std::size_t>(rows()) + static_cast<std::size_t>(count);
    for (auto& column : Data) column.reserve(n);
    if (!Data.empty()) Tags.reserve(n);
}

void TNPA::growRows(int count) {
    if (Data.empty() || count == 0) return;
    const std::size_t n = static_cast<std::size_t>(rows()) + static_cast<std::size_t>(count);
    for (auto& column : Data) {
        if (count >= kPrefaultedGrowth) {
            // Grown by at least half as resize would, so that repeated large growths stay linear.
            if (column.capacity() < n) column.reserve(std::max(n, column.capacity() + column.capacity() / 2));
            // Only the new cells are faulted in, and only after the reserve, since that may move
            // the column. At 100000 rows and the same capacity, adding 20000 reserves 150000 and
            // touches 20000 * 8 = 160000 bytes.
            prefaultForWriting(column.data() + column.size(), (n - column.size()) * sizeof(double));
        }
        column.resize(n, 0.0);
    }
    Tags.resize(n);
}

int TNPA::InsertRow(int index) {
    if (index < 0 || index > rows()) indexError("InsertRow", "index", index, rows());
    if (Data.empty()) return index;
    for (auto& column : Data) column.insert(column.begin() + index, 0.0);
    Tags.insert(Tags.begin() + index, TTag_Record{});
    return index;
}

void TNPA::appendRow(const TNPA_Row& aRow) {
    if (Data.empty()) return;
    // A short row is filled up with 0 and surplus values are dropped: with 3 columns, {7, 8} is
    // stored as 7, 8, 0.
    for (std::size_t k = 0; k < Data.size(); ++k) Data[k].push_back(k < aRow.size() ? aRow[k] : 0.0);
    Tags.emplace_back();
}

void TNPA::pasteRow(int index, const TNPA_Row& aRow) {
    checkRow(index, "pasteRow");
    const auto r = static_cast<std::size_t>(index);
    for (std::size_t k = 0; k < Data.size(); ++k) Data[k][r] = k < aRow.size() ? aRow[k] : 0.0;
}

// Goes through the virtual removeRow, so a derived grid's override sees single deletions too.
void TNPA::DeleteRow(int index) { removeRow(index, 1); }

void TNPA::removeRow(int index, int count) {
    if (index < 0 || index > rows()) indexError("removeRow", "index", index, rows());
    if (count < 0 || static_cast<std::int64_t>(index) + count > rows())
        indexError("removeRow", "count", count, rows() - index);
    if (count == 0) return;
    for (auto& column : Data) column.erase(column.begin() + index, column.begin() + index + count);
    Tags.erase(Tags.begin() + index, Tags.begin() + index + count);
}

namespace {

// Moves the unmarked items of a column to its front and cuts off the rest.
template <class Column>
void compactUnmarked(Column& column, std::span<const std::uint8_t> marks) {
    // kept never runs ahead of i, so a cell is read before its place can be overwritten. With
    // marks 0, 1, 0 on cells 5, 6, 7, the 7 moves to position 1 and the column is cut to 5, 7.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < column.size(); ++i)
        if (!marks[i]) column[kept++] = column[i];
    column.resize(kept);
}

}  // namespace

void TNPA::removeMarkedRows(std::span<const std::uint8_t> marks) {
    if (marks.size() != static_cast<std::size_t>(rows()))
        throw Error(fmt::format("TNPA.removeMarkedRows: {} marks for {} rows", marks.size(), rows()));
    // The columns are independent: one block of columns per pool thread.
    parallelFor(Data.size(), 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t c = begin; c < end; ++c) compactUnmarked(Data[c], marks);
    });
    if (!Data.empty()) compactUnmarked(Tags, marks);
}

bool TNPA::MergeNPA(const TNPA& merger) {
    // Only the column counts have to agree: columns are joined by position and their names are not
    // compared.
    if (merger.cols() != cols()) return false;
    if (Data.empty()) return true;
    const auto old = static_cast<std::size_t>(rows());
    const auto added = static_cast<std::size_t>(merger.rows());
    // Resized before copying so that merging a grid with itself reads its own old rows.
    for (std::size_t k = 0; k < Data.size(); ++k) {
        Data[k].resize(old + added);
        const TNPA_Column& source = merger.Data[k];
        std::copy_n(source.begin(), added, Data[k].begin() + static_cast<std::ptrdiff_t>(old));
    }
    Tags.resize(old + added);
    return true;
}

// ---------------------------------------------------------------- tags

bool TNPA::IsValid(int row) const {
    checkRow(row, "IsValid");
    return Tags[static_cast<std::size_t>(row)]._valid != 0;
}

void TNPA::SetValid(int row, bool valid) {
    checkRow(row, "SetValid");
    Tags[static_cast<std::size_t>(row)]._valid = valid ? byteTrue : 0;
}

void TNPA::SetAllValid(bool valid) {
    for (auto& t : Tags) t._valid = valid ? byteTrue : 0;
}

bool TNPA::IsTagged(int row) const {
    checkRow(row, "IsTagged");
    return Tags[static_cast<std::size_t>(row)]._tagged != 0;
}

void TNPA::Tag(int row, std::uint32_t reason) {
    checkRow(row, "Tag");
    SetTag(row, true, reason);
}

// The reason replaces the old mask whether tagged is true or false, and only its low 16 bits are
// kept: 0x12345 is stored as 0x2345.
void TNPA::SetTag(int row, bool tagged, std::uint32_t reason) {
    checkRow(row, "SetTag");
    auto& t = Tags[static_cast<std::size_t>(row)];
    t._tagged = tagged ? byteTrue : 0;
    t._reason = static_cast<std::uint16_t>(reason & 0xFFFFu);
}

void TNPA::InvertTag(int row, std::uint32_t reason) {
    if (IsTagged(row)) ClearTag(row);
    else Tag(row, reason);
}

void TNPA::ClearTag(int row) {
    checkRow(row, "ClearTag");
    Tags[static_cast<std::size_t>(row)]._tagged = 0;
}

void TNPA::ClearAllTags() {
    for (auto& t : Tags) t._tagged = 0;
}

void TNPA::SetReason(int row, std::uint16_t reason) {
    checkRow(row, "SetReason");
    Tags[static_cast<std::size_t>(row)]._reason |= reason;
}

void TNPA::ClearReason(int row, std::uint16_t reason) {
    checkRow(row, "ClearReason");
    // The complement is computed as int, so the cast brings it back to 16 bits. Clearing 4 from a
    // mask of 5 leaves 1.
    Tags[static_cast<std::size_t>(row)]._reason &= static_cast<std::uint16_t>(~reason);
}

std::uint16_t TNPA::GetReason(int row) const {
    checkRow(row, "GetReason");
    return Tags[static_cast<std::size_t>(row)]._reason;
}

void TNPA::SetAllReasons(std::uint16_t reason) {
    for (auto& t : Tags) t._reason = reason;
}

// ---------------------------------------------------------------- search and interpolation

int TNPA::lookupValue(int searchCol, double searchValue, bool lessOrEqual, bool searchUp) const {
    checkColumn(searchCol, "lookupValue");
    const TNPA_Column& column = Data[static_cast<std::size_t>(searchCol)];
    const int n = rows();
    auto holds = [&](int r) {
        const double v = column[static_cast<std::size_t>(r)];
        return lessOrEqual ? v <= searchValue : v >= searchValue;
    };
    // Upwards, the answer is the last row of the leading run that holds, or 0 when row 0 fails.
    // For cells 1, 2, 3, 4 and a test of <= 2.5, r stops at 2 and the result is 1.
    if (searchUp) {
        int r = 0;
        while (r < n && holds(r)) ++r;
        return std::max(r - 1, 0);
    }
    // Downwards, the answer is the first row of the trailing run that holds: the same cells with
    // >= 2.5 stop r at 1 and give 2. If the last row fails, the result is rows(), which is not a
    // valid row index. Row 0 is not tested, so a table with rows gives at least 1.
    int r = n - 1;
    while (r > 0 && holds(r)) --r;
    return std::min(r + 1, n);
}

// The line through the two rows is also followed for x outside them, which extrapolates. The
// points (10, 1) and (20, 3) with x = 15 give 1 + 5 * 0.2 = 2.
double TNPA::interpolatedValue(int yCl, int xCl, int rw0, int rw1, double x) const {
    checkColumn(yCl, "interpolatedValue");
    checkColumn(xCl, "interpolatedValue");
    checkRow(rw0, "interpolatedValue");
    checkRow(rw1, "interpolatedValue");
    const double x0 = Data[static_cast<std::size_t>(xCl)][static_cast<std::size_t>(rw0)];
    const double x1 = Data[static_cast<std::size_t>(xCl)][static_cast<std::size_t>(rw1)];
    const double y0 = Data[static_cast<std::size_t>(yCl)][static_cast<std::size_t>(rw0)];
    const double y1 = Data[static_cast<std::size_t>(yCl)][static_cast<std::size_t>(rw1)];
    if (x0 == x1) return y0;
    return y0 + (x - x0) * ((y1 - y0) / (x1 - x0));
}

// This binary search needs the column ascending from firstRw to lastRw. Among equal cells it
// returns the one the halving meets first, not necessarily the lowest.
int TNPA::findRowSorted(float searchVal, int searchCol, int firstRw, int lastRw) const {
    checkColumn(searchCol, "findRowSorted");
    // An empty range skips the row checks and ends in -1, so a grid with columns but no rows can
    // be searched from 0 to rows() - 1.
    if (firstRw <= lastRw) {
        checkRow(firstRw, "findRowSorted");
        checkRow(lastRw, "findRowSorted");
    }
    const TNPA_Column& column = Data[static_cast<std::size_t>(searchCol)];
    // The comparison is exact after widening, so a cell matches only if it holds a value that
    // float can represent.
    const double target = searchVal;
    while (firstRw <= lastRw) {
        const int mid = (firstRw + lastRw) / 2;
        const double v = column[static_cast<std::size_t>(mid)];
        if (v == target) return mid;
        if (v > target) lastRw = mid - 1;
        else firstRw = mid + 1;
    }
    return -1;
}

// ---------------------------------------------------------------- statistics

void TNPA::statRange(int cl, int start, int count, const char* operation, std::size_t& first, std::size_t& last) const {
    checkColumn(cl, operation);
    // start may equal rows(), which gives an empty range. With 10 rows and start 7, a count of 3
    // or -1 covers rows 7 to 9, and a count of 4 throws.
    if (start < 0 || start > rows()) indexError(operation, "start", start, rows());
    if (count >= 0 && static_cast<std::int64_t>(start) + count > rows())
        indexError(operation, "count", count, rows() - start);
    first = static_cast<std::size_t>(start);
    last = count < 0 ? static_cast<std::size_t>(rows()) : first + static_cast<std::size_t>(count);
}

double TNPA::getAve(int cl, int start, int count) const {
    std::size_t first = 0, last = 0;
    statRange(cl, start, count, "getAve", first, last);
    if (first == last) return 0.0;
    const TNPA_Column& column = Data[static_cast<std::size_t>(cl)];
    double sum = 0.0;
    for (std::size_t r = first; r < last; ++r) sum += column[r];
    return sum / static_cast<double>(last - first);
}

double TNPA::getMax(int cl, int start, int count) const {
    std::size_t first = 0, last = 0;
    statRange(cl, start, count, "getMax", first, last);
    if (first == last) return 0.0;
    const TNPA_Column& column = Data[static_cast<std::size_t>(cl)];
    // NaN cells are passed over, because comparisons with NaN are false; a range of nothing but
    // NaN returns minus infinity.
    double m = -std::numeric_limits<double>::infinity();
    for (std::size_t r = first; r < last; ++r)
        if (column[r] > m) m = column[r];
    return m;
}

double TNPA::getMin(int cl, int start, int count) const {
    std::size_t first = 0, last = 0;
    statRange(cl, start, count, "getMin", first, last);
    const TNPA_Column& column = Data[static_cast<std::size_t>(cl)];
    // The search starts at 1e38, so that is also the result for an empty range, where getMax gives
    // 0, and when no cell is smaller.
    double m = 1e38;
    for (std::size_t r = first; r < last; ++r)
        if (column[r] < m) m = column[r];
    return m;
}

double TNPA::getSdv(int cl, int start, int count) const {
    std::size_t first = 0, last = 0;
    statRange(cl, start, count, "getSdv", first, last);
    // The divisor below is the row count less one, so fewer than two rows are answered here.
    if (last - first < 2) return 0.0;
    // getAve resolves the same range again, then a second pass sums the squared distances: 2, 4
    // and 6 have mean 4 and sum 8, giving sqrt(8 / 2) = 2.
    const double mean = getAve(cl, start, count);
    const TNPA_Column& column = Data[static_cast<std::size_t>(cl)];
    double sum = 0.0;
    for (std::size_t r = first; r < last; ++r) sum += (column[r] - mean) * (column[r] - mean);
    return std::sqrt(sum / static_cast<double>(last - first - 1));
}

}  // namespace velkor
