#pragma once
// TForm_SpectrumProcessor, "VELKOR spectrum processor": fits a record range of the project in one
// of five schemes (processing/spectrum_batch.h) and collects one result row per fit. With every
// record bound it fills a new result table that the project takes under a name given at close;
// otherwise the rows go behind those of the project's output table. What a run fills and how it
// is stored (through the project's edits) is its session's (processing/spectrum_processor_session.h).
// The window reads the project; a run works in it under a step of the edits (the run writes the
// project's log, and the window method's energy windows into its calibration), and "Get
// Strippings" sets the energy windows under a step of its own.
//
// A run is the window's job, off its thread: progress shows on the bar, ">> Break <<" asks
// whether to stop (the rows so far are kept), and "Plot while processing" draws a fit at each new
// percent in the docked spectrum viewer. The window cannot be closed during a run, and closes by itself at its end.

#include <memory>
#include <optional>
#include <string>

#include "base/progress.h"
#include "base/string_list.h"
#include "core/project/gsf_project.h"
#include "platform/modal_window.h"
#include "processing/spectrum_batch.h"
#include "processing/spectrum_processor_session.h"
#include "forms/ui/base_form.h"
#include "forms/ui/setting_controls.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;

namespace velkor {

class ISpectrumViewer;

class ISpectrumProcessor : public IModalWindow {
public:
    virtual void SetInfo(const TGSF* gsf, int index, int count) = 0;
    // What the runs and their rows change the project through (borrowed; nullptr: nothing runs).
    virtual void setProjectEdits(ProjectEdits* edits) = 0;
    // The name given to the new table at close ("" until then).
    virtual std::string getTableName() = 0;
    // The description of the last run.
    virtual TStringList getMetaData() = 0;
    // Averages the range (tagged rows left out) into one fitted row appended to the output table
    // through the project's edits.
    virtual void averageAndFitSelection(const TGSF* gsf, int index, int count) = 0;
    // The viewer that draws the fits while processing (borrowed; nullptr: none).
    virtual void setSpectrumViewer(ISpectrumViewer* viewer) = 0;
};

class WindowJob;

class TForm_SpectrumProcessor : public TBaseForm, public ISpectrumProcessor {
public:
    static constexpr const char* kSection = "Form_SpectrumProcessor";

    explicit TForm_SpectrumProcessor(TSettings& settings, QWidget* parent = nullptr);
    ~TForm_SpectrumProcessor() override;

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }

    void SetInfo(const TGSF* gsf, int index, int count) override;
    void setProjectEdits(ProjectEdits* edits) override { session_.setEdits(edits); }
    std::string getTableName() override { return session_.tableName(); }
    TStringList getMetaData() override;
    void averageAndFitSelection(const TGSF* gsf, int index, int count) override;

    void setSpectrumViewer(ISpectrumViewer* viewer) override { viewer_ = viewer; }
    // What the controls say.
    TSpectrumProcessorWindowSettings values() const;
    // What the controls ask for: the run's settings, with the page's scheme and the grids.
    TSpectrumProcessorSettings processorSettings() const;
    bool isWorking() const { return _working; }
    // The table the rows go to (the new table until it is stored, or the output table).
    const TNPA* targetTable() const { return session_.targetTable(); }

    // "Process": starts a run; during a run (">> Break <<") asks whether to stop it.
    void Btn_ProcessClick();
    // "Get Strippings": sets the windows in the project's calibration (marking the project) and
    // shows the stripping ratios (also on the clipboard).
    void Button1Click();

    void loadIni(TIniFile& ini);
    void saveIni(TIniFile& ini) override;

    // Refused while a run goes on; after a run the settings are written and, for a new table, a
    // name is asked for.
    void done(int modalResult) override;

private:
    void buildPages();
    void connectControls();
    void pageChanged();
    void setRunning(bool running);
    void run();
    void plotStep(int index, int count);
    int closingResult();
    std::vector<TEnergyWindowKeV> gridWindows() const;
    TStringList gridColumn(const QTableWidget* grid, int column) const;
    void setGridColumn(QTableWidget* grid, int column, const TStringList& commaText);

    const TGSF* _GSF = nullptr;
    SpectrumProcessorSession session_;
    // A run's hold of the project, from its start to its end.
    ProjectStep step_;
    bool _working = false;
    std::string _settingUsed;
    ISpectrumViewer* viewer_ = nullptr;
    WindowJob* job_ = nullptr;

    QProgressBar* ProgressBar1;
    QPushButton* Btn_Process;
    QCheckBox* CB_PlotWhileProcessing;
    QCheckBox* cb_UseSmooth;
    QComboBox* CB_Smooth;
    QCheckBox* CB_InterpolateAuxData;
    QCheckBox* CB_UseNNLS;
    QTabWidget* PageControl_Method;
    QSpinBox* Edit_SmartFit;
    QSpinBox* Edit_RunningAverage;
    QTableWidget* Grid_error;
    QSpinBox* Edit_TraditionalSmooth;
    QTableWidget* Grid_WAW;
    std::optional<SettingControls<TSpectrumProcessorWindowSettings>> controls_;
};

}  // namespace velkor
