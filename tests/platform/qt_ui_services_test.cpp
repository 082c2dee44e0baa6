/*
 * Drives the Qt message boxes, input and file dialogs, busy cursor and clipboard as a user would,
 * and checks both what was on screen and what the caller got back. A modal call returns only once
 * its window is closed, so each test first sets up an answerer, which inspects the window and
 * presses a button, and then makes the call. What the answerer saw goes into locals of the test,
 * which are compared after the call. The cursor, the clipboard and the installed services belong
 * to the whole process, so tests that change them have to leave them usable for the next.
 */
#include "platform/qt_ui_services.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <functional>
#include <thread>

#include "platform/form_helpers.h"
#include "platform/input_query_dialog.h"
#include "platform/support/qt_test_support.h"

namespace velkor {
namespace {

using test::answerMessageBox;
using test::ModalAnswerer;
using test::SeenBox;

class QtUiServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        mainWindow.setGeometry(120, 90, 560, 420);  // inside the 800 x 600 offscreen screen
        mainWindow.show();
        services.setMainWindow(&mainWindow);
    }

    // Members are built in the order of declaration, and a QWidget needs a QApplication, so app
    // has to stay ahead of mainWindow.
    QApplication& app = test::qtApp();
    QWidget mainWindow;
    QtUiServices services;
};

TEST_F(QtUiServicesTest, MessageBoxesShowTheirTextAndReportTheButtonPressed) {
    using B = QMessageBox::StandardButton;
    struct Case {
        const char* name;
        // The show functions give no answer to check, so their lambdas return true and fit the
        // same table as the questions.
        std::function<bool(QtUiServices&)> call;
        B press;
        bool expected;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    };
    // The last row passes an empty question, for which the box shows "Are you sure?" instead of a
    // blank text.
    const Case cases[] = {
        {"info",
         [](QtUiServices& s) {
             s.showInfo("Done exporting");
             return true;
         },
         B::Ok, true, "Done exporting", QMessageBox::Information, B::Ok},
        {"warning",
         [](QtUiServices& s) {
             s.showWarning("No JSON files found in the selected folder!");
             return true;
         },
         B::Ok, true, "No JSON files found in the selected folder!", QMessageBox::Warning, B::Ok},
        {"error",
         [](QtUiServices& s) {
             s.showError("Invalid GSF file");
             return true;
         },
         B::Ok, true, "Invalid GSF file", QMessageBox::Critical, B::Ok},
        {"ok", [](QtUiServices& s) { return s.confirmOkCancel("Store?"); }, B::Ok, true, "Store?",
         QMessageBox::Question, B::Ok | B::Cancel},
        {"cancel", [](QtUiServices& s) { return s.confirmOkCancel("Store?"); }, B::Cancel, false, "Store?",
         QMessageBox::Question, B::Ok | B::Cancel},
        {"yes", [](QtUiServices& s) { return s.confirmYesNo("Remove column K?"); }, B::Yes, true, "Remove column K?",
         QMessageBox::Question, B::Yes | B::No},
        {"no", [](QtUiServices& s) { return s.confirmYesNo("Remove column K?"); }, B::No, false, "Remove column K?",
         QMessageBox::Question, B::Yes | B::No},
        {"empty question", [](QtUiServices& s) { return s.confirmYesNo(""); }, B::Yes, true, "Are you sure?",
         QMessageBox::Question, B::Yes | B::No},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeenBox seen;
        // The answerer has to exist before the call, which blocks until the box is closed.
        auto answerer = answerMessageBox(c.press, seen);
        EXPECT_EQ(c.call(services), c.expected);
        // Without an answer the fields of seen hold nothing worth comparing, so the test stops
        // here.
        ASSERT_TRUE(answerer.answered());
        EXPECT_EQ(seen.text, c.text);
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.buttons, c.buttons);
        EXPECT_EQ(seen.parent, &mainWindow);
        // The box is centred on the main window; the few pixels allowed cover the rounding of
        // halved sizes.
        EXPECT_LE((seen.centre - mainWindow.frameGeometry().center()).manhattanLength(), 4);
        // A short text ("Done exporting") leaves the box room for its whole title in bold and the
        // frame's buttons.
        QFont bold = mainWindow.font();
        bold.setBold(true);
        EXPECT_GE(seen.width, QFontMetrics(bold).horizontalAdvance(seen.title) + 100) << seen.title.toStdString();
    }
}

