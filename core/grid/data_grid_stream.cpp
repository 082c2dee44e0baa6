// The grid stream (current and older layouts), the grid's files, CSV, comma texts and clipboard.

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include <fmt/format.h>

#include "core/grid/data_grid.h"
#include "base/bulk_memory.h"
#include "base/error.h"
#include "base/file_io.h"
#include "base/number_text.h"
#include "base/progress_source.h"
#include "base/text_codec.h"
#include "base/thread_pool.h"

namespace velkor {
namespace {

// Writes the grid to a byte stream, reads it back, and builds the file, CSV and comma-text
// functions around that. The reader chooses by the leading version word: 1 goes to a reader of its
// own, 4097 has single cells, and other values are read with double cells. Both readers collect
// headers, cells and tags in locals and move them into the grid as the last step, so a read that
// throws leaves the previous contents in place. Loading from a file adds progress, cancellation
// and the handling of the grid's file name.
constexpr std::uint16_t version4097 = 4097;
constexpr std::uint16_t version1 = 1;
// The version word and an unused word of 2 bytes each, then six 4-byte integers: 2 + 2 + 24 = 28.
constexpr std::size_t version1HeaderSize = 28;

[[noreturn]] void readError(const std::string& problem) {
    throw StreamError("Stream read error in TNPA.serializeFromStream: " + problem);
}

// Each name followed by CR LF, in the streams' code page.
std::string headerStreamText(const TStringList& headers) {
    std::string text;
    for (const auto& name : headers) {
        // A line break inside a name would read back as two names and shift those after it, so
        // each CR or LF becomes a space.
        for (char c : name) text.push_back(c == '\r' || c == '\n' ? ' ' : c);
        text += "\r\n";
    }
    return utf8ToCp1252(text);
}

// The names are not counted against the columns (a name that held a line break reads as two):
// names beyond the columns are dropped, columns without one get an empty name. Without rows a
// column takes no bytes but its name, so there a count beyond the names cannot be told from damage.
void fitHeadersToColumns(TStringList& headers, std::size_t columns, std::size_t rows,
                         std::vector<std::string>& warnings) {
    if (headers.size() == columns) return;
    if (rows == 0 && columns > headers.size())
        readError(fmt::format("{} columns without rows for {} header names", columns, headers.size()));
    // Built before the resize, because the message reports the name count as it was read.
    warnings.push_back(fmt::format("{} header names for {} columns: {}", headers.size(), columns,
                                   headers.size() > columns ? "the names beyond the last column were dropped"
                                                            : "the columns without a name were given an empty one"));
    headers.resize(columns);
}

// Reads column.size() singles into the upper half of the column's own memory, then widens them
// front to back: cell i is written over singles that were already read (bytes 8i to 8i+8 lie
// below single i + 1, at 4n + 4i + 4), so no buffer is needed.
void readSinglesWidened(ByteReader& stream, std::span<double> column) {
    const std::size_t n = column.size();
    auto* bytes = reinterpret_cast<std::uint8_t*>(column.data());
    const std::uint8_t* singles = bytes + n * sizeof(float);
    // With n = 4 the column has 32 bytes and the singles land in bytes 16 to 31. Writing cell 2
    // covers bytes 16 to 23, which are singles 0 and 1, both already used.
    stream.readBytes(bytes + n * sizeof(float), n * sizeof(float));
    for (std::size_t i = 0; i < n; ++i) {
        float f;
        // The copy in f is needed for the last cell, whose 8 bytes include the very single it is
        // made from.
        std::memcpy(&f, singles + i * sizeof(float), sizeof(float));
        column[i] = f;
    }
}

// Tables from this size on read their columns over the pool where the stream allows it.
constexpr std::size_t kParallelReadBytes = std::size_t{4} << 20;

// The cells of the current layout, column after column, each read straight into its cells: one
// column a block on the pool's threads when the stream can be read from several at once.
void readColumns(ByteReader& stream, TNPA_Grid& data) {
    if (data.empty()) return;
    const std::size_t columnBytes = data.front().size() * sizeof(double);
    // Four columns of 100,000 rows are 3,200,000 bytes, below the limit of 4,194,304, and are read
    // one after the other.
    if (data.size() < 2 || !stream.readsConcurrently() || columnBytes * data.size() < kParallelReadBytes) {
        for (auto& column : data) stream.readDoubles(column);
        return;
    }
    // Each block works out its own offset from this base, so the columns can be read in any order.
    const std::size_t base = stream.position();
    parallelFor(data.size(), 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t c = begin; c < end; ++c) {
            const std::span<std::uint8_t> cells(reinterpret_cast<std::uint8_t*>(data[c].data()), columnBytes);
            stream.readPiecesAt(base + c * columnBytes, std::span(&cells, 1));
        }
    });
    // Puts the position where the column-by-column reads would have ended, since the tag block is
    // read from there.
    stream.seek(base + data.size() * columnBytes);
}

