/*
 * Runs the main window in a started program and checks that its grids, pages, menus and views stay
 * in step with the document. A test opens a project through StartedProgram, acts on the window or
 * the document as a user or a command would, then reads the widgets and what the recording views
 * and the scripted user interface noted. Pages 0 and 1 are the raw data and the scrapbook, and
 * result tables follow from page 2. Selection rectangles count rows from 1, so grid row 3 is table
 * row 2. Answers, typed names and chosen files must be queued before the action that asks for
 * them.
 */
#include "shell/ui/main_window.h"

#include <QAction>
#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <QLabel>
#include <QMenuBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "base/error.h"
#include "base/file_io.h"
#include "base/progress.h"
#include "platform/support/qt_test_support.h"
#include "processing/ui/timelag_dialog.h"
#include "shell/action_table.h"
#include "shell/selection_statistics.h"
#include "shell_ui/support/shell_window_support.h"
#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

using test::StartedProgram;

// The survey project of the core's tests with a third result table, one without rows.
std::unique_ptr<TGSF> projectWithThreeTables(int rows = 12) {
    auto gsf = test::makeFullProject(CoreProfile::Main, rows);
    // Created after the shared project's two result tables, so it lands on page 4, behind "Other"
    // on page 3.
    gsf->createOutputEX("Empty", {"A"});
    return gsf;
}

std::vector<std::string> tabTexts(const QTabWidget& tabs) {
    std::vector<std::string> texts;
    for (int i = 0; i < tabs.count(); ++i) texts.push_back(tabs.tabText(i).toStdString());
    return texts;
}

std::vector<std::string> enabledProjectActions(TForm_Main& main) {
    std::vector<std::string> enabled;
    // Tag 1 marks the actions that need a project: the tests expect none of them enabled without
    // one and all of them right after one is opened.
    for (const ActionSpec& a : actionTable())
        if (a.tag == 1 && main.action(a.name)->isEnabled()) enabled.emplace_back(a.name);
    return enabled;
}

TEST(MainWindow, ShowingAProjectFillsThePagesInOrderAndClosingItEmptiesThem) {
    StartedProgram started;
    TForm_Main& main = started.main();
    EXPECT_TRUE(enabledProjectActions(main).empty());
    started.open(projectWithThreeTables());
    TGSF* gsf = main.document().gsf();
    EXPECT_EQ(tabTexts(*main.PC_Grids()),
              (std::vector<std::string>{"Raw data", "Scrapbook", "Batch \xe2\x82\xac 1", "Other", "Empty"}));
    EXPECT_EQ(main.PC_Grids()->currentIndex(), 0);
    // Only result pages carry a close button; the raw data and the scrapbook cannot be closed on
    // their own.
    for (int page : {0, 1}) EXPECT_EQ(main.PC_Grids()->tabBar()->tabButton(page, QTabBar::RightSide), nullptr);
    EXPECT_NE(main.PC_Grids()->tabBar()->tabButton(2, QTabBar::RightSide), nullptr);
    EXPECT_EQ(main.Grid_GSF()->model()->rowCount(), 12);
    EXPECT_EQ(main.Grid_GSF()->model()->columnCount(), gsf->cols());
    EXPECT_EQ(main.Grid_NPA()->table(), &gsf->getOutput());
    // Looking at the first binding, not the last, also shows that the views were bound to nothing
    // else before the project.
    EXPECT_EQ(started.dataViewer().bindings.front(), (test::Binding{gsf, ""}));
    EXPECT_EQ(started.histoViewer().bindings.front(), (test::Binding{gsf, ""}));
    EXPECT_EQ(started.spectrumViewer().bound, gsf);
    EXPECT_EQ(started.viewLog().bound, gsf);
    EXPECT_EQ(started.dataViewer().widget()->parentWidget(), main.PC_Plots()->widget(0));
    EXPECT_EQ(started.spectrumViewer().widget()->parentWidget(), main.PC_Plots()->widget(1));
    EXPECT_EQ(started.histoViewer().widget()->parentWidget(), main.PC_Plots()->widget(2));
    // The expected number is counted from the action table, so a new action with this tag needs no
    // change here.
    const auto needsProject =
        std::count_if(actionTable().begin(), actionTable().end(), [](const ActionSpec& a) { return a.tag == 1; });
    EXPECT_EQ(static_cast<long>(enabledProjectActions(main).size()), needsProject);
    EXPECT_FALSE(main.document().isChanged());

    main.closeProject();
    EXPECT_FALSE(main.document().hasProject());
    EXPECT_EQ(tabTexts(*main.PC_Grids()), (std::vector<std::string>{"Raw data", "Scrapbook"}));
    // Without a project both grids fall back to 5 rows instead of showing none.
    EXPECT_EQ(main.Grid_GSF()->model()->rowCount(), 5);
    EXPECT_EQ(main.Grid_NPA()->model()->rowCount(), 5);
    EXPECT_TRUE(enabledProjectActions(main).empty());
    EXPECT_EQ(main.windowTitle(), "VELKOR (1.0.0)");
    // Closing has to reach whoever holds a pointer into the project: the views are bound to null
    // under their idle titles, the settings forget it, and the data view's selection callback is
    // emptied.
    EXPECT_EQ(started.dataViewer().bindings.back(), (test::Binding{nullptr, "Data input"}));
    EXPECT_EQ(started.histoViewer().bindings.back(), (test::Binding{nullptr, "Histo viewer"}));
    EXPECT_EQ(started.spectrumViewer().bound, nullptr);
    EXPECT_EQ(started.settings().getGSF(), nullptr);
    EXPECT_FALSE(started.dataViewer().selected);
}

