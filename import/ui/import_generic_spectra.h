#pragma once
// TForm_ImportGenericSpectra: the wizard that builds a new project from one column-formatted text
// file of spectra (import/generic_spectra_import.h does the work). Besides the shared pages it
// has the rows to skip, the live-time, time and first-channel columns, the channel count and a
// "Select NCF" page listing the calibration files of a folder. "Start import" runs the format's
// build (its row of import/import_formats.h, the choices as its options, the columns by position)
// on the worker and closes the wizard with OK; getGSF hands the project over.

#include <memory>

#include "import/ui/import_dialog.h"
#include "import/ui/text_import_wizard.h"

class QComboBox;
class QListWidget;
class QPlainTextEdit;
class QSpinBox;

namespace velkor {

class CalibrationFilePicker;
class PathEdit;

class TForm_ImportGenericSpectra : public TTextImportWizard, public IImportDialog {
public:
    explicit TForm_ImportGenericSpectra(TSettings& settings, QWidget* parent = nullptr);
    ~TForm_ImportGenericSpectra() override;

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }
    std::unique_ptr<TGSF> getGSF() override { return std::move(_GSF); }

    QSpinBox& Edit_RowsToSkip() const { return *rowsToSkip_; }
    QComboBox& CB_RealTime() const { return *realTime_; }
    QComboBox& CB_SpectrumStart() const { return *spectrumStart_; }
    QComboBox& CB_Livetime() const { return *liveTime_; }
    QSpinBox& Edit_SpectrumChannels() const { return *channels_; }
    PathEdit& Diredit_NCF() const { return *ncfFolder_; }
    QListWidget& LB_NCF() const { return *ncfList_; }
    QPlainTextEdit& Memo1() const { return *ncfInfo_; }
    // The full path of the calibration file chosen in LB_NCF, empty when none.
    std::string chosenCalibrationFile() const;

protected:
    TStringList readColumnNames(const std::string& fileName, const TextLayout& layout) override;
    std::vector<TStringList> readPreview(const std::string& fileName, const TextLayout& layout) override;
    void columnNamesChanged() override;
    void Btn_ProcessClick() override;

private:
    QWidget* buildNcfPage();
    void Diredit_NCFChange();
    void LB_NCFClick();

    QSpinBox* rowsToSkip_ = nullptr;
    QComboBox* realTime_ = nullptr;
    QComboBox* spectrumStart_ = nullptr;
    QComboBox* liveTime_ = nullptr;
    QSpinBox* channels_ = nullptr;
    PathEdit* ncfFolder_ = nullptr;
    QListWidget* ncfList_ = nullptr;
    QPlainTextEdit* ncfInfo_ = nullptr;
    CalibrationFilePicker* ncfPicker_ = nullptr;
    std::unique_ptr<TGSF> _GSF;
};

}  // namespace velkor
