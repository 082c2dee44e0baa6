#pragma once
// TForm_ElevationCorr, "Airborne Suite - Elevation Corrector": the window-method elevation
// correction (processing/elevation_correction.h) of the bound table, with the column choices and
// constants kept in the project's settings file. The window reads the table; its run writes the
// corrected columns under a step of the project's edits.

#include <optional>

#include "core/grid/data_grid.h"
#include "core/project/project_edits.h"
#include "platform/modal_window.h"
#include "platform/window_job.h"
#include "processing/elevation_correction.h"
#include "forms/ui/base_form.h"
#include "forms/ui/setting_controls.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace velkor {

class IElevationCorr : public IModalWindow {
public:
    virtual void setNPA(const TNPA* npa) = 0;
    virtual void setProjectEdits(ProjectEdits* edits) = 0;
};

class TForm_ElevationCorr : public TBaseForm, public IElevationCorr {
public:
    static constexpr const char* kSection = "Form_ElevationCorr";

    explicit TForm_ElevationCorr(TSettings& settings, QWidget* parent = nullptr);
    ~TForm_ElevationCorr() override;

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }

    // Binds the table (borrowed; nullptr unbinds), fills the pickers and reads the settings.
    void setNPA(const TNPA* npa) override;
    // The edits the run writes the table under (borrowed); without them nothing runs.
    void setProjectEdits(ProjectEdits* edits) override { edits_ = edits; }
    // What the controls say.
    TElevationCorrSettings values() const;
    // "Run and Close": the correction as the window's job, with its bar and Stop; OK once it
    // completed. A refused or stopped run says why and stays, the table as it was.
    void runAndClose();
    bool busy() const;
    WindowJob& job() { return *job_; }

    void reject() override;

protected:
    void FormShow() override;
    void FormClose() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void updateVisibility();
    void loadIni(TIniFile& ini);
    void saveIni(TIniFile& ini) override;

    const TNPA* _npa = nullptr;
    ProjectEdits* edits_ = nullptr;
    // The running step, held from the run's start to its end.
    ProjectStep step_;
    QTabWidget* pages_;
    QComboBox *CB_Height, *CB_K, *CB_U, *CB_TH, *CB_TC, *CB_Radon, *CB_Press, *CB_Temp;
    QLabel *label_Radon, *label_Press, *label_Temp;
    QCheckBox *CB_UseFixedElev, *Checkbox_UseEquivHeight, *Checkbox_Radon;
    QDoubleSpinBox *Edit_ElevFixed, *Edit_Katt, *Edit_Uatt, *Edit_Thatt, *Edit_TCatt, *Edit_Baseline, *Edit_KBg,
        *Edit_Ubg, *Edit_ThBG, *Edit_TCBg, *Edit_GEO, *Edit_TCal, *Edit_PCal;
    QProgressBar* ProgressBar1;
    QPushButton* Btn_Stop;
    std::optional<SettingControls<TElevationCorrSettings>> controls_;
    WindowJob* job_;
};

}  // namespace velkor
