// The workbook reader against workbooks written by openpyxl and xlwt: cell kinds and values, shared
// and inline texts, stored formula results, dates, a cross-check with xlsx2csv, legacy .xls, and
// the files it refuses: damaged legacy files that crash the library, FIFOs, archives that inflate
// far beyond their size or share one part among sheets, and shared-text indexes that are no index.

#include "processing/workbook_reader.h"

#include <gtest/gtest.h>

#include <minizip/zip.h>
#include <zlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "base/error.h"
#include "base/support/error_text.h"
#include "base/support/temp_folder.h"
#include "processing/support/workbook_fixture.h"

namespace velkor {
namespace {

using Kind = TWorkbookCell::Kind;

// Writes the fixture workbook of the given kind into dir and opens it. It returns null when the
// fixture could not be written, so a caller must assert on the pointer before using it. The file
// is named after the kind: "cells" becomes cells.xlsx, a name the tests look for in error texts
// and reuse as input for other tools.
std::unique_ptr<IWorkbookReader> fixture(const test::TempFolder& dir, const std::string& kind) {
    const std::string path = dir.file(kind + ".xlsx");
    if (!test::writeWorkbookFixture(kind, path)) return nullptr;
    return openWorkbook(path);
}

// Sheets count from 0 but rows and columns from 1, so {0, 100, 26} is Z100 of the first sheet.
// Kind, number and text are compared for every case: a text cell must also carry the number 0, and
// a number cell an empty text.
void expectCells(const IWorkbookReader& book) {
    struct Case {
        int sheet, row, column;
        Kind kind;
        double number;
        std::string text;
    };
    // Column 16384 is XFD, the last column an .xlsx sheet can have (24 * 676 + 6 * 26 + 4). Like
    // A3 and the second sheet's A1, it must read as Empty with 0 and no text instead of raising an
    // error.
    const Case cases[] = {
        {0, 1, 1, Kind::Number, 42, ""},
        {0, 1, 2, Kind::Text, 0, "hello"},  // shared text
        {0, 1, 3, Kind::Boolean, 1, ""},
        {0, 1, 4, Kind::Number, 45352.5, ""},  // 2024-03-01 12:00 as a serial number
        {0, 1, 5, Kind::Number, -1.25e-7, ""},
        {0, 1, 6, Kind::Text, 0, "inline:kept inline"},  // inline text
        {0, 1, 7, Kind::Text, 0, "rich"},                // rich runs joined, phonetic run left out
        {0, 2, 1, Kind::Number, 84, ""},                 // stored formula result
        {0, 2, 2, Kind::Text, 0, "hello world"},         // stored text result
        {0, 100, 26, Kind::Number, 7, ""},
        {0, 3, 1, Kind::Empty, 0, ""},
        {0, 1, 16384, Kind::Empty, 0, ""},
        {1, 3, 2, Kind::Text, 0, "caf\xc3\xa9 & <co>"},
        {1, 1, 1, Kind::Empty, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sheet) + " " + cellReference(c.row, c.column));
        const TWorkbookCell cell = book.cell(c.sheet, c.row, c.column);
        EXPECT_EQ(cell.kind, c.kind);
        EXPECT_DOUBLE_EQ(cell.number, c.number);
        EXPECT_EQ(cell.text, c.text);
    }
}

TEST(WorkbookReader, ReadsCellsOfEveryKind) {
    test::TempFolder dir;
    const auto book = fixture(dir, "cells");
    ASSERT_TRUE(book) << "needs /usr/bin/python3 with openpyxl (python3-openpyxl)";
    EXPECT_EQ(book->sheetNames(), (std::vector<std::string>{"First", "Second sheet", "No results"}));
    expectCells(*book);
}

TEST(WorkbookReader, FormulaWithoutResultIsAnErrorNamingTheCell) {
    test::TempFolder dir;
    const auto book = fixture(dir, "cells");
    ASSERT_TRUE(book);
    // Sheet 2, row 4, column 3 is C4 of "No results". Opening the workbook has already succeeded,
    // so the error belongs to reading this one cell, and it must name cell, sheet and file.
    const std::string error = test::errorText([&] { book->cell(2, 4, 3); });
    EXPECT_NE(error.find("C4"), std::string::npos) << error;
    EXPECT_NE(error.find("No results"), std::string::npos) << error;
    EXPECT_NE(error.find("cells.xlsx"), std::string::npos) << error;
}

// Splits at every comma and line break without regard to quotes, so it suits only grids whose
// texts hold neither commas, quotes nor line breaks.
std::vector<std::vector<std::string>> readCsv(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::stringstream s(line);
        for (std::string f; std::getline(s, f, ',');) fields.push_back(f);
        // std::getline yields no field after a trailing comma: "a,b," gives "a" and "b", and the
        // empty third field is added here. Without it a row ending in an empty cell would come out
        // one column short.
        if (!line.empty() && line.back() == ',') fields.emplace_back();
        rows.push_back(fields);
    }
    return rows;
}

