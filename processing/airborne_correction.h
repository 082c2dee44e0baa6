#pragma once
// The airborne full-spectrum correction: per step a few consecutive spectra are summed, the
// cosmic, carrier and radon background is subtracted, and the rest is fitted with the standard
// spectra of the database at the step's flight height. The result is a new table of the project's
// columns followed by the ground concentrations, their uncertainties and the total count rate.

#include <memory>
#include <string>

#include "base/progress.h"
#include "base/setting_table.h"
#include "base/string_list.h"
#include "core/project/gsf_project.h"
#include "core/standard_spectra/nss_database.h"
#include "processing/calibration_point.h"

namespace velkor {

struct TAirborneCorrSettings {
    // Columns of the project; -1 for no choice.
    int height = -1, pressure = -1, temperature = -1, cosmic = -1, radon = -1;
    bool useFixedElev = false;
    int elevFixed = 0, elevBase = 0;  // metres, whole numbers
    bool equivHeight = true;
    CalibrationPoint calibrationPoint;
    bool tagOffScale = false;
    bool cosmicBG = false;
    int cosmicTime = 30;
    bool subtractCarrier = true;
    bool includeRadon = false;
    // 0 smart fit, 1 smart fit + NNLS, 2 repeated fit, 3 repeated fit + NNLS; -1, none chosen (as
    // the window opens), runs as smart fit.
    int fitMethod = -1;
    int smartFitSteps = 3;
    bool averageAux = false;
    bool includeCs = false;    // fit 137Cs too (when the database holds it)
    std::string databaseInfo;  // the database's description for the description lines
};

// What the airborne corrections window keeps (section "Form_AirborneCorr" of the project's
// settings file): the run's settings and the folder its database dialog opens in.
struct TAirborneCorrWindowSettings : TAirborneCorrSettings {
    std::string nssInitialDir;
};
// Its settings in the order of their keys.
const SettingTable<TAirborneCorrWindowSettings>& airborneCorrSettingTable();

struct TAirborneCorrResult {
    std::unique_ptr<TNPA> table;
    TStringList metaData;
};

class AirborneCorrection {
public:
    static constexpr const char* kColumnsWithCs = "K_g,SK_g,U_g,SU_g,Th_g,STh_g,Cs_G,SCs_g,TC_g";
    static constexpr const char* kColumnsWithoutCs = "K_g,SK_g,U_g,SU_g,Th_g,STh_g,TC_g";

    explicit AirborneCorrection(TAirborneCorrSettings settings) : settings_(std::move(settings)) {}

    // Records index .. index + count - 1 of the project. Raises velkor::Error, with the project
    // unchanged, for a range outside it, a missing elevation column, a calibration without K, U and
    // Th, or a database without a nuclide the run needs; Cancelled when cancelled. threads as in
    // withThreads (0: the process's pool); the result does not depend on it.
    TAirborneCorrResult run(TGSF& gsf, int index, int count, TNSS& nss, ProgressSink& progress,
                            const CancelToken& cancel, unsigned threads = 0) const;

    // Half the number of spectra summed per step (at least 1) and the step between fits.
    int half() const;
    int step() const;
    // The step's height in metres over rows first .. first + count - 1 (equivalent height when
    // asked; unchanged when that cannot be formed).
    double heightOf(const TGSF& gsf, int first, int count) const;

private:
    void validate(const TGSF& gsf, int index, int count) const;
    TStringList metaLines(const TGSF& gsf, int index, int count) const;

    TAirborneCorrSettings settings_;
};

}  // namespace velkor
