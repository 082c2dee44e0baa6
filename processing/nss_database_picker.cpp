/*
 * Finds standard spectra databases in an ordered list of folders and keeps one of them loaded,
 * broadened to a given resolution. The folder order fixed at construction is a priority: both the
 * listing and the loading go through it, and a name found in an earlier folder hides the same name
 * further on. Loading takes the file name from the settings, so these must be filled first; the
 * name, information and caesium queries then report on whatever the last load left behind.
 */
#include "processing/nss_database_picker.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/environment.h"
#include "base/error.h"
#include "base/file_io.h"

namespace velkor {
namespace {

bool isDatabaseName(const std::string& name) {
    // A bare ".nss" is refused because it has no name before the extension; "A.NSS" passes, as
    // case is ignored.
    if (name.size() <= 4) return false;
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".nss";
}

TStringList databasesIn(const std::string& folder) {
    TStringList names;
    std::error_code ec;
    // With the error_code overloads a missing or unreadable folder ends the loop instead of
    // throwing, so it counts as holding no databases.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (isDatabaseName(name) && it->is_regular_file(ec)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

NssDatabasePicker::NssDatabasePicker() : NssDatabasePicker(std::vector<std::string>{dataFolder(), userFolder()}) {}

NssDatabasePicker::NssDatabasePicker(std::string folder) : NssDatabasePicker(std::vector<std::string>{folder}) {}

NssDatabasePicker::NssDatabasePicker(std::vector<std::string> folders) {
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        // The delimiter at the end lets load() join folder and name directly, and makes two
        // spellings that differ only in it count as one folder.
        const std::string f = includeTrailingPathDelimiter(folder);
        if (std::find(folders_.begin(), folders_.end(), f) == folders_.end()) folders_.push_back(f);
    }
}

std::string NssDatabasePicker::dataFolder() {
    const std::string program = getProgramFolder();
    if (!databasesIn(program).empty()) return program;
    // Dropping the last character, the delimiter, makes extractFilePath give the parent:
    // "/usr/bin/" becomes "/usr/", so the folder tried next is "/usr/share/velkor/".
    const std::string prefix = extractFilePath(program.substr(0, program.size() - 1));
    const std::string installed = prefix + "share/velkor/";
    if (!prefix.empty() && !databasesIn(installed).empty()) return installed;
    return program;
}

std::string NssDatabasePicker::userFolder() {
    try {
        return getLocalAppDataFolder();
    } catch (const Error&) {
        return {};  // no home folder: the program's folder alone
    }
}

TStringList NssDatabasePicker::listDatabases() const {
    TStringList names;
    for (const std::string& folder : folders_)
        for (std::string& name : databasesIn(folder))
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    // Each folder's names come sorted, but joined one after another they are not, hence the second
    // sort.
    std::sort(names.begin(), names.end());
    return names;
}

std::string NssDatabasePicker::emptyListText() const {
    std::string text = "No standard spectra database (*.nss) found.\n\nPut one into ";
    for (std::size_t i = 0; i < folders_.size(); ++i) {
        // Only the last folder is joined with "or": three folders read "A, B or C".
        if (i > 0) text += i + 1 == folders_.size() ? " or " : ", ";
        text += folders_[i];
    }
    text +=
        " and open this window again.\n\nTo make one from standard spectra in a CSV table, use \"CSV2NSS\" of the "
        "developer menu \"(Norrik Dev)\"; it writes the database beside the table.";
    return text;
}

std::string NssDatabasePicker::safeDatabaseName(std::string_view name) {
    std::string base(name);
    const std::size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base.erase(0, slash + 1);
    return safeFileName(base);
}

bool NssDatabasePicker::load(const TResolution& resolution) {
    // The old state is dropped first, so after a failed load, even one that throws while reading
    // the file, no earlier database still appears to be in use.
    nss_.reset();
    path_.clear();
    warning_.clear();
    const std::string& fileName = settings_.fileName;
    // Having no file chosen is not an error: the result is false, but the warning stays empty.
    if (fileName.empty() || fileName == kNoFileName) return false;
    const std::string name = safeDatabaseName(fileName);
    std::string path;
    for (const std::string& folder : folders_) {
        const TStringList listed = databasesIn(folder);
        // The name must match a listed file exactly, including case, so only regular files that
        // the listing would offer can be opened.
        if (std::find(listed.begin(), listed.end(), name) == listed.end()) continue;
        path = folder + name;
        break;
    }
    if (path.empty()) {
        std::string where;
        for (std::size_t i = 0; i < folders_.size(); ++i) where += (i > 0 ? " or " : "") + folders_[i];
        warning_ = "The standard spectra database \"" + name + "\" is not in " + where;
        return false;
    }
    std::shared_ptr<TNSS> loaded = TNSS::createFromFileAndBroaden(path, resolution);
    settings_.includeCsVisible = loaded->containsSpectrum(kCaesium137);
    nss_ = std::move(loaded);
    path_ = path;
    return true;
}

std::string NssDatabasePicker::getNSSName() const { return nss_ ? path_ : std::string(kNoDatabase); }

std::string NssDatabasePicker::getNSSInfo() const {
    if (!nss_) return kNoDatabase;
    return "Using " + path_ + (IncludeCs() ? " - including 137Cs" : " - no 137Cs incuded");
}

bool NssDatabasePicker::IncludeCs() const {
    // The user's tick alone is not enough: it is kept in the settings across databases, and the
    // one now loaded may lack the spectrum.
    return nss_ && settings_.includeCsChecked && nss_->containsSpectrum(kCaesium137);
}

std::unique_ptr<TNSS> NssDatabasePicker::getNSSunbroadened() const {
    if (!nss_) return nullptr;
    // The copy in memory is already broadened, so the file is read again; the caller owns the
    // result, and later changes to the file show up in it.
    return TNSS::createFromFile(path_);
}

const SettingTable<NssDatabasePicker::Settings>& NssDatabasePicker::settingTable() {
    using S = Settings;
    static const SettingTable<S> table{
        flag<S, &S::includeCsVisible>("CB_IncludeCs", "Visible", "the database holds caesium-137").keptOnly(),
        checked<S, &S::includeCsChecked>("CB_IncludeCs", "include caesium-137"),
        text<S, &S::fileName>("Edit_nssFilename", "Text", "the database's file name"),
    };
    return table;
}

void NssDatabasePicker::loadIni(TIniFile& ini) { readSettings(ini, kSection, settingTable(), settings_); }

void NssDatabasePicker::saveIni(TIniFile& ini) const { writeSettings(ini, kSection, settingTable(), settings_); }

NssDatabasePicker& sharedNssDatabasePicker() {
    // Built at the first call, which is when the default folders are chosen; they then stay the
    // same until the program ends, while their contents are read anew for each listing or load.
    static NssDatabasePicker picker;
    return picker;
}

}  // namespace velkor