// What the next modal window was: its parent, whether it is kept on top and whether it is the
// active window; then it is closed.
struct SeenOwner {
    QWidget* parent = nullptr;
    bool onTop = false;
    bool active = false;
    bool modal = false;
};
// The recorder writes through a reference, so the SeenOwner passed in must outlive the returned
// answerer.
ModalAnswerer recordOwner(SeenOwner& seen) {
    return ModalAnswerer([&seen](QWidget& w) {
        seen.parent = w.parentWidget();
        seen.onTop = w.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        // Activation arrives as an event after the window is shown, so the recorder waits up to
        // two seconds for it rather than asking once.
        seen.active = QTest::qWaitForWindowActive(&w, 2000);
        seen.modal = w.isModal();
        // Clicking the default button ends Ok boxes and Yes/No boxes alike, so one recorder serves
        // all the calls; other windows are simply closed.
        if (auto* box = qobject_cast<QMessageBox*>(&w)) box->defaultButton()->click();
        else w.close();
    });
}

// A message of a tool window kept on top opens over that window (a box of the main window would
// open beneath it, and nothing would answer until the tool window was moved); a message of a
// modal dialog opens over the dialog, which so stays in front of the main window.
TEST_F(QtUiServicesTest, MessagesOpenOverTheWindowTheUserWorksIn) {
    QWidget tool(&mainWindow, Qt::Tool | Qt::WindowStaysOnTopHint);
    tool.setWindowTitle("Time lag");
    tool.setGeometry(400, 300, 300, 200);
    tool.show();
    tool.activateWindow();
    // The tool window must really be active before the first message, since the owner of a message
    // depends on which window is in front.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tool));
    // The plus sign turns each captureless lambda into a plain function pointer; without it the
    // three would have different types and could not share one initializer list.
    for (auto* call : {+[](QtUiServices& s) { s.showInfo("No column chosen for Lag column"); },
                       +[](QtUiServices& s) { s.showError("Invalid GSF file"); },
                       +[](QtUiServices& s) { s.confirmYesNo("Remove column K?"); }}) {
        // The user works in the tool window: a click on its button activates it.
        tool.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&tool));
        SeenOwner seen;
        auto answerer = recordOwner(seen);
        call(services);
        ASSERT_TRUE(answerer.answered());
        EXPECT_EQ(seen.parent, &tool);
        EXPECT_TRUE(seen.onTop) << "kept on top as its owner is";
        EXPECT_TRUE(seen.active) << "brought to the front";
        EXPECT_TRUE(seen.modal);
    }
    // The tool window must be out of the way, or it could still count as the window in front in
    // the checks that follow.
    tool.hide();

    // A dialog's message, while the dialog is modal: over the dialog, which so stays above the
    // main window (a box of the main window would raise the main window over the dialog).
    QDialog dialog(&mainWindow);
    dialog.setWindowTitle("Wizard");
    SeenOwner seen;
    bool modal = false;
    // The timer fires only when exec() below runs its event loop, so the message opens while the
    // dialog is modal. The box runs a loop of its own inside that one, and accept() ends the
    // dialog after the box has closed.
    QTimer::singleShot(0, &dialog, [&] {
        auto answerer = recordOwner(seen);
        services.showInfo("Done");
        // Set only if the box was seen with a parent, which also proves that the timer's code ran
        // before exec() returned.
        modal = seen.parent != nullptr;
        dialog.accept();
    });
    dialog.exec();
    EXPECT_TRUE(modal);
    EXPECT_EQ(seen.parent, &dialog);
    // The dialog is not kept on top, so neither is its message: the flag follows the owner.
    EXPECT_FALSE(seen.onTop);

    // With no other window of the program in front: the main window.
    mainWindow.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));
    SeenOwner plain;
    auto answerer = recordOwner(plain);
    services.showInfo("Done");
    EXPECT_EQ(plain.parent, &mainWindow);
}

