#pragma once
// What the main window reports about a grid selection: the status text, and for a range of one
// column the statistics lines of the info box. Grid rows count the header row as row 0, so grid
// row r shows table row r - 1.

#include <string>

#include "base/grid_rect.h"
#include "base/string_list.h"

namespace velkor {

class TNPA;

// "No selection" when top equals bottom, else "Selection: <top> to <bottom>".
std::string selectionStatusText(const GridRect& selection);
bool hasRangeSelection(const GridRect& selection);

// One column and more than one row: the statistics belong in the info box and the data graph.
bool isColumnRangeSelection(const GridRect& selection);

// The general number form of the statistics lines: 15 significant digits, an exponent of at
// least three digits where one is written ("1.5E-007").
std::string statisticsNumberText(double v);

// "Averages for <header>", "Range from <top> to <bottom>", "Average: ", "StdDev : ", "Min    : ",
// "Max    : " over table rows top - 1 .. bottom - 1 of the selection's column (rows beyond the
// table are left out).
TStringList rangeStatisticsLines(const TNPA& table, const GridRect& selection);

// "Statistics for column <header>" and the four statistics lines over all rows of the column.
TStringList columnStatisticsLines(const TNPA& table, int column);
// The header, then the four numbers alone, for the clipboard.
TStringList columnStatisticsValues(const TNPA& table, int column);

}  // namespace velkor
