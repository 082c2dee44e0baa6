// The "Export data" dialog offscreen: binding, template editing, storing and loading templates,
// the export of the chosen tables with the template and the spectrum choice, the overwrite
// question, stopping a long export with "&Close", and the settings it keeps per project.
// Test labels: threads

#include "shell/ui/export_template_form.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "base/environment.h"
#include "base/file_io.h"
#include "base/ini_file.h"
#include "platform/support/qt_test_support.h"
#include "shell_ui/support/shell_window_support.h"
#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

using test::StartedProgram;

TStringList itemTexts(const QListWidget& list) {
    TStringList texts;
    for (int i = 0; i < list.count(); ++i) texts.push_back(list.item(i)->text().toStdString());
    return texts;
}

struct ExportTemplateForm : ::testing::Test {
    StartedProgram started;
    test::TempFolder folder;
    TForm_ExportTemplate* form = nullptr;

    void SetUp() override {
        form = &test::programWindow<TForm_ExportTemplate>(started.windows().Form_ExportTemplate);
        ASSERT_NE(form, nullptr);
        auto project = test::makeFullProject(CoreProfile::Main, 6);
        project->SaveAs(folder.path("survey.gsf"));
        started.open(std::move(project));
    }
    TGSF& gsf() { return *started.main().document().gsf(); }
    ScriptedUiServices& ui() { return started.ui(); }
    void bind() { form->setGSF(&gsf()); }
    // Export: the job runs off the window's thread; waits for its end.
    void exportAndWait() {
        form->Btn_ExportClick();
        EXPECT_TRUE(test::waitUntil([&] { return !form->isExporting(); }));
    }
    // Double-clicks header of the section.
    void pick(int section, const std::string& header) {
        QTreeWidgetItem* parent = form->SectionListBox1->topLevelItem(section);
        for (int i = 0; i < parent->childCount(); ++i)
            if (parent->child(i)->text(0).toStdString() == header) form->SectionListBox1SubItemDblClk(parent->child(i));
    }
};

TEST_F(ExportTemplateForm, BindingListsTheTablesAndTheirHeaders) {
    bind();
    EXPECT_EQ(itemTexts(*form->CLB1), (TStringList{"Raw data", "Scrapbook", "Batch \xe2\x82\xac 1", "Other"}));
    for (int i = 0; i < form->CLB1->count(); ++i) EXPECT_EQ(form->CLB1->item(i)->checkState(), Qt::Checked);
    ASSERT_EQ(form->SectionListBox1->topLevelItemCount(), 4);
    EXPECT_EQ(form->SectionListBox1->topLevelItem(0)->childCount(), gsf().cols());
    EXPECT_EQ(form->SectionListBox1->topLevelItem(3)->child(1)->text(0), "B");
    EXPECT_EQ(form->Label_TemplateName->text(), "<none>");
    EXPECT_EQ(form->RG_ExportSpectra->checkedId(), 4);
    EXPECT_TRUE(form->Label_Progress->isHidden());
}

// ">>>" shows the template part to the right: the window grows, and stays on its screen.
TEST_F(ExportTemplateForm, OpeningTheTemplatePartKeepsTheWindowOnItsScreen) {
    bind();
    const QRect available = form->screen()->availableGeometry();
    form->show();
    form->move(available.right() - form->frameGeometry().width() - 10, available.top() + 20);
    const int narrow = form->width();
    QPushButton* toggle = form->findChild<QPushButton*>("Btn_ToggleView");
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    EXPECT_EQ(toggle->text(), "<<<");
    EXPECT_GT(form->width(), narrow);
    // Its right edge comes back to the screen's, as far as its left edge allows.
    const QRect frame = form->frameGeometry();
    EXPECT_EQ(frame.left(), std::max(available.left(), available.right() + 1 - frame.width()))
        << frame.left() << " .. " << frame.right() << " on " << available.left() << " .. " << available.right();
    if (frame.width() <= available.width()) {
        EXPECT_TRUE(available.contains(frame));
    }
    toggle->click();
    EXPECT_EQ(toggle->text(), ">>>");
    form->hide();
}