TEST_F(QtUiServicesTest, ALongInformationTextScrollsInOneBox) {
    std::string text = "Strings:";
    // With the heading this makes 201 lines, far more than fit on the 600 pixel high screen.
    for (int i = 1; i <= 200; ++i) text += "\nline " + std::to_string(i);
    QString shown;
    bool isMessageBox = true;
    ModalAnswerer answerer([&](QWidget& w) {
        isMessageBox = qobject_cast<QMessageBox*>(&w) != nullptr;
        // The view is found by its object name, so renaming it in the dialog would leave shown
        // empty and fail the comparison below.
        if (auto* view = w.findChild<QPlainTextEdit*>("InfoText")) shown = view->toPlainText();
        w.close();
    });
    services.showInfo(text);
    ASSERT_TRUE(answerer.answered());
    // A text this long is shown in a window with a scrolling text view, not in a QMessageBox,
    // which would grow with its text.
    EXPECT_FALSE(isMessageBox);
    EXPECT_EQ(shown.toStdString(), text);
}

TEST_F(QtUiServicesTest, QuestionsAskedFromAWorkerThreadAreShownOnTheGuiThread) {
    SeenBox seen;
    QThread* boxThread = nullptr;
    ModalAnswerer answerer([&](QWidget& w) {
        boxThread = w.thread();
        seen.text = qobject_cast<QMessageBox*>(&w)->text();
        qobject_cast<QMessageBox*>(&w)->button(QMessageBox::Cancel)->click();
    });
    // -1 stands for no answer yet; the worker stores 1 for Ok and 0 for Cancel. It is atomic
    // because this thread polls it while the worker writes it.
    std::atomic<int> result{-1};
    std::thread worker([&] { result = services.confirmOkCancel("Overwrite?") ? 1 : 0; });
    // The worker waits for the answer and the box needs this thread to show it, so joining before
    // the answer has come would block both for ever.
    EXPECT_TRUE(test::waitUntil([&] { return result != -1; }));
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(seen.text, "Overwrite?");
    EXPECT_EQ(boxThread, QApplication::instance()->thread());
}

