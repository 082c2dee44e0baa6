// The dialog base: modal results with the class library's numbers, the show and close hooks, a
// window kept on its screen, docking into another window, the list of live windows with the
// project-settings pass, and the control properties.

#include "forms/ui/base_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <stdexcept>

#include "base/ini_file.h"
#include "base/support/scoped_env.h"
#include "base/support/temp_folder.h"
#include "base/ui_services.h"
#include "core/project/gsf_project.h"
#include "platform/form_helpers.h"
#include "platform/support/qt_test_support.h"
#include "forms/settings.h"

namespace velkor {
namespace {

// A window that counts its hooks and, like the data graph, writes a section in the project pass.
class CountingForm : public TBaseForm {
public:
    CountingForm(TSettings& settings, const QString& name, QWidget* parent = nullptr)
        : TBaseForm(settings, name, parent) {}
    // The section is named after the window, so the file written by the project pass shows which
    // live windows were visited and in what order.
    void saveIni(TIniFile& ini) override { ini.WriteInteger(objectName().toStdString(), "Combo_X.ItemIndex", 5); }
    int shows = 0, closes = 0;
    bool failClose = false;

protected:
    void FormShow() override { ++shows; }
    // The count goes up before the throw, so a close hook that fails is still counted as having
    // run.
    void FormClose() override {
        ++closes;
        if (failClose) throw std::runtime_error("settings not written");
    }
};

class BaseFormTest : public ::testing::Test {
protected:
    // The members below are constructed before this body runs, so no widget may be a member here:
    // Qt needs its application object before the first widget is made.
    BaseFormTest() { test::qtApp(); }
    ScopedScriptedUi ui_;
    TSettings settings_;
};

TEST_F(BaseFormTest, ModalResultsKeepTheClassLibrarysNumbers) {
    struct Case {
        const char* how;
        std::function<void(CountingForm&)> end;
        int result;
    };
    const Case cases[] = {
        {"accept", [](CountingForm& f) { f.accept(); }, 1},
        {"reject", [](CountingForm& f) { f.reject(); }, 2},
        {"Esc", [](CountingForm& f) { QTest::keyClick(&f, Qt::Key_Escape); }, 2},
        {"title bar", [](CountingForm& f) { f.close(); }, 2},
        {"Yes", [](CountingForm& f) { f.setModalResult(TBaseForm::mrYes); }, 6},
        {"No", [](CountingForm& f) { f.setModalResult(TBaseForm::mrNo); }, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        CountingForm form(settings_, "Form_Test");
        // showModal() returns only once the window has ended, so the answer must be set up before
        // the call. The callback runs while the window is up, which is why it can check that
        // mrNone leaves it visible.
        test::ModalAnswerer answer([&](QWidget&) {
            form.setModalResult(TBaseForm::mrNone);  // ends nothing
            EXPECT_TRUE(form.isVisible());
            c.end(form);
        });
        EXPECT_EQ(form.showModal(), c.result);
        EXPECT_EQ(form.modalResult(), c.result);
        // However the window ends, each hook runs exactly once. A path that went through both
        // close() and reject() and ran FormClose twice would fail here.
        EXPECT_EQ(form.shows, 1);
        EXPECT_EQ(form.closes, 1);
    }
}

TEST_F(BaseFormTest, AFailingCloseHookIsShownAndTheWindowStillCloses) {
    CountingForm form(settings_, "Form_Test");
    form.failClose = true;
    test::ModalAnswerer answer([&form](QWidget&) { form.setModalResult(TBaseForm::mrOk); });
    // The exception from FormClose neither leaves showModal() nor changes the result; its text
    // goes to the error message instead.
    EXPECT_EQ(form.showModal(), TBaseForm::mrOk);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(ui_->texts("error"), std::vector<std::string>{"settings not written"});
    form.setModalResult(TBaseForm::mrOk);  // not shown: no second close
    EXPECT_EQ(form.closes, 1);
}

// A window made for a large screen is shrunk onto a small one when it is shown.
TEST_F(BaseFormTest, AWindowLargerThanItsScreenIsShrunkOntoIt) {
    CountingForm form(settings_, "Form_CreateNCf");
    const QRect available = form.screen()->availableGeometry();
    form.resize(available.width() + 300, available.height() + 200);
    form.show();
    // frameGeometry() includes the title bar and borders, so shrinking only the inner area to the
    // screen's size would not be enough.
    EXPECT_TRUE(available.contains(form.frameGeometry())) << form.width() << " x " << form.height();
    EXPECT_EQ(form.shows, 1);
}

TEST_F(BaseFormTest, DockedWindowsArePagesAndKeepTheirTaggedControls) {
    QWidget mainWindow;
    // Page and form both descend from the main window on the stack, which deletes them at the end
    // of the test. undock() hands the form back to that same parent, so it still has an owner
    // afterwards.
    auto* page = new QWidget(&mainWindow);
    auto* form = new CountingForm(settings_, "Form_Dataviewer", &mainWindow);
    auto* panel = new QCheckBox(QStringLiteral("Stabilise"), form);
    new QVBoxLayout(form);
    form->layout()->addWidget(panel);
    TBaseForm::setTag(*panel, -1);
    TBaseForm::setHelpKeyword(*panel, QStringLiteral("data graph"));
    EXPECT_EQ(TBaseForm::tag(*panel), -1);
    // A control that was never tagged reads as 0, so 0 cannot serve as a tag that tells controls
    // apart.
    EXPECT_EQ(TBaseForm::tag(*form), 0);
    EXPECT_EQ(TBaseForm::helpKeyword(*panel), "data graph");

    // Qt reports a child as visible only when its ancestors are shown too, so the main window has
    // to be up before the visibility checks.
    mainWindow.show();
    form->dockInto(page);
    EXPECT_TRUE(form->isDocked());
    EXPECT_FALSE(form->isWindow());
    EXPECT_EQ(form->parentWidget(), page);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(page->layout()->indexOf(form), 0);
    EXPECT_EQ(form->shows, 1);

    showControlsWithTag(false, -1);
    // isHidden() looks at the control's own flag, not at its ancestors, so the same check still
    // has meaning after undock() has hidden the whole window.
    EXPECT_TRUE(panel->isHidden());
    showControlsWithTag(true, -1);
    EXPECT_FALSE(panel->isHidden());

    form->undock();
    EXPECT_FALSE(form->isDocked());
    EXPECT_TRUE(form->isWindow());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->parentWidget(), &mainWindow);
    // The page keeps its layout after undocking, but the form is no longer an item in it.
    EXPECT_EQ(page->layout()->indexOf(form), -1);
    showControlsWithTag(false, -1);
    EXPECT_TRUE(panel->isHidden()) << "hidden windows are reached too";
}

TEST_F(BaseFormTest, ProjectPassOverEveryLiveWindow) {
    test::TempFolder tmp;
    // The list belongs to the class and may already hold windows, so the test counts from the size
    // found here and not from zero.
    const auto before = TBaseForm::instances().size();
    auto first = std::make_unique<CountingForm>(settings_, "Form_First");
    auto plain = std::make_unique<TBaseForm>(settings_, "Form_Plain");
    auto last = std::make_unique<CountingForm>(settings_, "Form_Last");
    ASSERT_EQ(TBaseForm::instances().size(), before + 3);
    EXPECT_EQ(TBaseForm::instances()[before], first.get());
    EXPECT_EQ(TBaseForm::instances()[before + 2], last.get());
    // Destroying a window takes it off the list at once. Taking the middle one shows that its
    // neighbours stay, and the pass below must not meet a dangling pointer.
    plain.reset();
    EXPECT_EQ(TBaseForm::instances().size(), before + 2);

    TGSF project;
    // The project needs a path before the pass, because the settings file takes its name from it:
    // run1.gsf gives run1.settings.
    project.SaveAs(tmp.file("run1.gsf"));
    settings_.setGSF(&project);
    for (TBaseForm* form : TBaseForm::instances())
        settings_.saveSettings([form](TIniFile& ini) { form->saveIni(ini); }, true);
    // Each window's write keeps the sections already in the file, so both appear, in the order the
    // windows were created.
    EXPECT_EQ(tmp.read("run1.settings"),
              "[Form_First]\r\nCombo_X.ItemIndex=5\r\n\r\n[Form_Last]\r\nCombo_X.ItemIndex=5\r\n");
}

}  // namespace
}  // namespace velkor
