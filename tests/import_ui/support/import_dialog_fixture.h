#pragma once
// The import dialogs' tests: the windows' fixture, whose folder also holds the temporary files
// (TMPDIR, "tmp") and the calibration folder "ncf" with "detector.ncf"
// (the survey calibration), which the settings name as the calibration folder.

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <filesystem>
#include <string>

#include "base/file_io.h"
#include "platform/support/qt_test_support.h"
#include "platform/support/program_window_test.h"
#include "tests/core/support/survey_project.h"

namespace velkor::test {

class ImportDialogTest : public ProgramWindowTest {
protected:
    ImportDialogTest() {
        std::filesystem::create_directories(scratch());
        env_.set("TMPDIR", scratch());
        std::filesystem::create_directories(tmp_.file("ncf"));
        makeSurveyCalibration()->SaveAs(tmp_.file("ncf/detector.ncf"));
        settings_.setNCFpath(tmp_.file("ncf"));
    }

    static std::string fileText(const std::string& path) {
        const auto bytes = readWholeFile(path);
        return {bytes.begin(), bytes.end()};
    }
    // A file of the tests' data folder (tests/data/<name>) as a text.
    static std::string dataFile(const std::string& name) {
        return fileText(std::string(VELKOR_TEST_DATA_DIR) + "/" + name);
    }
    // Selects the item of that name and clicks it, as the user picks a calibration file.
    static void pick(QListWidget& list, const char* name) {
        const auto items = list.findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << name;
        list.setCurrentItem(items.front());
        emit list.itemClicked(items.front());
    }
    static void click(QWidget& dialog, const char* button) { control<QPushButton>(dialog, button).click(); }

    std::string scratch() const { return tmp_.file("tmp"); }
    bool scratchEmpty() const { return std::filesystem::is_empty(scratch()); }
};

}  // namespace velkor::test
