#pragma once
// Running the energy stabilisation of a project again over all records, with the settings the
// re-stabilisation dialog collects and keeps in the project's settings file.

#include <string>

#include "base/date_time.h"
#include "base/ini_file.h"
#include "base/progress.h"
#include "base/setting_table.h"
#include "core/project/gsf_project.h"

namespace velkor {

// The ranges are the settings table's (stabSettingTable).
struct TStabSettingsValues {
    int stabCounts = 10000;   // counts to sum for one stabilisation
    int lldKeV = 300;         // lower level discriminator in keV
    double chi2 = 3.0;        // chi-square limit for accepting an update
    int minLifetime = 1;      // seconds of live time a sum needs at least
    int timegap = 10;         // longest gap between records in seconds
    bool fullUpdate = false;  // every step unrelated to the one before

    // The lower level in MCA channels: Round(noOfChannels / 3000 x lldKeV), halves to even.
    int stabLLD(int noOfChannels) const;
    // The time gap as a fraction of a day.
    TDateTime timegapInDays() const { return timegap / 86400.0; }
    // The five settings (not the time gap), separated by carriage returns, for the project log.
    std::string asText() const;
};

constexpr const char* kStabSettingsSection = "Form_Stabsettings";

// The settings as the re-stabilisation window shows and keeps them (section "Form_Stabsettings"
// of the project's settings file), in the order of their keys.
const SettingTable<TStabSettingsValues>& stabSettingTable();

// The section "Form_Stabsettings"; missing keys keep the given values, loaded values are clamped.
void loadStabSettings(TIniFile& ini, TStabSettingsValues& values);
void saveStabSettings(TIniFile& ini, const TStabSettingsValues& values);

// Re-stabilises every record of the project and logs the settings. When it is cancelled or fails
// the gains, stabilisation flags and tags of the records are as before the run.
class Restabilization {
public:
    explicit Restabilization(TStabSettingsValues settings) : settings_(settings) {}
    void run(TGSF& gsf, ProgressSink& progress, const CancelToken& cancel, unsigned threads = 0);

private:
    TStabSettingsValues settings_;
};

}  // namespace velkor
