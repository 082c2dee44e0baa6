// Test labels: threads
#include "shell/ui/table_command_handlers.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

#include "platform/support/qt_test_support.h"
#include "platform/window_job.h"
#include "shell/selection_statistics.h"
#include "shell/ui/insert_column_dialog.h"
#include "shell/ui/main_window.h"
#include "shell_ui/support/shell_window_support.h"
#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

using test::StartedProgram;

// The program with the survey project of 12 records open, its changed mark clear.
class TableCommandsTest : public ::testing::Test {
protected:
    // Tags are cleared after opening so that the tests can count from zero tagged rows.
    void SetUp() override {
        started_.open(test::makeFullProject(CoreProfile::Main, 12));
        gsf = main().document().gsf();
        gsf->ClearAllTags();
    }
    TForm_Main& main() { return started_.main(); }
    ScriptedUiServices& ui() { return started_.ui(); }
    void run(const char* action) { main().action(action)->trigger(); }
    std::vector<bool> tags(const TNPA& table) {
        std::vector<bool> t;
        for (int r = 0; r < table.rows(); ++r) t.push_back(table.IsTagged(r));
        return t;
    }
    int taggedCount(const TNPA& table) {
        int n = 0;
        for (int r = 0; r < table.rows(); ++r) n += table.IsTagged(r) ? 1 : 0;
        return n;
    }
    // Needs at least one entry in the project log, since back() on an empty log is undefined.
    std::string lastLogEvent() const { return gsf->projectLog().getLog().back()._event; }
    // A widget reports focus only while its window is active, so the main window is activated
    // first and the focus is then waited for. A failed wait leaves this helper but not the test
    // that called it.
    void focusGrid(NpaGridView* grid) {
        main().activateWindow();
        QApplication::setActiveWindow(&main());
        grid->setFocus();
        ASSERT_TRUE(test::waitUntil([grid] { return grid->hasFocus(); }));
    }

    StartedProgram started_;
    // Not owned: the document took the project over in open(), so this pointer is good while that
    // project stays open.
    TGSF* gsf = nullptr;
};

// selectRect takes left, top, right, bottom, with grid rows counted from 1 under the header. Rows
// 3 to 5 are therefore records 2, 3 and 4, the three marks expected below.
TEST_F(TableCommandsTest, TagCommandsMarkTheSelectedRowsAndTheProject) {
    main().Grid_GSF()->selectRect({1, 3, 2, 5});
    run("Action2_TagSelection");
    EXPECT_EQ(tags(*gsf),
              (std::vector<bool>{false, false, true, true, true, false, false, false, false, false, false, false}));
    EXPECT_TRUE(main().document().isChanged());
    // The model counts its rows from 0 without the header, so index 3 is record 3 and not grid row
    // 3.
    EXPECT_TRUE(main().Grid_GSF()->gridModel().index(3, 0).data(NpaGridModel::TaggedRole).toBool());
    main().Grid_GSF()->selectRect({0, 4, 0, 4});
    run("Action2_ClearSelection");
    EXPECT_FALSE(gsf->IsTagged(3));
    // Grid row 4 was record 3, so records 2 and 4 are still tagged; inverting 12 records with 2
    // tagged gives 10.
    run("Action2_InvertTagged");
    EXPECT_EQ(taggedCount(*gsf), 10);
    run("Action2_ClearAll");
    EXPECT_EQ(taggedCount(*gsf), 0);
}

