#pragma once
// TForm_ExportTemplate, "Export data": writes the chosen tables of the project as CSV files
// through an export template (shell/template_export.h does the writing). The compact view shows
// the export part; ">>>" opens the template editor beside it: the tables' headers, the stored
// templates of the local application-data folder and the template being edited.
//
// During an export the progress bar shows each table's progress, and "&Close" stops the export
// (the table being written keeps its previous file). The export runs as the window's job, off
// its thread; the choices and the template are locked meanwhile.

#include <QString>
#include <optional>
#include <string>

#include "base/progress.h"
#include "base/string_list.h"
#include "platform/modal_window.h"
#include "shell/template_export.h"
#include "forms/ui/base_form.h"
#include "forms/ui/setting_controls.h"

class QButtonGroup;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace velkor {

class TGSF;
class WindowJob;

class IExportTemplate : public IModalWindow {
public:
    virtual void setGSF(TGSF* gsf) = 0;
};

class TForm_ExportTemplate : public TBaseForm, public IExportTemplate {
public:
    static constexpr const char* kSection = "Form_ExportTemplate";

    explicit TForm_ExportTemplate(TSettings& settings, QWidget* parent = nullptr);

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }

    void setGSF(TGSF* gsf) override;
    // Esc and the title bar's close button stop a running export instead of closing.
    void reject() override;
    bool isExporting() const;
    void saveIni(TIniFile& ini) override;
    void loadIni(TIniFile& ini) override;

    // The template entries in their order.
    TStringList templateEntries() const;
    void loadTemplate(const std::string& fileName);

    // ---- handlers ----
    void SectionListBox1SubItemDblClk(QTreeWidgetItem* item);
    void Btn_DeleteClick();
    void Btn_StoreTemplateClick();
    void FLB_TemplatesDblClick();
    void Btn_ExportClick();
    void Btn_CloseClick();
    void Btn_ToggleViewClick();
    void Btn_ClearTemplateClick();

    // The controls, for tests.
    QListWidget* CLB1 = nullptr;
    QButtonGroup* RG_ExportSpectra = nullptr;
    QLabel* Label_TemplateName = nullptr;
    QPushButton* Btn_ClearTemplate = nullptr;
    QPushButton* Btn_ToggleView = nullptr;
    QPushButton* Btn_Export = nullptr;
    QPushButton* Btn_Close = nullptr;
    QLabel* Label_Progress = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QTreeWidget* SectionListBox1 = nullptr;
    QPushButton* Btn_StoreTemplate = nullptr;
    QPushButton* Btn_LoadTemplate = nullptr;
    QPushButton* Btn_Delete = nullptr;
    QListWidget* FLB_Templates = nullptr;
    QListWidget* LB_Template = nullptr;

protected:
    void FormClose() override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QWidget* createExportPart();
    QWidget* createTemplatePart();
    void fillTables();
    void fillSections();
    void refreshTemplateFiles();
    void setTemplateEntries(const TStringList& entries);
    std::string templateFolder() const;
    // Asks about the files that exist and starts the job that writes the tables chosen.
    void exportTables(const std::string& baseName);

    TGSF* _gsf = nullptr;
    QWidget* templatePart_ = nullptr;
    WindowJob* job_ = nullptr;
    std::optional<SettingControls<TExportTemplateSettings>> controls_;
};

}  // namespace velkor
