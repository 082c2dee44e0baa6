/*
 * Holds the program's settings in memory and moves them between ini files and their users. One
 * table pairs stored values with their ini keys, and reading and writing both go through it, so
 * the two directions agree. Loading and saving open the right file, program-wide or beside the
 * project, and hand it to a callback that does the actual transfer. Program options are read along
 * with the values, but take effect only when applyProgramOptions is called afterwards.
 */
#include "forms/settings.h"

#include <algorithm>

#include "base/environment.h"
#include "base/error.h"
#include "base/file_io.h"
#include "base/ini_file.h"
#include "base/string_list.h"
#include "base/ui_services.h"
#include "core/project/gsf_project.h"

namespace velkor {
namespace {

constexpr const char* kSection = TSettings::kSection;

int clampChannel(int value) { return std::clamp(value, TSettingsValues::kMinChannel, TSettingsValues::kMaxChannel); }

}  // namespace

const SettingTable<TSettingsValues>& settingsValueTable() {
    using S = TSettingsValues;
    // Built once, on the first call. The key strings are the file format: after renaming one, the
    // value stored under the old key is no longer found.
    static const SettingTable<S> table{
        checked<S, &S::ShowHints>("CB_ShowHints", "hints shown"),
        checked<S, &S::asPPM>("checkbox_asPPM", "concentrations in ppm (%K, ppm U, ppm Th), else Bq/kg"),
        checked<S, &S::ShowPlotUpdate>("CB_ShowPlotUpdate", "fast drawing"),
        checked<S, &S::DisplayRelErrors>("CB_DisplayRelErrors", "uncertainties as relative (never used so)"),
        checked<S, &S::Autoplot>("CB_Autoplot", "plot after a change of columns"),
        checked<S, &S::ShowScripterWarning>("CB_ShowScripterWarning", "the scripter's warning shown"),
        checked<S, &S::asOxides>("CB_asOxides", "ppm as oxides"),
        text<S, &S::DbCsI>("Edit_DbCsI", "Text", "CsI standard-spectra database"),
        text<S, &S::DbNaI>("Edit_DbNaI", "Text", "NaI standard-spectra database"),
        text<S, &S::NCFfolder>("Diredit_NCF", "Text", "calibration-file folder"),
        checked<S, &S::SlopeLog>("CB_SlopeLog", "Log(Y) in the slope calculation"),
        whole<S, &S::LLD>("Edit_LLD", S::kMinChannel, S::kMaxChannel, "lower channel of the slope calculation"),
        whole<S, &S::ULD>("Edit_ULD", S::kMinChannel, S::kMaxChannel, "upper channel of the slope calculation"),
    };
    return table;
}

// The table clamps a channel outside the spin edits' range 5..299 to its nearest end.
void TSettingsValues::loadIni(TIniFile& ini) {
    readSettings(ini, kSection, settingsValueTable(), *this);
    // Runs once all values are in, as in setValues, so both ways of filling the values end under
    // the same rule.
    applyOxideRule();
}

void TSettingsValues::saveIni(TIniFile& ini) const { writeSettings(ini, kSection, settingsValueTable(), *this); }

void TProgramOptions::loadIni(TIniFile& ini) {
    const char* section = TSettings::kProgramSection;
    // Upper-cased because isDeveloperWorkstation compares exactly against an upper-cased group.
    // Here and below the current value is passed as the default for a missing key.
    developerLanGroup = upperCase(ini.ReadString(section, "DeveloperLanGroup", developerLanGroup));
    supportEmail = ini.ReadString(section, "SupportEmail", supportEmail);
    documentationBase = ini.ReadString(section, "DocumentationBase", documentationBase);
    downloadPage = ini.ReadString(section, "DownloadPage", downloadPage);
    cipher.startKey = ini.ReadString(section, "CipherStartKey", cipher.startKey);
    cipher.multiplier = ini.ReadString(section, "CipherMultiplier", cipher.multiplier);
    cipher.addend = ini.ReadString(section, "CipherAddend", cipher.addend);
    cipher.codeTable = ini.ReadString(section, "CipherCodeTable", cipher.codeTable);
}

TSettings::TSettings(LanGroupLookup lanGroup) : lanGroup_(std::move(lanGroup)) {
    // An empty lookup is replaced here, so isDeveloperWorkstation can call lanGroup_ without
    // testing it.
    if (!lanGroup_) lanGroup_ = [] { return getLanGroup(); };
}

std::string TSettings::programSettingsFileName() { return getLocalAppDataFolder() + kProgramFileName; }

std::string TSettings::projectSettingsFileName(const std::string& projectFileName) {
    return changeFileExt(projectFileName, kProjectExtension);
}

// An empty result means there is no file to use; loadSettings and saveSettings then return without
// running the callback.
std::string TSettings::fileFor(bool isProjectSettings) const {
    if (!isProjectSettings) return programSettingsFileName();
    // A project that was never named has no folder to keep its settings in yet.
    if (!_gsf || _gsf->fileName().empty()) return {};
    return projectSettingsFileName(_gsf->fileName());
}

void TSettings::loadSettings(const TFormSettings& formSettings, bool isProjectSettings) {
    // The copy keeps the callable alive even if the caller's own object is replaced while it runs.
    const TFormSettings callback = formSettings;
    const std::string file = fileFor(isProjectSettings);
    if (file.empty()) return;
    TIniFile ini(file);
    // The message does not end the load: the callback still runs, whereas saveSettings stops at
    // this point.
    if (!ini.Readable()) tellUnreadable(ini);
    callback(ini);
}

void TSettings::saveSettings(const TFormSettings& formSettings, bool isProjectSettings) {
    const TFormSettings callback = formSettings;
    const std::string file = fileFor(isProjectSettings);
    if (file.empty()) return;
    TIniFile ini(file);
    // A file that cannot be read is left as it is: the settings are not saved to it.
    if (!ini.Readable()) return tellUnreadable(ini);
    callback(ini);
}

void TSettings::tellUnreadable(TIniFile& ini) {
    // insert reports false for a name already in the set, so a failed load followed by a failed
    // save of the same file shows one message.
    if (!toldUnreadable_.insert(ini.FileName()).second) return;
    ui().showError(ini.ReadProblem() + ". The file is left as it is, and settings are not saved to it.");
}

void TSettings::readProgramSettings() {
    loadSettings(
        [this](TIniFile& ini) {
            values_.loadIni(ini);
            options_.loadIni(ini);
        },
        false);
}

// The address is set before the cipher key, so it stays in force if the key is refused. The
// rethrown error adds the file and section to the reason.
void TSettings::applyProgramOptions() const {
    if (!options_.supportEmail.empty()) setSupportEmailAddress(options_.supportEmail);
    try {
        setCalibrationCipherKey(cipherKeyFromSettings(options_.cipher));
    } catch (const Error& e) {
        throw Error("Settings file \"" + programSettingsFileName() + "\", section [" + kProgramSection +
                    "]: " + e.what());
    }
}

// Writes values_ only; the options read from the same file are not written back.
void TSettings::writeProgramSettings() {
    saveSettings([this](TIniFile& ini) { values_.saveIni(ini); }, false);
}

// Changes memory only; writeProgramSettings makes it lasting. With the range 5..299, a channel of
// 3 becomes 5 and 400 becomes 299.
void TSettings::setValues(const TSettingsValues& values) {
    values_ = values;
    values_.LLD = clampChannel(values_.LLD);
    values_.ULD = clampChannel(values_.ULD);
    values_.applyOxideRule();
}

bool TSettings::isDeveloperWorkstation() const {
    const std::string group = upperCase(lanGroup_());
    // Without the empty test, a machine with no group would match an unset developer group.
    return !group.empty() && group == options_.developerLanGroup;
}

std::string TSettings::getUnitsAsString() const {
    if (!asPPM()) return "Data in Bq/kg";
    return asOxides() ? "Data in ppm O" : "Data in ppm";
}

// A folder that no longer exists is replaced in values_ itself, so the next writeProgramSettings
// stores the replacement.
std::string TSettings::getNCFpath() {
    if (!directoryExists(values_.NCFfolder)) values_.NCFfolder = getProjectsFolder();
    return values_.NCFfolder;
}

void TSettings::setNCFpath(const std::string& aPath) {
    values_.NCFfolder = aPath;
    writeProgramSettings();
}

void TSettings::getSlopeSettings(int& lld, int& uld, bool& Log) const {
    lld = values_.LLD;
    uld = values_.ULD;
    Log = values_.SlopeLog;
}

std::string TSettings::getNaI_dbFileName() { return getProgramFolder() + "NaI4x4x16.nss"; }

std::string TSettings::getCsI_dbFileName() { return getProgramFolder() + "CsI4x4x16.nss"; }

// Returns true only when the project's units were changed. A project in plain ppm under settings
// of ppm as oxides differs in one flag, so both are set.
bool TSettings::applyConcUnits(TGSF& gsf) const {
    if (gsf.asPPM() == asPPM() && gsf.asOxides() == asOxides()) return false;
    gsf.setConcUnits(asPPM(), asOxides());
    return true;
}

}  // namespace velkor
