#include "processing/nss_database_picker.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/environment.h"
#include "base/file_io.h"

namespace velkor {
namespace {

bool isDatabaseName(const std::string& name) {
    if (name.size() <= 4) return false;
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".nss";
}

TStringList databasesIn(const std::string& folder) {
    TStringList names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (isDatabaseName(name) && it->is_regular_file(ec)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

NssDatabasePicker::NssDatabasePicker(std::string folder) { setFolder(std::move(folder)); }

std::string NssDatabasePicker::dataFolder() {
    const std::string program = getProgramFolder();
    if (!databasesIn(program).empty()) return program;
    const std::string prefix = extractFilePath(program.substr(0, program.size() - 1));
    const std::string installed = prefix + "share/velkor/";
    if (!prefix.empty() && !databasesIn(installed).empty()) return installed;
    return program;
}

void NssDatabasePicker::setFolder(std::string folder) { folder_ = includeTrailingPathDelimiter(folder); }

TStringList NssDatabasePicker::listDatabases() const { return databasesIn(folder_); }

std::string NssDatabasePicker::safeDatabaseName(std::string_view name) {
    std::string base(name);
    const std::size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base.erase(0, slash + 1);
    return safeFileName(base);
}

bool NssDatabasePicker::load(const TResolution& resolution) {
    nss_.reset();
    path_.clear();
    warning_.clear();
    if (fileName_.empty() || fileName_ == kNoFileName) return false;
    const std::string name = safeDatabaseName(fileName_);
    const TStringList listed = listDatabases();
    if (std::find(listed.begin(), listed.end(), name) == listed.end()) {
        warning_ = "The standard spectra database \"" + name + "\" is not in " + folder_;
        return false;
    }
    const std::string path = folder_ + name;
    std::shared_ptr<TNSS> loaded = TNSS::createFromFileAndBroaden(path, resolution);
    includeCsVisible_ = loaded->containsSpectrum(kCaesium137);
    nss_ = std::move(loaded);
    path_ = path;
    return true;
}

std::string NssDatabasePicker::getNSSName() const { return nss_ ? path_ : std::string(kNoDatabase); }

std::string NssDatabasePicker::getNSSInfo() const {
    if (!nss_) return kNoDatabase;
    return "Using " + path_ + (IncludeCs() ? " - including 137Cs" : " - no 137Cs incuded");
}

bool NssDatabasePicker::IncludeCs() const { return nss_ && includeCsChecked_ && nss_->containsSpectrum(kCaesium137); }

std::unique_ptr<TNSS> NssDatabasePicker::getNSSunbroadened() const {
    if (!nss_) return nullptr;
    return TNSS::createFromFile(path_);
}

void NssDatabasePicker::loadIni(TIniFile& ini) {
    includeCsVisible_ = ini.ReadBool(kSection, "CB_IncludeCs.Visible", includeCsVisible_);
    includeCsChecked_ = ini.ReadBool(kSection, "CB_IncludeCs.Checked", includeCsChecked_);
    fileName_ = ini.ReadString(kSection, "Edit_nssFilename.Text", fileName_);
}

void NssDatabasePicker::saveIni(TIniFile& ini) const {
    ini.WriteBool(kSection, "CB_IncludeCs.Visible", includeCsVisible_);
    ini.WriteBool(kSection, "CB_IncludeCs.Checked", includeCsChecked_);
    ini.WriteString(kSection, "Edit_nssFilename.Text", fileName_);
}

NssDatabasePicker& sharedNssDatabasePicker() {
    static NssDatabasePicker picker;
    return picker;
}

}  // namespace velkor
