// An .xlsx workbook: the zip archive, its workbook, relations, shared texts and sheets. A refused
// workbook raises velkor::Error; a workbook read gives every cell asked for, or the error of a
// formula without a stored result, and its first sheet read as histograms or refused clearly.

#include <minizip/zip.h>

#include "base/error.h"
#include "fuzz/support/fuzz_driver.h"
#include "processing/calibration_creator.h"
#include "processing/workbook_reader.h"

namespace velkor::fuzz {
namespace {

// One archive entry: its path inside the zip and its uncompressed content. The name is not owned,
// so it must outlive the part; the string literals used here do.
struct Part {
    const char* name;
    std::string xml;
};

const char* kMain = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
const char* kRels = "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// Packs the parts through a scratch file, as minizip writes to a path, and returns that file's
// bytes. Each call creates the same file anew, so the bytes are taken before the next seed is
// built.
std::vector<std::uint8_t> zipOf(const std::vector<Part>& parts) {
    const std::string path = scratchPath("seed.xlsx");
    zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    check(zf != nullptr, "the seed archive cannot be created");
    for (const Part& p : parts) {
        zipOpenNewFileInZip(zf, p.name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION);
        zipWriteInFileInZip(zf, p.xml.data(), static_cast<unsigned>(p.xml.size()));
        zipCloseFileInZip(zf);
    }
    // Closing writes the zip's central directory, so the file is a complete archive only from here
    // on and must not be read back earlier.
    zipClose(zf, nullptr);
    return fileBytes(path);
}

// Builds the smallest set of parts with two sheets; sheetData fills the first. The fixed parts
// vary the forms a reader meets: one relative and one absolute sheet target, a shared text split
// over two runs beside a phonetic part, and a second sheet whose row and cells carry no
// references.
std::vector<Part> workbookParts(const std::string& sheetData) {
    return {
        {"xl/workbook.xml", std::string("<workbook ") + kMain + " " + kRels +
                                "><sheets><sheet name=\"Set A\" sheetId=\"1\" r:id=\"rId1\"/>"
                                "<sheet name=\"Two\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
         "<Relationship Id=\"rId2\" Target=\"/xl/worksheets/sheet2.xml\"/></Relationships>"},
        {"xl/sharedStrings.xml", std::string("<sst ") + kMain +
                                     "><si><t>K40</t></si><si><r><t>U2</t></r><r><t>38</t></r>"
                                     "<rPh><t>x</t></rPh></si></sst>"},
        {"xl/worksheets/sheet1.xml",
         std::string("<worksheet ") + kMain + "><sheetData>" + sheetData + "</sheetData></worksheet>"},
        {"xl/worksheets/sheet2.xml", std::string("<worksheet ") + kMain +
                                         "><sheetData><row><c><v>1</v></c><c t=\"e\"><v>#N/A</v></c></row>"
                                         "</sheetData></worksheet>"},
    };
}

}  // namespace

std::int64_t bytesPerInputByte() { return 20000; }  // deflate expands up to about 1,000 times

std::vector<Seed> seeds() {
    // Each cell form appears at least once: plain and typed numbers, shared texts by index, inline
    // text, a boolean, a date and formulas. C4 has a formula but no stored value, which is the
    // case the cell loop must tolerate.
    const std::string cells =
        "<row r=\"1\"><c r=\"A1\"><v>19040</v></c><c r=\"B1\" t=\"n\"><v>92238</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c><c r=\"B2\" t=\"s\"><v>1</v></c>"
        "<c r=\"C2\" t=\"inlineStr\"><is><t>Th232</t></is></c></row>"
        "<row r=\"3\"><c r=\"A3\"><v>1.5</v></c><c r=\"B3\" t=\"b\"><v>1</v></c>"
        "<c r=\"C3\"><f>A3*2</f><v>3</v></c><c r=\"D3\" t=\"d\"><v>2024-03-01T12:00:00</v></c></row>"
        "<row r=\"4\"><c r=\"A4\" t=\"str\"><f>A2</f><v>K40</v></c><c r=\"C4\"><f>1+1</f></c></row>";
    return {
        {"histograms.xlsx", zipOf(workbookParts(cells))},
        {"empty.xlsx", zipOf(workbookParts(""))},
    };
}

void fuzzOne(std::span<const std::uint8_t> data) {
    const std::vector<std::uint8_t> bytes(data.begin(), data.end());
    // This call stands outside the try blocks, so the error of a refused workbook leaves the
    // function and no cell is asked for.
    const auto book = readXlsxWorkbook(bytes, "fuzz.xlsx");
    const int sheets = static_cast<int>(book->sheetNames().size());
    for (int s = 0; s < sheets; ++s) {
        // Rows and columns count from 1, sheets from 0. The 12 by 12 block reaches past the seed's
        // 4 by 4 cells, so absent cells are asked for too.
        for (int r = 1; r <= 12; ++r) {
            for (int c = 1; c <= 12; ++c) {
                // The try surrounds a single cell, so a formula that raises does not keep the
                // cells after it from being read.
                try {
                    const TWorkbookCell cell = book->cell(s, r, c);
                    check(cell.kind != TWorkbookCell::Kind::Empty || cell.text.empty(), "an empty cell with text");
                } catch (const Error&) {
                    // a formula without a stored result
                }
            }
        }
    }
    // A workbook may list no sheets, and then there is no sheet 0 to read.
    if (sheets > 0) {
        try {
            const auto columns = readHistogramSheet(*book, 0);
            check(columns.size() <= static_cast<std::size_t>(kMaxHistograms), "more than ten histograms");
        } catch (const Error&) {
        }
    }
}

}  // namespace velkor::fuzz
