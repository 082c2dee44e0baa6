// A program killed while it saves the project with its backup: the project file and the backup
// are each a complete project afterwards, whenever the kill came, and the next complete save
// leaves no hidden file of the killed ones behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/file_io.h"
#include "base/support/temp_folder.h"
#include "shell/project_files.h"
#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

int rowsInFile(const std::string& file) {
    TGSF read;
    read.LoadFromFile(file);
    return read.rows();
}

TEST(ProjectSaveKill, AKillDuringSaveLeavesLoadableFiles) {
    test::TempFolder folder;
    const std::string file = folder.file("survey.gsf");
    auto old = test::makeFullProject(CoreProfile::Main, 10, 512);
    old->SaveAs(file);
    // Large enough that a save takes a while.
    auto big = test::makeFullProject(CoreProfile::Main, 6000, 1024);
    big->setFileName(file);
    for (int delayMs : {5, 23, 47, 90, 160}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                for (;;) saveWithBackup(*big);
            } catch (...) {
            }
            _exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const int rows = rowsInFile(file);
        EXPECT_TRUE(rows == 10 || rows == 6000) << delayMs;
        if (fileExists(folder.file("survey.bak"))) {
            const int backupRows = rowsInFile(folder.file("survey.bak"));
            EXPECT_TRUE(backupRows == 10 || backupRows == 6000) << delayMs;
        }
    }
    saveWithBackup(*big);
    for (const auto& e : std::filesystem::directory_iterator(folder.path()))
        EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
}

}  // namespace
}  // namespace velkor
