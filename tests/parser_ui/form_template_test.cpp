// The template editor on screen (offscreen): the tree made from a kDAQ file, its checks, saving
// into the store, and a save that fails keeping the window open with the reason.
// Test labels: threads

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>

#include "base/file_io.h"
#include "base/support/temp_folder.h"
#include "base/ui_services.h"
#include "parser/support/survey_folder.h"
#include "parser/template_store.h"
#include "parser/ui/form_template.h"
#include "platform/support/qt_test_support.h"

namespace velkor {
namespace {

using test::TempFolder;

// The store folder takes the place of the program data folder, so each test saves into and lists
// from a folder of its own.
struct FormTemplateTest : ::testing::Test {
    TempFolder data, store;
    ScopedScriptedUi scripted;
    std::string file;

    void SetUp() override {
        test::qtApp();
        // The function captures this and reads store on each call, so TearDown has to replace it
        // before the fixture is destroyed; otherwise a later call would reach a folder object that
        // is gone.
        TImportTemplate::setProgramDataFolderFunction([this] { return store.path(); });
        file = test::writeSurveyFolder(data.path(), 1, 3).front();
    }
    void TearDown() override { TImportTemplate::setProgramDataFolderFunction({}); }

    // Runs the editor in create mode; act runs inside its modal loop once the tree is shown. The
    // editor's own loop is polled (no second loop inside it), and the editor closes whatever act
    // found, so that a failure is reported and never hangs.
    int create(Tform_template& editor, const std::function<void()>& act) {
        QElapsedTimer clock;
        clock.start();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &editor, [&] {
            const bool shown = editor.tv_template->topLevelItemCount() > 0;
            // Polls every 10 ms until the tree has a top-level item, or gives up after 60000 ms
            // and goes on to report the failure.
            if (!shown && clock.elapsed() < 60000) return;
            // Stopped before act so that act runs a single time. A failed ASSERT inside act
            // returns from act alone, so the editor is still closed below.
            poll.stop();
            EXPECT_TRUE(shown) << "no tree after a minute";
            if (shown) act();
            // A successful save has already closed the editor and set its result, which must not
            // be overwritten. A final result of 2 therefore means that act left the window open.
            if (editor.isVisible()) editor.done(2);
        });
        // Started before the call below, which returns only once the editor has closed.
        poll.start(10);
        return editor.openInCreateMode(file);
    }
};

TEST_F(FormTemplateTest, TreeFromAFileAndASave) {
    Tform_template editor;
    // Takes the place of the name dialog; returning true stands for the user accepting it.
    editor.askNameAndDescription = [](std::string& name, std::string& description) {
        name = "survey";
        description = "from the test";
        return true;
    };
    const int result = create(editor, [&] {
        EXPECT_EQ(editor.windowTitle(), "Template creator");
        EXPECT_FALSE(editor.panel_importFromFile->isVisible());
        // Fatal, because items 1 and 2 are dereferenced below and would be null in a shorter tree.
        ASSERT_EQ(editor.tv_template->topLevelItemCount(), 3);
        QTreeWidgetItem* gps = editor.tv_template->topLevelItem(1);
        EXPECT_EQ(gps->text(0), "GPS_0001");
        EXPECT_EQ(gps->checkState(0), Qt::Checked);
        EXPECT_EQ(editor.cb_syncQuantity->currentText(), "NaI_1234.Spectrum");
        EXPECT_NE(editor.memo_info->toPlainText().indexOf("\"eID\": \"NaI_1234\""), -1);
        // A picture is written only when the variable names a folder; the test's outcome does not
        // depend on it.
        if (const char* shots = std::getenv("VELKOR_PARSER_SCREENSHOTS"))
            editor.grab().save(QString(shots) + "/form_template.png");
        // Clearing the children one by one must clear the parent as well; the third group below is
        // tested the other way, from parent to child.
        for (int i = 0; i < gps->childCount(); ++i) gps->child(i)->setCheckState(0, Qt::Unchecked);
        EXPECT_EQ(gps->checkState(0), Qt::Unchecked);
        editor.tv_template->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
        EXPECT_EQ(editor.tv_template->topLevelItem(2)->child(0)->checkState(0), Qt::Unchecked);
        editor.btn_save->click();
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(editor.lastFileWritten(), "survey");
    TImportTemplate saved;
    ASSERT_TRUE(saved.readFromFile(storedTemplatePath("survey")));
    EXPECT_EQ(saved.description, "from the test");
    int shown = 0;
    // Each displayed quantity adds 1. With the second and third groups unchecked, only the three
    // quantities named below remain.
    for (const auto& q : saved.quantities) shown += q->displayData;
    EXPECT_EQ(shown, 3);  // Spectrum, Livetime, Realtime
}

TEST_F(FormTemplateTest, FailedSaveKeepsTheWindowOpenWithTheReason) {
    // A folder that is not empty occupies the template's own path, so no file can be put there and
    // the save has to fail.
    std::filesystem::create_directories(storedTemplatePath("blocked"));
    writeFileAtomic(storedTemplatePath("blocked") + "/inside", std::string("x"));
    Tform_template editor;
    editor.askNameAndDescription = [](std::string& name, std::string&) {
        name = "blocked";
        return true;
    };
    scripted->answers.push_back(true);  // overwrite "blocked.parser"
    bool stillOpen = false;
    const int result = create(editor, [&] {
        // Called directly instead of through a click, to get at its return value.
        EXPECT_FALSE(editor.btn_saveClick());
        stillOpen = editor.isVisible();
    });
    EXPECT_TRUE(stillOpen);
    // The 2 comes from create closing the window itself; a save that had closed it would have
    // given 1.
    EXPECT_EQ(result, 2);
    ASSERT_EQ(scripted->texts("error").size(), 1u);
    EXPECT_NE(scripted->texts("error")[0].find("blocked.parser"), std::string::npos) << scripted->texts("error")[0];
    EXPECT_TRUE(std::filesystem::is_directory(storedTemplatePath("blocked")));
}

// A name that no file may carry is refused with a warning, and the name is asked for again.
TEST_F(FormTemplateTest, AnInvalidNameIsAskedForAgain) {
    Tform_template editor;
    std::vector<std::string> names{"", "a/b", "survey"};
    std::size_t asked = 0;
    editor.askNameAndDescription = [&](std::string& name, std::string&) {
        // The index is not checked, so names needs an entry for every time the editor asks: two
        // refused names, then one that is accepted.
        name = names[asked++];
        return true;
    };
    const int result = create(editor, [&] { editor.btn_save->click(); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(asked, 3u);
    EXPECT_EQ(scripted->texts("warning"),
              (std::vector<std::string>{"Please enter a valid template name", "Please enter a valid template name"}));
    EXPECT_TRUE(scripted->texts("info").empty());
    EXPECT_EQ(editor.lastFileWritten(), "survey");
}

TEST_F(FormTemplateTest, SpectrumLeftOutIsRefused) {
    Tform_template editor;
    int asked = 0;
    editor.askNameAndDescription = [&](std::string&, std::string&) {
        ++asked;
        return true;
    };
    create(editor, [&] {
        // Clearing the first group clears its children too, and the spectrum is among them.
        editor.tv_template->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        EXPECT_FALSE(editor.btn_saveClick());
    });
    // The selection is checked before the name is asked for, so the callback is never reached.
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(scripted->texts("error"),
              std::vector<std::string>{"Make sure you include the spectrum field in your selection."});
    EXPECT_TRUE(listStoredTemplates().empty());
}

}  // namespace
}  // namespace velkor
