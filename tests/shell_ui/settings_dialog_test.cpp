// The settings dialog driven through its controls: what it shows for a settings file, what its
// controls change in the service at once, and what it writes when it closes.

#include "shell/ui/settings_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <filesystem>

#include "base/ini_file.h"
#include "base/support/scoped_env.h"
#include "base/support/temp_folder.h"
#include "base/ui_services.h"
#include "platform/form_helpers.h"
#include "platform/path_edit.h"
#include "platform/support/qt_test_support.h"
#include "forms/settings.h"

namespace velkor {
namespace {

using test::ScopedEnv;
using test::TempFolder;

using test::control;

// Hands back a changeable reference even for a const widget, so the same call serves for reading a
// box and for clicking it.
QCheckBox& box(const QWidget& w, const char* name) { return control<QCheckBox>(w, name); }

// Gives each test a settings file of its own below a temporary folder. Tests write that file first
// and build the dialog afterwards, because the dialog takes its first values from it; settings_ is
// the service that both the dialog and the checks use.
class SettingsDialogTest : public ::testing::Test {
protected:
    // The members are initialised before this body runs, so settings_ exists before the variables
    // are set. That works because the file's path is not needed until a dialog is built. Qt needs
    // the application object before the first widget.
    SettingsDialogTest() {
        test::qtApp();
        env_.set("LOCALAPPDATA", tmp_.file("local")).set("HOMEPATH", tmp_.file("home"));
    }
    std::string programFile() const { return tmp_.file("local/Velkor/Velkor.velini"); }
    void writeProgramFile(std::string_view text) const { tmp_.write("local/Velkor/Velkor.velini", text); }
    std::string readProgramFile() const { return tmp_.read("local/Velkor/Velkor.velini"); }

    // Shows the dialog modally, runs act on it, closes it with the Close button.
    int showAndClose(TSettingsDialog& dialog, const std::function<void(TSettingsDialog&)>& act = {}) {
        // Set up before showModal(), which does not return until the dialog has closed. The act
        // therefore runs while the dialog is open, and the click on Close lets the call below
        // return. An empty act is skipped, as calling an empty std::function throws.
        test::ModalAnswerer answer([&dialog, &act](QWidget&) {
            if (act) act(dialog);
            control<QPushButton>(dialog, "BitBtn1").click();
        });
        return dialog.showModal();
    }

