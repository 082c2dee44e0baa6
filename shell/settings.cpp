/*
 * Keeps the program's settings in memory and moves them to and from INI files. Reading and writing
 * share one routine that picks the file, opens it and hands it to a callback, and the callback
 * decides the direction. Whole sets of values arrive from the file or through setValues, and both
 * ways apply the same channel limits and oxide rule. The program options are read but not written
 * back, and they take effect only through applyProgramOptions, which therefore belongs after
 * readProgramSettings.
 */
#include "shell/settings.h"

#include <algorithm>

#include "base/environment.h"
#include "base/error.h"
#include "base/file_io.h"
#include "base/ini_file.h"
#include "base/string_list.h"
#include "core/project/gsf_project.h"

namespace velkor {
namespace {

constexpr const char* kSection = TSettings::kSection;

int clampChannel(int value) {
    return std::clamp(value, TSettingsValues::kMinChannel, TSettingsValues::kMaxChannel);
}

}  // namespace

void TSettingsValues::loadIni(TIniFile& ini) {
    // Each read passes the field's present value as its default, so a key the file lacks leaves
    // the field as it was.
    ShowHints = ini.ReadBool(kSection, "CB_ShowHints.Checked", ShowHints);
    asPPM = ini.ReadBool(kSection, "checkbox_asPPM.Checked", asPPM);
    ShowPlotUpdate = ini.ReadBool(kSection, "CB_ShowPlotUpdate.Checked", ShowPlotUpdate);
    DisplayRelErrors = ini.ReadBool(kSection, "CB_DisplayRelErrors.Checked", DisplayRelErrors);
    Autoplot = ini.ReadBool(kSection, "CB_Autoplot.Checked", Autoplot);
    ShowScripterWarning = ini.ReadBool(kSection, "CB_ShowScripterWarning.Checked", ShowScripterWarning);
    asOxides = ini.ReadBool(kSection, "CB_asOxides.Checked", asOxides);
    DbCsI = ini.ReadString(kSection, "Edit_DbCsI.Text", DbCsI);
    DbNaI = ini.ReadString(kSection, "Edit_DbNaI.Text", DbNaI);
    NCFfolder = ini.ReadString(kSection, "Diredit_NCF.Text", NCFfolder);
    SlopeLog = ini.ReadBool(kSection, "CB_SlopeLog.Checked", SlopeLog);
    // The spin edits hold 5..299 only; a value outside that range is taken as its nearest end.
    LLD = clampChannel(ini.ReadInteger(kSection, "Edit_LLD.Value", LLD));
    ULD = clampChannel(ini.ReadInteger(kSection, "Edit_ULD.Value", ULD));
    // Comes after the reads so that the rule works on the values from the file.
    applyOxideRule();
}

void TSettingsValues::saveIni(TIniFile& ini) const {
    // The keys must match those in loadIni letter for letter, or a saved value is not found at the
    // next start.
    ini.WriteBool(kSection, "CB_ShowHints.Checked", ShowHints);
    ini.WriteBool(kSection, "checkbox_asPPM.Checked", asPPM);
    ini.WriteBool(kSection, "CB_ShowPlotUpdate.Checked", ShowPlotUpdate);
    ini.WriteBool(kSection, "CB_DisplayRelErrors.Checked", DisplayRelErrors);
    ini.WriteBool(kSection, "CB_Autoplot.Checked", Autoplot);
    ini.WriteBool(kSection, "CB_ShowScripterWarning.Checked", ShowScripterWarning);
    ini.WriteBool(kSection, "CB_asOxides.Checked", asOxides);
    ini.WriteString(kSection, "Edit_DbCsI.Text", DbCsI);
    ini.WriteString(kSection, "Edit_DbNaI.Text", DbNaI);
    ini.WriteString(kSection, "Diredit_NCF.Text", NCFfolder);
    ini.WriteBool(kSection, "CB_SlopeLog.Checked", SlopeLog);
    ini.WriteInteger(kSection, "Edit_LLD.Value", LLD);
    ini.WriteInteger(kSection, "Edit_ULD.Value", ULD);
}

void TProgramOptions::loadIni(TIniFile& ini) {
    const char* section = TSettings::kProgramSection;
    // Upper case here because isDeveloperWorkstation compares it with an upper-cased group name.
    developerLanGroup = upperCase(ini.ReadString(section, "DeveloperLanGroup", developerLanGroup));
    supportEmail = ini.ReadString(section, "SupportEmail", supportEmail);
    cipher.startKey = ini.ReadString(section, "CipherStartKey", cipher.startKey);
    cipher.multiplier = ini.ReadString(section, "CipherMultiplier", cipher.multiplier);
    cipher.addend = ini.ReadString(section, "CipherAddend", cipher.addend);
    cipher.codeTable = ini.ReadString(section, "CipherCodeTable", cipher.codeTable);
}

TSettings::TSettings(LanGroupLookup lanGroup) : lanGroup_(std::move(lanGroup)) {
    // Replacing an empty lookup at once lets isDeveloperWorkstation call lanGroup_ without a
    // check.
    if (!lanGroup_) lanGroup_ = [] { return getLanGroup(); };
}

std::string TSettings::programSettingsFileName() { return getLocalAppDataFolder() + kProgramFileName; }

std::string TSettings::projectSettingsFileName(const std::string& projectFileName) {
    return changeFileExt(projectFileName, kProjectExtension);
}

std::string TSettings::fileFor(bool isProjectSettings) const {
    if (!isProjectSettings) return programSettingsFileName();
    // A project that was never named has no folder to keep its settings in yet.
    if (!_gsf || _gsf->fileName().empty()) return {};
    return projectSettingsFileName(_gsf->fileName());
}

void TSettings::loadSettings(const TFormSettings& formSettings, bool isProjectSettings) {
    // The copy keeps the callback alive even if the caller's object is changed while it runs.
    const TFormSettings callback = formSettings;
    const std::string file = fileFor(isProjectSettings);
    // Without a file name the callback is not called at all, so nothing is read or written and the
    // caller gets no sign of it.
    if (file.empty()) return;
    TIniFile ini(file);
    callback(ini);
}

void TSettings::saveSettings(const TFormSettings& formSettings, bool isProjectSettings) {
    // The steps are the same as for loading; only the callback's Write calls make it a save.
    loadSettings(formSettings, isProjectSettings);
}

void TSettings::readProgramSettings() {
    loadSettings(
        [this](TIniFile& ini) {
            values_.loadIni(ini);
            options_.loadIni(ini);
        },
        false);
}

void TSettings::applyProgramOptions() const {
    // An empty address leaves the one in force unchanged.
    if (!options_.supportEmail.empty()) setSupportEmailAddress(options_.supportEmail);
    try {
        setCalibrationCipherKey(cipherKeyFromSettings(options_.cipher));
    } catch (const Error& e) {
        // Adds the file and section to the message, so that the user can find the entry to
        // correct.
        throw Error("Settings file \"" + programSettingsFileName() + "\", section [" + kProgramSection +
                    "]: " + e.what());
    }
}

void TSettings::writeProgramSettings() {
    saveSettings([this](TIniFile& ini) { values_.saveIni(ini); }, false);
}

void TSettings::setValues(const TSettingsValues& values) {
    values_ = values;
    // Callers may pass any channel: with limits of 5 and 299, 0 becomes 5 and 400 becomes 299.
    // Nothing is written to the file until writeProgramSettings runs.
    values_.LLD = clampChannel(values_.LLD);
    values_.ULD = clampChannel(values_.ULD);
    values_.applyOxideRule();
}

bool TSettings::isDeveloperWorkstation() const {
    const std::string group = upperCase(lanGroup_());
    // An empty group is refused first, since it would otherwise equal an empty developerLanGroup.
    return !group.empty() && group == options_.developerLanGroup;
}

std::string TSettings::getUnitsAsString() const {
    // The oxide setting counts only with ppm; without ppm the text is Bq/kg whatever asOxides
    // says.
    if (!asPPM()) return "Data in Bq/kg";
    return asOxides() ? "Data in ppm O" : "Data in ppm";
}

std::string TSettings::getNCFpath() {
    // The fallback replaces the missing folder in memory, and reaches the file with the next
    // writeProgramSettings.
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

bool TSettings::applyConcUnits(TGSF& gsf) const {
    // False means the units already agreed and the project was not touched.
    if (gsf.asPPM() == asPPM() && gsf.asOxides() == asOxides()) return false;
    gsf.setConcUnits(asPPM(), asOxides());
    return true;
}

}  // namespace velkor
