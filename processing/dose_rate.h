#pragma once
// The ambient dose equivalent rate H*(10) of every record, from its stabilised energy spectrum
// and one dose-rate coefficient of the detector type, into the project column
// "H*(10) in pSv/s". The coefficients are the keys of section "DoseRateModel" of the read-only
// file "DetectorInfo.ini" shipped with the program.

#include <string>

#include "base/ini_file.h"
#include "base/progress.h"
#include "base/setting_table.h"
#include "base/string_list.h"
#include "core/project/gsf_project.h"
#include "core/spectra/spectrum_types.h"

namespace velkor {

struct TDoseRateModels {
    static constexpr const char* kFileName = "DetectorInfo.ini";
    static constexpr const char* kSection = "DoseRateModel";

    // The shipped file (the program's folder, then the shared data folder).
    static std::string defaultFileName();
    // The detector types, in file order; none without the file or section.
    static TStringList detectorTypes(TIniFile& ini);
    // The type's coefficient; 0 for a missing file, section or key, or a value that is no number.
    static float model(TIniFile& ini, const std::string& detectorType);
};

// What the dose-rate window keeps (section "Form_Doserate" of the project's settings file): the
// place of the chosen detector type in its list, -1 for none.
struct TDoserateWindowSettings {
    int detectorType = -1;
};
const SettingTable<TDoserateWindowSettings>& doserateSettingTable();

// Sum over the energy elements 2 .. 299 of model x centre energy in MeV x counts, accumulated in
// single precision. DoseRate::run gives every record exactly this sum of its stabilised spectrum.
float doseRateSum(const TEnergySpectrum& S, float model);

struct TDoseRateOutcome {
    int column = -1;
    int zeroLiveTime = 0;  // records with a live time of 0: their value is NaN
};

class DoseRate {
public:
    static constexpr const char* kColumn = "H*(10) in pSv/s";

    explicit DoseRate(float model) : model_(model) {}
    // Every record's dose rate into the column (found ignoring case, else added). A failure or
    // a cancel leaves the project as it was. The records are shared out over the pool (threads
    // as in withThreads, 0: the process's pool); the values do not depend on the thread count.
    TDoseRateOutcome run(TGSF& gsf, ProgressSink& progress, const CancelToken& cancel, unsigned threads = 0) const;

private:
    float model_;
};

}  // namespace velkor