TEST_F(QtUiServicesTest, InputDialogIsLaidOutInDialogUnitsOfItsFont) {
    const QString longPrompt =
        "Enter the name of the new table that will hold the results of this processing run, "
        "which replaces an existing table of the same name";
    for (const QString& prompt : {QString("Enter new title"), longPrompt}) {
        SCOPED_TRACE(prompt.toStdString());
        InputQueryDialog dialog("Column title", prompt, "Total count", &mainWindow);
        // The average character width and the height of the dialog's font, from which all the
        // expected positions are computed.
        const QPoint u = averageCharWidth(dialog);
        // A dialog unit is a quarter of the character width across and an eighth of its height
        // down. With a character 7 wide, 180 units make 180 * 7 / 4 = 315 pixels.
        auto x = [&](int units) { return static_cast<int>(std::lround(units * u.x() / 4.0)); };
        auto y = [&](int units) { return static_cast<int>(std::lround(units * u.y() / 8.0)); };
        const QRect label = dialog.promptLabel().geometry();
        const QRect edit = dialog.edit().geometry();
        const QRect ok = dialog.okButton().geometry();
        const QRect cancel = dialog.cancelButton().geometry();

        EXPECT_EQ(dialog.windowTitle(), "Column title");
        EXPECT_EQ(dialog.width(), x(180));
        EXPECT_EQ(label.topLeft(), QPoint(x(8), y(8)));
        // 164 units are the dialog's 180 less a margin of 8 on either side.
        EXPECT_LE(label.width(), x(164));
        // The whole prompt fits in the label at its width.
        EXPECT_GE(label.height(), dialog.promptLabel().heightForWidth(label.width()));
        EXPECT_EQ(edit.left(), x(8));
        // bottom() is the last row inside a rectangle, so adding 1 gives the first row below it;
        // the 5 is a gap in plain pixels, which does not scale with the font.
        EXPECT_EQ(edit.top(), label.bottom() + 1 + 5);
        EXPECT_EQ(edit.width(), x(164));
        // The buttons are centred as a pair: 38 units of margin, 50 for OK, a gap of 4, 50 for
        // Cancel from 92 to 142, and 38 again up to 180.
        EXPECT_EQ(ok, QRect(x(38), edit.bottom() + 1 + 15, x(50), y(14)));
        EXPECT_EQ(cancel, QRect(x(92), ok.top(), x(50), y(14)));
        EXPECT_EQ(dialog.height(), ok.bottom() + 1 + 13);
        EXPECT_TRUE(dialog.okButton().isDefault());
        EXPECT_EQ(dialog.edit().text(), "Total count");
        // The initial text is selected in full, so the first key typed replaces it.
        EXPECT_EQ(dialog.edit().selectedText(), "Total count");
    }
    InputQueryDialog wrapped("t", longPrompt, "", &mainWindow);
    // More than two line heights shows that the prompt was wrapped rather than cut off.
    EXPECT_GT(wrapped.promptLabel().height(), 2 * wrapped.promptLabel().fontMetrics().height());
}

TEST_F(QtUiServicesTest, InputQueryKeepsTheValueUnlessOkIsPressed) {
    struct Case {
        const char* name;
        QString typed;
        bool pressOk;
        bool expected;
        std::string value;
    };
    const std::string tooLong(300, 'x');
    // The 300 characters typed come back as 255, and Cancel leaves the caller's "Thorium" although
    // something else was typed.
    const Case cases[] = {
        {"ok", "Uranium", true, true, "Uranium"},
        {"cancel after typing", "Uranium", false, false, "Thorium"},
        {"at most 255 characters", QString::fromStdString(tooLong), true, true, std::string(255, 'x')},
        {"text beyond Latin-1", QString::fromUtf8("µSv/h ³"), true, true, "µSv/h ³"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPoint centre;
        QString caption, prompt;
        ModalAnswerer answerer([&](QWidget& w) {
            auto* dialog = qobject_cast<QDialog*>(&w);
            ASSERT_NE(dialog, nullptr);
            centre = dialog->frameGeometry().center();
            caption = dialog->windowTitle();
            prompt = dialog->findChild<QLabel*>()->text();
            auto* edit = dialog->findChild<QLineEdit*>();
            edit->clear();
            // insert() enters the text at the cursor as typing does, so the field's length limit
            // applies to it.
            edit->insert(c.typed);
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == (c.pressOk ? "OK" : "Cancel")) b->click();
        });
        // The value is both input and output: it starts as the old name and may change only when
        // OK is pressed.
        std::string value = "Thorium";
        EXPECT_EQ(services.inputQuery("Store spectrum processing", "Table name", value), c.expected);
        EXPECT_TRUE(answerer.answered());
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(caption, "Store spectrum processing");
        EXPECT_EQ(prompt, "Table name");
        EXPECT_LE((centre - mainWindow.frameGeometry().center()).manhattanLength(), 4);
    }
}

