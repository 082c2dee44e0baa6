#pragma once
// TForm_SpectrumViewer, "Spectrum": the active spectrum of the bound project (one record or the
// sum of a range), stabilised, fitted and drawn with the fitted spectrum, the background and each
// nuclide's share. The side panel lists the fit results, holds the chart settings and (admin mode,
// Panel_Stab, tag -1) the stabilisation parameters and analysis window, which change the
// project's calibration at once, through the project's edits. The fitting itself is
// SpectrumFitter's: the viewer shows the project read-only, and whoever binds it binds its fit
// drivers (fitDrivers().setProject) to the same project, into whose fit-result record and
// calibration workspace they fit.

#include <QColor>
#include <optional>
#include <string>

#include "base/string_list.h"
#include "core/project/gsf_project.h"
#include "processing/spectrum_display.h"
#include "processing/spectrum_fitter.h"
#include "forms/ui/base_form.h"
#include "forms/ui/setting_controls.h"
#include "platform/modal_window.h"

class QAreaSeries;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineSeries;
class QChart;
class QPushButton;
class QScatterSeries;
class QSpinBox;
class QTableWidget;
class QToolBox;

namespace velkor {

class IViewLog;
class ProjectEdits;

class ISpectrumViewer : public IModalWindow {
public:
    // Binds the viewer (nullptr unbinds and does nothing else); reads its project settings, so
    // the settings service must already be bound to the project. The fit drivers are bound to
    // the project before (fitDrivers().setProject).
    virtual void SetGSF(const TGSF* gsf) = 0;
    // Where the stabilisation panel's changes of the calibration and the records' gains go (the
    // program's document); none: the panel changes nothing.
    virtual void setProjectEdits(ProjectEdits* edits) = 0;
    // The sum of records index .. index + count - 1 (count 0 or 1: record index alone) becomes
    // the active spectrum; caption "" gives "Spectrum number <i>" / "Spectra summed from ...".
    virtual void SetActiveSpectrum(int index, int count, const std::string& caption) = 0;
    // The active spectrum (not a copy), or nullptr.
    virtual const TGammaSpectrum* getActiveSpectrum() = 0;
    // The active spectrum stabilised into 300 elements; left as given without an active spectrum.
    virtual void getActiveSpectrumAsBG(bool normalizeOnLivetime, TEnergySpectrum& spectrum) = 0;
    virtual TStringList GetActiveSpectrumAsStrings() = 0;
    // The residual of the active sum against its own fit over elements eMin .. eMax, times the
    // factor (divided by the live time when asked); 0 elsewhere.
    virtual TEnergySpectrum getResidualSpectrumAsBG(int eMin, int eMax, bool normalizeOnLivetime,
                                                    float scalingFactor) = 0;
    // The active sum stabilised once, fitted and drawn again.
    virtual void processSpectrum() = 0;
    // The chart the main window copies to the clipboard.
    virtual QWidget* Chart1() = 0;
    // Where the quality checks report (the project-log window); nullptr: nowhere.
    virtual void setViewLog(IViewLog* viewLog) = 0;
    // The fits the viewer draws: a step that shows its fits in the viewer (the spectrum
    // processor) runs them through these.
    virtual SpectrumFitter& fitDrivers() = 0;
};

class ChartView;
class TForm_ViewLog;

class TForm_SpectrumViewer : public TBaseForm, public ISpectrumViewer {
public:
    static constexpr const char* kSection = "Form_SpectrumViewer";

    explicit TForm_SpectrumViewer(TSettings& settings, QWidget* parent = nullptr);
    ~TForm_SpectrumViewer() override;

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }

