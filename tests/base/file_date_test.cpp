/*
 * Checks that a change time set from local wall-clock fields reads back as the matching encoded
 * date, and that asking for a file never created raises Error.
 */
#include "base/file_date.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "tests/base/support/file_dates.h"
#include "tests/base/support/temp_folder.h"

using namespace velkor;

TEST(FileDate, LocalWallClockTimeOfTheLastChange) {
    test::TempFolder tmp;
    const std::string file = tmp.write("dated.txt", "x");
    test::setFileModifiedLocal(file, 2024, 3, 5, 15, 30, 12);
    EXPECT_DOUBLE_EQ(fileModifiedLocal(file), encodeDateTime(2024, 3, 5, 15, 30, 12));
    EXPECT_THROW(fileModifiedLocal(tmp.file("missing.txt")), Error);
}
