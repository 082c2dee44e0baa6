/*
 * Checks the dialog helpers against a scripted user interface, which hands out prepared answers
 * and records what was asked. Questions, text input, the busy cursor and the refusal of calls from
 * a worker thread are covered, and no real window is needed.
 */
#include "base/dialogs.h"
// Test labels: threads

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "base/support/error_text.h"
#include "base/ui_services.h"

using namespace velkor;

TEST(Dialogs, QuestionsPassTheirTextAndAnswer) {
    ScopedScriptedUi ui;
    // The answers are used up in call order, one for each question; showInfo() takes none.
    ui->answers = {false, true, false, true};
    EXPECT_FALSE(confirmYesNo());
    EXPECT_TRUE(confirmYesNo("Delete column K?"));
    EXPECT_FALSE(confirmOkCancel("Continue?"));
    EXPECT_TRUE(confirmOkCancel(""));
    showInfo("Done");
    ASSERT_EQ(ui->messages.size(), 5u);
    EXPECT_EQ(ui->texts("yesno"), (std::vector<std::string>{"Are you sure?", "Delete column K?"}));
    // An empty text is passed on as it is, while confirmYesNo() without an argument asks "Are you
    // sure?".
    EXPECT_EQ(ui->texts("okcancel"), (std::vector<std::string>{"Continue?", ""}));
    EXPECT_EQ(ui->texts("info"), std::vector<std::string>{"Done"});
}

TEST(Dialogs, InputDialogKeepsTheValueOnCancelAndAcceptsAt255Characters) {
    ScopedScriptedUi ui;
    std::string value = "old";
    // std::nullopt stands for a cancelled dialog, which must leave the value untouched; the text
    // of 300 characters tests the limit.
    ui->inputs = {std::nullopt, std::string("new"), std::string(300, 'x')};
    EXPECT_FALSE(inputDialog("Rename", "New name:", value));
    EXPECT_EQ(value, "old");
    EXPECT_TRUE(inputDialog("Rename", "New name:", value));
    EXPECT_EQ(value, "new");
    EXPECT_TRUE(inputDialog("Rename", "New name:", value));
    EXPECT_EQ(value, std::string(255, 'x'));

    std::string umlauts;
    for (int i = 0; i < 300; ++i) umlauts += "\xC3\xB6";
    ui->inputs = {umlauts};
    EXPECT_TRUE(inputDialog("c", "p", value));
    // Each of these characters takes two bytes in UTF-8, so 255 characters are 510 bytes.
    EXPECT_EQ(value, umlauts.substr(0, 510)) << "characters, not bytes";
    EXPECT_EQ(ui->texts("input").front(), "Rename\nNew name:");
}

TEST(Dialogs, BusyCursorPairsEvenWhenAnOperationFails) {
    ScopedScriptedUi ui;
    cursorBusy();
    EXPECT_EQ(ui->busyDepth, 1);
    cursorNormal();
    EXPECT_EQ(ui->busyDepth, 0);
    try {
        BusyCursor busy;
        EXPECT_EQ(ui->busyDepth, 1);
        // The destructor of busy runs while the stack unwinds, so the depth is back at 0 once the
        // exception has been caught.
        throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(ui->busyDepth, 0);
}

TEST(Dialogs, AWorkerThreadIsRefusedTheUserInterface) {
    ScopedScriptedUi ui;
    ui->answers = {false};
    std::string showText, askText;
    // The errors are turned into text inside the worker, because an exception leaving a thread
    // function ends the program. The strings are read only after join().
    std::thread worker([&] {
        showText = test::errorText([] { showInfo("From a worker"); });
        askText = test::errorText([] { (void)confirmOkCancel("Continue?"); });
    });
    worker.join();
    for (const std::string& text : {showText, askText})
        EXPECT_NE(text.find("a worker thread asked for the user interface"), std::string::npos) << text;
    EXPECT_TRUE(ui->messages.empty()) << "nothing shown, no answer taken";
    // The installing thread is still served, with the answer the worker did not take.
    EXPECT_FALSE(confirmOkCancel("Continue?"));
    EXPECT_EQ(ui->texts("okcancel"), std::vector<std::string>{"Continue?"});
}
