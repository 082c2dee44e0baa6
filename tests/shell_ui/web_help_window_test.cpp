/*
 * Runs the program's web help with a recording function in place of the browser. The fixture
 * starts the program, takes its help window and installs an opener that stores the address and
 * returns browserStarts, so a test sees which page was asked for and can play a failed start.
 * Tests send F1, trigger the update action or click the help window's buttons, then compare the
 * stored addresses or the link file. The opener has to be in place before anything asks for a
 * page.
 */
#include "shell/ui/web_help_window.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

#include "base/ini_file.h"
#include "platform/support/qt_test_support.h"
#include "shell/ui/main_window.h"
#include "shell/ui/settings_dialog.h"
#include "shell/web_help.h"
#include "shell_ui/support/shell_window_support.h"

namespace velkor {
namespace {

using test::StartedProgram;

class WebHelpTest : public ::testing::Test {
protected:
    void SetUp() override {
        help = started.windows().form_webHelp;
        ASSERT_NE(help, nullptr);
        help->setUrlOpener([this](const std::string& address) {
            opened.push_back(address);
            return browserStarts;
        });
    }
    void pressF1(QWidget& target) {
        // sendEvent delivers synchronously and leaves ownership with the caller, so the event can
        // live on the stack and opened can be checked right after the call.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QApplication::sendEvent(&target, &press);
    }
    std::string searchFor(const std::string& keyword) {
        return helpPageAddress(started.settings().programOptions().documentationBase, keyword);
    }

    StartedProgram started;
    TForm_webHelp* help = nullptr;
    std::vector<std::string> opened;
    bool browserStarts = true;
};

TEST_F(WebHelpTest, F1SearchesForTheFocusedControlsKeywordElseTheWindowsName) {
    QWidget* settings = started.windows().Settings;
    settings->show();
    QApplication::setActiveWindow(settings);
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == settings; }));
    settings->setFocus();
    pressF1(*settings);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.back(), searchFor("Settings"));
    settings->hide();

    TForm_Main& main = started.main();
    QApplication::setActiveWindow(&main);
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &main; }));
    main.Grid_GSF()->setFocus();
    pressF1(*main.Grid_GSF());
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened.back(), searchFor("user interface"));
    // searchFor uses the same helper for the expected address, so this literal pins the encoding
    // separately: the space in "user interface" becomes %20 and a further parameter follows.
    EXPECT_NE(opened.back().find("q=user%20interface&"), std::string::npos);
}

TEST_F(WebHelpTest, NoKeywordOpensTheTutorials) {
    EXPECT_TRUE(help->openHelpPage(""));
    EXPECT_EQ(opened, std::vector<std::string>{searchFor("")});
}

TEST_F(WebHelpTest, CheckForUpdatesTellsWhenNoBrowserOpenedThePage) {
    QAction* check = started.main().action("Action5_CheckUpdate");
    check->trigger();
    EXPECT_EQ(opened, std::vector<std::string>{downloadPageAddress(started.settings().programOptions())});
    EXPECT_TRUE(started.ui().messages.empty());
    // The opener reads this member at each call, so flipping it makes the next trigger fail
    // without installing a new opener.
    browserStarts = false;
    check->trigger();
    ASSERT_EQ(started.ui().texts("info").size(), 1u);
    EXPECT_NE(started.ui().texts("info")[0].find("could not be opened"), std::string::npos);
}

TEST_F(WebHelpTest, TheEditorListsAddsAndPostsHelpLinks) {
    help->show();
    const int before = help->ValueListEditor1->rowCount();
    help->BitBtn1->click();
    const int listed = help->ValueListEditor1->rowCount();
    EXPECT_GT(listed, before);
    QList<QTableWidgetItem*> mainRow = help->ValueListEditor1->findItems("Form_Main", Qt::MatchExactly);
    ASSERT_FALSE(mainRow.isEmpty());
    // The table takes ownership of the new item and deletes the one it replaces; column 1 holds
    // the link for the name found in the row.
    help->ValueListEditor1->setItem(mainRow.front()->row(), 1, new QTableWidgetItem("main-window"));
    help->BitBtn2->click();
    TIniFile ini(helpLinkFileName());
    EXPECT_EQ(ini.ReadString(kHelpLinkSection, "Form_Main", ""), "main-window");
    help->BitBtn1->click();  // a link there is kept
    EXPECT_EQ(ini.ReadString(kHelpLinkSection, "Form_Main", ""), "main-window");
    help->hide();
}

}  // namespace
}  // namespace velkor
