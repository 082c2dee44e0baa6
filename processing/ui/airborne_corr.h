#pragma once
// The airborne full-spectrum correction wizard, bound to the project and a record range. It reads
// the project; a run works in it under a step of the project's edits (leaving its stored content
// as it was), and a table goes to it through the edits.

#include <memory>
#include <optional>
#include <string>

#include "base/string_list.h"
#include "core/project/gsf_project.h"
#include "core/project/project_edits.h"
#include "platform/modal_window.h"
#include "processing/airborne_corr_session.h"
#include "processing/airborne_correction.h"
#include "forms/ui/base_form.h"
#include "forms/ui/setting_controls.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStackedWidget;

namespace velkor {

class FlightHeightControls;
class ISelectNSSDB;
class ScatterMapWidget;
class WindowJob;

class IAirborneCorr : public IModalWindow {
public:
    virtual bool setGSF(const TGSF* gsf, int index, int count) = 0;
    // What the runs and the stored tables go to the project through (borrowed; nullptr: nothing
    // runs).
    virtual void setProjectEdits(ProjectEdits* edits) = 0;
    virtual std::string getTableName() = 0;
    virtual TStringList getMetaData() = 0;
    // The database picker the standard spectra come from (borrowed).
    virtual void setDatabasePicker(ISelectNSSDB* picker) = 0;
};

// TForm_AirborneCorr, "Airborne Corrections": a three-page wizard (welcome, data and settings,
// the run) around AirborneCorrection. A run goes on a worker thread; its table stays the
// wizard's until "Store" (or the question at closing) hands it to the project under a name;
// those rules are its AirborneCorrSession's.
class TForm_AirborneCorr : public TBaseForm, public IAirborneCorr {
public:
    static constexpr const char* kSection = "Form_AirborneCorr";
    static constexpr const char* kStoreCaption = "Store elevation corrections";
    static constexpr const char* kStorePrompt =
        "Please give a tablename to store your results in\r\n"
        "Note: an exisiting table name will overwrite that table";

    explicit TForm_AirborneCorr(TSettings& settings, QWidget* parent = nullptr);
    ~TForm_AirborneCorr() override;

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }

    bool setGSF(const TGSF* gsf, int index, int count) override;
    void setProjectEdits(ProjectEdits* edits) override;
    // The name of the table stored last, and the description of the run it came from.
    std::string getTableName() override { return session_.tableName(); }
    TStringList getMetaData() override { return session_.storedMetaData(); }
    void setDatabasePicker(ISelectNSSDB* picker) override;

    // What the controls say, for a run.
    TAirborneCorrSettings values() const;
    void setPage(int page);
    int page() const;
    // "Run elevation corrector": the run on a worker thread; false when it could not start.
    bool runCorrector();
    bool busy() const;
    // "Store": asks for a name and hands the table over; false when nothing was stored.
    bool store();
    void selectDatabase();
    void redraw();
    // The run's table (nullptr before a run and after it was handed over).
    const TNPA* result() const { return session_.result(); }
    bool hasProcessed() const { return session_.hasProcessed(); }
    ScatterMapWidget& map() const { return *map_; }

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildInitPage(QWidget* page);
    void buildRunPage(QWidget* page);
    void updateControls();
    void updateButtons();
    void updateDatabaseEdit();
    void updateZRange();
    void finished(TAirborneCorrResult& result);
    // The modal result the wizard closes with (asks for a name when the last run is unstored).
    int closingResult();
    void closeClicked();
    void loadIni(TIniFile& ini);
    void saveIni(TIniFile& ini) override;

    ISelectNSSDB* picker_ = nullptr;
    int _radonCl = -1;
    AirborneCorrSession session_;
    ProjectEdits* edits_ = nullptr;
    // A run's hold of the project, from its start to its end.
    ProjectStep step_;
    std::optional<SettingControls<TAirborneCorrWindowSettings>> controls_;

    QStackedWidget* pages_;
    QComboBox *CB_Height, *CB_Pressure, *CB_Temp, *CB_Cosmic;
    QSpinBox *Edit_ElevBase, *Edit_ElevFixed, *Edit_PCal, *Edit_TCal, *Edit_CosmicTime, *Edit_Smartfitsteps,
        *Edit_Pointsize;
    QCheckBox *CB_UseFixedElev, *CB_EquivH, *CB_TagElevationOffScale, *CB_CosmicBG, *CB_SubtractCarrierBG,
        *CB_IncludeRadon, *Checkbox_AverageAux;
    QLineEdit* Edit_nss;
    QComboBox *Combo_FitMethod, *Combo_X, *Combo_Y, *Combo_Z;
    QDoubleSpinBox *Edit_Zmin, *Edit_zmax;
    QPushButton *Btn_Previous, *Btn_Next, *Btn_Close, *Btn_Store, *Btn_Run;
    QProgressBar* progress_;
    QPushButton* stop_;
    ScatterMapWidget* map_;
    FlightHeightControls* heights_;
    WindowJob* job_ = nullptr;  // deleted first: its work uses the project and the database
};

}  // namespace velkor
