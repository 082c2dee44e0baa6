#pragma once
// TForm_EnCorr, "Borehole corrections": a wizard that corrects the K, U and Th concentrations of
// the bound result table for each row's borehole relative to a reference borehole
// (processing/borehole_corrections.h). Column choices and fixed values are kept in the project's
// settings file, the reference borehole in the program settings file.

#include <optional>

#include "core/grid/data_grid.h"
#include "core/project/project_edits.h"
#include "platform/modal_window.h"
#include "platform/window_job.h"
#include "processing/borehole_corrections.h"
#include "forms/ui/base_form.h"
#include "forms/ui/setting_controls.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace velkor {

class IEnCorr : public IModalWindow {
public:
    virtual void setNPA(const TNPA* npa) = 0;
    virtual void setProjectEdits(ProjectEdits* edits) = 0;
};

class TForm_EnCorr : public TBaseForm, public IEnCorr {
public:
    static constexpr const char* kSection = "Form_EnCorr";
    enum Page { kWelcome = 0, kBoreholeProps = 1, kRefBorehole = 2, kProcess = 3 };

    explicit TForm_EnCorr(TSettings& settings, QWidget* parent = nullptr);
    ~TForm_EnCorr() override;

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }

    // Binds the table (borrowed), page 0, the pickers preset, then both settings files read.
    void setNPA(const TNPA* npa) override;
    // The edits the run writes the table under (borrowed); without them nothing runs.
    void setProjectEdits(ProjectEdits* edits) override { edits_ = edits; }
    int page() const;
    void Btn_NextClick();
    void Btn_prevClick();
    // "Process...": the corrections as the window's job, with its bar and Stop; OK and closed
    // when they completed. A stopped run leaves the table as it was and the window open.
    void Btn_ProcessClick();
    bool busy() const;
    WindowJob& job() { return *job_; }
    void reject() override;
    // The run's settings of the shown ones.
    TBoreholeCorrSettings values() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The shown settings, the reference borehole's included.
    TBoreholeCorrWindowSettings windowValues() const;
    void showPage(int page);
    void updateFixControls();
    void loadIni(TIniFile& ini);
    void saveIni(TIniFile& ini) override;
    void loadVelIni(TIniFile& ini);
    void saveVelIni(TIniFile& ini);

    const TNPA* _npa = nullptr;
    ProjectEdits* edits_ = nullptr;
    // The running step, held from the run's start to its end.
    ProjectStep step_;
    QStackedWidget* pages_;
    QPushButton *Btn_Prev, *Btn_Next, *Btn_Close;
    QDoubleSpinBox *Edit_FluidK, *Edit_FluidU, *Edit_FluidTh;
    QComboBox *CB_Diameter, *CB_Casing, *CB_MatrixD, *CB_FluidDensity, *CB_ToolPos, *CB_CasingType, *CB_K, *CB_U,
        *CB_Th;
    QCheckBox *CB_fixDiameter, *CB_FixCasing, *CB_FixMatrixD, *CB_FixFluidDensity, *CB_EditRefSettings, *CB_tag;
    QDoubleSpinBox *Edit_FixedDiameter, *Edit_fixedCasing, *Edit_fixedMatrixD, *Edit_FixedFluidDensity;
    QDoubleSpinBox *edit_refDiameter, *edit_refCasing, *Edit_refMatrixD, *edit_RefFluidD, *edit_RefK, *edit_RefU,
        *edit_refTh;
    QComboBox* CB_refToolposition;
    QPlainTextEdit* Memo_Process;
    QProgressBar* ProgressBar1;
    QPushButton* Btn_Stop;
    std::optional<SettingControls<TBoreholeCorrWindowSettings>> controls_;          // the project's file
    std::optional<SettingControls<TBoreholeReferenceSettings>> referenceControls_;  // the program's file
    WindowJob* job_;
};

}  // namespace velkor