// The document's Opened notice shows the project; one adopted in place of another shows only its
// own tables.
TEST(MainWindow, AnAdoptedProjectIsShownWithItsOwnPagesOnly) {
    StartedProgram started;
    TForm_Main& main = started.main();
    started.open(projectWithThreeTables());
    // Page 4 is made current on purpose. The next project has only pages 0 to 3, so the window
    // must return to page 0 rather than keep an index that is gone.
    main.PC_Grids()->setCurrentIndex(4);
    auto next = test::makeFullProject(CoreProfile::Main, 6);
    // The pointer is taken before the move into adopt, after which next is empty.
    TGSF* shown = next.get();
    started.settings().setGSF(shown);
    main.document().adopt(std::move(next));
    EXPECT_EQ(tabTexts(*main.PC_Grids()),
              (std::vector<std::string>{"Raw data", "Scrapbook", "Batch \xe2\x82\xac 1", "Other"}));
    EXPECT_EQ(main.PC_Grids()->currentIndex(), 0);
    EXPECT_EQ(main.Grid_GSF()->table(), shown);
    // Both projects have a table called "Other", so the tab text alone would not show a stale
    // page; the table's address does.
    EXPECT_EQ(main.pageTable(3), shown->getOutputEX("Other"));
    EXPECT_EQ(started.dataViewer().bindings.back(), (test::Binding{shown, ""}));
    EXPECT_EQ(started.spectrumViewer().bound, shown);
}

TEST(MainWindow, GridCellsShowWholeRecordNumbersSixDecimalsAndTagFrames) {
    StartedProgram started;
    auto gsf = std::make_unique<TGSF>();
    gsf->Initialize({"Spectrum No", "Value"}, 5);
    // Record numbers are shown whole with halves going to the even neighbour: 2.5 gives 2, 3.5
    // gives 4 and -1.5 gives -2. Other columns keep six decimals, so 0.0000004 shows as 0.000000.
    // NAN and INF appear as words.
    const double records[] = {2.5, 3.5, -1.5, 7.0, NAN};
    const double values[] = {1.0 / 3.0, -2.0, 1e7, 0.0000004, INFINITY};
    for (int r = 0; r < 5; ++r) {
        gsf->setValue(0, r, records[r]);
        gsf->setValue(1, r, values[r]);
    }
    gsf->SetTag(1, true, 0);
    started.open(std::move(gsf));
    const NpaGridModel& model = started.main().Grid_GSF()->gridModel();
    const char* column0[] = {"2", "4", "-2", "7", "NAN"};
    const char* column1[] = {"0.333333", "-2.000000", "10000000.000000", "0.000000", "INF"};
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(model.cellText(0, r).toStdString(), column0[r]) << r;
        EXPECT_EQ(model.cellText(1, r).toStdString(), column1[r]) << r;
        EXPECT_EQ(model.index(r, 0).data(NpaGridModel::TaggedRole).toBool(), r == 1) << r;
    }
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Value");
    EXPECT_EQ(started.main().Grid_NPA()->gridModel().rowCount(), 1);  // an output table without rows
}

TEST(MainWindow, AResultTableWithoutRowsShowsOneEmptyRow) {
    StartedProgram started;
    started.open(projectWithThreeTables());
    TForm_Main& main = started.main();
    main.PC_Grids()->setCurrentIndex(4);
    EXPECT_EQ(main.activeTable(), main.document().gsf()->getOutputEX("Empty"));
    EXPECT_EQ(main.activeGrid()->model()->rowCount(), 1);
    // The one row shown has no table row behind it, so its cells must give empty text rather than
    // read row 0 of an empty table.
    EXPECT_EQ(main.activeGrid()->gridModel().cellText(0, 0), "");
    EXPECT_THROW(main.displayNPA("No such table"), Error);
}

