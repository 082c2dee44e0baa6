#pragma once
// Reading spreadsheet workbooks without a spreadsheet program: the sheet names in workbook order
// and the value of a cell by row and column (both from 1). Formula cells give the result the
// spreadsheet stored with them.

#include <cstddef>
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
    // sheet from 0; row and column from 1. A cell outside the sheet, or outside the cells the
    // workbook was opened for, is empty. Raises velkor::Error naming the cell for a formula whose
    // result was never stored, and naming the file for a sheet that cannot be read.
    virtual TWorkbookCell cell(int sheet, int row, int column) const = 0;
};

// The cells a reader needs: rows 1..rows and columns 1..columns of a sheet; the rest is never
// read (and reads as empty). The default is the whole sheet.
struct TWorkbookRange {
    int rows = 1048576;
    int columns = 16384;
};

// Opens .xlsx / .xlsm (read directly) and legacy .xls; refuses .xlsb and other files with a
// message naming the file. Only regular files are opened. An .xlsx archive is read from its file
// as its entries are inflated, never held whole; a sheet is read when a cell of it is first asked
// for, streamed, and only up to the last row of range, and only the cells within range are kept.
// What the workbook inflates to in all is bounded; a cell value larger than any spreadsheet's,
// two sheets sharing one part and sheet counts beyond any real workbook are refused. A legacy .xls is read whole on opening, in a child process: a library fault on a
// damaged file ends only that process, and the file is refused. Not to be shared between threads.
std::unique_ptr<IWorkbookReader> openWorkbook(const std::string& fileName, TWorkbookRange range = {});
// An .xlsx workbook held in memory; fileName only names it in messages.
std::unique_ptr<IWorkbookReader> readXlsxWorkbook(std::vector<std::uint8_t> bytes, const std::string& fileName,
                                                  TWorkbookRange range = {});

// Most sheets a workbook may name, and most bytes its parts may inflate to in all.
constexpr std::size_t kMaxWorkbookSheets = 1024;
constexpr std::uint64_t kMaxWorkbookInflatedBytes = 96ull << 20;

// "A1" style reference of a cell (column letters, then the row).
std::string cellReference(int row, int column);
// Serial day number (days since 1899-12-30) of an ISO 8601 date or date-time text; NaN when the
// text is no such date.
double isoDateToSerial(std::string_view text);

}  // namespace velkor
