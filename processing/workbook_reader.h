#pragma once
// Reading spreadsheet workbooks without a spreadsheet program: the sheet names in workbook order
// and the value of a cell by row and column (both from 1). Formula cells give the result the
// spreadsheet stored with them.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

struct TWorkbookCell {
    enum class Kind { Empty, Number, Text, Boolean, Error };
    Kind kind = Kind::Empty;
    double number = 0;      // Number (dates as serial day numbers), Boolean (0 or 1)
    std::string_view text;  // Text, Error (the error code as the spreadsheet shows it)
};

class IWorkbookReader {
public:
    virtual ~IWorkbookReader() = default;
    virtual const std::vector<std::string>& sheetNames() const = 0;
    // sheet from 0; row and column from 1. A cell outside the sheet is empty. Raises velkor::Error
    // naming the cell for a formula whose result was never stored.
    virtual TWorkbookCell cell(int sheet, int row, int column) const = 0;
};

// Opens .xlsx / .xlsm (read directly) and legacy .xls; refuses .xlsb and other files with a
// message naming the file. The whole workbook is read on opening.
std::unique_ptr<IWorkbookReader> openWorkbook(const std::string& fileName);
// An .xlsx workbook held in memory; fileName only names it in messages.
std::unique_ptr<IWorkbookReader> readXlsxWorkbook(const std::vector<std::uint8_t>& bytes, const std::string& fileName);

// "A1" style reference of a cell (column letters, then the row).
std::string cellReference(int row, int column);
// Serial day number (days since 1899-12-30) of an ISO 8601 date or date-time text; NaN when the
// text is no such date.
double isoDateToSerial(std::string_view text);

}  // namespace velkor