// Grid rows 3 to 7 of one column: the status, the data graph's highlight of table rows 2 to 6 and
// the statistics lines; over two columns only the status.
TEST(MainWindow, AColumnRangeSelectionShowsItsStatistics) {
    StartedProgram started;
    started.open(projectWithThreeTables(20));
    TForm_Main& main = started.main();
    NpaGridView* grid = main.Grid_GSF();
    // A GridRect reads left, top, right, bottom: this is column 2 alone, grid rows 3 to 7.
    grid->selectRect({2, 3, 2, 7});
    EXPECT_EQ(main.statusPanel(0)->text(), "Selection: 3 to 7");
    ASSERT_FALSE(started.viewLog().shown.empty());
    EXPECT_EQ(started.viewLog().shown.back(), rangeStatisticsLines(*main.document().gsf(), {2, 3, 2, 7}));
    EXPECT_EQ(started.viewLog().shown.back()[4], "Min    : -3.05");  // table rows 2 to 6 of -3.25 + 0.1 r
    EXPECT_EQ(started.dataViewer().highlights.back(), std::make_pair(2, 6));
    auto* frame = dynamic_cast<NpaGridFrame*>(grid->parentWidget());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->borderColor(), NpaGridFrame::kSelectionBorder);

    // The number of texts shown so far is kept, because the two-column selection must leave the
    // log untouched while the status still names the same rows.
    const std::size_t shown = started.viewLog().shown.size();
    grid->selectRect({1, 3, 2, 7});
    EXPECT_EQ(main.statusPanel(0)->text(), "Selection: 3 to 7");
    EXPECT_EQ(started.viewLog().shown.size(), shown);

    // A single cell does not count as a range, so both the status and the frame's border go back
    // to their idle state.
    grid->selectRect({1, 4, 1, 4});
    EXPECT_EQ(main.statusPanel(0)->text(), "No selection");
    EXPECT_EQ(frame->borderColor(), NpaGridFrame::kIdleBorder);
}

// A step that adds a column: the new column is as wide as its values, and the columns the grid
// showed keep the widths they had (one the user set among them).
TEST(MainWindow, AnAddedColumnIsWideEnoughForItsValuesAndTheOthersKeepTheirWidths) {
    StartedProgram started;
    started.open(projectWithThreeTables(20));
    TForm_Main& main = started.main();
    NpaGridView* grid = main.Grid_GSF();
    grid->setColumnWidth(0, 211);  // the user's
    // This width was chosen by the grid itself. Together with the 211 set by hand it covers both
    // kinds of width that a new column must not disturb.
    const int second = grid->columnWidth(1);
    {
        // The block ends the step before the grid is examined. Within it, changed names the kind
        // of change and the table, which is what tells the grid to take up the new column.
        ProjectStep step = main.document().beginStep();
        TGSF& gsf = step.project();
        const int column = gsf.addCol("Easting of the sensor");
        for (int r = 0; r < gsf.rows(); ++r) gsf.setValue(column, r, 5776406.123456 + r);
        step.changed(ProjectChange::Columns, main.document().gsf());
    }
    const int added = grid->model()->columnCount() - 1;
    // The added column must be neither column 0 nor column 1, or the width comparisons below would
    // test the new column against itself.
    ASSERT_GT(added, 1);
    const QFontMetrics metrics(grid->font());
    EXPECT_GE(grid->columnWidth(added), metrics.horizontalAdvance(grid->gridModel().cellText(added, 0)));
    EXPECT_EQ(grid->columnWidth(0), 211);
    EXPECT_EQ(grid->columnWidth(1), second);
}

TEST(MainWindow, RawDataSelectionGoesToTheSpectrumViewerOnlyOnItsPage) {
    StartedProgram started;
    started.open(projectWithThreeTables());
    TForm_Main& main = started.main();
    // Opening the project may already have sent a record to the viewer, so the list is emptied to
    // leave only what the selections cause.
    started.spectrumViewer().active.clear();
    main.Grid_GSF()->selectRect({0, 3, 0, 5});
    EXPECT_TRUE(started.spectrumViewer().active.empty());
    main.PC_Plots()->setCurrentIndex(1);
    // A different range from the one before, so the result cannot come from the earlier selection:
    // grid row 4 is table row 3, the first number expected.
    main.Grid_GSF()->selectRect({0, 4, 0, 6});
    ASSERT_FALSE(started.spectrumViewer().active.empty());
    EXPECT_EQ(started.spectrumViewer().active.back(), std::make_pair(3, 3));
}

