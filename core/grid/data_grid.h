#pragma once
// TNPA: the survey table. One contiguous column of doubles per quantity (grid_column.h), one
// header name per column and one tag record per row. The survey project derives from it and overrides the
// virtual operations, so every operation that builds on another calls the virtual one.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_stream.h"
#include "base/progress.h"
#include "base/string_list.h"
#include "core/grid/grid_column.h"

namespace velkor {

// Stored as these 4 bytes in the grid stream.
struct TTag_Record {
    std::uint8_t _valid = 0;    // 0 = false, 255 = true
    std::uint8_t _tagged = 0;   // 0 = not tagged, 255 = tagged
    std::uint16_t _reason = 0;  // bit mask of the reasons the row was tagged
};
static_assert(sizeof(TTag_Record) == 4, "the tag record is stored as 4 bytes");

using TNPA_Grid = std::vector<TNPA_Column>;
using TTag_Column = std::vector<TTag_Record>;
using TNPA_Row = std::vector<double>;

// colCount columns of rowCount cells of 0 each, to be written over. From 128 KiB of cells on they
// share one block: fresh memory on huge pages where the system grants them, zero until written,
// so that neither zeroing nor page faults touch it 4 KiB at a time first. std::bad_alloc for a
// table no memory holds.
void makeZeroColumns(TNPA_Grid& data, std::size_t colCount, std::size_t rowCount);

// What a paste into a column did: whether values were pasted, and the message for the user.
struct TNPA_PasteOutcome {
    bool pasted = false;
    std::string message;
};

// Reason bit value of a reason index (1 << (index and 15)), and back (rounded log2; -1 for 0).
std::uint16_t IndexToInvalidConstant(int index);
int InvalidConstantToIndex(std::uint16_t npaInvalidConstant);

class TNPA {
public:
    // Object version written by serializeToStream.
    static constexpr std::uint16_t objectVersion = 4098;

    TNPA();
    virtual ~TNPA();
    TNPA(const TNPA&) = default;
    TNPA& operator=(const TNPA&) = default;
    TNPA(TNPA&&) noexcept = default;
    TNPA& operator=(TNPA&&) noexcept = default;

    // ---- virtual operations, in slot order ----
    virtual void serializeToStream(ByteWriter& stream) const;
    // The same stream for a file writer that takes pieces in place: the bytes before the cells are
    // appended to the stream, which `written` then takes, and the columns and the tags go to
    // `gathered` from their own memory (not copied). The stream is left empty.
    using GatheredHook = std::function<void(std::span<const std::span<const std::uint8_t>>)>;
    void serializeToStream(ByteWriter& stream, const std::function<void(ByteWriter&)>& written,
                           const GatheredHook& gathered) const;
    // Reads one grid stream from the current position; on failure raises velkor::Error and
    // leaves the grid as it was.
    virtual void serializeFromStream(ByteReader& stream);
    virtual void Save();
    virtual int addCol(const std::string& header);
    virtual int InsertRow(int index);
    virtual void appendRow(const TNPA_Row& aRow);
    virtual void pasteRow(int index, const TNPA_Row& aRow);
    virtual void addRow();
    virtual void addRows(int count);
    virtual void DeleteRow(int index);
    virtual void removeRow(int index, int count);
    // Removes every row whose mark is not 0 (one mark per row), the others keeping their order:
    // one pass over each column, however many rows go, the columns on the process's pool.
    virtual void removeMarkedRows(std::span<const std::uint8_t> marks);

    // ---- shape ----
    // Copies the names; cells and tags inside the new bounds keep their contents, new ones are 0.
    void Initialize(const TStringList& headers, int rowCount);
    int cols() const { return static_cast<int>(Data.size()); }
    int rows() const { return Data.empty() ? 0 : static_cast<int>(Data.front().size()); }
    // Room for count more rows without moving the columns: until the grid holds that many more,
    // growing it leaves the spans of getColumn pointing at the columns' cells.
    virtual void reserveRows(int count);

    // ---- cells ----
    double value(int cl, int rw) const;
    void setValue(int cl, int rw, double value);
    // The column's own cells (not a copy): writing through the span changes the grid.
    std::span<double> getColumn(int index);
    std::span<const double> getColumn(int index) const;
    TNPA_Row getRow(int index) const;
    TNPA_Row getRowsAsAverage(int index, int count) const;

    // ---- headers ----
    TStringList& getHeaders() { return Headers; }
    const TStringList& getHeaders() const { return Headers; }
    void setHeaderText(std::uint16_t col, const std::string& headertext);
    // Lowest column whose header contains the text (ASCII case ignored); -1 for none or "".
    int HeaderToColumnIndex(std::string_view headerText) const;
    // Lowest column whose header equals the text (ASCII case ignored); -1 for none.
    int IndexOfHeader(std::string_view headerText) const;

