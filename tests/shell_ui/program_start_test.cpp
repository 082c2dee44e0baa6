#include "shell/ui/program_start.h"

#include <QElapsedTimer>
#include <QCheckBox>
#include <QLabel>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/file_io.h"
#include "processing/ui/spectrum_viewer.h"
#include "forms/ui/base_form.h"
#include "platform/support/qt_test_support.h"
#include "shell/startup_windows.h"
#include "shell_ui/support/shell_window_support.h"
#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

using test::StartedProgram;
using test::TempFolder;

TEST(ProgramStart, EveryStartUpWindowIsCreatedOnceInItsOrderWithTheMainWindowFirst) {
    test::qtApp();
    ScopedScriptedUi scripted;
    test::ScopedLocalAppData localAppData;
    VelkorProgram program({});
    program.start();
    const std::vector<std::string> expected(kStartupWindowClasses.begin(), kStartupWindowClasses.end());
    EXPECT_EQ(program.registry().creationLog(), expected);
    EXPECT_EQ(program.registry().windows().size(), 46u);
    EXPECT_EQ(program.registry().window("Form_Main"), &program.mainWindow());
    for (const char* name : {"Settings", "Form_Dataviewer", "form_webHelp", "Form_XPSS", "Form_ImportJSON"})
        EXPECT_NE(program.registry().window(name), nullptr) << name;
    EXPECT_EQ(program.registry().window("Form_XPSS")->windowTitle(), "Calibration spectra");
    EXPECT_EQ(program.mainWindow().windowTitle(), "VELKOR (1.0.0)");
    EXPECT_EQ(program.mainWindow().statusPanel(1)->text(), "Data in Bq/kg");
}

TEST(ProgramStart, OnlyTheExactFirstArgumentAdminShowsTheStabilisationPanel) {
    test::qtApp();
    ScopedScriptedUi scripted;
    test::ScopedLocalAppData localAppData;
    struct Case {
        std::vector<std::string> args;
        bool shown;
    };
    const Case cases[] = {
        {{"admin"}, true}, {{"Admin"}, false}, {{"ADMIN"}, false}, {{}, false}, {{"x", "admin"}, false}};
    for (const Case& c : cases) {
        VelkorProgram program(c.args);
        program.start();
        QWidget* panel = program.registry().window("Form_SpectrumViewer")->findChild<QWidget*>("Panel_Stab");
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(!panel->isHidden(), c.shown) << (c.args.empty() ? "(none)" : c.args.front());
    }
}

TEST(ProgramStart, AProjectNamedOnTheCommandLineOpensHalfASecondAfterTheFirstShow) {
    TempFolder folder;
    const std::string file = folder.path("run1.gsf");
    test::makeFullProject(CoreProfile::Main, 8)->SaveAs(file);
    QElapsedTimer clock;
    clock.start();
    StartedProgram started({file});
    EXPECT_FALSE(started.main().document().hasProject());
    ASSERT_TRUE(test::waitUntil([&] { return started.main().document().hasProject(); }));
    EXPECT_GE(clock.elapsed(), 450);
    EXPECT_EQ(started.main().windowTitle(), "VELKOR (1.0.0) - [run1.gsf] - Detector ID [RG10345]");
    EXPECT_FALSE(started.main().document().isChanged());
    EXPECT_EQ(started.settings().getGSF(), started.main().document().gsf());
    EXPECT_EQ(started.main().document().gsf()->projectLog().eventCount(), 2);  // no entry of its own
    // Shown, not only opened: the raw-data grid holds the project's records.
    EXPECT_EQ(started.main().Grid_GSF()->table(), started.main().document().gsf());
    EXPECT_EQ(started.main().Grid_GSF()->model()->rowCount(), 8);
}

