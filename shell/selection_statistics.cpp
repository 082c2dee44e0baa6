/*
 * Turns a grid selection or a whole column into text for display or the clipboard. The line
 * builders gather average, deviation, minimum and maximum through one helper, and each number
 * passes through the same formatter, so info box and clipboard show identical figures. Nothing is
 * kept between calls.
 */
#include "shell/selection_statistics.h"

#include <algorithm>
#include <array>

#include "base/number_text.h"
#include "core/grid/data_grid.h"

namespace velkor {
namespace {

struct ColumnStatistics {
    double average = 0, stdDev = 0, min = 0, max = 0;
};

ColumnStatistics statistics(const TNPA& table, int column, int start, int count) {
    return {table.getAve(column, start, count), table.getSdv(column, start, count), table.getMin(column, start, count),
            table.getMax(column, start, count)};
}

void appendStatisticsLines(TStringList& lines, const ColumnStatistics& s) {
    lines.push_back("Average: " + statisticsNumberText(s.average));
    lines.push_back("StdDev : " + statisticsNumberText(s.stdDev));
    lines.push_back("Min    : " + statisticsNumberText(s.min));
    lines.push_back("Max    : " + statisticsNumberText(s.max));
}

}  // namespace

std::string selectionStatusText(const GridRect& selection) {
    if (!hasRangeSelection(selection)) return "No selection";
    return "Selection: " + std::to_string(selection.top) + " to " + std::to_string(selection.bottom);
}

bool hasRangeSelection(const GridRect& selection) { return selection.top != selection.bottom; }

// Needs bottom below top in the grid, while hasRangeSelection accepts any two different rows.
bool isColumnRangeSelection(const GridRect& selection) {
    return selection.left == selection.right && selection.bottom > selection.top;
}

std::string statisticsNumberText(double v) {
    std::string text = floatToStr(v);
    const std::size_t e = text.find('E');
    if (e == std::string::npos) return text;
    // Moves past the E and an optional sign to the first exponent digit, where the zeros go in:
    // "2E15" has two digits and becomes "2E015".
    std::size_t digits = e + 1;
    if (digits < text.size() && (text[digits] == '-' || text[digits] == '+')) ++digits;
    const std::size_t count = text.size() - digits;
    if (count < 3) text.insert(digits, 3 - count, '0');
    return text;
}

TStringList rangeStatisticsLines(const TNPA& table, const GridRect& selection) {
    const int column = selection.left;
    const int first = std::clamp(selection.top - 1, 0, table.rows());
    // The lower bound first - 1 keeps the count from going negative. In a table of 10 rows,
    // selecting 8 to 15 gives first 7, last 9 and count 3; selecting 12 to 15 gives first 10, last
    // 9 and count 0.
    const int last = std::clamp(selection.bottom - 1, first - 1, table.rows() - 1);
    // at() throws for a column outside the headers, before any statistics are computed.
    TStringList lines{"Averages for " + table.getHeaders().at(static_cast<std::size_t>(column)),
                      "Range from " + std::to_string(selection.top) + " to " + std::to_string(selection.bottom)};
    appendStatisticsLines(lines, statistics(table, column, first, last - first + 1));
    return lines;
}

TStringList columnStatisticsLines(const TNPA& table, int column) {
    TStringList lines{"Statistics for column " + table.getHeaders().at(static_cast<std::size_t>(column))};
    appendStatisticsLines(lines, statistics(table, column, 0, -1));
    return lines;
}

TStringList columnStatisticsValues(const TNPA& table, int column) {
    const ColumnStatistics s = statistics(table, column, 0, -1);
    return {table.getHeaders().at(static_cast<std::size_t>(column)), statisticsNumberText(s.average),
            statisticsNumberText(s.stdDev), statisticsNumberText(s.min), statisticsNumberText(s.max)};
}

}  // namespace velkor
