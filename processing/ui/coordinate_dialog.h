#pragma once
// TForm_Coordinate, "Coordinate converter & corrector": latitude and longitude columns of the
// bound table to UTM or RD map coordinates, optionally moved from the GPS antenna to the sensor
// (processing/coordinate_conversion.h); choices kept in the project's settings file. The window
// reads the table; its run writes the new columns under a step of the project's edits.

#include <optional>

#include "core/grid/data_grid.h"
#include "core/project/project_edits.h"
#include "platform/modal_window.h"
#include "platform/window_job.h"
#include "processing/coordinate_conversion.h"
#include "forms/ui/base_form.h"
#include "forms/ui/setting_controls.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QWidget;

namespace velkor {

class ICoordinate : public IModalWindow {
public:
    virtual void setNPA(const TNPA* npa) = 0;
    // The edits the run writes the table under (borrowed; without them Ok does nothing).
    virtual void setProjectEdits(ProjectEdits* edits) = 0;
};

class TForm_Coordinate : public TBaseForm, public ICoordinate {
public:
    static constexpr const char* kSection = "Form_Coordinate";

    explicit TForm_Coordinate(TSettings& settings, QWidget* parent = nullptr);
    ~TForm_Coordinate() override;

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }

    // Binds the table (borrowed; one of the open project's), fills the pickers, reads the
    // settings.
    void setNPA(const TNPA* npa) override;
    void setProjectEdits(ProjectEdits* edits) override { edits_ = edits; }
    // "&Ok": the conversion, then the offset correction when its box is shown and ticked, as the
    // window's job with its bar and Stop, then OK; a stopped or refused run leaves the table as
    // it was, marks nothing and keeps the window open.
    void okClick();
    bool busy() const;
    WindowJob& job() { return *job_; }
    void reject() override;

protected:
    void FormClose() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void targetSystemClick();
    void setWidth();
    TCableCorrection cableSettings() const;
    void loadIni(TIniFile& ini);
    void saveIni(TIniFile& ini) override;

    const TNPA* _npa = nullptr;
    ProjectEdits* edits_ = nullptr;
    ProjectStep step_;
    QRadioButton *RB_UTM, *RB_RD;
    QComboBox *CB_Lat, *CB_Long, *CB_Distance, *CB_Depth;
    QCheckBox *CheckBox_DoCableCorrection, *CB_UseCableLengths;
    QDoubleSpinBox* Edit_Distance;
    QSpinBox* Edit_Restart;
    QWidget* rightPanel_;
    bool cableBoxShown_ = true;
    std::optional<SettingControls<TCoordinateWindowSettings>> controls_;
    QProgressBar* ProgressBar1;
    QPushButton* Btn_Stop;
    WindowJob* job_;
};

}  // namespace velkor