TEST(WorkbookReader, AgreesWithXlsx2csv) {
    test::TempFolder dir;
    const auto book = fixture(dir, "grid");
    ASSERT_TRUE(book);
    // The skip comes after the fixture check, so a grid that cannot be written or opened still
    // fails the test on machines without xlsx2csv.
    if (std::system("command -v xlsx2csv >/dev/null") != 0) GTEST_SKIP() << "xlsx2csv is not installed";
    const std::string csv = dir.file("grid.csv");
    ASSERT_EQ(std::system(("xlsx2csv '" + dir.file("grid.xlsx") + "' '" + csv + "'").c_str()), 0);
    const auto rows = readCsv(csv);
    ASSERT_EQ(rows.size(), 40u);
    for (int r = 0; r < 40; ++r) {
        // An ASSERT, because the loop below indexes the row up to column 11. The CSV counts from 0
        // and the reader from 1: rows[0][0] is compared with cell(0, 1, 1).
        ASSERT_EQ(rows[r].size(), 12u);
        for (int c = 0; c < 12; ++c) {
            SCOPED_TRACE(cellReference(r + 1, c + 1));
            const TWorkbookCell cell = book->cell(0, r + 1, c + 1);
            const std::string& expected = rows[r][c];
            // Whatever the reader does not report as text goes through std::stod, which throws on
            // an empty or non-numeric field. A cell wrongly read as Empty is therefore caught too,
            // unless the CSV has 0 there.
            if (cell.kind == Kind::Text) EXPECT_EQ(cell.text, expected);
            else EXPECT_DOUBLE_EQ(cell.number, std::stod(expected));
        }
    }
}

TEST(WorkbookReader, ReadsLegacyXls) {
    test::TempFolder dir;
    ASSERT_TRUE(test::writeWorkbookFixture("xls", dir.file("legacy.xls"))) << "needs python3-xlwt";
    const auto book = openWorkbook(dir.file("legacy.xls"));
    EXPECT_EQ(book->sheetNames(), (std::vector<std::string>{"First", "Second sheet"}));
    EXPECT_DOUBLE_EQ(book->cell(0, 1, 1).number, 42);
    EXPECT_EQ(book->cell(0, 1, 2).text, "hello");
    // C1 is a gap between two filled cells, which must read as Empty and must not shift D1 and E1
    // to the left.
    EXPECT_EQ(book->cell(0, 1, 3).kind, Kind::Empty);
    EXPECT_DOUBLE_EQ(book->cell(0, 1, 4).number, 45352.5);
    EXPECT_DOUBLE_EQ(book->cell(0, 1, 5).number, -1.25e-7);
    EXPECT_DOUBLE_EQ(book->cell(0, 100, 26).number, 7);
    EXPECT_EQ(book->cell(1, 3, 2).text, "caf\xc3\xa9 & <co>");
}

TEST(WorkbookReader, LegacyXlsGivesTheSameCells) {
    test::TempFolder dir;
    const auto xlsx = fixture(dir, "cells");
    ASSERT_TRUE(xlsx);
    ASSERT_TRUE(test::writeWorkbookFixture("cells_xls", dir.file("cells.xls"))) << "needs python3-xlwt";
    const auto xls = openWorkbook(dir.file("cells.xls"));
    EXPECT_EQ(xls->sheetNames(), xlsx->sheetNames());
    // Compares A1 to G1 by text and number. The kinds are not compared, so the two formats may
    // report a different kind for the same value.
    for (int c = 1; c <= 7; ++c) {
        const TWorkbookCell a = xlsx->cell(0, 1, c), b = xls->cell(0, 1, c);
        EXPECT_EQ(a.text, b.text) << c;
        EXPECT_DOUBLE_EQ(a.number, b.number) << c;
    }
}