// Tags all 12 records and runs the command twice. The refused run must change nothing; the
// confirmed one removes 11 records and keeps record 0, with its spectrum and its grid row.
TEST_F(TableCommandsTest, DeleteTaggedAsksLeavesTheFirstRecordWhenAllAreTaggedAndLogs) {
    for (int r = 0; r < 12; ++r) gsf->SetTag(r, true, 0);
    ui().answers = {false};
    run("Action2_DeleteTagged");
    EXPECT_EQ(gsf->rows(), 12);
    EXPECT_FALSE(main().document().isChanged());
    // The single scripted answer was used up by the first run; this question has none waiting and
    // the deletion goes ahead.
    run("Action2_DeleteTagged");
    EXPECT_EQ(ui().texts("yesno"), (std::vector<std::string>{"Are you sure?", "Are you sure?"}));
    ASSERT_EQ(gsf->rows(), 1);
    EXPECT_EQ(gsf->value(0, 0), 0);
    EXPECT_EQ(gsf->getSpectra().count(), 1);
    EXPECT_EQ(main().Grid_GSF()->model()->rowCount(), 1);
    EXPECT_EQ(lastLogEvent(), "Deleted tagged rows");
    EXPECT_TRUE(main().document().isChanged());
}

// The grid refilled after "Delete tagged" has no selection: the status bar says so instead of
// naming the rows selected before.
TEST_F(TableCommandsTest, DeleteTaggedLeavesNoStaleSelectionInTheStatusBar) {
    main().Grid_GSF()->selectRect({0, 1, 0, 12});
    EXPECT_EQ(main().statusPanel(0)->text(), "Selection: 1 to 12");
    // Three of the 12 records go and 9 stay, so the old text "1 to 12" would name rows that no
    // longer exist.
    for (int r : {2, 3, 7}) gsf->SetTag(r, true, 0);
    ui().answers = {true};
    run("Action2_DeleteTagged");
    ASSERT_EQ(gsf->rows(), 9);
    // The expected text is worked out from the grid's present selection, so the test does not
    // depend on which selection the refill leaves.
    EXPECT_EQ(main().statusPanel(0)->text(),
              QString::fromStdString(selectionStatusText(main().Grid_GSF()->selectionRect())));
    EXPECT_NE(main().statusPanel(0)->text(), "Selection: 1 to 12");
}

// The same action is run twice with the same selection, and just the focus differs. Without it the
// command must stay silent: no row removed, no question and no message.
TEST_F(TableCommandsTest, DelDeletesTheSelectedRowsOnlyWhileTheGridHasTheFocus) {
    main().Grid_GSF()->selectRect({0, 5, 0, 8});
    main().PC_Plots()->setFocus();
    run("Action2_DeleteSelection");
    EXPECT_EQ(gsf->rows(), 12);
    EXPECT_TRUE(ui().messages.empty());

    focusGrid(main().Grid_GSF());
    run("Action2_DeleteSelection");
    EXPECT_EQ(gsf->rows(), 8);
    EXPECT_EQ(gsf->getSpectra().count(), 8);
    // Grid rows 5 to 8 are records 4 to 7. Column 0 holds the record's number from 0, so after the
    // removal the former record 8 stands at index 4.
    EXPECT_EQ(gsf->value(0, 4), 8);
    // The log counts from 0 and its end is exclusive: 4 to 8 means records 4, 5, 6 and 7.
    EXPECT_EQ(lastLogEvent(), "Removed rows 4 to 8 from Raw data");
    EXPECT_TRUE(main().document().isChanged());
}

// Selecting all rows is refused with a message in the project's own table, while the same command
// may empty the scrapbook.
TEST_F(TableCommandsTest, TheLastRecordsOfTheProjectAreKeptButAScrapbookMayBeEmptied) {
    focusGrid(main().Grid_GSF());
    main().Grid_GSF()->selectRect({0, 1, 0, 12});
    run("Action2_DeleteSelection");
    EXPECT_EQ(gsf->rows(), 12);
    EXPECT_EQ(ui().texts("info"), (std::vector<std::string>{"Cannot delete ALL spectrum records...\r\nYou should keep "
                                                            "at least one spectrum record in your dataset"}));

    main().PC_Grids()->setCurrentIndex(1);
    focusGrid(main().Grid_NPA());
    main().Grid_NPA()->selectRect({0, 1, 0, 3});
    // Counted beforehand because the message list runs through the whole test; the command must
    // add no question to it.
    const std::size_t questions = ui().texts("yesno").size();
    run("Action2_DeleteSelection");
    EXPECT_EQ(ui().texts("yesno").size(), questions);  // other tables change without question
    EXPECT_EQ(gsf->getOutput().rows(), 0);
    // The table has no rows left, yet its grid still shows one.
    EXPECT_EQ(main().Grid_NPA()->model()->rowCount(), 1);
    EXPECT_EQ(lastLogEvent(), "Removed rows 0 to 3 from Scrapbook");
}

