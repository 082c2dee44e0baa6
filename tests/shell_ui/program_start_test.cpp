/*
 * Starts the program inside the test process and checks the windows it builds, its reaction to the
 * first command-line argument and what it writes when it ends. The window tests compare the
 * registry's accounts of the same set: names in creation order, widgets by position, and the named
 * places in windows(). The tests with a file argument get a StartedProgram back before the file
 * has been handled, so they wait with test::waitUntil before they check the outcome. Message boxes
 * are scripted, so what the user would have been told is read back through texts().
 */
#include "shell/ui/program_start.h"

#include <QElapsedTimer>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "base/error.h"
#include "base/file_io.h"
#include "import/ui/kdaq_json_import_dialog.h"
#include "processing/ui/spectrum_viewer.h"
#include "processing/ui/timelag_dialog.h"
#include "shell/ui/settings_dialog.h"
#include "shell/ui/shell_windows.h"
#include "shell/ui/web_help_window.h"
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
    std::vector<std::string> expected;
    for (std::string_view className : kStartupWindowClasses) expected.push_back(instanceName(className));
    const WindowRegistry& registry = program.registry();
    EXPECT_EQ(registry.creationLog(), expected);
    const std::vector<QWidget*> widgets = registry.widgets();
    // Stops the test on a wrong count, because the places checked below index this vector up to
    // 45.
    ASSERT_EQ(widgets.size(), 46u);
    // A set drops duplicates, so it keeps 46 entries only if no widget stands at two positions.
    EXPECT_EQ(std::set<QWidget*>(widgets.begin(), widgets.end()).size(), 46u) << "a window of its own each";
    for (std::size_t i = 0; i < widgets.size(); ++i) EXPECT_EQ(widgets[i]->objectName().toStdString(), expected[i]);
    // The set holds the windows made, in their places, behind their interfaces or as themselves.
    const StartupWindows& windows = registry.windows();
    // Indexes count from 0, so 44 and 45 are the last two of the 46 windows. The list pins both
    // ends of the order and three places between them.
    const std::pair<QWidget*, std::size_t> placed[] = {{windows.Form_Main, 0},
                                                       {windows.Settings, 1},
                                                       {windows.Form_Dataviewer->widget(), 2},
                                                       {windows.Form_SpectrumViewer->widget(), 3},
                                                       {windows.Form_Timelag->widget(), 31},
                                                       {windows.Form_XPSS, 35},
                                                       {windows.Form_ViewLog->widget(), 38},
                                                       {windows.form_webHelp, 44},
                                                       {windows.Form_ImportJSON, 45}};
    for (const auto& [window, index] : placed) EXPECT_EQ(window, widgets[index]) << expected[index];
    // The window at place 0 is the program's own main window, not a second one made by the
    // registry.
    EXPECT_EQ(windows.Form_Main, &program.mainWindow());
    EXPECT_EQ(windows.Form_XPSS->windowTitle(), "Calibration spectra");
    EXPECT_EQ(program.mainWindow().windowTitle(), "VELKOR (1.0.0)");
    EXPECT_EQ(program.mainWindow().statusPanel(1)->text(), "Data in Bq/kg");
}

