#include "forms/settings.h"

#include <algorithm>
#include <variant>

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

// The keys of section "Settings", in the order they are read and written.
using Field = std::variant<bool TSettingsValues::*, std::string TSettingsValues::*, int TSettingsValues::*>;
struct Key {
    const char* name;
    Field field;
};
const Key kKeys[] = {
    {"CB_ShowHints.Checked", &TSettingsValues::ShowHints},
    {"checkbox_asPPM.Checked", &TSettingsValues::asPPM},
    {"CB_ShowPlotUpdate.Checked", &TSettingsValues::ShowPlotUpdate},
    {"CB_DisplayRelErrors.Checked", &TSettingsValues::DisplayRelErrors},
    {"CB_Autoplot.Checked", &TSettingsValues::Autoplot},
    {"CB_ShowScripterWarning.Checked", &TSettingsValues::ShowScripterWarning},
    {"CB_asOxides.Checked", &TSettingsValues::asOxides},
    {"Edit_DbCsI.Text", &TSettingsValues::DbCsI},
    {"Edit_DbNaI.Text", &TSettingsValues::DbNaI},
    {"Diredit_NCF.Text", &TSettingsValues::NCFfolder},
    {"CB_SlopeLog.Checked", &TSettingsValues::SlopeLog},
    {"Edit_LLD.Value", &TSettingsValues::LLD},
    {"Edit_ULD.Value", &TSettingsValues::ULD},
};

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

void TSettingsValues::loadIni(TIniFile& ini) {
    for (const Key& k : kKeys) {
        std::visit(Overloaded{
                       [&](bool TSettingsValues::*f) { this->*f = ini.ReadBool(kSection, k.name, this->*f); },
                       [&](std::string TSettingsValues::*f) { this->*f = ini.ReadString(kSection, k.name, this->*f); },
                       [&](int TSettingsValues::*f) { this->*f = ini.ReadInteger(kSection, k.name, this->*f); },
                   },
                   k.field);
    }
    // The spin edits hold 5..299 only; a value outside that range is taken as its nearest end.
    LLD = clampChannel(LLD);
    ULD = clampChannel(ULD);
    applyOxideRule();
}

void TSettingsValues::saveIni(TIniFile& ini) const {
    for (const Key& k : kKeys) {
        std::visit(Overloaded{
                       [&](bool TSettingsValues::*f) { ini.WriteBool(kSection, k.name, this->*f); },
                       [&](std::string TSettingsValues::*f) { ini.WriteString(kSection, k.name, this->*f); },
                       [&](int TSettingsValues::*f) { ini.WriteInteger(kSection, k.name, this->*f); },
                   },
                   k.field);
    }
}

void TProgramOptions::loadIni(TIniFile& ini) {
    const char* section = TSettings::kProgramSection;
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
    const TFormSettings callback = formSettings;
    const std::string file = fileFor(isProjectSettings);
    if (file.empty()) return;
    TIniFile ini(file);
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

void TSettings::applyProgramOptions() const {
    if (!options_.supportEmail.empty()) setSupportEmailAddress(options_.supportEmail);
    try {
        setCalibrationCipherKey(cipherKeyFromSettings(options_.cipher));
    } catch (const Error& e) {
        throw Error("Settings file \"" + programSettingsFileName() + "\", section [" + kProgramSection +
                    "]: " + e.what());
    }
}

void TSettings::writeProgramSettings() {
    saveSettings([this](TIniFile& ini) { values_.saveIni(ini); }, false);
}

void TSettings::setValues(const TSettingsValues& values) {
    values_ = values;
    values_.LLD = clampChannel(values_.LLD);
    values_.ULD = clampChannel(values_.ULD);
    values_.applyOxideRule();
}

bool TSettings::isDeveloperWorkstation() const {
    const std::string group = upperCase(lanGroup_());
    return !group.empty() && group == options_.developerLanGroup;
}

std::string TSettings::getUnitsAsString() const {
    if (!asPPM()) return "Data in Bq/kg";
    return asOxides() ? "Data in ppm O" : "Data in ppm";
}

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

bool TSettings::applyConcUnits(TGSF& gsf) const {
    if (gsf.asPPM() == asPPM() && gsf.asOxides() == asOxides()) return false;
    gsf.setConcUnits(asPPM(), asOxides());
    return true;
}

}  // namespace velkor