TEST(QtFileFilters, TranslatesDescriptionPatternPairs) {
    struct Case {
        std::string filter;
        QStringList expected;
    };
    // Descriptions and patterns alternate between the bars. A pattern already in the description
    // is not repeated, "*.*" becomes "*", semicolons become spaces, and an empty description is
    // replaced by its pattern. A description without a pattern gives no filter at all.
    const Case cases[] = {
        {"Gammaray Survey File|*.gsf", {"Gammaray Survey File (*.gsf)"}},
        {"Sync'd Data Files (*.sdf)|*.sdf", {"Sync'd Data Files (*.sdf)"}},
        {"GSF files|*.gsf|All files (*.*)|*.*", {"GSF files (*.gsf)", "All files (*)"}},
        {"Text files|*.txt;*.csv", {"Text files (*.txt *.csv)"}},
        {"|*.ndl", {"*.ndl (*.ndl)"}},
        {"Broken pair without patterns", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(qtFileFilters(c.filter), c.expected) << c.filter;
}

TEST_F(QtUiServicesTest, FileDialogsUseTheOptionsAndReturnTheChosenPath) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath("survey.gsf");
    // Opening for writing creates the file; the open dialog accepts only a file that exists.
    QFile(existing).open(QIODevice::WriteOnly);
    QDir(dir.path()).mkdir("exports");

    struct Seen {
        QStringList filters;
        QString title, directory, suffix;
        QFileDialog::FileMode mode{};
        QFileDialog::AcceptMode accept{};
    };
    // seen is held by reference, because the test reads it after the dialog has closed, while pick
    // is copied, because callers pass temporaries.
    auto answerWith = [](Seen& seen, const QString& pick) {
        return [&seen, pick](QWidget& w) {
            auto* dialog = qobject_cast<QFileDialog*>(&w);
            ASSERT_NE(dialog, nullptr);
            seen = {dialog->nameFilters(),   dialog->windowTitle(), dialog->directory().absolutePath(),
                    dialog->defaultSuffix(), dialog->fileMode(),    dialog->acceptMode()};
            // An empty pick stands for a user who cancels.
            if (pick.isEmpty()) return dialog->reject();
            // Typed into the name field, as a user would.
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(pick);
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        };
    };

    {
        Seen seen;
        ModalAnswerer answerer(answerWith(seen, existing));
        // The default extension is passed with its dot, ".gsf", and reaches the dialog as "gsf".
        const auto chosen = services.openFileDialog(
            {"Open project", "Gammaray Survey File|*.gsf", dir.path().toStdString(), "", ".gsf"});
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(QString::fromStdString(*chosen), existing);
        EXPECT_EQ(seen.filters, QStringList{"Gammaray Survey File (*.gsf)"});
        EXPECT_EQ(seen.title, "Open project");
        EXPECT_EQ(seen.directory, QDir(dir.path()).absolutePath());
        EXPECT_EQ(seen.suffix, "gsf");
        EXPECT_EQ(seen.mode, QFileDialog::ExistingFile);
        EXPECT_EQ(seen.accept, QFileDialog::AcceptOpen);
    }
    {
        Seen seen;
        ModalAnswerer answerer(answerWith(seen, ""));
        // A cancelled dialog gives an empty optional, not an empty path.
        EXPECT_FALSE(services.openFileDialog({"Open project", "GSF files|*.gsf", "", "", ""}).has_value());
        EXPECT_TRUE(answerer.answered());
    }
    {
        Seen seen;
        // The name is typed without an extension, and the default suffix makes it result.gsf.
        ModalAnswerer answerer(answerWith(seen, dir.filePath("result")));
        const auto chosen = services.saveFileDialog({"Store", "GSF files|*.gsf", dir.path().toStdString(), "", ".gsf"});
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(QString::fromStdString(*chosen), dir.filePath("result.gsf"));
        EXPECT_EQ(seen.accept, QFileDialog::AcceptSave);
    }
    {
        Seen seen;
        ModalAnswerer answerer(answerWith(seen, dir.filePath("exports")));
        const auto chosen = services.selectFolderDialog("Select folder", dir.path().toStdString());
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(QString::fromStdString(*chosen), dir.filePath("exports"));
        EXPECT_EQ(seen.mode, QFileDialog::Directory);
        EXPECT_EQ(seen.title, "Select folder");
    }
}

TEST_F(QtUiServicesTest, BusyCursorIsOneStateThatOneNormalEnds) {
    const QCursor* before = QApplication::overrideCursor();
    ASSERT_EQ(before, nullptr);
    services.setBusyCursor(true);
    // Qt keeps override cursors on a stack, so pushing one for each call would need two restores;
    // the second call here must not push another.
    services.setBusyCursor(true);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    services.setBusyCursor(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // An extra "normal" leaves someone else's override cursor alone.
    QApplication::setOverrideCursor(Qt::CrossCursor);
    services.setBusyCursor(false);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
    // Takes the test's own cursor off the stack again, as the application outlives this test.
    QApplication::restoreOverrideCursor();
}

TEST_F(QtUiServicesTest, ClipboardTextRoundTripsAsUtf8) {
    // The tab, the line end \r\n and the characters outside ASCII must all come back unchanged,
    // since tables are copied as such text.
    services.setClipboardText("K (%)\tU (ppm)\r\n1.5\t2,5 µSv");
    EXPECT_TRUE(services.clipboardHasText());
    EXPECT_EQ(services.clipboardText(), "K (%)\tU (ppm)\r\n1.5\t2,5 µSv");
    QGuiApplication::clipboard()->clear();
    EXPECT_FALSE(services.clipboardHasText());
}

TEST_F(QtUiServicesTest, InstalledServicesAnswerThroughTheSeam) {
    // Takes out whatever was installed before and keeps it, so that the last line can put it back
    // for later tests.
    auto previous = installUiServices(nullptr);
    auto installed = installQtUiServices(&mainWindow);
    EXPECT_EQ(&ui(), installed.get());
    SeenBox seen;
    auto answerer = answerMessageBox(QMessageBox::No, seen);
    EXPECT_FALSE(ui().confirmYesNo("Save data before exiting?"));
    EXPECT_EQ(seen.parent, &mainWindow);
    installUiServices(previous);
}

TEST(ShowControlsWithTag, SwitchesOnlyWidgetsCarryingTheTag) {
    test::qtApp();
    // Two separate windows, because the switch has to reach tagged widgets in every window and not
    // just in one.
    QWidget first, second;
    auto* admin = new QPushButton("Admin", &first);
    auto* adminElsewhere = new QLabel("Panel", &second);
    auto* zeroTagged = new QLabel("zero", &first);
    auto* untagged = new QLabel("plain", &first);
    auto* otherTag = new QLabel("other", &second);
    admin->setProperty(kTagProperty, -1);
    adminElsewhere->setProperty(kTagProperty, -1);
    zeroTagged->setProperty(kTagProperty, 0);
    otherTag->setProperty(kTagProperty, 2);
    // isVisible() is true only when the window around a widget is shown too, so both windows are
    // shown before anything is checked.
    first.show();
    second.show();

    showControlsWithTag(false, -1);
    EXPECT_FALSE(admin->isVisible());
    EXPECT_FALSE(adminElsewhere->isVisible());
    EXPECT_TRUE(zeroTagged->isVisible());
    EXPECT_TRUE(untagged->isVisible());
    EXPECT_TRUE(otherTag->isVisible());

    // A property that was never set reads as 0 when converted to a number, so tag 0 tells a
    // missing tag from a real one.
    showControlsWithTag(false, 0);
    EXPECT_FALSE(zeroTagged->isVisible());
    EXPECT_TRUE(untagged->isVisible()) << "a widget without a tag is not tag 0";

    showControlsWithTag(true, -1);
    EXPECT_TRUE(admin->isVisible());
    EXPECT_TRUE(adminElsewhere->isVisible());
}

}  // namespace
}  // namespace velkor