// Stand-ins put in three places of the set: each is made once, lands in its own place under its
// instance name and comes back as the same instance however often it is asked for; the set is
// built once only.
TEST(ProgramStart, TheRegistryMakesEachStartUpWindowOnceAndHandsTheSameInstanceBack) {
    // Only three makers are set. The other places are filled all the same, as the count of 46
    // further down shows.
    StartupWindowMakers makers;
    test::RecordingDataViewer* graph = nullptr;
    test::RecordingViewLog* log = nullptr;
    test::RecordingHistoViewer* histogram = nullptr;
    int made = 0;
    // Wraps a maker so that each call raises the counter. The maker is copied into the wrapper,
    // but the counter is held by reference and must outlive every use of makers.
    const auto counted = [&made](auto maker) {
        return [&made, maker] {
            ++made;
            return maker();
        };
    };
    // The pointer is still null here and is filled when the maker runs, so graph, log and
    // histogram can be used only once StartedProgram has been constructed.
    makers.Form_Dataviewer = counted(test::makeStandIn<IDataViewer>(graph, "TForm_Dataviewer"));
    makers.Form_ViewLog = counted(test::makeStandIn<IViewLog>(log, "TForm_ViewLog"));
    makers.Form_HistoViewer = counted(test::makeStandIn<IHistoViewer>(histogram, "TForm_HistoViewer"));
    StartedProgram started({}, test::kRecordingWindows, makers);
    EXPECT_EQ(made, 3);
    WindowRegistry& registry = started.registry();
    for (int ask = 0; ask < 2; ++ask) {
        EXPECT_EQ(registry.windows().Form_Dataviewer, graph);
        EXPECT_EQ(registry.windows().Form_ViewLog, log);
        EXPECT_EQ(registry.windows().Form_HistoViewer, histogram);
    }
    EXPECT_EQ(graph->objectName(), "Form_Dataviewer");
    EXPECT_EQ(log->objectName(), "Form_ViewLog");
    // The main window was given the same instances: a project shown binds them.
    started.open(test::makeFullProject(CoreProfile::Main, 4));
    const TGSF* project = started.main().document().gsf();
    EXPECT_EQ(log->bound, project);
    // Guards back(), which is undefined on an empty vector. Only the latest binding is compared,
    // as earlier ones may belong to other states.
    ASSERT_FALSE(graph->bindings.empty());
    EXPECT_EQ(graph->bindings.back().table, project);

    // A second build is refused before any maker runs: the counter stays at 3, and the windows
    // already made keep their places.
    EXPECT_THROW(registry.createStartupWindows(started.main(), started.settings(), makers), Error);
    EXPECT_EQ(made, 3);
    EXPECT_EQ(registry.widgets().size(), 46u);
    EXPECT_EQ(registry.windows().Form_Dataviewer, graph);
}

// A maker that makes nothing ends the build with an error naming the window; what was made
// before it goes with the registry.
TEST(ProgramStart, AStartUpWindowThatIsNotMadeIsReportedAndTheWindowsMadeGoWithTheRegistry) {
    test::qtApp();
    ScopedScriptedUi scripted;
    test::ScopedLocalAppData localAppData;
    ProjectDocument document;
    TForm_Main main(document);
    TSettings settings;
    // A QPointer turns null when its widget is destroyed. Declared outside the block, it can still
    // be asked after the registry has gone.
    QPointer<QWidget> graph;
    {
        // The inner block ends the registry's life while main and settings, which it was given,
        // still exist.
        WindowRegistry registry;
        StartupWindowMakers makers;
        test::RecordingDataViewer* made = nullptr;
        const auto makeGraph = test::makeStandIn<IDataViewer>(made, "TForm_Dataviewer");
        // Notes the widget's address before ownership passes to the registry, since the unique_ptr
        // is gone from here after the return.
        makers.Form_Dataviewer = [&] {
            auto window = makeGraph();
            graph = window->widget();
            return window;
        };
        makers.Form_Timelag = [] { return std::unique_ptr<ITimelag>(); };
        // Caught by hand instead of with EXPECT_THROW because the message has to be compared too.
        try {
            registry.createStartupWindows(main, settings, makers);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "No window Form_Timelag was made");
        }
        // The failed build does not destroy the earlier windows by itself; they live until the
        // registry does.
        EXPECT_FALSE(graph.isNull());
        // Form_Timelag has place 31 in the order, so the last name logged is that of place 30. A
        // window that was not made leaves no entry.
        EXPECT_EQ(registry.creationLog().back(), "Form_CreateNCf");
    }
    EXPECT_TRUE(graph.isNull());
}

