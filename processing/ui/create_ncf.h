#pragma once
// TForm_CreateNCf, "Create NCF file": builds a new calibration from nuclide histograms kept in
// workbooks. The histograms of the chosen sheet are broadened to the resolution set, scaled and
// checked by fitting the calibration spectrum handed in; the fit is redrawn on every change. The
// calibration is saved with its text report or exported as a version-1 file.

#include <QString>
#include <optional>
#include <string>

#include "core/spectra/gamma_spectrum.h"
#include "platform/modal_window.h"
#include "processing/calibration_creator.h"
#include "forms/ui/base_form.h"
#include "forms/ui/setting_controls.h"

class QAreaSeries;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QLineSeries;
class QListWidget;
class QScatterSeries;
class QSpinBox;
class QTableWidget;
class QTabWidget;

namespace velkor {

class ChartView;

class ICreateNCf : public IModalWindow {
public:
    // nullptr: no spectrum. Borrowed; the creator sets its A1 and may import a spectrum into it.
    virtual void setCalSpectrum(TGammaSpectrum* spectrum) = 0;
};

class TForm_CreateNCf : public TBaseForm, public ICreateNCf {
public:
    static constexpr const char* kSection = "Form_CreateNCf";

    explicit TForm_CreateNCf(TSettings& settings, QWidget* parent = nullptr);

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }
    // Also reads the section (the workbook folder) of the project's settings file; the section is
    // written at closing, and by the project pass only from a creator that was bound.
    void setCalSpectrum(TGammaSpectrum* spectrum) override;

    void loadIni(TIniFile& ini) override;
    void saveIni(TIniFile& ini) override;

    // The folder whose workbooks are listed.
    void setWorkbookFolder(const std::string& folder);
    const std::string& workbookFolder() const { return folder_; }
    void Filelist_XLSDblClick(int row);
    void Listbox_HistogramsClick();
    // Rebuilds the calibration from the form and redraws the fit (nothing before a sheet was read).
    void updateModel();
    // A click on a chart point at xKeV: the resolution there in the chart title.
    void Chart1ClickSeries(double xKeV);
    void Chart1DblClick();
    void Btn_ImportSpectrumClick();
    void Btn_SaveClick();
    void Btn_ExportClick();

    // The form's values as the build takes them.
    TCreatorForm collectForm() const;
    const TCalibrationCreator& creator() const { return creator_; }
    QString chartTitle() const;
    const std::string& fitHint() const { return hint_; }

protected:
    void FormClose() override;

private:
    void buildControls();
    QWidget* welcomePage();
    QWidget* histogramsPage();
    QWidget* creatorPage();
    QWidget* creatorControls();
    QWidget* metaPage();
    void createChart();
    void connectUpdates();
    void listWorkbooks();
    void showHistograms();
    void drawFit(const TCreatorFit& fit);
    void drawData(const TCreatorFit& fit);
    void showResults(const TCreatorFit& fit);
    // Empty ID or nothing built: the message shown, false.
    bool readyToWrite();

    TCalibrationCreator creator_;
    std::string folder_;
    std::string hint_;
    bool binding_ = false;
    bool bound_ = false;  // bound to a spectrum (or none) by setCalSpectrum: the section was read

    QTabWidget* pages_;
    QLineEdit* Edit_Folder;
    QListWidget* Filelist_XLS;
    QListWidget* Listbox_Histograms;
    QTableWidget* grid_nuclideInfo;
    QTableWidget* Grid1;
    QTableWidget* Grid_Scaling;
    QTableWidget* metadata_;
    QLabel* hintLabel_;
    ChartView* Chart1;
    QAreaSeries* fitSeries_;
    QAreaSeries* backgroundSeries_;
    QScatterSeries* dataSeries_;
    QLineSeries* nuclideSeries_[4];
    QGroupBox* resolutionGroup_;
    QDoubleSpinBox *Edit_a0, *Edit_a1, *Edit_a2, *Edit_c0, *Edit_c1, *Edit_c2;
    QSpinBox *Edit_ULD, *edit_LLD;
    QDoubleSpinBox *Edit_StabUL, *Edit_StabLL, *Edit_Phi;
    QLineEdit* Edit_ID;
    QComboBox* CB_DetectorType;
    QDoubleSpinBox* edit_TypicalCountRate;
    QDateEdit* Edit_ExpirationDate;
    QSpinBox* Edit_MCAchannels;
    std::optional<SettingControls<TCreateNcfSettings>> controls_;
};

}  // namespace velkor