// Both parts fit a screen 1024 pixels wide, with a template of a long file name in use and
// tables of long names.
TEST_F(ExportTemplateForm, TheOpenedFormFitsASmallScreen) {
    bind();
    form->Label_TemplateName->setText(QString("/home/surveyor/.local/share/velkor/") + QString(120, 'n') +
                                      ".exportTemplate");
    form->show();
    form->findChild<QPushButton*>("Btn_ToggleView")->click();
    const int frame = form->frameGeometry().width() - form->geometry().width();
    EXPECT_LE(form->minimumSizeHint().width() + frame, 1024);
    form->hide();
}

TEST_F(ExportTemplateForm, TemplatesAreEditedStoredAndLoaded) {
    bind();
    pick(0, "Time");
    pick(0, "Spectrum No");
    pick(0, "Time");  // already there
    pick(3, "A");
    EXPECT_EQ(form->templateEntries(), (TStringList{"Time", "Spectrum No", "A"}));
    form->LB_Template->item(1)->setSelected(true);
    form->Btn_DeleteClick();
    EXPECT_EQ(form->templateEntries(), (TStringList{"Time", "A"}));

    ui().inputs.push_back(std::nullopt);
    form->Btn_StoreTemplateClick();
    ui().inputs.push_back(std::string("K/U survey"));
    form->Btn_StoreTemplateClick();
    const std::string stored = getLocalAppDataFolder() + "K_U survey.exportTemplate";
    EXPECT_EQ(test::fileBytes(stored), "Time\r\nA\r\n");

    form->Btn_ClearTemplateClick();
    EXPECT_EQ(form->Label_TemplateName->text(), "none");
    EXPECT_TRUE(form->templateEntries().empty());
    bind();  // the file list is read when the dialog is bound
    ASSERT_EQ(form->FLB_Templates->count(), 1);
    form->FLB_Templates->setCurrentRow(0);
    form->FLB_TemplatesDblClick();
    EXPECT_EQ(form->templateEntries(), (TStringList{"Time", "A"}));
    EXPECT_EQ(form->Label_TemplateName->text().toStdString(), stored);
}

TEST_F(ExportTemplateForm, ExportWritesEachCheckedTableWithTheTemplate) {
    bind();
    pick(0, "Time");
    pick(0, "Spectrum No");
    pick(3, "B");
    form->RG_ExportSpectra->button(3)->setChecked(true);
    form->CLB1->item(2)->setCheckState(Qt::Unchecked);
    ui().files.push_back(folder.path("out"));
    exportAndWait();
    EXPECT_EQ(ui().texts("info"), (TStringList{"Done exporting"}));
    const TStringList raw = textToList(test::fileBytes(folder.path("out_Raw data.csv")));
    ASSERT_EQ(raw.size(), 7u);
    EXPECT_EQ(raw[0].substr(0, 25), "Time,Spectrum No,Spec_1,S");
    EXPECT_EQ(raw[0].substr(raw[0].size() - 9), ",Spec_300");
    // The scrapbook lacks "B" and has both others; "Other" has only "B".
    EXPECT_EQ(textToList(test::fileBytes(folder.path("out_Scrapbook.csv")))[0], "Time,Spectrum No");
    EXPECT_EQ(test::fileBytes(folder.path("out_Other.csv")), "B\r\n0\r\n-2.5\r\n");
    EXPECT_FALSE(fileExists(folder.path("out_Batch \xe2\x82\xac 1.csv")));

    // Again: each existing file is asked for, Cancel keeps it.
    std::ofstream(folder.path("out_Raw data.csv")) << "kept";
    ui().answers = {false, true, true};
    ui().files.push_back(folder.path("out"));
    exportAndWait();
    EXPECT_EQ(ui().texts("okcancel").front(),
              "Export file " + folder.path("out_Raw data.csv") + " exists - overwrite?");
    EXPECT_EQ(test::fileBytes(folder.path("out_Raw data.csv")), "kept");
}

