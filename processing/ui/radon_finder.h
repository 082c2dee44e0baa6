#pragma once
// TForm_ARF, "Airborne Radon Finder": the wizard that estimates airborne radon along the bound
// record range (processing/radon_estimation.h), re-estimates it on the map by inverse-distance
// interpolation (processing/idw_interpolation.h), previews it on a coloured point map and, when
// the user agrees at closing, stores it in the project column "Radon". Runs and interpolations go
// on a worker thread with progress and a Stop button; meanwhile the wizard's buttons rest and its
// close box is refused. What a run leaves and the storing rule are its RadonFinderSession's. The
// wizard reads the project; a run and the storing take it writable under a step of the project's
// edits, the storing telling of the column (a run leaves the project's stored content as it was).

#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/string_list.h"
#include "core/project/gsf_project.h"
#include "core/project/project_edits.h"
#include "core/standard_spectra/nss_database.h"
#include "platform/modal_window.h"
#include "platform/window_job.h"
#include "processing/radon_estimation.h"
#include "processing/radon_finder_session.h"
#include "processing/ui/select_nssdb.h"
#include "forms/ui/base_form.h"
#include "forms/ui/setting_controls.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStackedWidget;

namespace velkor {

class IARF : public IModalWindow {
public:
    virtual bool setGSF(const TGSF* gsf, int index, int count) = 0;
    // What the runs and the storing write the project through (borrowed; nullptr: nothing runs).
    virtual void setProjectEdits(ProjectEdits* edits) = 0;
    virtual TStringList getMetaData() = 0;
    // The program's standard-spectra database picker (borrowed; none: no database).
    virtual void setDatabasePicker(ISelectNSSDB* picker) = 0;
};

class FlightHeightControls;
class IInterpolSettings;
class ScatterMapWidget;
class TForm_InterpolSettings;
class WindowJob;

class TForm_ARF : public TBaseForm, public IARF {
public:
    static constexpr const char* kSection = "Form_ARF";
    static constexpr const char* kRadonItem = "[Radon (Bq/m3)]";

    explicit TForm_ARF(TSettings& settings, QWidget* parent = nullptr);
    ~TForm_ARF() override;

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }

    void setDatabasePicker(ISelectNSSDB* picker) override { nssSource_ = picker; }
    // The interpolation settings the wizard uses (borrowed); without them it uses its own.
    void setInterpolSettings(IInterpolSettings* dialog) { interpolSettings_ = dialog; }

    bool setGSF(const TGSF* gsf, int index, int count) override;
    void setProjectEdits(ProjectEdits* edits) override { edits_ = edits; }
    TStringList getMetaData() override { return session_.metaData(); }

    // What the controls say.
    TRadonSettings values() const;
    // The buttons' actions; each does nothing while a run or an interpolation goes on.
    void runRadonProcessor();
    void redraw();
    void interpolate();
    void closeAndStore();
    bool isWorking() const { return _working; }
    const std::vector<float>& radonConcs() const { return session_.radonConcs(); }

    // Escape and the close box: Cancel, without the storing question (refused while working).
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* welcomePage();
    QWidget* settingsPage();
    QWidget* processingPage();
    QWidget* mapPanel();
    void movePage(int step);
    void updateButtons();
    void updateControls();
    void showDatabase();
    void startWork(WindowJob::Work work, std::function<void()> adopt, std::string doneLine);
    // Ends the hold a run took, which changed nothing stored.
    void endStepUnchanged();
    void loadIni(TIniFile& ini);
    void saveIni(TIniFile& ini) override;

    bool _working = false;
    RadonFinderSession session_;
    ProjectEdits* edits_ = nullptr;
    // A run's hold of the project, from its start to its end.
    ProjectStep step_;

    ISelectNSSDB* nssSource_ = nullptr;
    std::unique_ptr<TForm_InterpolSettings> ownInterpol_;
    IInterpolSettings* interpolSettings_ = nullptr;

    QStackedWidget* pages_;
    QPushButton *Btn_Previous, *Btn_Next, *Btn_Close, *Btn_Run, *Btn_Redraw, *Btn_Interpolate, *Btn_Stop;
    QCheckBox *CB_EquivH, *CB_UseFixedElev, *CB_SubtractCarrierBG, *CB_SUbtractWindowBV, *CB_PlotAll;
    QComboBox *CB_Height, *CB_Pressure, *CB_Temp, *CB_Cosmic, *Combo_X, *Combo_Y;
    QSpinBox *Edit_TCal, *Edit_PCal, *Edit_ElevBase, *Edit_ElevFixed, *Edit_CosmicTime, *Edit_RadonTime,
        *Edit_Pointsize, *edit_LowerLLD, *edit_LowerULD, *edit_UpperLLD, *edit_UpperULD;
    QDoubleSpinBox *Edit_Zmin, *Edit_zmax;
    QButtonGroup *RG_CosmicType, *RG_Method;
    QGroupBox* GroupBox_spectralRatio;
    QLineEdit* Edit_NSS;
    QPushButton* Btn_SelectNSS;
    FlightHeightControls* heights_;
    QProgressBar* progress_;
    ScatterMapWidget* map_;
    std::optional<SettingControls<TRadonFinderWindowSettings>> controls_;
    WindowJob* job_ = nullptr;  // deleted first: its work uses the project and the window's data
};

}  // namespace velkor
