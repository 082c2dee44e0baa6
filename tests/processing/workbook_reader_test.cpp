// The workbook reader against workbooks written by openpyxl: cell kinds and values, shared and
// inline texts, stored formula results, dates, a cross-check with xlsx2csv, legacy .xls, and the
// files it refuses.

#include "processing/workbook_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/error.h"
#include "base/support/error_text.h"
#include "base/support/temp_folder.h"
#include "processing/support/workbook_fixture.h"

namespace velkor {
namespace {

using Kind = TWorkbookCell::Kind;

std::unique_ptr<IWorkbookReader> fixture(const test::TempFolder& dir, const std::string& kind) {
    const std::string path = dir.file(kind + ".xlsx");
    if (!test::writeWorkbookFixture(kind, path)) return nullptr;
    return openWorkbook(path);
}

void expectCells(const IWorkbookReader& book) {
    struct Case {
        int sheet, row, column;
        Kind kind;
        double number;
        std::string text;
    };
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
    const std::string error = test::errorText([&] { book->cell(2, 4, 3); });
    EXPECT_NE(error.find("C4"), std::string::npos) << error;
    EXPECT_NE(error.find("No results"), std::string::npos) << error;
    EXPECT_NE(error.find("cells.xlsx"), std::string::npos) << error;
}

std::vector<std::vector<std::string>> readCsv(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::stringstream s(line);
        for (std::string f; std::getline(s, f, ',');) fields.push_back(f);
        if (!line.empty() && line.back() == ',') fields.emplace_back();
        rows.push_back(fields);
    }
    return rows;
}

TEST(WorkbookReader, AgreesWithXlsx2csv) {
    test::TempFolder dir;
    const auto book = fixture(dir, "grid");
    ASSERT_TRUE(book);
    if (std::system("command -v xlsx2csv >/dev/null") != 0) GTEST_SKIP() << "xlsx2csv is not installed";
    const std::string csv = dir.file("grid.csv");
    ASSERT_EQ(std::system(("xlsx2csv '" + dir.file("grid.xlsx") + "' '" + csv + "'").c_str()), 0);
    const auto rows = readCsv(csv);
    ASSERT_EQ(rows.size(), 40u);
    for (int r = 0; r < 40; ++r) {
        ASSERT_EQ(rows[r].size(), 12u);
        for (int c = 0; c < 12; ++c) {
            SCOPED_TRACE(cellReference(r + 1, c + 1));
            const TWorkbookCell cell = book->cell(0, r + 1, c + 1);
            const std::string& expected = rows[r][c];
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
    if (std::system("command -v soffice >/dev/null") != 0) {
        GTEST_SKIP() << "LibreOffice (soffice) is not installed: the .xls conversion is not tested";
    }
    const std::string command = "cd '" + dir.path() + "' && HOME='" + dir.path() +
                                "' soffice --headless --convert-to xls cells.xlsx >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto xls = openWorkbook(dir.file("cells.xls"));
    EXPECT_EQ(xls->sheetNames(), xlsx->sheetNames());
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
    ASSERT_EQ(std::system(script.c_str()), 0);
    const std::string error = test::errorText([&] { openWorkbook(dir.file("cut.xlsx")); });
    EXPECT_NE(error.find("damaged XML"), std::string::npos) << error;
    EXPECT_NE(error.find("sheet1.xml"), std::string::npos) << error;
}

TEST(WorkbookReader, IsoDatesAndCellReferences) {
    EXPECT_DOUBLE_EQ(isoDateToSerial("1899-12-30"), 0);
    EXPECT_DOUBLE_EQ(isoDateToSerial("1900-03-01"), 61);
    EXPECT_DOUBLE_EQ(isoDateToSerial("2024-03-01T12:00:00"), 45352.5);
    EXPECT_DOUBLE_EQ(isoDateToSerial("2024-03-01 06:00:00Z"), 45352.25);
    EXPECT_TRUE(std::isnan(isoDateToSerial("2024-13-01")));
    EXPECT_TRUE(std::isnan(isoDateToSerial("yesterday")));
    EXPECT_EQ(cellReference(3, 1), "A3");
    EXPECT_EQ(cellReference(302, 10), "J302");
    EXPECT_EQ(cellReference(1, 28), "AB1");
}

}  // namespace
}  // namespace velkor