TEST(MainWindow, AShiftClickInTheGraphExtendsTheSelectionToTheRecord) {
    StartedProgram started;
    started.open(projectWithThreeTables(20));
    TForm_Main& main = started.main();
    main.Grid_GSF()->selectRect({1, 4, 1, 4});
    // Calling the callback stands for a click in the graph. Record 9 is grid row 10; the selection
    // keeps its column and its start at row 4, and the highlight gives the same range in table
    // rows, 3 to 9.
    started.dataViewer().selected(9, Qt::ShiftModifier);
    EXPECT_EQ(main.Grid_GSF()->selectionRect(), (GridRect{1, 4, 1, 10}));
    EXPECT_EQ(started.dataViewer().highlights.back(), std::make_pair(3, 9));
    // Without Shift the earlier range is dropped: record 2 becomes the single cell in grid row 3,
    // still in column 1.
    started.dataViewer().selected(2, Qt::NoModifier);
    EXPECT_EQ(main.Grid_GSF()->selectionRect(), (GridRect{1, 3, 1, 3}));
}

TEST(MainWindow, TheCloseQueryClosesOnlyWhenNothingWouldBeLost) {
    struct Case {
        YesNoCancel answer;
        bool saves;
        bool closed;
    };
    // The field saves is what the save handler returns and matters only for Yes. Cancel keeps the
    // window open, No closes it without calling the handler, and Yes closes it only when the
    // handler reports success.
    const Case cases[] = {{YesNoCancel::Cancel, true, false},
                          {YesNoCancel::No, true, true},
                          {YesNoCancel::Yes, false, false},  // the save failed: the changes stay on screen
                          {YesNoCancel::Yes, true, true}};
    for (const Case& c : cases) {
        StartedProgram started;
        started.open(projectWithThreeTables());
        TForm_Main& main = started.main();
        // Without a change there is nothing to lose and no question would be asked, as the last
        // part of this test shows.
        main.document().markChanged(ProjectChange::Values);
        int saves = 0;
        main.setSaveProject([&] {
            ++saves;
            return c.saves;
        });
        started.ui().choices.push_back(c.answer);
        main.close();
        EXPECT_EQ(!main.isVisible(), c.closed) << static_cast<int>(c.answer);
        EXPECT_EQ(saves, c.answer == YesNoCancel::Yes ? 1 : 0);
        EXPECT_EQ(started.ui().texts("yesnocancel"), (std::vector<std::string>{"Save data before exiting?"}));
        // The close query hides the window or leaves it, but does not take the project out of the
        // document in either case.
        EXPECT_TRUE(main.document().hasProject());
    }
    StartedProgram unchanged;
    unchanged.main().close();
    EXPECT_FALSE(unchanged.main().isVisible());
    EXPECT_TRUE(unchanged.ui().texts("yesnocancel").empty());
}

TEST(MainWindow, ClosingAResultPageAsksRemovesTheTableAndMarksTheProject) {
    StartedProgram started;
    started.open(projectWithThreeTables());
    TForm_Main& main = started.main();
    TGSF* gsf = main.document().gsf();
    // The signal is emitted by hand, since page 1 has no button to press. The handler must check
    // the page itself and not rely on the missing button.
    emit main.PC_Grids()->tabCloseRequested(1);  // the scrapbook never closes, without a question
    EXPECT_TRUE(started.ui().texts("yesno").empty());
    // Only the first question gets a scripted No. The second request below finds no answer queued
    // and goes through, so the scripted interface then says yes.
    started.ui().answers = {false};
    emit main.PC_Grids()->tabCloseRequested(3);
    EXPECT_TRUE(main.PC_Grids()->isTabVisible(3));
    EXPECT_NE(gsf->getOutputEX("Other"), nullptr);
    emit main.PC_Grids()->tabCloseRequested(3);
    EXPECT_EQ(started.ui().texts("yesno").back(), "Sure to remove Other from your project?");
    // The page is hidden, not taken out, so the pages behind it keep their indexes; this is why
    // "Empty" stays page 4 and the next new page becomes page 5.
    EXPECT_FALSE(main.PC_Grids()->isTabVisible(3));
    EXPECT_EQ(gsf->getOutputEX("Other"), nullptr);
    EXPECT_EQ(main.removedNPAname(), "Other");
    EXPECT_TRUE(main.document().isChanged());
    // A new table of that name is another table: it gets a page of its own.
    gsf->createOutputEX("OTHER", {"X"});
    main.displayNPA("OTHER");
    EXPECT_FALSE(main.PC_Grids()->isTabVisible(3));
    ASSERT_EQ(main.PC_Grids()->count(), 6);
    EXPECT_EQ(main.pageTable(5), gsf->getOutputEX("OTHER"));
    EXPECT_EQ(main.pageTable(3), nullptr);
}