// A view without a copy: it must not outlive the bytes it was made from.
std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Adds to what out already holds and puts no comma before the first value; a caller with a prefix
// has to add that comma itself.
void appendJoined(std::string& out, std::span<const double> values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out.push_back(',');
        out += floatToStr(values[i]);
    }
}

}  // namespace

// ---------------------------------------------------------------- grid stream

void TNPA::serializeToStream(ByteWriter& stream) const {
    const auto rowCount = static_cast<std::size_t>(rows());
    // Room for the version (2), the header text length (4) and both counts (8), with 64 bytes
    // assumed for each name; the cell and tag sizes are computed from the row count.
    stream.reserve(stream.size() + 2 + 4 + 8 + 64 * Headers.size() + Data.size() * rowCount * sizeof(double) +
                   rowCount * sizeof(TTag_Record));
    // The empty first hook puts nothing between the counts and the cells; the second appends the
    // pieces in the order given, which is the order the reader expects.
    serializeToStream(stream, {}, [&stream](std::span<const std::span<const std::uint8_t>> pieces) {
        for (const auto& piece : pieces) stream.writeBytes(piece);
    });
}

// Writes the leading fields into the stream itself, but hands the cells and tags to gathered as
// views of the grid's own memory, so that large tables need no second copy. The views hold only
// while the grid is unchanged. written may be empty and runs between the counts and the cells;
// gathered is called unconditionally and must be set. The size checks come before the first write,
// so a grid that fails them adds nothing to the stream.
void TNPA::serializeToStream(ByteWriter& stream, const std::function<void(ByteWriter&)>& written,
                             const GatheredHook& gathered) const {
    if (Headers.size() != Data.size())
        throw Error(fmt::format("Header count {} differs from column count {} in TNPA.serializeToStream",
                                Headers.size(), Data.size()));
    const auto rowCount = static_cast<std::size_t>(rows());
    // More tags than rows are accepted and the surplus is not written; with fewer, the tag piece
    // below would reach past the end of Tags.
    if (Tags.size() < rowCount)
        throw Error(
            fmt::format("Tag count {} differs from row count {} in TNPA.serializeToStream", Tags.size(), rowCount));
    const std::string headerText = headerStreamText(Headers);
    // The length is stored as a signed 32-bit number, and it is the converted text that counts.
    if (headerText.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw Error("Header text too long in TNPA.serializeToStream");

    stream.writeU16(objectVersion);
    stream.writeI32(static_cast<std::int32_t>(headerText.size()));
    stream.writeBytes(headerText.data(), headerText.size());
    stream.writeI32(cols());
    stream.writeI32(rows());
    if (written) written(stream);
    std::vector<std::span<const std::uint8_t>> pieces;
    pieces.reserve(Data.size() + 1);
    for (const auto& column : Data)
        pieces.emplace_back(reinterpret_cast<const std::uint8_t*>(column.data()), column.size() * sizeof(double));
    pieces.emplace_back(reinterpret_cast<const std::uint8_t*>(Tags.data()), rowCount * sizeof(TTag_Record));
    gathered(pieces);
}

void TNPA::serializeFromStream(ByteReader& stream) {
    // The version 1 reader starts again at the version word, so its position is kept.
    const std::size_t start = stream.position();
    if (stream.remaining() < 2) throw StreamError("cannot read objectversion of NPA file: " + Filename);
    const std::uint16_t version = stream.readU16();
    if (version == version1) {
        readVersion1NPAfile(stream, start);
        return;
    }
    const std::size_t cellSize = version == version4097 ? sizeof(float) : sizeof(double);

    if (stream.remaining() < 4) readError(fmt::format("no header text length at byte {}", stream.position()));
    const std::int32_t n = stream.readI32();
    // The sign is tested first, because a negative length cast to an unsigned type would become a
    // huge one.
    if (n < 0 || static_cast<std::size_t>(n) > stream.remaining())
        readError(fmt::format("header text length {} at byte {} with {} bytes left", n, stream.position() - 4,
                              stream.remaining()));
    TStringList headers = textToList(cp1252ToUtf8(asText(stream.readSpan(static_cast<std::size_t>(n)))));

    if (stream.remaining() < 8) readError(fmt::format("no column and row counts at byte {}", stream.position()));
    const std::int32_t c = stream.readI32();
    const std::int32_t r = stream.readI32();
    if (c < 0 || r < 0) readError(fmt::format("negative column count {} or row count {}", c, r));
    const auto colCount = static_cast<std::size_t>(c);
    const auto rowCount = static_cast<std::size_t>(r);
    // Dividing avoids a product that could overflow, and testing before the allocation keeps
    // damaged counts from claiming memory. With 100 bytes left, 8-byte cells and 3 rows, 100 / 8 /
    // 3 gives 4, so 4 columns (96 bytes) pass and 5 fail. The zero tests also guard the division
    // by rowCount.
    if (colCount > 0 && rowCount > 0 && colCount > stream.remaining() / cellSize / rowCount)
        readError(fmt::format("{} columns of {} rows of {}-byte cells need more than the {} bytes left", c, r, cellSize,
                              stream.remaining()));
    std::vector<std::string> warnings;
    fitHeadersToColumns(headers, colCount, rowCount, warnings);

    TNPA_Grid data;
    TTag_Column tags;
    try {
        makeZeroColumns(data, colCount, rowCount);
        if (cellSize == sizeof(double)) {
            readColumns(stream, data);
        } else {
            for (auto& column : data) readSinglesWidened(stream, column);
        }
        // Without columns the tags stay empty, even when the stream gives a row count.
        if (colCount > 0) resizeLarge(tags, rowCount);
    } catch (const std::bad_alloc&) {
        throw Error("Memory overflow in TNPA.serializeFromStream");
    }

    // A missing or short tag block is not an error: the rows become valid and untagged.
    const std::size_t tagBytes = rowCount * sizeof(TTag_Record);
    if (stream.remaining() >= tagBytes) {
        stream.readBytes(tags.data(), tags.size() * sizeof(TTag_Record));
        // Skips nothing when there are columns. Without columns no tags were read above, and this
        // passes over the whole block so that the position still ends behind it.
        stream.skip(tagBytes - tags.size() * sizeof(TTag_Record));
    } else {
        for (auto& t : tags) t = TTag_Record{255, 0, 0};
        // The remains of a short block are consumed, not interpreted.
        stream.skip(stream.remaining());
    }

    // Nothing before this point has changed the grid. The warnings are replaced too, so those of
    // an earlier load do not linger.
    Headers = std::move(headers);
    Data = std::move(data);
    Tags = std::move(tags);
    LoadWarnings = std::move(warnings);
}

// Goes back to start and reads the header, skips the sections, then takes one record for the names
// and one for each row. The counts are checked against the bytes left before the cells are
// allocated.
void TNPA::readVersion1NPAfile(ByteReader& stream, std::size_t start) {
    stream.seek(start);
    if (stream.remaining() < version1HeaderSize) readError("version 1 header shorter than 28 bytes");
    if (stream.readU16() != version1) throw StreamError("This is not a version 1 NPA file");
    stream.skip(2);  // the unused word
    std::int64_t sections = 0;
    std::int32_t counts[2] = {0, 0};
    for (int field = 0; field < 6; ++field) {
        const std::int32_t v = stream.readI32();
        // Fields 3 and 4 are the row and column counts; the other four are section lengths. Their
        // sum is kept in 64 bits, where four 32-bit lengths cannot overflow.
        if (field == 3 || field == 4) {
            counts[field - 3] = v;
        } else {
            if (v < 0) readError(fmt::format("negative section length {} in the version 1 header", v));
            sections += v;
        }
    }
    // Each stored count is one more than the grid uses: 11 and 5 give 10 rows and 4 columns.
    // Widening before the subtraction keeps the smallest 32-bit value from overflowing.
    const std::int64_t rowCount = static_cast<std::int64_t>(counts[0]) - 1;
    const std::int64_t colCount = static_cast<std::int64_t>(counts[1]) - 1;
    if (rowCount < 0 || colCount < 0)
        readError(fmt::format("version 1 row count {} or column count {}", rowCount, colCount));
    if (sections > static_cast<std::int64_t>(stream.remaining()))
        readError(fmt::format("version 1 sections of {} bytes with {} bytes left", sections, stream.remaining()));
    stream.skip(static_cast<std::size_t>(sections));

    // Each record: byte count, a flag byte, then that many bytes of UTF-16LE lines.
    auto readRecord = [&stream](std::uint8_t& flag) {
        // Five bytes are the least a record can take: four for the length and one for the flag.
        if (stream.remaining() < 5) readError(fmt::format("version 1 record missing at byte {}", stream.position()));
        const std::int32_t n = stream.readI32();
        flag = stream.readU8();
        if (n < 0 || static_cast<std::size_t>(n) > stream.remaining())
            readError(fmt::format("version 1 record of {} bytes at byte {} with {} bytes left", n,
                                  stream.position() - 5, stream.remaining()));
        return textToList(utf16leToUtf8(asText(stream.readSpan(static_cast<std::size_t>(n)))));
    };

    std::uint8_t flag = 0;
    TStringList headers = readRecord(flag);
    // The first entry of a record belongs to no column. Dropping it here matches the j + 1 used
    // for the row fields below.
    if (!headers.empty()) headers.erase(headers.begin());
    // The names take the form they have once written in the current layout.
    for (auto& name : headers) name = cp1252ToUtf8(utf8ToCp1252(name));
    // A record takes at least 5 bytes, so 100 bytes left can hold no more than 20 rows.
    if (rowCount > static_cast<std::int64_t>(stream.remaining() / 5))
        readError(fmt::format("version 1 row record count {} at byte {} with {} bytes left", rowCount,
                              stream.position(), stream.remaining()));
    // Missing values read as 1e38, but a file holds at least a byte for each cell it describes;
    // without this bound a few kilobytes of empty records would claim gigabytes.
    if (rowCount > 0 && colCount > static_cast<std::int64_t>(stream.remaining()) / rowCount)
        readError(fmt::format("version 1 grid of {} rows and {} columns with {} bytes of row records left", rowCount,
                              colCount, stream.remaining()));
    std::vector<std::string> warnings;
    fitHeadersToColumns(headers, static_cast<std::size_t>(colCount), static_cast<std::size_t>(rowCount), warnings);

    TNPA_Grid data;
    TTag_Column tags;
    try {
        data.assign(static_cast<std::size_t>(colCount), TNPA_Column(static_cast<std::size_t>(rowCount)));
        if (colCount > 0) tags.resize(static_cast<std::size_t>(rowCount));
    } catch (const std::bad_alloc&) {
        throw Error("Memory overflow in TNPA.readVersion1NPAfile");
    }
    for (std::size_t row = 0; row < static_cast<std::size_t>(rowCount); ++row) {
        const TStringList fields = readRecord(flag);
        // The record is read even when there are no columns, so that the position moves past every
        // row; only the tag is left out then.
        if (!tags.empty()) tags[row] = TTag_Record{255, static_cast<std::uint8_t>(flag != 0 ? 255 : 0), 0};
        for (std::size_t j = 0; j < data.size(); ++j) {
            double v = 1e38;
            // A field that is absent or not a number gives 1e38. With three columns, a record of
            // "7", "1.5" and "x" yields 1.5, 1e38 and 1e38: the 7 is passed over, x does not
            // convert, and the third column has no field. The value is set again after a failed
            // conversion, so the result does not depend on what that call left in v.
            if (j + 1 < fields.size() && !tryStrToFloat(trim(fields[j + 1]), v)) v = 1e38;
            // Rounded to single precision, as the cells of the 4097 layout are, though stored as a
            // double.
            data[j][row] = static_cast<float>(v);
        }
    }

    Headers = std::move(headers);
    Data = std::move(data);
    Tags = std::move(tags);
    LoadWarnings = std::move(warnings);
}

// ---------------------------------------------------------------- files

void TNPA::Save() {
    if (Filename.empty()) throw Error("Cannot save the grid: no file name");
    ByteWriter stream;
    // The whole stream is built in memory first, so a grid that fails the checks leaves the file
    // on disk untouched.
    serializeToStream(stream);
    writeFileAtomic(Filename, stream.data());
}

void TNPA::SaveAs(const std::string& newFileName) {
    // The new name stays with the grid, so later calls of Save write there too.
    Filename = newFileName;
    Save();
}

void TNPA::LoadFromFile(const std::string& filename) { LoadFromFile(filename, silentProgress(), CancelToken::none()); }

void TNPA::LoadFromFile(const std::string& filename, ProgressSink& progress, const CancelToken& cancel) {
    // Opened before Filename changes, so a file that cannot be opened needs no restoring. It is
    // declared outside the try block because the out-of-memory message asks for its size.
    FileByteSource input(filename);
    const std::string previous = Filename;
    // Set before reading because the reader's own error text quotes Filename; each handler below
    // puts the previous name back.
    Filename = filename;
    try {
        ProgressByteSource watched(input, progress, cancel);
        ByteReader stream(watched);
        serializeFromStream(stream);
    } catch (const ProgressByteSource::Stopped&) {
        Filename = previous;
        // Callers see one kind of cancellation, whether the watched source stopped the read or
        // Cancelled was thrown directly.
        throw Cancelled();
    } catch (const Cancelled&) {
        Filename = previous;
        throw;
    } catch (const std::bad_alloc&) {
        Filename = previous;
        throw Error(fmt::format("Not enough memory to load file \"{}\" ({} bytes)", filename, input.size()));
    } catch (const Error& e) {
        Filename = previous;
        const std::string text = e.what();
        // A message that already names the file passes unchanged, so the name does not appear
        // twice.
        if (text.find(filename) != std::string::npos) throw;
        const std::string named = fmt::format("{} (file \"{}\")", text, filename);
        // The type is kept when the text is extended, so a caller that catches StreamError still
        // gets one.
        if (dynamic_cast<const StreamError*>(&e)) throw StreamError(named);
        throw Error(named);
    } catch (...) {
        Filename = previous;
        throw;
    }
}

// ---------------------------------------------------------------- CSV

std::string TNPA::csvRows(std::uint16_t npaInvalidMask) const {
    std::string out;
    const int n = rows();
    for (int r = 0; r < n; ++r) {
        // One shared bit is enough to leave a row out: mask 6 drops reason 2 and keeps reason 1. A
        // mask of 0 keeps all rows.
        if (Tags[static_cast<std::size_t>(r)]._reason & npaInvalidMask) continue;
        // The index in the grid, not a count of written lines: if row 1 is left out, the lines
        // start with 0 and 2.
        out += std::to_string(r);
        for (const auto& column : Data) {
            out.push_back(',');
            out += floatToStr(column[static_cast<std::size_t>(r)]);
        }
        out += "\r\n";
    }
    return out;
}

void TNPA::ExportToCSV(const std::string& filename, std::uint16_t npaInvalidMask) const {
    // The leading field names the row index that starts every data line.
    TStringList fields{"Row"};
    fields.insert(fields.end(), Headers.begin(), Headers.end());
    writeFileAtomic(filename, listToCommaText(fields) + "\r\n" + csvRows(npaInvalidMask));
}

void TNPA::AppendToCSV(const std::string& filename, std::uint16_t npaInvalidMask) const {
    if (!fileExists(filename)) throw Error("File " + filename + " does not exist");
    const std::vector<std::uint8_t> existing = readWholeFile(filename);
    std::string text(existing.begin(), existing.end());
    // Only data lines are added, without a second line of names. A file from ExportToCSV ends in
    // CR LF, so they begin on a line of their own.
    text += csvRows(npaInvalidMask);
    writeFileAtomic(filename, text);
}

// ---------------------------------------------------------------- comma texts and string lists

std::string TNPA::getHeadersAsCommaText() const { return listToCommaText(Headers); }

std::string TNPA::getRowAsCommaText(int index, bool IncludeRowNumber) const {
    const TNPA_Row row = getRow(index);
    std::string out;
    // An empty row gives the index alone, with no comma after it.
    if (IncludeRowNumber) out = std::to_string(index) + (row.empty() ? "" : ",");
    appendJoined(out, row);
    return out;
}

std::string TNPA::getColumnAsCommaText(int index, bool includeColumnHeader) const {
    const std::span<const double> column = getColumn(index);
    std::string out;
    // The name is put in as it stands, and a column without rows gives just the name.
    if (includeColumnHeader) out = Headers[static_cast<std::size_t>(index)] + (column.empty() ? "" : ",");
    appendJoined(out, column);
    return out;
}

void TNPA::pasteRowIntoStrings(TStringList& T, int index) const {
    // Fetched before T is cleared, so T keeps its contents if this throws. Afterwards entry 0 is
    // the row index and column c is at entry c + 1.
    const TNPA_Row row = getRow(index);
    T.clear();
    T.reserve(row.size() + 1);
    T.push_back(std::to_string(index));
    for (double v : row) T.push_back(floatToStr(v));
}

void TNPA::pasteColumnIntoStrings(TStringList& T, int index) const {
    const std::span<const double> column = getColumn(index);
    T.clear();
    T.reserve(column.size() + 1);
    // The name takes entry 0, so the value of row r is at entry r + 1.
    T.push_back(Headers[static_cast<std::size_t>(index)]);
    for (double v : column) T.push_back(floatToStr(v));
}

}  // namespace velkor
