// The settings the program's own windows keep in the project's settings file, offscreen: the
// exact text each window writes for its first settings and for changed ones, a window made over
// a written file writing the same text again, and what a stored value the window cannot show
// leaves.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "base/ini_file.h"
#include "core/project/gsf_project.h"
#include "platform/support/program_window_test.h"
#include "platform/support/qt_test_support.h"
#include "shell/ui/data_graph.h"
#include "shell/ui/export_template_form.h"

namespace velkor {
namespace {

using test::control;

// The file's text: the lines, each ended by CR LF.
std::string lines(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) text += std::string(line) + "\r\n";
    return text;
}

// A survey of 12 records: the record number, position, total count and a K value.
std::unique_ptr<TGSF> graphSurvey() {
    auto gsf = std::make_unique<TGSF>(CoreProfile::Main);
    TGSF& g = *gsf;
    g.Initialize({"Spectrum No", "Longitude", "Latitude", "Total count", "K"}, 12);
    for (int r = 0; r < 12; ++r) {
        g.setValue(0, r, r);
        g.setValue(1, r, 5.0 + 0.01 * (r % 10));
        g.setValue(2, r, 52.0 + 0.01 * (r / 10));
        g.setValue(3, r, 100.0 + r);
        g.setValue(4, r, r % 7);
    }
    return gsf;
}

class ShellWindowSettingsTest : public test::ProgramWindowTest {
protected:
    ShellWindowSettingsTest() {
        gsf_->setFileName(tmp_.file("survey.gsf"));
        settings_.setGSF(gsf_.get());
    }