// A page whose table is no longer the project's cannot remove it: that is said, the page stays
// and the project is not marked.
TEST(MainWindow, ARefusedRemovalIsReportedAndThePageStays) {
    StartedProgram started;
    started.open(projectWithThreeTables());
    TForm_Main& main = started.main();
    TGSF* gsf = main.document().gsf();
    main.PC_Grids()->setCurrentIndex(3);
    // Taken out behind the document's back, and kept alive while the page still shows it.
    const std::unique_ptr<TNPA> taken = gsf->takeOutputEX(1);
    ASSERT_EQ(taken.get(), main.activeGrid()->table());
    started.ui().answers = {true};
    emit main.PC_Grids()->tabCloseRequested(3);
    EXPECT_EQ(started.ui().texts("info").back(), "Could not remove Other from your project");
    EXPECT_TRUE(main.PC_Grids()->isTabVisible(3));
    EXPECT_EQ(main.PC_Grids()->currentIndex(), 3);
    EXPECT_FALSE(main.document().isChanged());
    EXPECT_TRUE(main.removedNPAname().empty());
    // Locals are destroyed in reverse order, so the taken table goes before the program does. The
    // grid must let go of it first, or it would hold a pointer to a destroyed table while the
    // program shuts down.
    main.activeGrid()->setTable(nullptr);
}

// Pages know their tables, not their names: a renamed table keeps its page, and a table stored
// in the place of another (a step's result under an existing name) takes over its page.
TEST(MainWindow, PagesFollowTheirTablesThroughRenamesAndReplacements) {
    StartedProgram started;
    started.open(projectWithThreeTables());
    TForm_Main& main = started.main();
    TGSF* gsf = main.document().gsf();
    TNPA* other = gsf->getOutputEX("Other");
    started.ui().inputs = {std::string("Empty")};  // the name of another table
    emit main.PC_Grids()->tabBarDoubleClicked(3);
    EXPECT_EQ(main.PC_Grids()->tabText(3), "Other");
    EXPECT_FALSE(started.ui().texts("error").empty());
    EXPECT_FALSE(main.document().isChanged());

    // Renaming through the document, without the tab, must still reach the tab's text. The new
    // name differs from "Empty" by more than case, so it is accepted.
    main.document().renameResultTable(*other, "empty 2");
    EXPECT_EQ(main.PC_Grids()->tabText(3), "empty 2");
    EXPECT_EQ(main.pageTable(3), other);
    EXPECT_EQ(main.pageTable(4), gsf->getOutputEX("Empty"));

    // Page 4 is made current so that the replacement has to reach the active grid and the data
    // view as well, not only the list of pages.
    main.PC_Grids()->setCurrentIndex(4);
    // "EMPTY" meets the existing "Empty", so the copy takes that table's place instead of being
    // added, and the count stays at 5. The notice after it is what makes page 4 take up the new
    // table.
    gsf->addOutputEX(std::make_unique<TNPA>(*other), "EMPTY");
    main.document().resultTablesStored();
    TNPA* replacement = gsf->getOutputEX("Empty");
    EXPECT_EQ(main.PC_Grids()->count(), 5);
    EXPECT_EQ(main.pageTable(4), replacement);
    EXPECT_EQ(main.activeGrid()->table(), replacement);
    EXPECT_EQ(started.dataViewer().bindings.back(), (test::Binding{replacement, "Empty"}));
}

TEST(MainWindow, ADoubleClickOnAResultTabRenamesTheTable) {
    StartedProgram started;
    started.open(projectWithThreeTables());
    TForm_Main& main = started.main();
    started.ui().inputs = {std::string("Renamed")};
    emit main.PC_Grids()->tabBarDoubleClicked(3);
    EXPECT_EQ(main.PC_Grids()->tabText(3), "Renamed");
    EXPECT_NE(main.document().gsf()->getOutputEX("Renamed"), nullptr);
    EXPECT_TRUE(main.document().isChanged());
    emit main.PC_Grids()->tabBarDoubleClicked(1);  // the scrapbook keeps its name
    // Still one input question in all: the double click on the scrapbook returned before asking.
    EXPECT_EQ(started.ui().texts("input").size(), 1u);
}