TEST_F(TableCommandsTest, DeleteColumnAsksAndCancelChangesNothing) {
    const std::size_t logged = gsf->projectLog().getLog().size();
    // One selected cell is enough to name the column: column 0 is "Spectrum No".
    main().Grid_GSF()->selectRect({0, 1, 0, 1});
    ui().answers = {false};
    run("Action2_DeleteColumn");
    EXPECT_EQ(ui().texts("okcancel"), (std::vector<std::string>{"Remove column Spectrum No"}));
    EXPECT_EQ(gsf->cols(), 4);
    EXPECT_EQ(gsf->projectLog().getLog().size(), logged);
    EXPECT_FALSE(main().document().isChanged());

    // Taken before the second run because the column also leaves the output table; both tables and
    // both grids must shrink by one together.
    const int outputColumns = gsf->getOutput().cols();
    run("Action2_DeleteColumn");
    EXPECT_EQ(gsf->getHeaders()[0], "Time");
    EXPECT_EQ(gsf->getOutput().cols(), outputColumns - 1);
    EXPECT_EQ(main().Grid_GSF()->model()->columnCount(), 3);
    EXPECT_EQ(main().Grid_NPA()->model()->columnCount(), outputColumns - 1);
    EXPECT_EQ(lastLogEvent(), "Spectrum No deleted");
    EXPECT_TRUE(main().document().isChanged());
}

TEST_F(TableCommandsTest, EditColumnNameRenamesTheHeader) {
    main().Grid_GSF()->selectRect({2, 1, 2, 1});
    // The first prompt is cancelled (nullopt) and must leave the old header, accented letters
    // included; the second one gives the new name.
    ui().inputs = {std::nullopt, std::string("Height")};
    run("Action2_EditColname");
    EXPECT_EQ(gsf->getHeaders()[2], "Height \xc3\xa9t\xc3\xa9");
    run("Action2_EditColname");
    EXPECT_EQ(gsf->getHeaders()[2], "Height");
    EXPECT_EQ(main().Grid_GSF()->model()->headerData(2, Qt::Horizontal).toString(), "Height");
    EXPECT_TRUE(main().document().isChanged());
}

TEST_F(TableCommandsTest, AColumnNameTheFileCannotStoreIsRefusedWithItsReason) {
    main().Grid_GSF()->selectRect({2, 1, 2, 1});
    const std::string before = gsf->getHeaders()[2];
    // Three prompts in turn: characters the file cannot store, a name of blanks alone, and a good
    // name with blanks around it. The first two give one error each and leave the project
    // unmarked; the third is stored trimmed.
    ui().inputs = {std::string("\xD0\x92\xD1\x8B\xD1\x81\xD0\xBE\xD1\x82\xD0\xB0"), std::string(" \t "),
                   std::string("  Height  ")};
    run("Action2_EditColname");
    run("Action2_EditColname");
    EXPECT_EQ(gsf->getHeaders()[2], before);
    EXPECT_FALSE(main().document().isChanged());
    const std::vector<std::string> errors = ui().texts("error");
    ASSERT_EQ(errors.size(), 2u);
    // The message must name the offending characters, so that the user can see what to change.
    EXPECT_NE(errors[0].find("characters \xD0\x92 \xD1\x8B"), std::string::npos) << errors[0];
    run("Action2_EditColname");
    EXPECT_EQ(gsf->getHeaders()[2], "Height");
}

