#pragma once
// TForm_Stabsettings, "Settings for re-stabilization": the values with which the project's
// stabilisation runs again over all records, kept in the project's settings file; "Redo" runs
// it on a worker thread with progress and cancel.

#include <string>

#include "base/date_time.h"
#include "core/project/gsf_project.h"
#include "processing/restabilization.h"
#include "shell/ui/base_form.h"

class QCheckBox;
class QDoubleSpinBox;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace velkor {

class WorkerThread;

class TForm_Stabsettings : public TBaseForm {
public:
    explicit TForm_Stabsettings(TSettings& settings, QWidget* parent = nullptr);
    ~TForm_Stabsettings() override;

    // Binds the project and reads the section.
    void setGSF(TGSF* gsf);
    int getStabCounts();
    int getStabLLD(int noOfChannels);
    float getChi2ForStabUpdate();
    float getminlifetime();
    bool getfullupdate();
    TDateTime getTimegap();
    std::string getSettingsAsText();
    TStabSettingsValues values() const;

    // Re-stabilises the bound project on a worker thread with the shown values. The window shows
    // the progress and a Stop button and blocks the program's other windows until the run ends,
    // so nothing reads the records while they change. onFinished runs on this window's thread
    // with nullptr on success, or the failure (Cancelled when the user stopped it; the records
    // are then as before); without it a failure other than a stop is shown in the error box.
    void runRestabilization(std::function<void(std::exception_ptr)> onFinished = {});
    bool isRunning() const;

    // While a run goes on, closing the window stops the run instead.
    void reject() override;

protected:
    void FormClose() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setValues(const TStabSettingsValues& v);
    void loadIni(TIniFile& ini);
    void saveIni(TIniFile& ini) override;

    TGSF* _GSF = nullptr;
    QSpinBox* Edit_stabCounts;
    QSpinBox* Edit_LLD;
    QDoubleSpinBox* Edit_Chi2;
    QSpinBox* edit_minLifetime;
    QSpinBox* Edit_Timegap;
    QCheckBox* cb_fullupdate;
    QProgressBar* progress_;
    QPushButton* cancelRun_;
    WorkerThread* worker_;
    bool shownForRun_ = false;
};

}  // namespace velkor
