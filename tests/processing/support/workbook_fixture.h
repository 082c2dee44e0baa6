#pragma once
// Workbooks written by openpyxl (and xlwt) through tests/tools/workbook_fixtures.py.

#include <cstdlib>
#include <string>

namespace velkor::test {

// Writes the fixture kind ("cells", "grid", "histograms", "large", "xls") to path; false when
// python3 with openpyxl is missing or the script failed.
inline bool writeWorkbookFixture(const std::string& kind, const std::string& path) {
    const std::string command =
        "/usr/bin/python3 '" VELKOR_SOURCE_DIR "/tests/tools/workbook_fixtures.py' " + kind + " '" + path + "'";
    return std::system(command.c_str()) == 0;
}

}  // namespace velkor::test
