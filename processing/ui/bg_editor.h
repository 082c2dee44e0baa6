#pragma once
// The background editor: shows and edits the bound project's background spectra; the main window
// hands it the active spectrum as a candidate background.

#include "core/project/gsf_project.h"
#include "platform/modal_window.h"
#include "processing/background_editing.h"
#include "shell/ui/base_form.h"

class QChart;
class QLogValueAxis;
class QPushButton;
class QScatterSeries;
class QTabBar;

namespace velkor {

class ChartView;

class IBGeditor : public IModalWindow {
public:
    virtual void setGSF_and_ActiveSpectrum(TGSF* gsf, const TEnergySpectrum& activeSpectrum) {}
};

// TForm_BGeditor, "Background editor": three tabs (generic, carrier, cosmic background), each
// imported from or exported to a 300-line text file, cleared, or (the generic one) taken from the
// active spectrum. Modeless.
class TForm_BGeditor : public TBaseForm, public IBGeditor {
public:
    explicit TForm_BGeditor(TSettings& settings, QWidget* parent = nullptr);

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }

    // Binds the project (borrowed) and a copy of the spectrum, shows tab 0 and redraws.
    void setGSF_and_ActiveSpectrum(TGSF* gsf, const TEnergySpectrum& activeSpectrum) override;

    void importSpectrum();
    void exportSpectrum();
    void clearSpectrum();
    void useSelection();
    void redraw();
    BackgroundTab currentTab() const;
    QChart* chart() const { return chart_; }

private:
    TGSF* _gsf = nullptr;
    TEnergySpectrum _activeSpectrum{};
    QTabBar* Tabs;
    ChartView* Chart_C;
    QChart* chart_;
    QScatterSeries* Series_C;
    QLogValueAxis* yAxis_;
    QPushButton* Btn_UseSelection;
};

}  // namespace velkor