// A typed name is taken without the blanks at its ends; one the file cannot store, or one that
// meets another table's once trimmed, is refused with its reason and the page keeps its name.
TEST(MainWindow, ARenameTheFileCannotStoreIsRefusedWithItsReason) {
    StartedProgram started;
    started.open(projectWithThreeTables());
    TForm_Main& main = started.main();
    // One name is used up by each double click. The first three are refused: one with characters
    // the file cannot store, one that trims to "Empty", and one that is blank throughout. The
    // fourth loses its blanks and its tab and becomes "Renamed".
    started.ui().inputs = {std::string("\xD0\x9F\xD1\x80\xD0\xBE\xD1\x84\xD0\xB8\xD0\xBB\xD1\x8C"),
                           std::string(" Empty "), std::string("   "), std::string("  Renamed\t")};
    for (int k = 0; k < 3; ++k) emit main.PC_Grids()->tabBarDoubleClicked(3);
    EXPECT_EQ(main.PC_Grids()->tabText(3), "Other");
    EXPECT_EQ(main.document().gsf()->getOutputEXdescriptors(), (TStringList{"Batch \xE2\x82\xAC 1", "Other", "Empty"}));
    EXPECT_FALSE(main.document().isChanged());
    const std::vector<std::string> errors = started.ui().texts("error");
    // The count is asserted before the texts are read by index, and it shows that the blank name
    // was refused with a message too, not silently ignored.
    ASSERT_EQ(errors.size(), 3u);
    // The message lists the refused characters one by one with blanks between them, so the typed
    // name itself would not match here.
    EXPECT_NE(errors[0].find("\xD0\x9F \xD1\x80 \xD0\xBE \xD1\x84 \xD0\xB8 \xD0\xBB \xD1\x8C"), std::string::npos)
        << errors[0];
    EXPECT_NE(errors[1].find("exists already"), std::string::npos) << errors[1];
    emit main.PC_Grids()->tabBarDoubleClicked(3);
    EXPECT_EQ(main.PC_Grids()->tabText(3), "Renamed");
    EXPECT_TRUE(main.document().isChanged());
}

TEST(MainWindow, MenusFollowTheActionTable) {
    StartedProgram started;
    TForm_Main& main = started.main();
    std::vector<std::string> menus;
    // Hidden menus get a suffix instead of being skipped, so one comparison covers the order, the
    // captions and which menus are out of sight.
    for (QAction* a : main.menuBar()->actions())
        menus.push_back(a->text().toStdString() + (a->isVisible() ? "" : "(hidden)"));
    EXPECT_EQ(menus, (std::vector<std::string>{"File", "Edit", "Spectral Analysis", "Tools", "Calibration", "Legacy",
                                               "(Beta)(hidden)", "(Norrik Dev)(hidden)", "Help"}));
    std::vector<std::string> edit;
    for (QAction* a : main.menuBar()->actions()[1]->menu()->actions())
        edit.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    EXPECT_EQ(edit, (std::vector<std::string>{"Copy selection", "Copy chart", "Plot settings...", "-", "Tag selection",
                                              "Untag selection ", "Invert tagged", "Untag all", "Delete tagged",
                                              "Delete selection", "Append Column", "Delete Column", "-", "Calculator",
                                              "Insert time lag"}));
    // The first entry is only a heading for the items under it, so it must stay disabled.
    QAction* spectral = main.menuBar()->actions()[2]->menu()->actions().front();
    EXPECT_EQ(spectral->text(), "Standard processing:");
    EXPECT_FALSE(spectral->isEnabled());
    // A menu item with its own caption follows its action's enabled state.
    QAction* processAll = main.menuBar()->actions()[2]->menu()->actions()[1];
    EXPECT_EQ(processAll->text(), ">  Process all...");
    EXPECT_FALSE(processAll->isEnabled());
    started.open(projectWithThreeTables());
    // The same QAction is looked at again: opening the project must update it in place, without
    // the menu being built anew.
    EXPECT_TRUE(processAll->isEnabled());
}