TEST(ProgramStart, AProjectThatCannotBeReadIsReportedAndNothingOpens) {
    TempFolder folder;
    const std::string file = folder.path("broken.GSF");
    writeFileAtomic(file, std::string("not a project at all"));
    StartedProgram started({file});
    ASSERT_TRUE(test::waitUntil([&] { return !started.ui().texts("error").empty(); }));
    EXPECT_NE(started.ui().texts("error").front().find("broken.GSF"), std::string::npos);
    EXPECT_FALSE(started.main().document().hasProject());
    EXPECT_EQ(started.main().windowTitle(), "VELKOR (1.0.0)");
}

TEST(ProgramStart, CalibrationAndSettingsFilesAreCopiedIntoTheirFolderAndTheProgramEnds) {
    struct Case {
        const char* name;
        const char* destination;
        const char* text;
    };
    const Case cases[] = {{"det.NCF", "home/Velkor Projects/det.NCF", "File succesfully uploaded to\r\n"},
                          {"mine.velini", "common/Velkor/mine.velini", "File succesfully uploaded to \r\n"}};
    for (const Case& c : cases) {
        TempFolder folder;
        ::setenv("HOMEPATH", folder.path("home").c_str(), 1);
        ::setenv("PROGRAMDATA", folder.path("common").c_str(), 1);
        const std::string source = folder.path(c.name);
        writeFileAtomic(source, std::string("content"));
        StartedProgram started({source});
        bool ended = false;
        started.main().setProgramEnd([&] { ended = true; });
        ASSERT_TRUE(test::waitUntil([&] { return ended; })) << c.name;
        const std::string destination = folder.path(c.destination);
        EXPECT_EQ(started.ui().texts("info"), (std::vector<std::string>{c.text + destination}));
        EXPECT_EQ(readTextFile(destination), "content");
        EXPECT_TRUE(started.ui().texts("yesnocancel").empty());  // no close query
        ::unsetenv("HOMEPATH");
        ::unsetenv("PROGRAMDATA");
    }
}

// The end of the program with a project open and fits logged in the spectrum viewer: the views
// let go of the project while it and every window still exist, and the viewer's pending fit-log
// lines reach "<project>.fitresults.csv".
TEST(ProgramStart, FitsLoggedInTheViewerReachTheirFileWhenTheProgramEnds) {
    TempFolder folder;
    const std::string file = folder.path("run1.gsf");
    test::makeFullProject(CoreProfile::Main, 8)->SaveAs(file);
    StartedProgram started({file}, test::kRealViews);
    ASSERT_TRUE(test::waitUntil([&] { return started.main().document().hasProject(); }));
    auto* viewer = started.registry().find<TForm_SpectrumViewer>("Form_SpectrumViewer");
    ASSERT_NE(viewer, nullptr);
    auto* logFits = viewer->findChild<QCheckBox*>("CB_LogFitresults");
    ASSERT_NE(logFits, nullptr);
    logFits->setChecked(true);
    started.main().PC_Plots()->setCurrentIndex(1);
    started.main().Grid_GSF()->selectRect({0, 2, 0, 2});
    started.main().Grid_GSF()->selectRect({0, 3, 0, 5});
    const std::size_t pending = viewer->fitDrivers().fitLogLines().size();
    ASSERT_EQ(pending, 14u);  // two fits of seven lines
    const std::string log = folder.path("run1.fitresults.csv");
    EXPECT_FALSE(std::filesystem::exists(log));

    started.main().action("Action1_Exit")->trigger();
    EXPECT_FALSE(started.main().isVisible());
    started.end();
    EXPECT_TRUE(started.ui().texts("error").empty());
    const std::string written = readTextFile(log);
    std::size_t lines = 0, fits = 0;
    for (std::size_t at = 0; (at = written.find('\n', at)) != std::string::npos; ++at) ++lines;
    for (std::size_t at = 0; (at = written.find("A1,Chi2,Delta,rms", at)) != std::string::npos; ++at) ++fits;
    EXPECT_EQ(lines, pending);
    EXPECT_EQ(fits, 2u);
}

}  // namespace
}  // namespace velkor
