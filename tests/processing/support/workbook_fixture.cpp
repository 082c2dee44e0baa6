/*
 * Runs a Python script through the shell to write a test workbook and reports whether it exited
 * with zero.
 */
#include "processing/support/workbook_fixture.h"

#include <cstdlib>

namespace velkor::test {

bool writeWorkbookFixture(const std::string& kind, const std::string& path) {
    const std::string command = "/usr/bin/python3 '" VELKOR_SOURCE_DIR "/tests/tools/workbook_fixtures.py' " + kind +
                                " '" + path + "'";
    return std::system(command.c_str()) == 0;
}

}  // namespace velkor::test