TEST_F(ExportTemplateForm, AnEmptyTemplateAsksAndThenWritesEveryColumn) {
    bind();
    ui().answers.push_back(false);
    form->Btn_ExportClick();
    EXPECT_TRUE(ui().texts("info").empty());
    form->RG_ExportSpectra->button(0)->setChecked(true);
    ui().answers.push_back(true);
    ui().files.push_back(folder.path("all"));
    exportAndWait();
    EXPECT_EQ(ui().texts("yesno").back(), "No template selected - export all data fields?");
    EXPECT_EQ(textToList(test::fileBytes(folder.path("all_Raw data.csv")))[0],
              "Spectrum No,Time,Height \xc3\xa9t\xc3\xa9,Cosmics");
    EXPECT_TRUE(fileExists(folder.path("all_Batch \xe2\x82\xac 1.csv")));
}

// The export runs off the window's thread; "&Close" (or Esc) during a long export stops it, the
// file being written keeps its previous content, the dialog stays and the project is as it was.
TEST_F(ExportTemplateForm, TheExportRunsOffTheWindowThreadAndCloseStopsIt) {
    auto big = std::make_unique<TNPA>();
    big->Initialize({"A", "B", "C"}, 400000);
    gsf().addOutputEX(std::move(big), "Big");
    bind();
    for (int i = 0; i < 4; ++i) form->CLB1->item(i)->setCheckState(Qt::Unchecked);
    std::ofstream(folder.path("big_Big.csv")) << "previous";
    form->show();
    const std::size_t logLength = gsf().projectLog().getLog().size();
    for (auto stop :
         {+[](TForm_ExportTemplate& f) { f.Btn_Close->click(); }, +[](TForm_ExportTemplate& f) { f.reject(); }}) {
        ui().answers = {true};
        ui().files.push_back(folder.path("big"));
        form->Btn_ExportClick();
        // Returned while the job writes: the window's thread is free, the choices are locked.
        ASSERT_TRUE(form->isExporting());
        EXPECT_FALSE(form->Btn_Export->isEnabled());
        EXPECT_FALSE(form->CLB1->isEnabled());
        stop(*form);
        EXPECT_TRUE(test::waitUntil([&] { return !form->isExporting(); }));
        EXPECT_EQ(ui().texts("info").back(), "Export stopped");
        EXPECT_TRUE(test::fileBytes(folder.path("big_Big.csv")) == "previous");
        EXPECT_TRUE(form->Btn_Export->isEnabled());
        EXPECT_TRUE(form->CLB1->isEnabled());
        EXPECT_TRUE(form->isVisible());
    }
    EXPECT_EQ(gsf().projectLog().getLog().size(), logLength);
    EXPECT_TRUE(ui().texts("error").empty());
}

TEST_F(ExportTemplateForm, ItsSettingsAreKeptInTheProjectSettingsFile) {
    bind();
    pick(0, "Time");
    ui().inputs.push_back(std::string("t"));
    form->Btn_StoreTemplateClick();
    form->LB_Template->clear();
    bind();
    form->FLB_Templates->setCurrentRow(0);
    form->FLB_TemplatesDblClick();
    form->RG_ExportSpectra->button(6)->setChecked(true);
    form->show();
    form->Btn_CloseClick();
    TIniFile ini(folder.path("survey.settings"));
    EXPECT_EQ(ini.ReadString("Form_ExportTemplate", "Label_TemplateName.Caption", ""),
              getLocalAppDataFolder() + "t.exportTemplate");
    EXPECT_EQ(ini.ReadInteger("Form_ExportTemplate", "RG_ExportSpectra.ItemIndex", -1), 6);

    form->Btn_ClearTemplateClick();
    form->RG_ExportSpectra->button(1)->setChecked(true);
    bind();
    EXPECT_EQ(form->templateEntries(), (TStringList{"Time"}));
    EXPECT_EQ(form->RG_ExportSpectra->checkedId(), 6);
}

}  // namespace
}  // namespace velkor