TEST(WorkbookReader, RefusesWhatIsNoWorkbook) {
    test::TempFolder dir;
    struct Case {
        std::string name, bytes, message;
    };
    // Each refusal must give its own reason and the file's name. binary.xlsb starts with the
    // letters of a zip signature and is still turned away with the advice to save as .xlsx, while
    // text.xlsx has the right extension but no archive inside.
    const Case cases[] = {
        {"binary.xlsb", "PK", "save the workbook as .xlsx"},
        {"text.xlsx", "just some text", "no zip archive"},
        {"notes.txt", "x", "not a workbook"},
        {"broken.xls", "not an xls file at all", "legacy (.xls)"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.write(c.name, c.bytes);
        const std::string error = test::errorText([&] { openWorkbook(path); });
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_NE(error.find(c.name), std::string::npos) << error;
    }
    // For a file that does not exist any error will do; kNoError is the text errorText gives when
    // nothing was thrown.
    EXPECT_NE(test::errorText([&] { openWorkbook(dir.file("missing.xlsx")); }), test::kNoError);
}

TEST(WorkbookReader, DamagedPartsAreRefused) {
    test::TempFolder dir;
    const auto book = fixture(dir, "cells");
    ASSERT_TRUE(book);
    // The same archive with its first sheet cut short.
    const std::string script =
        "/usr/bin/python3 -c \"import zipfile,sys; s=zipfile.ZipFile(sys.argv[1]); "
        "d=zipfile.ZipFile(sys.argv[2],'w'); "
        "[d.writestr(n, s.read(n)[:200] if n.endswith('sheet1.xml') else s.read(n)) "
        "for n in s.namelist()]; d.close()\" '" +
        dir.file("cells.xlsx") + "' '" + dir.file("cut.xlsx") + "'";
    // Python's zipfile writes a new, well-formed archive with fitting sizes and checksums; just
    // the XML of the first sheet ends after 200 bytes. The failure below thus comes from parsing
    // the sheet and not from unpacking it.
    ASSERT_EQ(std::system(script.c_str()), 0);
    // A sheet is read when it is first used: the other sheets still read.
    const auto cut = openWorkbook(dir.file("cut.xlsx"));
    const std::string error = test::errorText([&] { cut->cell(0, 1, 1); });
    EXPECT_NE(error.find("damaged XML"), std::string::npos) << error;
    EXPECT_NE(error.find("sheet1.xml"), std::string::npos) << error;
    EXPECT_NE(error.find("cut.xlsx"), std::string::npos) << error;
    EXPECT_EQ(cut->cell(1, 3, 2).text, "caf\xc3\xa9 & <co>");
    // Asks again after another sheet was read successfully. The failed sheet must give the same
    // error a second time, not be remembered as loaded and then read as empty.
    EXPECT_EQ(test::errorText([&] { cut->cell(0, 1, 1); }), error);
}

// ---- hostile files ----

// Single bytes set to 0x7F in a workbook xlwt writes, found by trying every byte (a forked child per
// variant): each makes FreeXL 1.0.6 read outside its buffers and end its process with SIGSEGV.
TEST(WorkbookReader, ALegacyWorkbookThatCrashesTheLibraryIsRefused) {
    test::TempFolder dir;
    struct Case {
        const char* kind;
        std::size_t offset;
    };
    for (const Case& c : {Case{"xls", 1667}, Case{"xls", 1961}}) {
        // The offset is part of the name, as in xls-1667.xls, so the check for the name in the
        // error also proves that the message speaks of this variant and not of valid.xls.
        const std::string name = std::string(c.kind) + "-" + std::to_string(c.offset) + ".xls";
        SCOPED_TRACE(name);
        ASSERT_TRUE(test::writeWorkbookFixture(c.kind, dir.file("valid.xls"))) << "needs python3-xlwt";
        std::string bytes = dir.read("valid.xls");
        // Guards the write below: should the fixture become shorter than the offset, the test
        // stops here instead of writing past the end of the string.
        ASSERT_LT(c.offset, bytes.size());
        bytes[c.offset] = 0x7F;
        const std::string path = dir.write(name, bytes);
        const std::string error = test::errorText([&] { openWorkbook(path); });
        EXPECT_NE(error.find("legacy (.xls) workbook"), std::string::npos) << error;
        EXPECT_NE(error.find(name), std::string::npos) << error;
    }
    // The program goes on reading workbooks afterwards.
    ASSERT_TRUE(test::writeWorkbookFixture("histograms_xls", dir.file("valid.xls")));
    // The range is given as rows, then columns: 302 rows and 10 columns.
    const auto book = openWorkbook(dir.file("valid.xls"), {302, 10});
    EXPECT_EQ(book->sheetNames(), std::vector<std::string>{"Set A"});
    EXPECT_EQ(book->cell(0, 2, 3).text, "Th232");
    // (299 * 2) % 17 is 598 % 17 = 3, read from the last row inside the range.
    EXPECT_DOUBLE_EQ(book->cell(0, 302, 2).number, (299 * 2) % 17);
    // Row 303 is one past the range and must read as Empty, not raise an error.
    EXPECT_EQ(book->cell(0, 303, 1).kind, Kind::Empty);
}

const char* kMain = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
// Declares the prefix r that the r:id attributes of the sheet elements use; without it the
// workbook part would not be valid namespaced XML.
const char* kRelsNs = "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// An archive of the entries; an entry's content may be written in pieces (for parts far larger
// than the test would hold in memory).
struct Entry {
    std::string name;
    // Called with a sink that may be fed any number of pieces. Both users of it here consume a
    // piece before the sink returns, so the buffer behind the string_view has to live only for
    // that call.
    std::function<void(const std::function<void(std::string_view)>&)> content;
};
// Moves the text into the closure, so the entry owns it and can outlive the caller's strings. The
// content can be produced more than once, since the closure does not give the text away.
Entry entryOf(std::string name, std::string xml) {
    return {std::move(name), [xml = std::move(xml)](const auto& put) { put(xml); }};
}

// Returns void because the ASSERT macros need it. A failed ASSERT ends this function but not the
// calling test, which goes on and then meets the file as it was left.
void writeZip(const std::string& path, const std::vector<Entry>& entries) {
    // APPEND_STATUS_CREATE starts the archive anew. Tests that write the same name in a loop, such
    // as index.xlsx, depend on this: appending would leave entries of the previous round in the
    // file.
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    for (const Entry& e : entries) {
        zipOpenNewFileInZip64(zf, e.name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_BEST_SPEED,
                              1);
        e.content([&](std::string_view piece) {
            zipWriteInFileInZip(zf, piece.data(), static_cast<unsigned>(piece.size()));
        });
        zipCloseFileInZip(zf);
    }
    // Closing writes the central directory, without which the file cannot be read as an archive.
    zipClose(zf, nullptr);
}

// A workbook whose sheets i = 0 .. sheets - 1 use the parts partOf(i) (relative to xl/).
std::vector<Entry> workbookEntries(std::size_t sheets, const std::function<std::string(std::size_t)>& partOf,
                                   const std::string& sharedStrings = "") {
    // The workbook part names the sheets and the relationships part says where they are, joined by
    // the id. For i = 0 the sheet S1 has r:id rId1, and rId1 targets partOf(0);
    // "worksheets/sheet1.xml" there means the archive entry xl/worksheets/sheet1.xml.
    std::string book = std::string("<workbook ") + kMain + " " + kRelsNs + "><sheets>";
    std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (std::size_t i = 0; i < sheets; ++i) {
        const std::string id = "rId" + std::to_string(i + 1);
        book += "<sheet name=\"S" + std::to_string(i + 1) + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"" +
                id + "\"/>";
        rels += "<Relationship Id=\"" + id + "\" Target=\"" + partOf(i) + "\"/>";
    }
    // The sheet parts themselves are not among the entries: a caller adds those it needs. Nor is
    // there a [Content_Types].xml, so the tests that read cells from these archives rely on the
    // reader going by the workbook and its relationships alone.
    std::vector<Entry> entries = {entryOf("xl/workbook.xml", book + "</sheets></workbook>"),
                                  entryOf("xl/_rels/workbook.xml.rels", rels + "</Relationships>")};
    if (!sharedStrings.empty())
        entries.push_back(
            entryOf("xl/sharedStrings.xml", std::string("<sst ") + kMain + ">" + sharedStrings + "</sst>"));
    return entries;
}

// The rows are inserted as raw XML without escaping, so that callers control the markup exactly.
std::string sheetXml(const std::string& rows) {
    return std::string("<worksheet ") + kMain + "><sheetData>" + rows + "</sheetData></worksheet>";
}

TEST(WorkbookReader, SheetsSharingOnePartAndEndlessSheetListsAreRefused) {
    test::TempFolder dir;
    // Forty sheets, one part: each would inflate the same part again.
    auto shared = workbookEntries(40, [](std::size_t) { return "worksheets/sheet1.xml"; });
    // The shared part exists and is valid, which leaves the sharing itself as the reason for the
    // refusal. It must come on opening, before any cell is asked for.
    shared.push_back(entryOf("xl/worksheets/sheet1.xml", sheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")));
    writeZip(dir.file("shared.xlsx"), shared);
    std::string error = test::errorText([&] { openWorkbook(dir.file("shared.xlsx")); });
    EXPECT_NE(error.find("share one part"), std::string::npos) << error;
    EXPECT_NE(error.find("shared.xlsx"), std::string::npos) << error;

    // More sheets than any workbook holds (the parts need not even exist).
    writeZip(dir.file("many.xlsx"), workbookEntries(kMaxWorkbookSheets + 1, [](std::size_t i) {
                 return "worksheets/sheet" + std::to_string(i + 1) + ".xml";
             }));
    // One sheet above the limit is the smallest count to be refused. Each sheet names a part of
    // its own here, so the refusal for sharing cannot step in first.
    error = test::errorText([&] { openWorkbook(dir.file("many.xlsx")); });
    EXPECT_NE(error.find("more than " + std::to_string(kMaxWorkbookSheets) + " sheets"), std::string::npos) << error;
    EXPECT_NE(error.find("many.xlsx"), std::string::npos) << error;
}

TEST(WorkbookReader, OnlyTheRowsUsedAreRead) {
    test::TempFolder dir;
    // Rows 1 .. 3 hold the cells; below them the sheet is garbage that no parse would pass.
    std::string rows;
    // Row r holds r * 10 in column A and 5 in column L, the twelfth: for row 3 that is A3 = 30 and
    // L3 = 5. Column L lies outside the ten columns the first read asks for.
    for (int r = 1; r <= 3; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
                std::to_string(r * 10) + "</v></c><c r=\"L" + std::to_string(r) + "\"><v>5</v></c></row>";
    auto entries = workbookEntries(1, [](std::size_t) { return "worksheets/sheet1.xml"; });
    // Row 4 is well-formed and the garbage follows right behind it, so the reader has to stop at
    // the end of its range and not run on to the end of the sheet.
    entries.push_back(entryOf("xl/worksheets/sheet1.xml", std::string("<worksheet ") + kMain + "><sheetData>" + rows +
                                                              "<row r=\"4\"><c r=\"A4\"><v>1</v></c></row><<<&&"));
    writeZip(dir.file("tail.xlsx"), entries);
    const auto book = openWorkbook(dir.file("tail.xlsx"), {3, 10});
    EXPECT_DOUBLE_EQ(book->cell(0, 3, 1).number, 30);
    EXPECT_EQ(book->cell(0, 1, 12).kind, Kind::Empty);  // beyond the columns used
    // A4 does hold 1 in the archive, but row 4 is outside the range of three rows, so it reads as
    // Empty.
    EXPECT_EQ(book->cell(0, 4, 1).kind, Kind::Empty);
    // Read whole, the same sheet is refused.
    const auto whole = openWorkbook(dir.file("tail.xlsx"));
    // Opening raises nothing even here; the damage shows when the first cell makes the reader
    // parse the sheet.
    EXPECT_NE(test::errorText([&] { whole->cell(0, 1, 1); }).find("damaged XML"), std::string::npos);
}

TEST(WorkbookReader, AWorkbookInflatingBeyondTheBoundIsRefused) {
    test::TempFolder dir;
    // One cell of the first row holds a text of 300 MB: a 300 KB archive.
    auto entries = workbookEntries(1, [](std::size_t) { return "worksheets/sheet1.xml"; });
    entries.push_back({"xl/worksheets/sheet1.xml", [](const auto& put) {
                           put(std::string("<worksheet ") + kMain +
                               "><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>");
                           const std::string block(1 << 20, 'a');
                           // One 1 MB block is written 300 times, so the test holds 1 MB and not
                           // 300, and a run of a single letter deflates to very little.
                           for (int i = 0; i < 300; ++i) put(block);
                           put("</t></is></c></row></sheetData></worksheet>");
                       }});
    writeZip(dir.file("bomb.xlsx"), entries);
    const auto book = openWorkbook(dir.file("bomb.xlsx"), {302, 10});
    // A1 lies inside the range, so skipping unused cells cannot avoid the text. The reason
    // expected is the inflated size, not the limit of 1 MB per cell that a text of 2 MB meets
    // further below.
    const std::string error = test::errorText([&] { book->cell(0, 1, 1); });
    EXPECT_NE(error.find("inflates to more than"), std::string::npos) << error;
    EXPECT_NE(error.find("bomb.xlsx"), std::string::npos) << error;
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Out of memory while reading (here the address-space limit of a child process, which the
// sanitizers' own reservations rule out in their builds): a clear error naming the file, not
// "std::bad_alloc".
TEST(WorkbookReader, RunningOutOfMemoryIsAClearError) {
    test::TempFolder dir;
    auto entries = workbookEntries(1, [](std::size_t) { return "worksheets/sheet1.xml"; });
    entries.push_back({"xl/sharedStrings.xml", [](const auto& put) {
                           put(std::string("<sst ") + kMain + "><si><t>");
                           const std::string block(1 << 20, 'a');
                           // 200 MB of shared text, twice the room the child is given.
                           for (int i = 0; i < 200; ++i) put(block);
                           put("</t></si></sst>");
                       }});
    entries.push_back(entryOf("xl/worksheets/sheet1.xml", sheetXml("")));
    writeZip(dir.file("large.xlsx"), entries);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The limit is set in a child because it holds for the whole process: in the parent it would
    // also bind the tests that follow.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        // 100 MB beyond the address space in use: room for the archive, not for the text.
        std::ifstream statm("/proc/self/statm");
        // The first field of statm is the size of the process's address space in pages.
        rlim_t pages = 0;
        statm >> pages;
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        // Pages times page size, plus 100 MB: 50,000 pages of 4096 bytes would give 204,800,000 +
        // 104,857,600 = 309,657,600 bytes. Just the soft limit is lowered; the hard limit stays as
        // getrlimit returned it.
        limit.rlim_cur = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{100} << 20);
        ::setrlimit(RLIMIT_AS, &limit);
        const std::string error = test::errorText([&] { openWorkbook(dir.file("large.xlsx")); });
        [[maybe_unused]] const auto n = ::write(fds[1], error.data(), error.size());
        // _exit leaves without running destructors or exit handlers. The child thus neither
        // destroys its copy of dir while the parent still uses the folder, nor goes on with the
        // rest of the test program.
        _exit(0);
    }
    ::close(fds[1]);
    std::string error;
    char buffer[4096];
    // Reads until end of file, which comes only because the parent has closed its own write end
    // above. Reading before waitpid also keeps a child with a long text from blocking on a full
    // pipe while the parent waits for it.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) error.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(error.find("not enough memory to read the workbook"), std::string::npos) << error;
    EXPECT_NE(error.find("large.xlsx"), std::string::npos) << error;
}
#endif

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The error text of work done in a child process whose address space may grow by `extra` bytes
// beyond what it holds when it starts ("" when the work ends without one).
std::string errorWithinMemory(rlim_t extra, const std::function<void()>& work) {
    // Failures of the helper itself come back as texts too ("no pipe", "the child ended
    // abnormally"). They match neither an expected refusal nor the empty string that stands for
    // success, so the calling test fails and prints them.
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        ::close(fds[0]);
        std::ifstream statm("/proc/self/statm");
        rlim_t pages = 0;
        statm >> pages;
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + extra;
        ::setrlimit(RLIMIT_AS, &limit);
        std::string error = test::errorText(work);
        // Turns errorText's mark for "nothing thrown" into the empty string, so success can be
        // checked with a plain comparison.
        if (error == test::kNoError) error.clear();
        [[maybe_unused]] const auto n = ::write(fds[1], error.data(), error.size());
        _exit(0);
    }
    ::close(fds[1]);
    std::string error;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) error.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Checked before the text is returned: a child that was killed or left with another status is
    // reported as such, even if it had already written something.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child ended abnormally";
    return error;
}

// A sheet part of `size` bytes: its start, then `repeated` over and over, then its end.
Entry repeatedSheet(const std::string& start, const std::string& repeated, const std::string& end, std::size_t size) {
    // Captures by copy because the closure runs later, in writeZip, when the arguments of this
    // call are gone.
    return {"xl/worksheets/sheet1.xml", [=](const auto& put) {
                put(std::string("<worksheet ") + kMain + "><sheetData>" + start);
                std::string block;
                while (block.size() < (1u << 20)) block += repeated;
                // Writes whole blocks, and a block is whole repeats reaching at least 1 MB, so no
                // element is cut in two. The 22 bytes of <c r="A1"><v>1</v></c> make a block of
                // 47,663 repeats, 1,048,586 bytes. The total is at least size and exceeds it by
                // less than one block.
                for (std::size_t done = 0; done < size; done += block.size()) put(block);
                put(end + "</sheetData></worksheet>");
            }};
}

// A stored (not deflated) archive of the entries, each of its text followed by `hole` NUL bytes
// that the file holds as a hole: an archive of a gigabyte that takes no room on the disk.
void writeStoredZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries,
                    const std::string& holeEntry, std::uint32_t hole) {
    std::string local, central;
    // Zip numbers are little-endian, so the low byte goes first; u32 builds on this by writing the
    // low half first.
    const auto u16 = [](std::string& out, unsigned v) { out.append({char(v & 0xFF), char((v >> 8) & 0xFF)}); };
    const auto u32 = [&](std::string& out, std::uint32_t v) {
        u16(out, v & 0xFFFF);
        u16(out, v >> 16);
    };
    std::uint64_t offset = 0;
    int count = 0;
    // Appends one entry to both lists: header and data to local, the matching record to central.
    // The size is passed apart from the data so that the hole entry can declare a gigabyte while
    // adding no data bytes to local.
    const auto add = [&](const std::string& name, const std::string& data, std::uint32_t size, std::uint32_t crc) {
        std::string header;
        u32(header, 0x04034b50);
        for (unsigned v : {20u, 0u, 0u, 0u, 0x21u}) u16(header, v);
        // Stored entries have equal compressed and uncompressed sizes, hence size twice. The fixed
        // part of the header comes to 4 + 5 * 2 + 3 * 4 + 2 + 2 = 30 bytes, the 30 used for holeAt
        // below.
        for (std::uint32_t v : {crc, size, size}) u32(header, v);
        u16(header, static_cast<unsigned>(name.size()));
        u16(header, 0);
        header += name;
        u32(central, 0x02014b50);
        for (unsigned v : {20u, 20u, 0u, 0u, 0u, 0x21u}) u16(central, v);
        for (std::uint32_t v : {crc, size, size}) u32(central, v);
        u16(central, static_cast<unsigned>(name.size()));
        for (unsigned v : {0u, 0u, 0u, 0u}) u16(central, v);
        u32(central, 0);
        // Must be written before offset is advanced below, as the record has to point at the start
        // of its own local header.
        u32(central, static_cast<std::uint32_t>(offset));
        central += name;
        local += header + data;
        // Counts the declared size, not data.size(), so that after the hole entry the offset is
        // where the central directory will start in the finished file.
        offset += header.size() + size;
        ++count;
    };
    for (const auto& [name, data] : entries)
        add(name, data, static_cast<std::uint32_t>(data.size()),
            static_cast<std::uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()))));
    // Taken before the entry is added, because add appends its header to local. The data starts
    // after 30 bytes of header and the name: with "xl/media/recording.bin" that is local.size() +
    // 52.
    const std::uint64_t holeAt = local.size() + 30 + holeEntry.size();
    // The checksum is given as 0 and not computed over the NUL bytes, so the archive suits tests
    // that leave this entry unread.
    add(holeEntry, "", hole, 0);
    std::string end;
    u32(end, 0x06054b50);
    for (unsigned v : {0u, 0u, static_cast<unsigned>(count), static_cast<unsigned>(count)}) u16(end, v);
    u32(end, static_cast<std::uint32_t>(central.size()));
    // Offsets and sizes are 32-bit fields here, so everything before the central directory has to
    // stay below 4 GB.
    u32(end, static_cast<std::uint32_t>(offset));
    u16(end, 0);
    // The order of the three steps matters. The temporary stream is closed at the end of the
    // statement, so the headers are in the file when truncate extends it by the hole; append mode
    // then puts the central directory behind the hole.
    std::ofstream(path, std::ios::binary) << local;
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(holeAt + hole)), 0);
    std::ofstream(path, std::ios::binary | std::ios::app) << central << end;
}

