#pragma once
// TForm_CosmicBG, "Cosmic and platform background estimator": the classic estimate
// (processing/cosmic_carrier_classic.h) of the cosmic and carrier background from records flown at
// varying heights, run on a worker thread; "&Close" offers to store both in the project (through
// its edits).

#include <memory>
#include <optional>

#include "processing/cosmic_carrier_classic.h"
#include "processing/ui/cosmic_background.h"
#include "forms/ui/setting_controls.h"

class QCloseEvent;
class QGroupBox;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace velkor {

class WindowJob;

class TForm_CosmicBG : public TCosmicBGForm {
public:
    static constexpr const char* kSection = "Form_CosmicBG";
    static constexpr const char* kFinished =
        "Finished separating cosmic and carrier backgrounds from your data\r\n"
        "Please check the cosmic and background spectra before storing as part of your project";

    explicit TForm_CosmicBG(TSettings& settings, QWidget* parent = nullptr);
    ~TForm_CosmicBG() override;

    // Binds the range and sums and fits it in the viewer (NNLS, into the project's fit results).
    void setGSF_and_Range(const TGSF* gsf, int rwTop, int rwBottom) override;
    // The classic estimate takes no standard spectra: the picker is not kept.
    void setDatabasePicker(ISelectNSSDB*) override {}

    // "Determine cosmic and carrier spectra": the estimate on a worker thread.
    void determine();
    // "Smoothen": the cosmic spectrum smoothed once more.
    void smoothen();
    bool busy() const;
    void refresh();
    TCosmicCarrierClassicSettings values() const;

    const TEnergySpectrum& cosmicSpectrum() const { return _cosmicSpectrum; }
    const TEnergySpectrum& carrierSpectrum() const { return _carrierSpectrum; }

protected:
    void FormClose() override;
    bool mayClose() const override { return !busy(); }
    // It offers its backgrounds whenever it may close.
    bool hasBackgrounds() const override { return true; }
    void storeBackgrounds() override;
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void makeMoreViewers() override;

private:
    void loadIni(TIniFile& ini);
    void saveIni(TIniFile& ini) override;
    void finished(const TCosmicCarrierEstimate& estimate);
    void fillConcentrations();

    TEnergySpectrum _cosmicSpectrum{};
    TEnergySpectrum _carrierSpectrum{};
    TForm_ViewSimpleSpectrum* _carrierViewer = nullptr;
    QGroupBox* concGroup_;
    QTableWidget* Grid_Concs;
    QProgressBar* progress_;
    QPushButton* stop_;
    WindowJob* job_ = nullptr;  // deleted first: its work reads the project
    std::optional<SettingControls<TCosmicCarrierClassicSettings>> controls_;
};

}  // namespace velkor
