#pragma once
// TForm_GeneratedData, "Sythetic Data Generator": a new project of synthetic spectra drawn from the
// standard spectra of a chosen calibration file, one per row of potassium, uranium and thorium
// concentrations taken from a result table of the bound project or from a CSV file; the project
// is saved as a GSF file and, when asked, its rows with their spectra as a CSV file beside it.
// The calibration belongs to the window; the project is borrowed and never changed. The
// generation and then the save run as the window's job, off its thread, with its progress and a
// Stop button.

#include <memory>
#include <optional>
#include <string>

#include "core/calibration/gamma_tools.h"
#include "core/project/gsf_project.h"
#include "platform/modal_window.h"
#include "processing/synthetic_data.h"
#include "forms/ui/base_form.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace velkor {

class WindowJob;

class IGeneratedData : public IModalWindow {
public:
    // nullptr: no project to offer tables of.
    virtual void SetGSF(const TGSF* gsf) = 0;
};

class TForm_GeneratedData : public TBaseForm, public IGeneratedData {
public:
    explicit TForm_GeneratedData(TSettings& settings, QWidget* parent = nullptr);
    ~TForm_GeneratedData() override;

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }

    void SetGSF(const TGSF* gsf) override;
    const TGammaTools* calibration() const { return _tools.get(); }
    // The seed of the next generations (tests); none: from the system's entropy source.
    void setRandomSeed(std::optional<std::uint64_t> seed) { seed_ = seed; }
    TSyntheticDataSettings values() const;

    void Button_OpenNCFClick();
    void CB_NPAgridsSelect();
    void CB_saveAsCSVClick();
    void Btn_SelectSampleDataClick();
    void Button_GoClick();

    // No closing while a generation runs.
    void reject() override;
    bool isBusy() const;

private:
    QWidget* inputControls();
    QWidget* outputControls();
    // The table and its K, U and Th columns, or no table after a message.
    const TNPA* sourceTable(std::unique_ptr<TNPA>& readTable, TKUTColumns& columns);
    // readTable: the table read from a file, kept by the job while it runs.
    void generate(const TNPA& table, const TKUTColumns& columns, std::shared_ptr<std::unique_ptr<TNPA>> readTable);
    void save(TSyntheticData data, const std::string& file);

    std::unique_ptr<TGammaTools> _tools;
    const TGSF* _gsf = nullptr;
    std::string ncfFile_, csvFile_;
    std::optional<std::uint64_t> seed_;
    WindowJob* job_ = nullptr;
    QWidget* inputControls_ = nullptr;
    QWidget* outputControls_ = nullptr;

    QLabel* Label_NCF;
    QComboBox* CB_NPAgrids;
    QGroupBox* columnGroup_;
    QComboBox* CB_K;
    QComboBox* CB_U;
    QComboBox* CB_Th;
    QLabel* Label_CSV;
    QPushButton* Btn_SelectSampleData;
    QDoubleSpinBox* Edit_LT;
    QCheckBox* CB_saveAsCSV;
    QLabel* channelsLabel_;
    QSpinBox* Edit_NoOfOutputChannels;
    QCheckBox* CB_Normalize;
    QLabel* resolutionLabel_;
    QDoubleSpinBox* Edit_Resolution;
    QProgressBar* ProgressBar1;
    QPlainTextEdit* Memo1;
    QPushButton* Button_Go;
};

}  // namespace velkor