// Archives of a few hundred kilobytes that inflate far beyond their size, each read as the
// calibration creator reads (or whole) in a process that may grow by 64 MB only: each is refused
// with the reason and the file, never by running out of memory.
TEST(WorkbookReader, BombsAreRefusedWithinTheBoundWhateverTheirShape) {
    test::TempFolder dir;
    const std::string inflates = "inflates to more than " + std::to_string(kMaxWorkbookInflatedBytes >> 20) + " MB";
    // 8 MB above the bound, so the parts exceed it clearly even where a reader counts in large
    // steps.
    const std::size_t beyond = kMaxWorkbookInflatedBytes + (8u << 20);
    struct Case {
        const char* what;
        Entry sheet;
        TWorkbookRange range;
        std::string refusal;
    };
    const Case cases[] = {
        {"cells beyond the columns used",
         repeatedSheet("<row r=\"1\">", "<c><v>1</v></c>" + std::string(240, ' '), "</row>", beyond),
         {302, 10},
         inflates},
        {"one cell over and over, read whole",
         repeatedSheet("<row r=\"1\">", "<c r=\"A1\"><v>1</v></c>", "</row>", beyond),
         {},
         inflates},
        {"a text beyond any cell's",
         repeatedSheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>", "a", "</t></is></c></row>", 2u << 20),
         {302, 10},
         "cell A1 holds more than 1 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto entries = workbookEntries(1, [](std::size_t) { return "worksheets/sheet1.xml"; });
        entries.push_back(c.sheet);
        writeZip(dir.file("bomb.xlsx"), entries);
        // The archive is written by the parent beforehand, so the 64 MB are there for reading
        // alone. The child opens the workbook and reads a cell, which lets the refusal come at
        // either stage.
        const std::string error = errorWithinMemory(rlim_t{64} << 20, [&] {
            const auto book = openWorkbook(dir.file("bomb.xlsx"), c.range);
            book->cell(0, 1, 1);
        });
        EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        EXPECT_NE(error.find("bomb.xlsx"), std::string::npos) << error;
    }
}

// A workbook of a gigabyte whose sheet is small: only the parts used are read, from the file.
TEST(WorkbookReader, ALargeArchiveIsReadFromItsFileNotHeldWhole) {
    test::TempFolder dir;
    std::vector<std::pair<std::string, std::string>> parts;
    for (Entry& e : workbookEntries(1, [](std::size_t) { return "worksheets/sheet1.xml"; })) {
        std::string text;
        // Collects the pieces into one string, since a stored entry needs its size and checksum in
        // the header, ahead of the data.
        e.content([&](std::string_view piece) { text += piece; });
        parts.emplace_back(e.name, text);
    }
    parts.emplace_back("xl/worksheets/sheet1.xml", sheetXml("<row r=\"1\"><c r=\"A1\"><v>42</v></c></row>"));
    writeStoredZip(dir.file("large.xlsx"), parts, "xl/media/recording.bin", 1u << 30);
    const std::string error = errorWithinMemory(rlim_t{64} << 20, [&] {
        // The value is checked inside the child and a mismatch is thrown as an Error, because a
        // failed EXPECT there would be recorded in the child's memory and lost to the parent. The
        // thrown text travels through the pipe.
        const double value = openWorkbook(dir.file("large.xlsx"), {302, 10})->cell(0, 1, 1).number;
        if (value != 42) throw Error("A1 is " + std::to_string(value));
    });
    EXPECT_EQ(error, "");
}
#endif

TEST(WorkbookReader, ASharedTextIndexMustBeAWholeNumberInRange) {
    test::TempFolder dir;
    // With two shared texts the valid indexes are 0 and 1. "2" is the first one past the end,
    // "1e0" and " 1" have the value 1 but are not plain digits, and 4294967296 is 2^32, which
    // would wrap to the valid 0 in 32 bits.
    for (const std::string index : {"nan", "0.5", "-1", "1e0", "2", " 1", "4294967296"}) {
        SCOPED_TRACE("index \"" + index + "\"");
        auto entries = workbookEntries(
            1, [](std::size_t) { return "worksheets/sheet1.xml"; }, "<si><t>first</t></si><si><t>second</t></si>");
        entries.push_back(entryOf("xl/worksheets/sheet1.xml",
                                  sheetXml("<row r=\"1\"><c r=\"B1\" t=\"s\"><v>" + index + "</v></c></row>")));
        writeZip(dir.file("index.xlsx"), entries);
        const auto book = openWorkbook(dir.file("index.xlsx"));
        const std::string error = test::errorText([&] { book->cell(0, 1, 2); });
        EXPECT_NE(error.find("shared text that does not exist"), std::string::npos) << error;
        EXPECT_NE(error.find("B1"), std::string::npos) << error;
    }
    auto entries = workbookEntries(
        1, [](std::size_t) { return "worksheets/sheet1.xml"; }, "<si><t>first</t></si><si><t>second</t></si>");
    entries.push_back(
        entryOf("xl/worksheets/sheet1.xml", sheetXml("<row r=\"1\"><c r=\"B1\" t=\"s\"><v>1</v></c></row>")));
    writeZip(dir.file("good.xlsx"), entries);
    // The counterpart to the loop: the same workbook with index 1 reads well, so the refusals
    // above are due to the index and not to the way the archive is built.
    EXPECT_EQ(openWorkbook(dir.file("good.xlsx"))->cell(0, 1, 2).text, "second");
}

TEST(WorkbookReader, AFifoIsRefusedWithoutWaitingOnIt) {
    test::TempFolder dir;
    for (const char* name : {"pipe.xls", "pipe.xlsx"}) {
        SCOPED_TRACE(name);
        // Opening a FIFO for reading normally blocks until a writer appears, and none does here. A
        // reader that opened the path before checking its type would hang the test instead of
        // failing it. Both extensions are tried so that the legacy and the .xlsx route are
        // covered.
        ASSERT_EQ(::mkfifo(dir.file(name).c_str(), 0600), 0);
        const std::string error = test::errorText([&] { openWorkbook(dir.file(name)); });
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
        EXPECT_NE(error.find(name), std::string::npos) << error;
    }
}

TEST(WorkbookReader, IsoDatesAndCellReferences) {
    EXPECT_DOUBLE_EQ(isoDateToSerial("1899-12-30"), 0);
    // Serial 0 is 1899-12-30: 2 days to January 1, 31 for January and 28 for February make 61.
    EXPECT_DOUBLE_EQ(isoDateToSerial("1900-03-01"), 61);
    EXPECT_DOUBLE_EQ(isoDateToSerial("2024-03-01T12:00:00"), 45352.5);
    EXPECT_DOUBLE_EQ(isoDateToSerial("2024-03-01 06:00:00Z"), 45352.25);
    // A month of 13 gives NaN; it must not roll over into January of the next year.
    EXPECT_TRUE(std::isnan(isoDateToSerial("2024-13-01")));
    EXPECT_TRUE(std::isnan(isoDateToSerial("yesterday")));
    EXPECT_EQ(cellReference(3, 1), "A3");
    EXPECT_EQ(cellReference(302, 10), "J302");
    // Columns are letters in base 26 without a zero: 28 = 1 * 26 + 2, hence "AB".
    EXPECT_EQ(cellReference(1, 28), "AB1");
}

}  // namespace
}  // namespace velkor
