// The NASVD command runs the real SVD4Velkor on a saved project; the tool presses its own buttons
// (SVD4VELKOR_TEST_CLICKS) and ends with 42 after a store, 0 otherwise.

// Test labels: threads

#include "shell/ui/developer_commands.h"

#include <QAction>
#include <QDialog>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/file_io.h"
#include "platform/window_job.h"
#include "platform/support/qt_test_support.h"
#include "shell/ui/main_window.h"
#include "shell_ui/support/shell_window_support.h"
#include "tests/nasvd/support/survey_gsf.h"

namespace velkor {
namespace {

using test::StartedProgram;

// The panel of the file commands' jobs, once one has run.
JobPanel* commandsPanel(TForm_Main& main) {
    return static_cast<JobPanel*>(main.findChild<QDialog*>("JobPanel", Qt::FindDirectChildrenOnly));
}

class ScopedClicks {
public:
    explicit ScopedClicks(const char* clicks) { ::setenv("SVD4VELKOR_TEST_CLICKS", clicks, 1); }
    ~ScopedClicks() { ::unsetenv("SVD4VELKOR_TEST_CLICKS"); }
};

class NaSVDRoad {
public:
    NaSVDRoad() : project_(folder_.path("survey line.gsf")) {
        std::filesystem::create_directories(folder_.path("bin"));
        commands().setProgramFolder(folder_.path("bin") + "/");
        nasvd_test::SurveyProjectOptions options;
        options.records = 30;
        auto gsf = nasvd_test::makeSurveyGsf(options);
        gsf->SaveAs(project_);
        started_.settings().setGSF(gsf.get());
        started_.main().document().adopt(std::move(gsf));
    }
    void installTool() { std::filesystem::create_symlink(SVD4VELKOR_PROGRAM, folder_.path("bin/SVD4Velkor")); }
    DeveloperCommands& commands() { return started_.program().developerCommands(); }
    void run() { started_.main().action("Action6_naSVD")->trigger(); }
    TGSF* gsf() { return started_.main().document().gsf(); }
    // The project is saved and the result read as jobs of the file commands: true once the job
    // ended.
    bool waitForJob() {
        JobPanel* panel = commandsPanel(started_.main());
        return panel && test::waitUntil([panel] { return !panel->job().isRunning(); });
    }
    ScriptedUiServices& ui() { return started_.ui(); }
    StartedProgram& started() { return started_; }
    const std::string& project() const { return project_; }
    std::string result() const { return folder_.path("survey line_naSVD.gsf"); }

private:
    test::TempFolder folder_;
    StartedProgram started_;
    std::string project_;
};

TEST(NaSVDCommand, WithoutAProjectOnlyAsksForOne) {
    StartedProgram started;
    started.main().action("Action6_naSVD")->trigger();
    ASSERT_EQ(started.ui().messages.size(), 1u);
    EXPECT_EQ(started.ui().messages[0].text, "Open a project first");
}

TEST(NaSVDCommand, AMissingToolIsReported) {
    NaSVDRoad road;
    road.run();
    EXPECT_EQ(road.ui().texts("info").back(), "Failed to start SVD tool - check if it is in your velkor folder");
    EXPECT_EQ(road.gsf()->fileName(), road.project());
}

TEST(NaSVDCommand, ToolClosedWithoutStoringLeavesTheProjectOpen) {
    NaSVDRoad road;
    road.installTool();
    ScopedClicks clicks("");
    TGSF* before = road.gsf();
    road.run();
    EXPECT_EQ(road.ui().texts("info").back(), "SVD tool finished. Exit code = 0");
    EXPECT_EQ(road.gsf(), before);
    EXPECT_TRUE(road.started().main().isEnabled());
}

TEST(NaSVDCommand, StoredResultIsOpenedOnlyWhenTheUserWantsIt) {
    NaSVDRoad road;
    road.installTool();
    ScopedClicks clicks("Btn_RunSVD,Btn_Reconstruct,Btn_StoreGSF");
    TGSF* before = road.gsf();
    road.ui().answers = {false};
    road.run();
    EXPECT_EQ(road.ui().texts("yesno").back(), "Do you want to open the naSVD version of your GSF file?");
    EXPECT_EQ(road.gsf(), before);
    ASSERT_TRUE(fileExists(road.result()));

    road.ui().answers = {true};
    road.run();
    // The handler returns while the result is read; the open project stays until it was read.
    EXPECT_EQ(road.gsf(), before);
    ASSERT_TRUE(road.waitForJob());
    ASSERT_NE(road.gsf(), nullptr);
    EXPECT_EQ(road.gsf()->fileName(), road.result());
    EXPECT_EQ(road.started().settings().getGSF(), road.gsf());
    EXPECT_EQ(road.gsf()->projectLog().getLog().back()._event, "File opened for processing after naSVD");
    EXPECT_EQ(road.ui().texts("info").back(),
              "Opened the naSVD version of your GSF file. Check the log for naSVD info");
    EXPECT_FALSE(road.started().main().document().isChanged());
}

TEST(NaSVDCommand, AChangedProjectIsSavedBeforeTheToolReadsIt) {
    NaSVDRoad road;
    road.installTool();
    ScopedClicks clicks("");
    road.gsf()->addCol("Marker");
    road.started().main().document().markChanged(ProjectChange::Columns, road.gsf());

    road.ui().answers = {false};  // not saved: the tool does not run
    road.run();
    EXPECT_EQ(road.ui().texts("okcancel").size(), 1u);
    EXPECT_TRUE(road.ui().texts("info").empty());
    EXPECT_LT(ProjectDocument::loadProject(road.project())->IndexOfHeader("Marker"), 0);

    road.ui().answers = {true};
    road.run();
    // The handler returns while the project is saved; the tool runs once the save completed.
    EXPECT_TRUE(road.started().main().document().isChanged());
    ASSERT_TRUE(road.waitForJob());
    EXPECT_EQ(road.ui().texts("info").back(), "SVD tool finished. Exit code = 0");
    EXPECT_GE(ProjectDocument::loadProject(road.project())->IndexOfHeader("Marker"), 0);
    EXPECT_FALSE(road.started().main().document().isChanged());
}

}  // namespace
}  // namespace velkor