    std::string settingsFile() const { return tmp_.file("survey.settings"); }
    std::string fileText() const {
        std::ifstream in(settingsFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The settings file's bytes after the window wrote its section into no file.
    std::string written(TBaseForm& window) {
        std::filesystem::remove(settingsFile());
        settings_.saveSettings([&](TIniFile& ini) { window.saveIni(ini); }, true);
        return fileText();
    }
    void store(const std::string& text) const { std::ofstream(settingsFile(), std::ios::binary) << text; }

    std::unique_ptr<TGSF> gsf_ = graphSurvey();
};

// The window, bound to the project (and so having read the settings file).
using WindowMaker = std::function<std::unique_ptr<TBaseForm>(TSettings&, TGSF&)>;

std::unique_ptr<TBaseForm> dataGraph(TSettings& s, TGSF& gsf) {
    auto w = std::make_unique<TForm_Dataviewer>(s);
    w->setNPA(&gsf, "Raw data", true);
    return w;
}

std::unique_ptr<TBaseForm> exportTemplate(TSettings& s, TGSF& gsf) {
    auto w = std::make_unique<TForm_ExportTemplate>(s);
    w->setGSF(&gsf);
    return w;
}

struct WindowCase {
    const char* window;
    WindowMaker make;
    std::function<void(TBaseForm&)> change;
    std::string first, changed;  // the file's text
};

// A list's choice as the user makes it.
void choose(TBaseForm& w, const char* name, int index) {
    auto& combo = control<QComboBox>(w, name);
    combo.setCurrentIndex(index);
    emit combo.activated(index);
}
void click(TBaseForm& w, const char* name) { control<QAbstractButton>(w, name).click(); }
void clickItem(TBaseForm& w, const char* group, int id) {
    control<QWidget>(w, group).findChild<QButtonGroup*>()->button(id)->click();
}

std::vector<WindowCase> windowCases() {
    return {
        // The Z range is the one computed from the data, as held, not as the edits show it.
        {"data graph", dataGraph,
         [](TBaseForm& w) {
             choose(w, "XCombo", 4), choose(w, "YCombo", 0), choose(w, "ZCombo", 4);
             click(w, "CB_normal"), click(w, "CB_tagged"), click(w, "CB_Highlight");
             clickItem(w, "RG_Color", 1);
         },
         lines({"[Form_DataviewerRaw data]", "Edit_zMin.floatValue=100", "Edit_zMax.floatValue=111",
                "YCombo.ItemIndex=2", "ZCombo.ItemIndex=3", "CB_normal.Checked=1", "CB_tagged.Checked=1",
                "XCombo.ItemIndex=1", "CB_Highlight.Checked=1", "RG_Color.ItemIndex=0"}),
         lines({"[Form_DataviewerRaw data]", "Edit_zMin.floatValue=0.65468168258667",
                "Edit_zMax.floatValue=4.51198482513428", "YCombo.ItemIndex=0", "ZCombo.ItemIndex=4",
                "CB_normal.Checked=0", "CB_tagged.Checked=0", "XCombo.ItemIndex=4", "CB_Highlight.Checked=0",
                "RG_Color.ItemIndex=1"})},
        {"export template", exportTemplate,
         [](TBaseForm& w) {
             click(w, "Btn_ClearTemplate");
             clickItem(w, "RG_ExportSpectra", 6);
         },
         lines({"[Form_ExportTemplate]", "Label_TemplateName.Caption=<none>", "RG_ExportSpectra.ItemIndex=4"}),
         lines({"[Form_ExportTemplate]", "Label_TemplateName.Caption=none", "RG_ExportSpectra.ItemIndex=6"})},
    };
}

TEST_F(ShellWindowSettingsTest, EachWindowWritesItsKeysAndReadsThemBack) {
    for (const WindowCase& c : windowCases()) {
        SCOPED_TRACE(c.window);
        std::filesystem::remove(settingsFile());
        std::unique_ptr<TBaseForm> window = c.make(settings_, *gsf_);
        const std::string first = written(*window);
        EXPECT_EQ(first, c.first) << first;
        c.change(*window);
        const std::string changed = written(*window);
        EXPECT_EQ(changed, c.changed) << changed;

        // Made over the changed file, a window shows what was written and writes it again.
        store(changed);
        std::unique_ptr<TBaseForm> again = c.make(settings_, *gsf_);
        EXPECT_EQ(written(*again), changed);
        std::filesystem::remove(settingsFile());
        std::unique_ptr<TBaseForm> fresh = c.make(settings_, *gsf_);
        EXPECT_EQ(written(*fresh), first);
    }
}

// A stored column the table does not have keeps the preselected one, a method the group does not
// have keeps the method shown; a stored Z range is held as read, whatever the edits show; an
// unbound graph writes nothing.
TEST_F(ShellWindowSettingsTest, TheDataGraphKeepsWhatItCannotShowAsShown) {
    TForm_Dataviewer unbound(settings_);
    EXPECT_EQ(written(unbound), "");

    store(lines({"[Form_DataviewerRaw data]", "YCombo.ItemIndex=-1", "ZCombo.ItemIndex=5", "XCombo.ItemIndex=99",
                 "RG_Color.ItemIndex=7", "CB_normal.Checked=0"}));
    std::unique_ptr<TBaseForm> graph = dataGraph(settings_, *gsf_);
    EXPECT_EQ(written(*graph),
              lines({"[Form_DataviewerRaw data]", "Edit_zMin.floatValue=100", "Edit_zMax.floatValue=111",
                     "YCombo.ItemIndex=2", "ZCombo.ItemIndex=3", "CB_normal.Checked=0", "CB_tagged.Checked=1",
                     "XCombo.ItemIndex=1", "CB_Highlight.Checked=1", "RG_Color.ItemIndex=0"}));

    store(lines({"[Form_DataviewerRaw data]", "Edit_zMin.floatValue=-1.234567", "Edit_zMax.floatValue=98.765432"}));
    settings_.loadSettings([&](TIniFile& ini) { graph->loadIni(ini); }, true);
    EXPECT_EQ(static_cast<TForm_Dataviewer&>(*graph).zRange().low, -1.234567);
    EXPECT_EQ(written(*graph),
              lines({"[Form_DataviewerRaw data]", "Edit_zMin.floatValue=-1.234567", "Edit_zMax.floatValue=98.765432",
                     "YCombo.ItemIndex=2", "ZCombo.ItemIndex=3", "CB_normal.Checked=0", "CB_tagged.Checked=1",
                     "XCombo.ItemIndex=1", "CB_Highlight.Checked=1", "RG_Color.ItemIndex=0"}));
}

TEST_F(ShellWindowSettingsTest, TheExportTemplateKeepsAChoiceItDoesNotOffer) {
    store(lines({"[Form_ExportTemplate]", "RG_ExportSpectra.ItemIndex=9"}));
    std::unique_ptr<TBaseForm> form = exportTemplate(settings_, *gsf_);
    EXPECT_EQ(written(*form),
              lines({"[Form_ExportTemplate]", "Label_TemplateName.Caption=<none>", "RG_ExportSpectra.ItemIndex=4"}));
}

}  // namespace
}  // namespace velkor