    // Members are destroyed in reverse order, so the service goes before the variables and the
    // folder it relies on.
    TempFolder tmp_;
    ScopedEnv env_;
    ScopedScriptedUi ui_;
    // The LAN group comes from a function, so a test can choose it. "workgroup" keeps the
    // developer page hidden.
    TSettings settings_{[] { return std::string("workgroup"); }};
};

TEST_F(SettingsDialogTest, WindowPagesAndCloseButton) {
    TSettingsDialog dialog(settings_);
    EXPECT_EQ(dialog.objectName(), "Settings");
    EXPECT_EQ(dialog.windowTitle(), "VELKOR Settings");
    EXPECT_EQ(dialog.size(), QSize(496, 351));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "fixed border";
    const auto& pages = control<QTabWidget>(dialog, "PageControl1");
    const QStringList captions = {"General", "Data viewer", "Airborne corrections", "NCF locations", "[NORRIK]"};
    const QStringList names = {"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4", "Tabsheet_DEV"};
    const bool visible[] = {true, true, false, true, false};
    // The loop below fetches pages by index, so a wrong count ends the test here.
    ASSERT_EQ(pages.count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(pages.tabText(i), captions[i]);
        EXPECT_EQ(pages.widget(i)->objectName(), names[i]);
        EXPECT_EQ(pages.isTabVisible(i), visible[i]) << i;
    }
    EXPECT_EQ(control<QPushButton>(dialog, "BitBtn1").text(), "&Close");
    EXPECT_EQ(control<QGroupBox>(dialog, "").title(), "Low-energy side slope calculation ");
    EXPECT_EQ(control<QSpinBox>(dialog, "Edit_LLD").minimum(), 5);
    EXPECT_EQ(control<QSpinBox>(dialog, "Edit_ULD").maximum(), 299);
}

// Both spellings of the built-in group open the page, so case does not matter. A DeveloperLanGroup
// in the file takes the place of the built-in name, after which "QUIVAR" no longer opens it.
TEST_F(SettingsDialogTest, DeveloperPageOnlyOnTheDeveloperLanGroup) {
    for (const char* group : {"quivar", "QUIVAR"}) {
        TSettings settings([group] { return std::string(group); });
        TSettingsDialog dialog(settings);
        EXPECT_TRUE(control<QTabWidget>(dialog, "PageControl1").isTabVisible(TSettingsDialog::pageDeveloper)) << group;
    }
    writeProgramFile("[Program]\r\nDeveloperLanGroup=labs\r\n[Settings]\r\nEdit_LLD.Value=20\r\n");
    TSettings other([] { return std::string("QUIVAR"); });
    TSettingsDialog dialog(other);
    EXPECT_FALSE(control<QTabWidget>(dialog, "PageControl1").isTabVisible(TSettingsDialog::pageDeveloper));
    // The designed value is 10, so 20 can only have come from the file.
    EXPECT_EQ(control<QSpinBox>(dialog, "Edit_LLD").value(), 20) << "hidden, yet read";
}

TEST_F(SettingsDialogTest, FirstStartShowsTheDesignedValuesAndClosingWritesAllKeys) {
    TSettingsDialog dialog(settings_);
    for (const char* name : {"checkbox_asPPM", "CB_asOxides", "CB_ShowHints", "CB_DisplayRelErrors",
                             "CB_ShowScripterWarning", "CB_ShowPlotUpdate", "CB_SlopeLog"})
        EXPECT_FALSE(box(dialog, name).isChecked()) << name;
    EXPECT_TRUE(box(dialog, "CB_Autoplot").isChecked());
    // The oxide box is hidden as long as the ppm box is off, which it is by design.
    EXPECT_TRUE(box(dialog, "CB_asOxides").isHidden());
    EXPECT_EQ(control<PathEdit>(dialog, "Edit_DbNaI").text(), "4x4x16_NaI.nss");
    EXPECT_EQ(control<PathEdit>(dialog, "Edit_DbCsI").text(), "4x4x16_CsI.nss");
    EXPECT_EQ(control<PathEdit>(dialog, "Diredit_NCF").text(), "");
    EXPECT_EQ(control<QSpinBox>(dialog, "Edit_LLD").value(), 10);
    EXPECT_EQ(control<QSpinBox>(dialog, "Edit_ULD").value(), 30);
    // Building the dialog only reads; the file first appears when the dialog closes.
    EXPECT_FALSE(std::filesystem::exists(programFile()));

    EXPECT_EQ(showAndClose(dialog), TBaseForm::mrOk);
    TIniFile ini(programFile());
    // All values are written, changed or not: 8 check boxes, 3 path edits and 2 spin boxes make 13
    // keys.
    EXPECT_EQ(ini.ReadSection("Settings").size(), 13u);
    EXPECT_EQ(ini.ReadString("Settings", "CB_Autoplot.Checked", ""), "1");
}

TEST_F(SettingsDialogTest, ControlsShowTheFileAndChangeTheServiceAtOnce) {
    const std::string ncf = tmp_.file("ncf");
    // The folder has to exist, because the service falls back to another one when the folder it is
    // given is missing.
    std::filesystem::create_directories(ncf);
    // Keys left out here, such as Edit_LLD.Value, keep their designed values.
    writeProgramFile(
        "[Settings]\r\nCB_ShowHints.Checked=1\r\ncheckbox_asPPM.Checked=1\r\nCB_asOxides.Checked=1\r\n"
        "CB_Autoplot.Checked=0\r\nEdit_DbNaI.Text=n.nss\r\nDiredit_NCF.Text=" +
        ncf + "\r\nEdit_ULD.Value=250\r\n");
    TSettingsDialog dialog(settings_);
    EXPECT_TRUE(box(dialog, "CB_ShowHints").isChecked());
    EXPECT_TRUE(box(dialog, "checkbox_asPPM").isChecked());
    // isHidden() is used because the dialog has not been shown yet, and isVisible() would be false
    // for every control.
    EXPECT_FALSE(box(dialog, "CB_asOxides").isHidden());
    EXPECT_TRUE(box(dialog, "CB_asOxides").isChecked());
    EXPECT_FALSE(box(dialog, "CB_Autoplot").isChecked());
    EXPECT_EQ(control<PathEdit>(dialog, "Edit_DbNaI").text(), "n.nss");
    EXPECT_EQ(control<QSpinBox>(dialog, "Edit_ULD").value(), 250);
    EXPECT_EQ(settings_.getUnitsAsString(), "Data in ppm O");

    // The service is asked while the dialog is still open, which proves that a change takes effect
    // without waiting for Close.
    showAndClose(dialog, [this](TSettingsDialog& d) {
        box(d, "CB_ShowPlotUpdate").click();
        EXPECT_TRUE(settings_.fastDrawing());
        box(d, "CB_Autoplot").click();
        EXPECT_TRUE(settings_.autoplot());
        box(d, "CB_SlopeLog").click();
        control<QSpinBox>(d, "Edit_LLD").setValue(42);
        // The starting values differ from all the expected ones, so a call that left them alone
        // would be noticed. The 250 is the file's value, untouched by the change to the lower
        // limit.
        int lld = 0, uld = 0;
        bool log = false;
        settings_.getSlopeSettings(lld, uld, log);
        EXPECT_EQ(lld, 42);
        EXPECT_EQ(uld, 250);
        EXPECT_TRUE(log);
        QLineEdit* edit = control<PathEdit>(d, "Edit_DbCsI").lineEdit();
        // With everything selected the typed text replaces the old name; otherwise it would be
        // mixed with it.
        edit->selectAll();
        QTest::keyClicks(edit, "other.nss");
        EXPECT_EQ(settings_.values().DbCsI, "other.nss");
        EXPECT_EQ(settings_.getNCFpath(), tmp_.file("ncf"));
    });
    // Opened after the dialog has closed, so these values come from the disk and not from the
    // service.
    TIniFile ini(programFile());
    EXPECT_TRUE(ini.ReadBool("Settings", "CB_ShowPlotUpdate.Checked", false));
    EXPECT_EQ(ini.ReadInteger("Settings", "Edit_LLD.Value", 0), 42);
    EXPECT_EQ(ini.ReadString("Settings", "Edit_DbCsI.Text", ""), "other.nss");
    EXPECT_EQ(ini.ReadString("Settings", "Diredit_NCF.Text", ""), ncf);
}

TEST_F(SettingsDialogTest, OxideBoxExistsOnlyTogetherWithPpm) {
    // The file contradicts itself, with oxides on but ppm off. The dialog settles this by showing
    // the oxide box hidden and unchecked.
    writeProgramFile("[Settings]\r\ncheckbox_asPPM.Checked=0\r\nCB_asOxides.Checked=1\r\n");
    TSettingsDialog dialog(settings_);
    QCheckBox& ppm = box(dialog, "checkbox_asPPM");
    QCheckBox& oxides = box(dialog, "CB_asOxides");
    EXPECT_TRUE(oxides.isHidden());
    EXPECT_FALSE(oxides.isChecked());

    // Goes once round the units: Bq/kg, ppm, ppm O and back to Bq/kg. Switching ppm off also
    // clears the oxide box, so a later switch to ppm does not bring oxides back unasked.
    showAndClose(dialog, [&](TSettingsDialog&) {
        ppm.click();
        EXPECT_TRUE(oxides.isVisible());
        EXPECT_EQ(settings_.getUnitsAsString(), "Data in ppm");
        oxides.click();
        EXPECT_EQ(settings_.getUnitsAsString(), "Data in ppm O");
        ppm.click();
        EXPECT_FALSE(oxides.isVisible());
        EXPECT_FALSE(oxides.isChecked());
        EXPECT_FALSE(settings_.asOxides());
        EXPECT_EQ(settings_.getUnitsAsString(), "Data in Bq/kg");
    });
    // The contradicting 1 in the file has been replaced by 0 on closing.
    EXPECT_NE(readProgramFile().find("CB_asOxides.Checked=0\r\n"), std::string::npos);
}

TEST_F(SettingsDialogTest, EachShowingStartsOnTheFirstPageWithTheServicesValues) {
    TSettingsDialog dialog(settings_);
    auto& pages = control<QTabWidget>(dialog, "PageControl1");
    // Leaves the dialog on another page. The same object is shown again below, so the return to
    // the first page has to happen on each showing.
    showAndClose(dialog, [&pages](TSettingsDialog&) { pages.setCurrentIndex(TSettingsDialog::pageNCF); });
    // A folder that went away: the service falls back, and the dialog shows it next time.
    settings_.setNCFpath(tmp_.file("gone"));
    // The missing folder is not kept; the service answers with the folder below HOMEPATH instead.
    EXPECT_EQ(settings_.getNCFpath(), tmp_.file("home/Velkor Projects/"));
    showAndClose(dialog, [&pages](TSettingsDialog& d) {
        EXPECT_EQ(pages.currentIndex(), TSettingsDialog::pageGeneral);
        EXPECT_EQ(control<PathEdit>(d, "Diredit_NCF").text().toStdString(),
                  std::string(d.settings().values().NCFfolder));
    });
    EXPECT_NE(readProgramFile().find("Diredit_NCF.Text=" + tmp_.file("home/Velkor Projects/")), std::string::npos);
}

TEST_F(SettingsDialogTest, FolderPickedWithTheBrowseButton) {
    TSettingsDialog dialog(settings_);
    // Answers for the file dialogs, used up in this order: the first click gets a folder, the
    // second a cancel.
    ui_->files.push_back(tmp_.path());
    ui_->files.push_back(std::nullopt);
    PathEdit& folder = control<PathEdit>(dialog, "Diredit_NCF");
    folder.browseButton()->click();
    EXPECT_EQ(folder.text().toStdString(), tmp_.path());
    EXPECT_EQ(settings_.values().NCFfolder, tmp_.path());
    folder.browseButton()->click();  // cancelled: nothing changes
    EXPECT_EQ(settings_.values().NCFfolder, tmp_.path());
}

TEST_F(SettingsDialogTest, CloseAndEscapeBothWriteTheFile) {
    TSettingsDialog dialog(settings_);
    test::ModalAnswerer escape([](QWidget& w) { QTest::keyClick(&w, Qt::Key_Escape); });
    // Escape gives another result than Close but does not discard anything: changes are already in
    // the service, and the file is written either way.
    EXPECT_EQ(dialog.showModal(), TBaseForm::mrCancel);
    EXPECT_TRUE(std::filesystem::exists(programFile()));
}

TEST_F(SettingsDialogTest, AnUnreadableFileShowsTheDefaultsAndIsNotReplaced) {
    // create_directories puts a folder where the file should be, so it can be neither read nor
    // overwritten as a file.
    std::filesystem::create_directories(programFile());  // no one reads a folder as a file
    TSettingsDialog dialog(settings_);
    EXPECT_TRUE(box(dialog, "CB_Autoplot").isChecked());
    // The trouble with the file does not keep the dialog from closing with its usual result.
    EXPECT_EQ(showAndClose(dialog), TBaseForm::mrOk);
    EXPECT_FALSE(dialog.isVisible());
    const auto errors = ui_->texts("error");
    // One message in all for opening and closing together; the check also guards errors[0].
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(programFile()), std::string::npos) << errors[0];
    EXPECT_TRUE(std::filesystem::is_directory(programFile()));
}

TEST_F(SettingsDialogTest, HintsOfTheOpenWindowsFollowTheShowHintsBox) {
    // Declared before the dialog and therefore destroyed after it, so the dialog never outlives
    // the window it was given.
    QWidget mainWindow;
    TSettingsDialog dialog(settings_, &mainWindow);
    EXPECT_FALSE(showsHints(mainWindow));
    EXPECT_FALSE(showsHints(dialog));
    // One click in the dialog reaches the main window and the dialog itself, although neither was
    // built with hints on.
    showAndClose(dialog, [](TSettingsDialog& d) { box(d, "CB_ShowHints").click(); });
    EXPECT_TRUE(showsHints(mainWindow));
    EXPECT_TRUE(showsHints(dialog));
    EXPECT_TRUE(settings_.showHints());
}

}  // namespace
}  // namespace velkor
