#pragma once
// TForm_Doserate, "Ambient dose equivalent H*(10)": the dose rate of every record of the bound
// project (processing/dose_rate.h) with the coefficient of the chosen detector type. The window
// reads the project; its run writes the dose-rate column under a step of the project's edits.

#include <memory>
#include <optional>
#include <string>

#include "base/ini_file.h"
#include "core/project/gsf_project.h"
#include "core/project/project_edits.h"
#include "platform/modal_window.h"
#include "platform/window_job.h"
#include "processing/dose_rate.h"
#include "forms/ui/base_form.h"
#include "forms/ui/setting_controls.h"

class QComboBox;
class QProgressBar;
class QPushButton;

namespace velkor {

class IDoserate : public IModalWindow {
public:
    virtual void setGSF(const TGSF* gsf) = 0;
    // What the run writes the project through (borrowed; nullptr: nothing runs).
    virtual void setProjectEdits(ProjectEdits* edits) = 0;
};

class TForm_Doserate : public TBaseForm, public IDoserate {
public:
    static constexpr const char* kSection = "Form_Doserate";

    // Opens the coefficients file (the shipped one unless another is given) and lists its types.
    explicit TForm_Doserate(TSettings& settings, QWidget* parent = nullptr,
                            const std::string& detectorInfoFile = TDoseRateModels::defaultFileName());
    ~TForm_Doserate() override;

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }

    void setGSF(const TGSF* gsf) override { _gsf = gsf; }
    void setProjectEdits(ProjectEdits* edits) override { edits_ = edits; }
    float model() const { return _Model; }
    // "Calculate Dose": every record's dose rate as the window's job, with its bar and Stop,
    // then OK; a stopped run leaves the project as it was (unmarked) and the window open.
    void calculateDose();
    bool busy() const;
    WindowJob& job() { return *job_; }
    void reject() override;

protected:
    void FormShow() override;
    void FormClose() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void readModel();

    const TGSF* _gsf = nullptr;
    ProjectEdits* edits_ = nullptr;
    // The run's hold of the project, from its start to its end.
    ProjectStep step_;
    std::unique_ptr<TIniFile> _ini;
    float _Model = 0;
    QComboBox* CB_DetectorTypes;
    std::optional<SettingControls<TDoserateWindowSettings>> controls_;
    QProgressBar* ProgressBar1;
    QPushButton* Btn_Stop;
    WindowJob* job_;
};

}  // namespace velkor