TEST_F(TableCommandsTest, SelectAllAndCopyPutTheShownCellsOnTheClipboard) {
    main().PC_Grids()->setCurrentIndex(3);  // "Other": 2 rows, columns A and B
    run("Action2_SelectAll");
    // Columns 0 to 1 and grid rows 1 to 2: the selection covers the data cells and leaves out the
    // header row.
    EXPECT_EQ(main().activeGrid()->selectionRect(), (GridRect{0, 1, 1, 2}));
    run("Action2_Copy");
    // The cells are copied as text in their displayed form, with a tab between columns and a line
    // end after each row, the last one included.
    EXPECT_EQ(ui().clipboard, "0\t0.000000\r\n0\t-2.500000\r\n");
    EXPECT_EQ(ui().texts("info"), (std::vector<std::string>{"Copied selection to clipboard"}));
}

TEST_F(TableCommandsTest, CopyChartTakesTheDataGraphUnlessTheSpectrumIsShown) {
    main().PC_Plots()->setCurrentIndex(2);
    // The picture goes to Qt's own clipboard, not to the scripted one that takes text. It is
    // cleared first so that an image left from before cannot pass the check.
    QApplication::clipboard()->clear();
    run("Action2_CopyChart");
    EXPECT_FALSE(QApplication::clipboard()->image().isNull());
    EXPECT_EQ(ui().texts("info"), (std::vector<std::string>{"Copied chart to clipboard"}));
}

TEST_F(TableCommandsTest, PlotGoesToTheViewOfThePlotPage) {
    // Opening the project may already have plotted, so the record is emptied to count this command
    // alone.
    started_.dataViewer().plots.clear();
    main().PC_Plots()->setCurrentIndex(0);
    run("Action3_Plot");
    EXPECT_EQ(started_.dataViewer().plots, std::vector<int>{500000});
    // On page 1 the same action must reach the spectrum viewer instead, once.
    main().PC_Plots()->setCurrentIndex(1);
    started_.spectrumViewer().active.clear();
    run("Action3_Plot");
    EXPECT_EQ(started_.spectrumViewer().active.size(), 1u);
    run("Action3_PlotSettings");
    EXPECT_EQ(ui().texts("info"), (std::vector<std::string>{"Chart editor needs to be reinstalled"}));
}

// Compared with the state found at the start, so the test holds whether the log window begins
// shown or hidden.
TEST_F(TableCommandsTest, ViewLogShowsAndHidesTheLogWindow) {
    QWidget* log = started_.viewLog().widget();
    const bool before = log->isVisible();
    run("Action3_ViewLog");
    EXPECT_NE(log->isVisible(), before);
    run("Action3_ViewLog");
    EXPECT_EQ(log->isVisible(), before);
}

TEST_F(TableCommandsTest, ProgramSettingsConvertTheTablesOnlyWhenTheUnitsChange) {
    // Compared exactly: accepting the dialog with the units unchanged must not convert the values,
    // not even there and back with rounding.
    const double before = gsf->getOutput().value(5, 1);
    test::ModalAnswerer same([](QWidget& dialog) { static_cast<QDialog&>(dialog).accept(); });
    run("Action2_Settings");
    EXPECT_EQ(gsf->getOutput().value(5, 1), before);
    EXPECT_FALSE(main().document().isChanged());

    // Set up before the command runs, because the command does not return while its dialog is
    // open.
    test::ModalAnswerer toPPM([](QWidget& dialog) {
        dialog.findChild<QCheckBox*>("checkbox_asPPM")->setChecked(true);
        static_cast<QDialog&>(dialog).accept();
    });
    run("Action2_Settings");
    EXPECT_TRUE(gsf->asPPM());
    EXPECT_EQ(main().statusPanel(1)->text(), "Data in ppm");
    EXPECT_TRUE(main().document().isChanged());
}