    // Binds the project (nullptr unbinds and does nothing else); reads the project settings.
    void SetGSF(const TGSF* gsf) override;
    void setProjectEdits(ProjectEdits* edits) override { edits_ = edits; }
    // The sum of count records from index (count 0 or 1: the one record) becomes the active
    // spectrum, drawn with its display fit.
    void SetActiveSpectrum(int index, int count, const std::string& caption) override;
    const TGammaSpectrum* getActiveSpectrum() override { return fitter_.activeSpectrum(); }
    TStringList GetActiveSpectrumAsStrings() override;
    TEnergySpectrum getActiveSpectrumAsBG(bool normalizeOnLivetime) {
        return fitter_.getActiveSpectrumAsBG(normalizeOnLivetime);
    }
    // Left as given without an active spectrum.
    void getActiveSpectrumAsBG(bool normalizeOnLivetime, TEnergySpectrum& spectrum) override {
        if (fitter_.activeSpectrum()) spectrum = fitter_.getActiveSpectrumAsBG(normalizeOnLivetime);
    }
    TEnergySpectrum getResidualSpectrumAsBG(int eMin, int eMax, bool normalizeOnLivetime,
                                            float scalingFactor) override {
        return fitter_.getResidualSpectrumAsBG(eMin, eMax, normalizeOnLivetime, scalingFactor);
    }
    void processSpectrum() override { fitter_.processSpectrum(); }
    void processShiftedSpectrum() { fitter_.processShiftedSpectrum(); }
    void ViewBGspectrum();
    void ShowOrHidePanels(bool showLeftPanel, bool showLegend, bool showLeftaxislabels);
    SpectrumFitter& fitDrivers() override { return fitter_; }
    QWidget* Chart1() override;
    QChart* chart() const;
    // The reports go to the program's log window; any other window gets none.
    void setViewLog(IViewLog* viewLog) override;

    // The chart's pop-up actions.
    void toggleLogAxis();
    void Calculatepeakresolution1Click();
    void Estimatestabfiunction1Click();
    // The resolution read-out of a click at that energy (Alt or Ctrl held).
    void showResolutionAt(double energyKeV);

    // The section "Form_SpectrumViewer": every viewer reads it when bound; only the program's
    // viewer (of that name) writes it.
    void loadIni(TIniFile& ini);
    void saveIni(TIniFile& ini) override;
    // What the chart settings say.
    TSpectrumViewerSettings values() const { return controls_->values(); }

protected:
    // Alt or Ctrl with a click on the chart: the resolution read-out at that energy.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildPanels();
    void buildChart();
    void connectControls();
    void draw(const SpectrumPlot& plot);
    void applyYScaling();
    void calibrationChanged();
    void writeSection();
    void addNuclideSeries(int index, const std::string& name);

    const TGSF* _GSF = nullptr;
    ProjectEdits* edits_ = nullptr;
    bool _initializing = true;
    SpectrumFitter fitter_;
    TForm_ViewLog* viewLog_ = nullptr;
    double dataMax_ = 0;
    bool logAxis_ = true;

    QToolBox* AdvNavBar1;
    QWidget* Panel_Fit;
    QWidget* Panel_Settings;
    QWidget* Panel_Stab;
    QTableWidget* Grid1;
    QCheckBox* CB_IncludeBG;
    QComboBox* CB_YmaxScale;
    QComboBox* CB_ScalingFactor;
    QCheckBox* CB_LogFitresults;
    QLabel* logSectionLabel_;
    QSpinBox* Edit_ExpectedResolution;
    QDoubleSpinBox* Edit_A1;
    QPushButton* Btn_ApplyA1;
    QDoubleSpinBox* Edit_A0;
    QDoubleSpinBox* Edit_A2;
    QSpinBox* Edit_LLD;
    QSpinBox* Edit_ULD;
    QDoubleSpinBox* Edit_Chi;

    ChartView* view_;
    QLabel* subtitle_;
    QAreaSeries* Series_Fit;
    QAreaSeries* fitOutsideLow_;
    QAreaSeries* fitOutsideHigh_;
    QAreaSeries* Series_BG;
    QScatterSeries* Series_Stab;
    QScatterSeries* dataOutside_;
    std::vector<QLineSeries*> nuclideSeries_;
    QAction* estimateStabAction_ = nullptr;
    std::optional<SettingControls<TSpectrumViewerSettings>> controls_;
};

}  // namespace velkor
