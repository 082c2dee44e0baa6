#pragma once
// TForm_CosmicBGmodel, "Cosmic and platform background estimator - V2.0": the modelled cosmic
// and carrier background (processing/cosmic_model.h) of a record range, refitted whenever a model
// setting changes; "&Close" offers to store both backgrounds in the project.

#include <QTimer>
#include <memory>
#include <optional>
#include <string>

#include "processing/cosmic_model.h"
#include "processing/ui/cosmic_background.h"
#include "forms/ui/setting_controls.h"

class QDoubleSpinBox;
class QLineEdit;
class QTableWidget;

namespace velkor {

class TForm_CosmicBGmodel : public TCosmicBGForm {
public:
    static constexpr const char* kSection = "Form_CosmicBGmodel";
    static constexpr const char* kNoDatabase = "Select an elevation corrections database first";

    explicit TForm_CosmicBGmodel(TSettings& settings, QWidget* parent = nullptr);
    ~TForm_CosmicBGmodel() override;

    // Sums the range once, reads the settings, shows the sum in the viewer and fits the model
    // once (changes made while binding start no fit of their own).
    void setGSF_and_Range(const TGSF* gsf, int rwTop, int rwBottom) override;
    void setDatabasePicker(ISelectNSSDB* picker) override;

    // Asks for a fit; the requests made before it runs are served by one fit.
    void requestFit();
    void fitNow();
    // "Select NSS file": the picker, then a fit with its database.
    void selectDatabase();

    TCosmicModelWindowSettings values() const;
    bool ready() const { return _ready; }
    const TEnergySpectrum& cosmicSpectrum() const { return _cosmicSpectrum; }
    const TEnergySpectrum& carrierSpectrum() const { return _carrierSpectrum; }
    int fitCount() const { return fits_; }

protected:
    void FormClose() override;
    // No work of its own holds the window open.
    bool mayClose() const override { return true; }
    bool hasBackgrounds() const override { return _ready; }
    // Only the summed spectrum and the cosmic one are shown.
    void makeMoreViewers() override {}
    void storeBackgrounds() override;

private:
    void loadIni(TIniFile& ini);
    void saveIni(TIniFile& ini) override;
    TNSS* database();
    void showFit(const TCosmicModelFit& fit);
    // A fit that cannot run says why once: the fits that follow on their own (the estimator page
    // shown, a setting changed) fail the same way until another database is chosen or the
    // window is bound again.
    void reportFailure(const std::string& text);

    ISelectNSSDB* picker_ = nullptr;
    std::unique_ptr<TNSS> nss_;            // the picker's database as stored, read once per choice
    std::unique_ptr<TGammaSpectrum> sum_;  // the range's sum, made once per binding
    TEnergySpectrum _cosmicSpectrum{};
    TEnergySpectrum _carrierSpectrum{};
    bool _ready = false;
    bool binding_ = false;
    bool fitting_ = false;
    int fits_ = 0;
    std::string reported_;  // the failure said last, "" after a fit or a new choice
    QTimer fitTimer_;
    QDoubleSpinBox *Edit_power, *Edit_A1, *Edit_BGscaler;
    QTableWidget* Grid_Concs;
    QLineEdit* FileEdit_NSS;
    std::optional<SettingControls<TCosmicModelWindowSettings>> controls_;
};

}  // namespace velkor
