#pragma once
// TForm_Stabsettings, "Settings for re-stabilization": the values with which the project's
// stabilisation runs again over all records, kept in the project's settings file; "Redo" runs
// it as the window's job, with progress and Stop.

#include <optional>
#include <string>

#include "base/date_time.h"
#include "core/project/gsf_project.h"
#include "core/project/project_edits.h"
#include "processing/restabilization.h"
#include "forms/ui/base_form.h"
#include "forms/ui/setting_controls.h"
#include "platform/modal_window.h"

class QCheckBox;
class QDoubleSpinBox;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace velkor {

class IStabsettings : public IModalWindow {
public:
    virtual void setGSF(const TGSF* gsf) = 0;
    // Where the re-stabilisation's step on the project is begun (the program's document).
    virtual void setProjectEdits(ProjectEdits* edits) = 0;
    // Re-stabilises the bound project with the shown values; completed runs when it succeeded.
    virtual void runRestabilization(std::function<void()> completed) = 0;
};

class WindowJob;

class TForm_Stabsettings : public TBaseForm, public IStabsettings {
public:
    explicit TForm_Stabsettings(TSettings& settings, QWidget* parent = nullptr);
    ~TForm_Stabsettings() override;

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }

    // Binds the project and reads the section.
    void setGSF(const TGSF* gsf) override;
    void setProjectEdits(ProjectEdits* edits) override { edits_ = edits; }
    int getStabCounts();
    // Round(noOfChannels / 3000 x lower level in keV).
    int getStabLLD(int noOfChannels);
    float getChi2ForStabUpdate();
    float getminlifetime();
    bool getfullupdate();
    TDateTime getTimegap();
    std::string getSettingsAsText();
    TStabSettingsValues values() const;

    // Re-stabilises the bound project as this window's job with the shown values, as a step on
    // the project (ProjectEdits::beginStep). The window shows the progress and a Stop button and
    // blocks the program's other windows until the run ends, so nothing reads the records while
    // they change. A run that succeeded ends its step with the project's values changed (the
    // mark and the notice), then completed runs on this window's thread; a stopped run leaves the
    // records as before, a failed one too, and its error is shown in the error box; either ends
    // its step unchanged.
    void runRestabilization(std::function<void()> completed = {}) override;
    bool isRunning() const;

    // While a run goes on, closing the window stops the run instead.
    void reject() override;

protected:
    void FormClose() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void loadIni(TIniFile& ini);
    void saveIni(TIniFile& ini) override;

    const TGSF* _GSF = nullptr;
    ProjectEdits* edits_ = nullptr;
    ProjectStep step_;
    QSpinBox* Edit_stabCounts;
    QSpinBox* Edit_LLD;
    QDoubleSpinBox* Edit_Chi2;
    QSpinBox* edit_minLifetime;
    QSpinBox* Edit_Timegap;
    QCheckBox* cb_fullupdate;
    QProgressBar* progress_;
    QPushButton* cancelRun_;
    WindowJob* job_;
    bool shownForRun_ = false;
    std::optional<SettingControls<TStabSettingsValues>> controls_;
};

}  // namespace velkor
