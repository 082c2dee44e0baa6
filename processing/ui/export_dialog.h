#pragma once
// The CSV export dialog, bound to the project before its modal run.

#include <optional>
#include <string>

#include "base/progress.h"
#include "core/project/gsf_project.h"
#include "core/project/project_edits.h"
#include "platform/modal_window.h"
#include "processing/csv_export.h"
#include "forms/ui/base_form.h"
#include "forms/ui/setting_controls.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace velkor {

class WindowJob;

class IExportDialog : public IModalWindow {
public:
    virtual void setGSF(const TGSF* gsf) = 0;
    // Where the export's step on the project is begun (the program's document).
    virtual void setProjectEdits(ProjectEdits* edits) = 0;
};

// TForm_Export, "Export results": the project's spectra, input table, output table and result
// tables as CSV files in one folder under one common name (processing/csv_export.h writes them).
// Files of the same names are replaced after one question that lists them. During an export the
// bar and the status line show its progress, and "&Close" (or Esc) stops it; a finished export
// says "Done exporting" and closes the window. The export runs as the window's job, off its
// thread; the choices are locked meanwhile. The export logs what it wrote in the project, under a
// step on it (ProjectEdits::beginStep) whose end marks the project. The choices are kept in the
// project's settings.
class TForm_Export : public TBaseForm, public IExportDialog {
public:
    static constexpr const char* kSection = "Form_Export";

    explicit TForm_Export(TSettings& settings, QWidget* parent = nullptr);

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }

    // Binds the project, reads the section and shows the project's folder.
    void setGSF(const TGSF* gsf) override;
    void setProjectEdits(ProjectEdits* edits) override { edits_ = edits; }
    void loadIni(TIniFile& ini) override;
    void saveIni(TIniFile& ini) override;
    // While an export runs, closing stops it instead.
    void reject() override;
    bool isExporting() const;
    WindowJob& job() { return *job_; }

    // What the controls say.
    TExportWindowSettings values() const { return controls_->values(); }
    // The export with the shown choices under that common name.
    CsvExportSettings exportSettings(const std::string& name) const { return values().run(name); }

    // ---- handlers ----
    void AdvGlowButton2Click();
    void CB_SpectraClick();
    void AdvDirectoryEdit1ClickBtn();

    QCheckBox* CB_Spectra = nullptr;
    QCheckBox* CB_InputData = nullptr;
    QCheckBox* CB_ProcessedData = nullptr;
    QSpinBox* Edit_Sum = nullptr;
    QCheckBox* CB_ExcludeTagged = nullptr;
    QLineEdit* AdvDirectoryEdit1 = nullptr;
    QToolButton* Btn_SelectDirectory = nullptr;
    QGroupBox* RG_ExportSpectraBox = nullptr;
    QButtonGroup* RG_ExportSpectra = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* Label_info = nullptr;
    QPushButton* Btn_Close = nullptr;
    QPushButton* Btn_Export = nullptr;

protected:
    void FormClose() override;

private:
    QGroupBox* createItemsGroup();
    QGroupBox* createFolderGroup();
    QGroupBox* createFormatGroup();
    // True when every file that exists already may be replaced.
    bool mayReplace(const CsvExportSettings& settings) const;
    // Starts the export as the window's job.
    void runExport(const CsvExportSettings& settings);

    const TGSF* _gsf = nullptr;
    ProjectEdits* edits_ = nullptr;
    ProjectStep step_;
    QLabel* sumLabel_ = nullptr;
    WindowJob* job_ = nullptr;
    std::optional<SettingControls<TExportWindowSettings>> controls_;
};

}  // namespace velkor
