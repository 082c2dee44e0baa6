#pragma once
// The program-settings dialog "VELKOR Settings" (component name "Settings"): the visible face of
// TSettings. Its controls show and edit TSettings' values, bound to the rows of
// settingsValueTable() (forms/settings.h); every change reaches the service at once, so the
// getters see it while the dialog is still open.
//
// Life cycle: created once at start-up, right after the main window. Creation reads the program
// settings file (section "Settings" and section "Program"), shows the developer page only on a
// developer workstation (TSettings::isDeveloperWorkstation), and applies the hints and oxide
// rules. Each showing starts on page "General" with the service's current values; each close
// writes section "Settings" (an error doing so is shown, the dialog closes all the same).

#include <optional>

#include "forms/settings.h"
#include "forms/ui/base_form.h"
#include "forms/ui/setting_controls.h"

class QCheckBox;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace velkor {

class PathEdit;

class TSettingsDialog : public TBaseForm {
public:
    static constexpr int kClientWidth = 496;
    static constexpr int kClientHeight = 351;
    // Page indexes of PageControl1.
    enum Page { pageGeneral = 0, pageDataViewer, pageAirborne, pageNCF, pageDeveloper };

    explicit TSettingsDialog(TSettings& settings, QWidget* parent = nullptr);

protected:
    void FormShow() override;
    void FormClose() override;

private:
    void FormCreate();
    QWidget* makeGeneralPage();
    QWidget* makeDataViewerPage();
    QWidget* makeAirbornePage();
    QWidget* makeNCFPage();
    QWidget* makeDeveloperPage();
    QCheckBox* addCheckBox(const char* name, const QString& caption);
    PathEdit* addDatabaseEdit(const char* name);
    QSpinBox* addChannelEdit(const char* name);

    void CB_ShowHintsClick();
    void checkbox_asPPMClick();
    void BitBtn1Click();

    // Controls -> service (the oxide rule applied to both).
    void controlsChanged();
    // Service -> controls.
    void showValues(const TSettingsValues& values);
    void applyHintsRule();
    void applyOxideRule();

    bool showing_ = false;  // showValues is setting the controls
    QTabWidget* PageControl1 = nullptr;
    QCheckBox* checkbox_asPPM = nullptr;
    QCheckBox* CB_asOxides = nullptr;
    QCheckBox* CB_ShowHints = nullptr;
    QCheckBox* CB_DisplayRelErrors = nullptr;
    QCheckBox* CB_ShowScripterWarning = nullptr;
    QCheckBox* CB_ShowPlotUpdate = nullptr;
    QCheckBox* CB_Autoplot = nullptr;
    PathEdit* Edit_DbNaI = nullptr;
    PathEdit* Edit_DbCsI = nullptr;
    PathEdit* Diredit_NCF = nullptr;
    QCheckBox* CB_SlopeLog = nullptr;
    QSpinBox* Edit_LLD = nullptr;
    QSpinBox* Edit_ULD = nullptr;
    QPushButton* BitBtn1 = nullptr;
    std::optional<SettingControls<TSettingsValues>> controls_;
};

}  // namespace velkor