TEST_F(TableCommandsTest, AppendColumnComputesANewColumnOfTheActiveTable) {
    main().PC_Grids()->setCurrentIndex(3);  // "Other": A, B
    TNPA* other = gsf->getOutputEX("Other");
    std::vector<ProjectNotice> told;
    // The listener collects what the views would be told, so that a declined run can be shown to
    // tell nothing and a finished one to tell once.
    const int listener = main().document().subscribe([&](const ProjectNotice& n) { told.push_back(n); });
    // Declined at the name: nothing is written, marked or told.
    ui().inputs = {std::string()};
    test::ModalAnswerer declined([](QWidget& dialog) {
        dialog.findChild<QLineEdit*>("edit1")->setText("C0+C1*2");
        dialog.findChild<QPushButton*>("Btn_Process")->click();
        dialog.findChild<QPushButton*>("Btn_Exit")->click();
    });
    run("Action2_AppendColumn");
    EXPECT_EQ(other->getHeaders(), (TStringList{"A", "B"}));
    EXPECT_FALSE(main().document().isChanged());
    EXPECT_TRUE(told.empty());

    ui().inputs = {std::string("Sum")};
    test::ModalAnswerer process([](QWidget& dialog) {
        dialog.findChild<QLineEdit*>("edit1")->setText("C0+C1*2");
        dialog.findChild<QPushButton*>("Btn_Process")->click();
        // The rows are evaluated as a job in the dialog's panel; the column is written at its end.
        auto* insert = dynamic_cast<TForm_InsertColumn*>(&dialog);
        ASSERT_NE(insert, nullptr);
        // The panel may not exist yet on the first look, so it is tested before its job is asked.
        // Leaving the dialog earlier would check the table before the column is there.
        ASSERT_TRUE(test::waitUntil([&] { return insert->panel() && !insert->panel()->job().isRunning(); }));
        dialog.findChild<QPushButton*>("Btn_Exit")->click();
    });
    run("Action2_AppendColumn");
    // The listener refers to the local list told, which goes before the fixture ends the program,
    // so it must be taken off here.
    main().document().unsubscribe(listener);
    ASSERT_EQ(other->getHeaders(), (TStringList{"A", "B", "Sum"}));
    // C0 is column A and C1 is column B: in row 1, 0 + (-2.5) * 2 = -5.
    EXPECT_EQ(other->value(2, 1), -5);
    EXPECT_EQ(ui().texts("info"), (std::vector<std::string>{"0", "0", "Done"}));
    EXPECT_EQ(main().activeGrid()->model()->columnCount(), 3);
    EXPECT_TRUE(main().document().isChanged());
    // The views are told once, of the new column of the table shown.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].change, ProjectChange::Columns);
    EXPECT_EQ(told[0].table, other);
}

// Both names are given within one run of the dialog: a refused name leaves it open and usable, and
// the next click asks again. The second name is stored without its blanks, and one error in all is
// reported.
TEST_F(TableCommandsTest, AppendColumnRefusesANameTheFileCannotStore) {
    main().PC_Grids()->setCurrentIndex(3);  // "Other": A, B
    TNPA* other = gsf->getOutputEX("Other");
    ui().inputs = {std::string("\xE5\x90\x88\xE8\xA8\x88"), std::string(" Sum ")};  // 合計
    test::ModalAnswerer process([](QWidget& dialog) {
        dialog.findChild<QLineEdit*>("edit1")->setText("C0+C1*2");
        dialog.findChild<QPushButton*>("Btn_Process")->click();  // refused: nothing runs
        dialog.findChild<QPushButton*>("Btn_Process")->click();
        auto* insert = dynamic_cast<TForm_InsertColumn*>(&dialog);
        ASSERT_NE(insert, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return insert->panel() && !insert->panel()->job().isRunning(); }));
        dialog.findChild<QPushButton*>("Btn_Exit")->click();
    });
    run("Action2_AppendColumn");
    EXPECT_EQ(other->getHeaders(), (TStringList{"A", "B", "Sum"}));
    const std::vector<std::string> errors = ui().texts("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("characters \xE5\x90\x88 \xE8\xA8\x88"), std::string::npos) << errors[0];
}

}  // namespace
}  // namespace velkor