// Runs a new program for each argument list. Other spellings of the word do not count, and neither
// does the right word in second place.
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
        QWidget* panel = program.registry().windows().Form_SpectrumViewer->widget()->findChild<QWidget*>("Panel_Stab");
        ASSERT_NE(panel, nullptr);
        // isHidden() tells the panel's own state, whereas isVisible() would also be false whenever
        // a parent window is not shown. The label checks for an empty list first, because front()
        // needs an element.
        EXPECT_EQ(!panel->isHidden(), c.shown) << (c.args.empty() ? "(none)" : c.args.front());
    }
}

TEST(ProgramStart, AProjectNamedOnTheCommandLineOpensHalfASecondAfterTheFirstShow) {
    TempFolder folder;
    const std::string file = folder.path("run1.gsf");
    test::makeFullProject(CoreProfile::Main, 8)->SaveAs(file);
    // Started before the program, so the measured time covers the whole delay and can only be
    // longer than it.
    QElapsedTimer clock;
    clock.start();
    StartedProgram started({file});
    // Construction returns with no project open; the file is opened later, from the event loop
    // that waitUntil runs.
    EXPECT_FALSE(started.main().document().hasProject());
    ASSERT_TRUE(test::waitUntil([&] { return started.main().document().hasProject(); }));
    // The bound lies 50 ms below the half second, so a timer that fires a little early still
    // passes.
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
    // Waits for the message itself, since no project will appear that could mark the end of the
    // attempt.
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
    // The .NCF file belongs under HOMEPATH and the .velini file under PROGRAMDATA. The two
    // messages differ by a blank before the line break, and the comparison below is exact.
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
        // Puts a flag in place of the program's real end. It has to be set before waitUntil runs
        // the event loop, in which the copying and the end take place.
        started.main().setProgramEnd([&] { ended = true; });
        ASSERT_TRUE(test::waitUntil([&] { return ended; })) << c.name;
        const std::string destination = folder.path(c.destination);
        // Comparing the whole vector also proves that there was exactly one message: the text
        // followed directly by the full destination path.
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
    auto* viewer = &test::programWindow<TForm_SpectrumViewer>(started.windows().Form_SpectrumViewer);
    ASSERT_NE(viewer, nullptr);
    auto* logFits = viewer->findChild<QCheckBox*>("CB_LogFitresults");
    ASSERT_NE(logFits, nullptr);
    // Switched on before the selections, so that both fits below are logged.
    logFits->setChecked(true);
    started.main().PC_Plots()->setCurrentIndex(1);
    // Each of the two selections leads to one fit, which gives the 2 x 7 = 14 lines expected
    // below.
    started.main().Grid_GSF()->selectRect({0, 2, 0, 2});
    started.main().Grid_GSF()->selectRect({0, 3, 0, 5});
    const std::size_t pending = viewer->fitDrivers().fitLogLines().size();
    ASSERT_EQ(pending, 14u);  // two fits of seven lines
    const std::string log = folder.path("run1.fitresults.csv");
    // Until the program ends the lines are held only by the viewer, and the file does not exist.
    EXPECT_FALSE(std::filesystem::exists(log));

    started.main().action("Action1_Exit")->trigger();
    EXPECT_FALSE(started.main().isVisible());
    // The file is read only after the end is complete, as the pending lines are written on the way
    // out.
    started.end();
    EXPECT_TRUE(started.ui().texts("error").empty());
    const std::string written = readTextFile(log);
    std::size_t lines = 0, fits = 0;
    // The step past each hit keeps find() from returning the same one again: for "a\nb\n" it stops
    // at 1 and 3 and counts 2.
    for (std::size_t at = 0; (at = written.find('\n', at)) != std::string::npos; ++at) ++lines;
    for (std::size_t at = 0; (at = written.find("A1,Chi2,Delta,rms", at)) != std::string::npos; ++at) ++fits;
    // Equal counts mean that every pending line was written once with its line break, and nothing
    // was added.
    EXPECT_EQ(lines, pending);
    EXPECT_EQ(fits, 2u);
}

}  // namespace
}  // namespace velkor