// Commands change the project through the document; its notices refresh the grid and re-plot the
// data graph whichever plot page is shown.
TEST(MainWindow, ChangeNoticesRefreshTheGridAndReplotTheGraph) {
    StartedProgram started;
    started.open(projectWithThreeTables(10));
    TForm_Main& main = started.main();
    TGSF* gsf = main.document().gsf();
    // Changing the project directly tells the window nothing; the grid goes from 10 rows to 6 only
    // through the notice sent below.
    gsf->removeRow(0, 4);
    // Emptied so that the comparison below proves exactly one re-plot for the notice, apart from
    // those made on opening.
    started.dataViewer().plots.clear();
    main.document().markChanged(ProjectChange::Rows, gsf);
    EXPECT_EQ(main.Grid_GSF()->model()->rowCount(), 6);
    EXPECT_EQ(started.dataViewer().plots, (std::vector<int>{500000}));
    EXPECT_TRUE(main.document().isChanged());
    gsf->SetTag(0, true, 0);
    main.document().markChanged(ProjectChange::Tags, gsf);
    EXPECT_TRUE(main.Grid_GSF()->model()->index(0, 0).data(NpaGridModel::TaggedRole).toBool());
}

TEST(MainWindow, CellClicksShowDatesStatisticsAndRecords) {
    StartedProgram started;
    auto project = projectWithThreeTables(10);
    project->setValue(2, 3, 1e9);   // a date far in the future
    project->setValue(2, 4, -5.0);  // before the epoch
    started.open(std::move(project));
    TForm_Main& main = started.main();
    NpaGridView* grid = main.Grid_GSF();
    emit grid->clicked(grid->model()->index(0, 1));
    EXPECT_EQ(started.viewLog().shown.back(), (TStringList{"Date: 2024-01-01 12:00:00"}));
    // Both values lie outside the dates that can be shown, and both must come out as day 0,
    // 1899-12-30, rather than as an error or a nonsense date.
    for (int row : {3, 4}) {
        emit grid->clicked(grid->model()->index(row, 2));
        EXPECT_EQ(started.viewLog().shown.back(), (TStringList{"Date: 1899-12-30 00:00:00"})) << row;
    }
    // A Shift+click that extends the selection to a range leaves the range's statistics.
    main.show();
    // Real mouse clicks need a window on screen with its cells laid out; before that, visualRect
    // gives no dependable position to click.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    const auto cellCentre = [&](int row, int column) {
        return grid->visualRect(grid->model()->index(row, column)).center();
    };
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(0, 1));
    EXPECT_EQ(started.viewLog().shown.back(), (TStringList{"Date: 2024-01-01 12:00:00"}));
    // The click extends the selection and also reports a cell. The range's statistics must be
    // shown last, not overwritten by the date of the cell clicked.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, cellCentre(4, 1));
    EXPECT_EQ(started.viewLog().shown.back(), rangeStatisticsLines(*main.document().gsf(), {1, 1, 1, 5}));
    main.hide();

    emit grid->doubleClicked(grid->model()->index(0, 0));
    EXPECT_EQ(started.viewLog().shown.back(), columnStatisticsLines(*main.document().gsf(), 0));
    // The double click also copies the column's name, mean, standard deviation, minimum and
    // maximum. For 0 to 9 the mean is 4.5 and the deviation is the root of 82.5 / 9, about
    // 3.02765, dividing by n - 1.
    EXPECT_EQ(started.ui().clipboard, std::string("Spectrum No\r\n4.5\r\n3.02765035409749\r\n0\r\n9\r\n"));

    // A scrapbook row follows its record (column 0) to the spectrum viewer on the Spectrum page.
    main.PC_Plots()->setCurrentIndex(1);
    main.PC_Grids()->setCurrentIndex(3);
    // Cleared after both page changes, so that the list holds only what the selection below sends.
    started.spectrumViewer().active.clear();
    main.document().gsf()->getOutputEX("Other")->setValue(0, 1, 7);
    // Grid row 2 is table row 1, whose column 0 was just set to 7. The viewer must get record 7,
    // not the row's own position and not the value of the selected column 1.
    main.activeGrid()->selectRect({1, 2, 1, 2});
    EXPECT_EQ(started.spectrumViewer().active, (std::vector<std::pair<int, int>>{{7, 0}}));
}

TEST(MainWindow, PageChangesRebindTheViewsAndEnableTheirActions) {
    StartedProgram started;
    started.open(projectWithThreeTables());
    TForm_Main& main = started.main();
    // Disabled by hand so that the page change has something to undo; an action that was enabled
    // all along would prove nothing.
    main.action("Action2_TagSelection")->setEnabled(false);
    main.PC_Grids()->setCurrentIndex(3);
    TNPA* other = main.document().gsf()->getOutputEX("Other");
    EXPECT_EQ(started.dataViewer().bindings.back(), (test::Binding{other, "Other"}));
    EXPECT_EQ(started.histoViewer().bindings.back(), (test::Binding{other, "Other"}));
    EXPECT_TRUE(main.action("Action2_TagSelection")->isEnabled());
    EXPECT_TRUE(main.action("Action2_DelSelectedGrid")->isEnabled());
    main.PC_Grids()->setCurrentIndex(1);
    EXPECT_EQ(started.dataViewer().bindings.back(), (test::Binding{&main.document().gsf()->getOutput(), "Scrapbook"}));
    // The scrapbook is bound like the other tables, yet deleting a selected grid is offered only
    // on result pages.
    EXPECT_FALSE(main.action("Action2_DelSelectedGrid")->isEnabled());
}

