#pragma once
// TSettings: the settings service of the Velkor program. Every window that remembers choices
// keeps them in INI files through it: the program settings file "Velkor.velini" in the folder
// "Velkor" under the local application-data folder, and each project's own settings file beside
// its GSF file ("survey.gsf" keeps its window settings in "survey.settings").
//
// A window hands the service a TFormSettings callback; the service opens the file, calls the
// callback once with the opened TIniFile, and releases the file again, also when the callback
// raises. Each write reaches the file at once (temporary file + rename); a file that cannot be
// read (no permission, no text) reads as defaults and is never overwritten: its saves are left
// out, and the user is told once per file, through ui(), why it cannot be read. UTF-16 files with
// a byte-order mark are read as text.
//
// The service also holds the program-wide choices of the settings dialog (section "Settings")
// and gives them to the rest of the program through its getters; the dialog
// (shell/ui/settings_dialog.h) edits the same values, so a change takes effect at once. Section
// "Program" holds what is no user choice: the developer LAN-group name, the support e-mail
// address and the calibration cipher values; it is only read, and each value has its built-in
// default.
//
// Used from the user-interface thread only.

#include <functional>
#include <set>
#include <string>

#include "base/color_ramp.h"
#include "base/setting_table.h"
#include "core/calibration/text_cipher.h"

namespace velkor {

class TGSF;
class TIniFile;

// A window's reader or writer of its own section. It must not keep the INI object.
using TFormSettings = std::function<void(TIniFile& ini)>;

// Section "Settings" of the program settings file; the defaults are the designed values.
struct TSettingsValues {
    static constexpr int kMinChannel = 5;
    static constexpr int kMaxChannel = 299;

    bool ShowHints = false;
    bool asPPM = false;
    bool ShowPlotUpdate = false;  // "Fast drawing"
    bool DisplayRelErrors = false;
    bool Autoplot = true;
    bool ShowScripterWarning = false;
    bool asOxides = false;  // only together with asPPM
    std::string DbCsI = "4x4x16_CsI.nss";
    std::string DbNaI = "4x4x16_NaI.nss";
    std::string NCFfolder;
    bool SlopeLog = false;
    int LLD = 10;  // element indexes of the energy spectrum, kMinChannel..kMaxChannel
    int ULD = 30;

    // Reads the keys of settingsValueTable() in their order, each with the value held as its
    // default; LLD and ULD are clamped to their range; oxides are cleared when ppm is off.
    void loadIni(TIniFile& ini);
    // Writes every key of settingsValueTable().
    void saveIni(TIniFile& ini) const;
    // Oxides exist only together with ppm.
    void applyOxideRule() {
        if (!asPPM) asOxides = false;
    }

    bool operator==(const TSettingsValues&) const = default;
};

// The program settings as the settings dialog (shell/ui/settings_dialog.h) shows them and
// section "Settings" keeps them, in the order of their keys.
const SettingTable<TSettingsValues>& settingsValueTable();

// Section "Program": read at start, never written by the program.
struct TProgramOptions {
    static constexpr const char* kDefaultDeveloperLanGroup = "QUIVAR";
    static constexpr const char* kDefaultDocumentationBase = "https://docs.velkor.example";

    std::string developerLanGroup = kDefaultDeveloperLanGroup;  // upper case
    std::string supportEmail;                                   // empty: the built-in address
    // The online documentation (base of its search and tutorials pages) and the download page
    // (empty: on the documentation site).
    std::string documentationBase = kDefaultDocumentationBase;
    std::string downloadPage;
    TCipherSettings cipher;  // empty texts: built-in values

    void loadIni(TIniFile& ini);
};

class TSettings {
public:
    static constexpr const char* kSection = "Settings";
    static constexpr const char* kProgramSection = "Program";
    static constexpr const char* kProgramFileName = "Velkor.velini";
    static constexpr const char* kProjectExtension = ".settings";
    static constexpr TColor kTagColor = 255;

    // The workstation's LAN group (getLanGroup unless a test gives another lookup).
    using LanGroupLookup = std::function<std::string()>;
    explicit TSettings(LanGroupLookup lanGroup = {});

    // ---- the service ----
    // Opens the program settings file (false) or the bound project's settings file (true), calls
    // formSettings once with it and releases it. A project request with no project bound (or a
    // project that has no file name yet) does nothing and does not call formSettings.
    void loadSettings(const TFormSettings& formSettings, bool isProjectSettings);
    void saveSettings(const TFormSettings& formSettings, bool isProjectSettings);
    // Binds the project whose settings file project requests use; none unbinds. Borrowed.
    void setGSF(const TGSF* gsf) { _gsf = gsf; }
    const TGSF* getGSF() const { return _gsf; }

    // <local application data>/Velkor/Velkor.velini (the folder is created when missing).
    static std::string programSettingsFileName();
    // The project file with its extension replaced by ".settings" (appended when it has none).
    static std::string projectSettingsFileName(const std::string& projectFileName);

    // ---- start-up ----
    // Reads section "Settings" (each key defaulting to the value held) and section "Program".
    void readProgramSettings();
    // Hands the support address and the cipher values of section "Program" to the core. Raises
    // velkor::Error naming the file and the setting when a cipher value is invalid; the core
    // then keeps its built-in values.
    void applyProgramOptions() const;
    // Section "Settings" as the dialog shows it, written now.
    void writeProgramSettings();

    // ---- the dialog's values ----
    const TSettingsValues& values() const { return values_; }
    // Takes the values the dialog shows (the oxide rule applied).
    void setValues(const TSettingsValues& values);
    const TProgramOptions& programOptions() const { return options_; }
    // True when the workstation's LAN group, upper-cased, is the developer LAN-group name.
    bool isDeveloperWorkstation() const;

    // ---- getters ----
    bool asPPM() const { return values_.asPPM; }
    bool asOxides() const { return values_.asOxides; }
    // "Data in Bq/kg", "Data in ppm O" or "Data in ppm".
    std::string getUnitsAsString() const;
    // Uncertainties are never given as relative values, whatever the dialog shows.
    bool relErrors() const { return false; }
    TColor getTagColor() const { return kTagColor; }
    bool showHints() const { return values_.ShowHints; }
    bool fastDrawing() const { return values_.ShowPlotUpdate; }
    bool autoplot() const { return values_.Autoplot; }
    bool showScripterWarning() const { return values_.ShowScripterWarning; }
    // The calibration-file folder. When it does not exist the folder becomes the projects folder
    // (where calibration files named on the command line are put); that change reaches the file
    // with the next write of the program settings.
    std::string getNCFpath();
    // Sets the calibration-file folder and writes section "Settings" at once.
    void setNCFpath(const std::string& aPath);
    void getSlopeSettings(int& lld, int& uld, bool& Log) const;
    // The standard-spectra databases shipped in the program's folder (no reader in the program).
    static std::string getNaI_dbFileName();
    static std::string getCsI_dbFileName();

    // Converts the concentrations stored in the project's output and result tables to the units
    // chosen here; false when they are in these units already.
    bool applyConcUnits(TGSF& gsf) const;

private:
    std::string fileFor(bool isProjectSettings) const;
    void tellUnreadable(TIniFile& ini);

    const TGSF* _gsf = nullptr;
    LanGroupLookup lanGroup_;
    TSettingsValues values_;
    TProgramOptions options_;
    std::set<std::string> toldUnreadable_;  // the unreadable files the user was told of
};

}  // namespace velkor