    // ---- columns ----
    int InsertCol(int index, const std::string& header);
    int addCols(const TStringList& headers, double value);
    void removeCol(int index);
    // The column named so (letter case ignored) gets values, one per row: a column added for them
    // (through addCol, which derived grids follow) takes the vector over without copying or first
    // filling its cells; an existing one gets them copied. Returns the column.
    int setColumnValues(const std::string& header, TNPA_Column&& values);

    // ---- rows ----
    bool MergeNPA(const TNPA& merger);

    // ---- tags ----
    bool IsValid(int row) const;
    void SetValid(int row, bool valid);
    void SetAllValid(bool valid);
    bool IsTagged(int row) const;
    void Tag(int row, std::uint32_t reason);
    void SetTag(int row, bool tagged, std::uint32_t reason);
    void InvertTag(int row, std::uint32_t reason);
    void ClearTag(int row);
    void ClearAllTags();
    void SetReason(int row, std::uint16_t reason);
    void ClearReason(int row, std::uint16_t reason);
    std::uint16_t GetReason(int row) const;
    void SetAllReasons(std::uint16_t reason);

    // ---- search and interpolation ----
    int lookupValue(int searchCol, double searchValue, bool lessOrEqual, bool searchUp) const;
    double interpolatedValue(int yCl, int xCl, int rw0, int rw1, double x) const;
    int findRowSorted(float searchVal, int searchCol, int firstRw, int lastRw) const;

    // ---- statistics over rows start .. start+count-1 (count < 0: to the last row) ----
    double getAve(int cl, int start, int count) const;
    double getMax(int cl, int start, int count) const;
    double getMin(int cl, int start, int count) const;
    double getSdv(int cl, int start, int count) const;

    // ---- files ----
    const std::string& fileName() const { return Filename; }
    // What the last successful read took differently from the stream (such as a header name count
    // other than the column count), one text each; empty after a read that needed nothing.
    const std::vector<std::string>& loadWarnings() const { return LoadWarnings; }
    // Names the file the grid belongs to, without writing it (a new import's project).
    void setFileName(std::string name) { Filename = std::move(name); }
    void SaveAs(const std::string& newFileName);
    // Opens the file read-only and reads it through serializeFromStream; errors name the file.
    void LoadFromFile(const std::string& filename);
    // The same with the share of the file read as the fraction of the caller's stage; a stop
    // ends it with Cancelled and leaves the grid as it was.
    void LoadFromFile(const std::string& filename, ProgressSink& progress, const CancelToken& cancel);

    // ---- CSV, UTF-8 with CR LF line ends ----
    void ExportToCSV(const std::string& filename, std::uint16_t npaInvalidMask) const;
    void AppendToCSV(const std::string& filename, std::uint16_t npaInvalidMask) const;

    // ---- comma texts and string lists ----
    std::string getHeadersAsCommaText() const;
    std::string getRowAsCommaText(int index, bool IncludeRowNumber) const;
    std::string getColumnAsCommaText(int index, bool includeColumnHeader) const;
    void pasteRowIntoStrings(TStringList& T, int index) const;
    void pasteColumnIntoStrings(TStringList& T, int index) const;

    // ---- clipboard, through ui(): for the user-interface thread ----
    void copyColtoClipBrd(int cl) const;
    bool pasteColFromClipBrd(int cl);
    // The paste without the user: one value per line of `text` into column cl. When the number of
    // lines differs from the rows, confirm(question) decides (none: nothing is pasted); the caller
    // asks the user on its own thread or answers beforehand. The outcome's message is for the user
    // (empty when the paste was declined).
    TNPA_PasteOutcome pasteColFromText(int cl, const std::string& text,
                                       const std::function<bool(const std::string&)>& confirm);

protected:
    void checkColumn(int cl, const char* operation) const;
    void checkRow(int rw, const char* operation) const;

    std::string Filename;
    TStringList Headers;
    TNPA_Grid Data;
    TTag_Column Tags;
    std::vector<std::string> LoadWarnings;

private:
    void growRows(int count);
    // The cells the next addCol takes instead of a new column of -1 (setColumnValues).
    TNPA_Column stagedColumn_;
    // Resolves (start, count) of the statistics to a checked half-open row range.
    void statRange(int cl, int start, int count, const char* operation, std::size_t& first, std::size_t& last) const;
    void readVersion1NPAfile(ByteReader& stream, std::size_t start);
    std::string csvRows(std::uint16_t npaInvalidMask) const;
};

}  // namespace velkor