TEST(MainWindow, ToggleViewCyclesThroughThePlotPages) {
    StartedProgram started;
    started.open(projectWithThreeTables());
    TForm_Main& main = started.main();
    QAction* toggle = main.action("Action3_ToggleView");
    std::vector<int> pages;
    for (int i = 0; i < 3; ++i) {
        toggle->trigger();
        pages.push_back(main.PC_Plots()->currentIndex());
    }
    // Starting from page 0, the third trigger has to wrap around from page 2 instead of stopping
    // there.
    EXPECT_EQ(pages, (std::vector<int>{1, 2, 0}));
}

// The modeless time-lag window keeps a table between runs: it lets go of it when the table's
// page is removed and when the project closes.
TEST(MainWindow, TimeLagWindowLetsGoOfTablesThatGo) {
    StartedProgram started;
    TForm_Main& main = started.main();
    started.open(projectWithThreeTables());
    TGSF* gsf = main.document().gsf();
    ITimelag* lag = started.windows().Form_Timelag;
    ASSERT_NE(lag, nullptr);
    // The window does not own the table, so once the page's table is removed a pointer kept here
    // would refer to a destroyed object.
    lag->setNPA(gsf->getOutputEX("Empty"));
    emit main.PC_Grids()->tabCloseRequested(4);  // "Empty"
    EXPECT_EQ(lag->getNPA(), nullptr);
    lag->setNPA(&gsf->getOutput());
    // Page 4 is only hidden by now, so "Other" is still page 3.
    emit main.PC_Grids()->tabCloseRequested(3);  // another table's page: the bound one stays
    EXPECT_EQ(lag->getNPA(), &gsf->getOutput());
    // The scrapbook table belongs to the project and goes with it, so this time the closing of the
    // project must clear the binding.
    main.closeProject();
    EXPECT_EQ(lag->getNPA(), nullptr);
}

// Every command runs guarded where the actions meet their handlers: an error is shown, named by
// the command when its text is not one for the user, a stop by the user shows nothing, and the
// program goes on.
TEST(MainWindow, AnErrorOfACommandIsShownAndNeverLeavesTheAction) {
    StartedProgram started;
    TForm_Main& main = started.main();
    test::TempFolder folder;
    const std::string broken = folder.path("broken.NCF");
    writeFileAtomic(broken, std::string("not a calibration"));
    // A command's own handler: the calibration editor on a file that is no calibration.
    started.ui().files.push_back(broken);
    main.action("Action6_EditNCFfile")->trigger();
    ASSERT_EQ(started.ui().texts("error").size(), 1u);
    EXPECT_NE(started.ui().texts("error").front().find("broken.NCF"), std::string::npos)
        << started.ui().texts("error").front();

    struct Case {
        std::function<void()> fault;
        std::vector<std::string> shown;
    };
    // The cases cover what a handler can throw. The program's own Error is shown word for word,
    // another std::exception gets the command's name in front, a thrown int has no text and gets a
    // general sentence, and Cancelled shows nothing.
    const Case cases[] = {
        {[] { throw Error("The file x.ncf is damaged"); }, {"The file x.ncf is damaged"}},
        {[] { throw std::length_error("vector too long"); }, {"Edit calibration file failed: vector too long"}},
        {[] { throw 42; }, {"Edit calibration file failed: an unexpected error occurred."}},
        {[] { throw Cancelled(); }, {}},
    };
    for (const Case& c : cases) {
        // Messages pile up in the scripted interface, so they are cleared for each case to be
        // compared with its own text alone.
        started.ui().messages.clear();
        // This replaces the real handler but not the guard around it, so the throw takes the same
        // way out as one from the command itself.
        main.setActionHandler("Action6_EditNCFfile", c.fault);
        main.action("Action6_EditNCFfile")->trigger();
        EXPECT_EQ(started.ui().texts("error"), c.shown);
    }
    // The program goes on: the next command runs.
    bool ran = false;
    main.setActionHandler("Action6_EditNCFfile", [&] { ran = true; });
    main.action("Action6_EditNCFfile")->trigger();
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace velkor
