#pragma once
// The background editor: shows the bound project's background spectra and changes them through
// the project's edits (so the project is marked changed and its views are told); the main window
// hands it the active spectrum as a candidate background.

#include <QPointer>

#include "core/project/gsf_project.h"
#include "core/project/project_edits.h"
#include "platform/modal_window.h"
#include "processing/background_editing.h"
#include "processing/ui/spectrum_viewer.h"
#include "forms/ui/base_form.h"

class QChart;
class QDoubleSpinBox;
class QSpinBox;
class QLogValueAxis;
class QPushButton;
class QScatterSeries;
class QTabBar;

namespace velkor {

class ChartView;

class IBGeditor : public IModalWindow {
public:
    // The project is read only here: every change goes through edits (both borrowed).
    virtual void setGSF_and_ActiveSpectrum(const TGSF* gsf, ProjectEdits* edits,
                                           const TEnergySpectrum& activeSpectrum) = 0;
    // The viewer whose fit residuals "Use residuals" takes (borrowed; nullptr: none).
    virtual void setSpectrumViewer(ISpectrumViewer* viewer) = 0;
};

// TForm_BGeditor, "Background editor": three tabs (generic, carrier, cosmic background), each
// imported from or exported to a 300-line text file, cleared, or (the generic one) taken from the
// active spectrum or from the residuals of the viewer's fit. Modeless.
class TForm_BGeditor : public TBaseForm, public IBGeditor {
public:
    explicit TForm_BGeditor(TSettings& settings, QWidget* parent = nullptr);

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }

    // Binds the project and its edits (borrowed; without edits nothing can be changed) and a copy
    // of the spectrum, shows tab 0 and redraws.
    void setGSF_and_ActiveSpectrum(const TGSF* gsf, ProjectEdits* edits,
                                   const TEnergySpectrum& activeSpectrum) override;
    void setSpectrumViewer(ISpectrumViewer* viewer) override;

    void importSpectrum();
    void exportSpectrum();
    void clearSpectrum();
    void useSelection();
    // The viewer's residuals over LLD .. ULD times the scaler, per second, become the generic
    // background; the viewer then fits its spectrum again with it.
    void useResiduals();
    void redraw();
    BackgroundTab currentTab() const;
    QChart* chart() const { return chart_; }

private:
    // A change of the tab's background through the edits, then the chart redrawn.
    void changeBackground(const TEnergySpectrum* spectrum);

    const TGSF* _gsf = nullptr;
    ProjectEdits* edits_ = nullptr;
    TEnergySpectrum _activeSpectrum{};
    QTabBar* Tabs;
    ChartView* Chart_C;
    QChart* chart_;
    QScatterSeries* Series_C;
    QLogValueAxis* yAxis_;
    QPushButton* Btn_UseSelection;
    QSpinBox* Edit_LLD;
    QSpinBox* Edit_ULD;
    QDoubleSpinBox* Edit_Scaler;
    // The viewer while it exists, nullptr for none.
    ISpectrumViewer* viewer() const { return viewerWidget_ ? viewer_ : nullptr; }
    ISpectrumViewer* viewer_ = nullptr;
    QPointer<QWidget> viewerWidget_;
};

}  // namespace velkor
