#pragma once
// The standard-spectra database that the airborne corrections, the radon finder and the modelled
// cosmic background work with: one NSS file of the program's data folder or of the user's data
// folder, chosen by name, kept loaded and broadened to the resolution of the open project's
// detector. An installed program's folder is not the user's to write, so the user's own databases
// go into the user's data folder (where the export templates live as well).
//
// Names come from the project's settings file and from the user, so a name is reduced to a safe
// base name and only a database listed in one of the folders is ever opened. The loaded database is
// handed out as a shared pointer: a window that holds it keeps a valid database while the user
// picks another one. A TNSS keeps broadened copies as it is asked for them, so one database is
// used by one thread at a time. The picker itself belongs to the user-interface thread.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/ini_file.h"
#include "base/setting_table.h"
#include "base/string_list.h"
#include "core/calibration/calibration_types.h"
#include "core/standard_spectra/nss_database.h"

namespace velkor {

class NssDatabasePicker {
public:
    static constexpr const char* kSection = "Form_SelectNSSDB";
    static constexpr const char* kNoDatabase = "no elevation database selected yet";
    // The design text of the file-name edit; it names no file.
    static constexpr const char* kNoFileName = "Edit_nssFilename";
    static constexpr int kCaesium137 = 55137;

    // What the picker keeps in the project's settings file (section kSection).
    struct Settings {
        bool includeCsVisible = false;  // the last database loaded holds caesium-137
        bool includeCsChecked = false;  // the "Include 137Cs" box
        std::string fileName = kNoFileName;
    };
    // Its settings in the order of their keys.
    static const SettingTable<Settings>& settingTable();

    // The program's data folder and the user's data folder.
    NssDatabasePicker();
    // Where the databases are (each ends with '/'), searched in that order.
    explicit NssDatabasePicker(std::string folder);
    explicit NssDatabasePicker(std::vector<std::string> folders);

    // The program's folder when it holds a database, else <prefix>/share/velkor/ when that holds
    // one, else the program's folder.
    static std::string dataFolder();
    // The user's data folder (<LOCALAPPDATA>/Velkor/, by default ~/.local/share/Velkor/); "" when
    // the user has none.
    static std::string userFolder();
    const std::vector<std::string>& folders() const { return folders_; }

    // The file names (without folder) of the folders' *.nss files, sorted by name; a name in more
    // than one folder once (the first folder's file is the one opened).
    TStringList listDatabases() const;
    // What the picker says when it has no database to offer: where to put one and how to make one.
    std::string emptyListText() const;
    // A name reduced to one file name without folder: "../x/y.nss" gives "y.nss".
    static std::string safeDatabaseName(std::string_view name);

    // The chosen file name (the edit's text), as given.
    const std::string& fileName() const { return settings_.fileName; }
    void setFileName(std::string name) { settings_.fileName = std::move(name); }
    bool includeCsChecked() const { return settings_.includeCsChecked; }
    void setIncludeCsChecked(bool checked) { settings_.includeCsChecked = checked; }
    // Whether the "Include 137Cs" box is shown: set by each load of a database.
    bool includeCsVisible() const { return settings_.includeCsVisible; }

    // Frees the loaded database and loads the chosen file, broadened to the resolution, when it is
    // one of the listed databases (from the first folder that holds it); otherwise none is loaded and warning() says why. A file that
    // cannot be read raises velkor::Error naming it; no database is loaded then.
    bool load(const TResolution& resolution);
    // Why the last load gave no database ("" when it gave one or no name was chosen).
    const std::string& warning() const { return warning_; }

    // The loaded database or nullptr.
    std::shared_ptr<TNSS> getNSS() const { return nss_; }
    // The loaded database's full path, or kNoDatabase.
    std::string getNSSName() const;
    std::string getNSSInfo() const;
    // The database holds caesium-137 and the box is ticked; false without a database.
    bool IncludeCs() const;
    // The loaded database read again, not broadened; nullptr without a database.
    std::unique_ptr<TNSS> getNSSunbroadened() const;

    // The project-settings section; missing keys keep the current values.
    void loadIni(TIniFile& ini);
    void saveIni(TIniFile& ini) const;

private:
    std::vector<std::string> folders_;
    Settings settings_;
    std::shared_ptr<TNSS> nss_;
    std::string path_;
    std::string warning_;
};

// The program's one picker, shared by the picker window and the dialogs that use its database.
NssDatabasePicker& sharedNssDatabasePicker();

}  // namespace velkor
