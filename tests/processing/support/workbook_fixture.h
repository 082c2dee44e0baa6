#pragma once
// Workbooks written by openpyxl through tests/tools/workbook_fixtures.py.

#include <string>

namespace velkor::test {

// Writes the fixture kind ("cells", "grid", "histograms") to path; false when python3 with
// openpyxl is missing or the script failed.
bool writeWorkbookFixture(const std::string& kind, const std::string& path);

}  // namespace velkor::test
