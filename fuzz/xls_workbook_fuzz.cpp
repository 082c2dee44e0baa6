// A legacy .xls workbook, read as the calibration creator reads it (the cells of its histogram
// sheets). The library reads it in a child process: whatever the bytes do to the library, the
// workbook is read or refused with velkor::Error, and the fuzz program itself never crashes.

#include <cstdlib>

#include "base/error.h"
#include "fuzz/support/fuzz_driver.h"
#include "processing/calibration_creator.h"
#include "processing/workbook_reader.h"

namespace velkor::fuzz {
namespace {

// The legacy workbooks of the test fixtures, written by xlwt.
std::vector<std::uint8_t> fixture(const std::string& kind) {
    const std::string path = scratchPath(kind + ".xls");
    const std::string command =
        "/usr/bin/python3 '" VELKOR_SOURCE_DIR "/tests/tools/workbook_fixtures.py' " + kind + " '" + path + "'";
    check(std::system(command.c_str()) == 0, "the seed needs /usr/bin/python3 with xlwt (python3-xlwt)");
    return fileBytes(path);
}

}  // namespace

std::int64_t bytesPerInputByte() { return 20000; }  // a short shared text may fill many cells

std::vector<Seed> seeds() {
    return {
        {"cells.xls", fixture("xls")},
        {"histograms.xls", fixture("histograms_xls")},
    };
}

void fuzzOne(std::span<const std::uint8_t> data) {
    const std::string path = scratchPath("fuzz.xls");
    writeScratchFile(path, data);
    const auto book = openWorkbook(path, {302, kMaxHistograms});
    const int sheets = static_cast<int>(book->sheetNames().size());
    check(sheets <= static_cast<int>(kMaxWorkbookSheets), "more sheets than the reader accepts");
    for (int s = 0; s < sheets; ++s) {
        for (int r = 1; r <= 12; ++r) {
            for (int c = 1; c <= 12; ++c) {
                const TWorkbookCell cell = book->cell(s, r, c);
                check(cell.kind != TWorkbookCell::Kind::Empty || cell.text.empty(), "an empty cell with text");
                check(c <= kMaxHistograms || cell.kind == TWorkbookCell::Kind::Empty, "a cell beyond the range read");
            }
        }
        try {
            const auto columns = readHistogramSheet(*book, s);
            check(columns.size() <= static_cast<std::size_t>(kMaxHistograms), "more than ten histograms");
        } catch (const Error&) {
        }
    }
}

}  // namespace velkor::fuzz
