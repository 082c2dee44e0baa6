/*
 * Turns help keywords and program options into addresses of the online documentation, and keeps
 * the help links in an ini file. The address functions only build or test text and open nothing.
 * The link functions work on a TIniFile handed in by the caller and share one section of it.
 */
#include "shell/web_help.h"

#include "base/environment.h"
#include "base/ini_file.h"
#include "base/string_list.h"
#include "forms/settings.h"

namespace velkor {
namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// The paths appended to a base begin with "/", so "docs", "docs/" and "docs//" must all come out
// as "docs".
std::string withoutTrailingSlash(std::string_view base) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return std::string(base);
}

// A missing key and an empty link both read as "". Writing "" then adds the key or changes
// nothing, and a link already entered is kept.
void addIfUnlinked(TIniFile& ini, const std::string& key) {
    if (ini.ReadString(kHelpLinkSection, key, "").empty()) ini.WriteString(kHelpLinkSection, key, "");
}

}  // namespace

std::string percentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // As unsigned char a byte above 127 stays positive, so both table indexes lie in 0..15:
        // 0xE9 gives 14 and 9, written "%E9".
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out.push_back(ch);
            continue;
        }
        out.push_back('%');
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

std::string helpPageAddress(std::string_view base, std::string_view keyword) {
    const std::string b = withoutTrailingSlash(base);
    if (keyword.empty()) return b + "/velkor/latest/tutorials";
    return b + "/search.html?l=en&max=10&q=" + percentEncode(keyword) + "&s=velkor&start=0&v=Latest";
}

std::string downloadPageAddress(const TProgramOptions& options) {
    if (!options.downloadPage.empty()) return options.downloadPage;
    return withoutTrailingSlash(options.documentationBase) + "/velkor-v1.7/1.-Software-download-and-installation.html";
}

bool isWebAddress(std::string_view address) {
    const auto startsWith = [&](std::string_view scheme) {
        return address.size() > scheme.size() && sameText(address.substr(0, scheme.size()), scheme);
    };
    return startsWith("http://") || startsWith("https://");
}

std::string contextHelpKeyword(std::string_view windowName) {
    // "Dialog_1" becomes "Dialog"; "Dialog_12" stays, as its last but one character is "1". The
    // size test keeps the index from wrapping below zero.
    if (windowName.size() >= 2 && windowName[windowName.size() - 2] == '_') windowName.remove_suffix(2);
    return std::string(windowName);
}

std::string helpLinkFileName() { return getLocalAppDataFolder() + "webhelp.ini"; }

void addUnlinkedHelpers(TIniFile& ini, const std::vector<THelpTarget>& targets) {
    for (const THelpTarget& target : targets) {
        addIfUnlinked(ini, target.formName);
        for (const std::string& control : target.controlNames) addIfUnlinked(ini, target.formName + "." + control);
    }
}

std::vector<std::pair<std::string, std::string>> readHelpLinks(TIniFile& ini) {
    std::vector<std::pair<std::string, std::string>> links;
    for (const std::string& key : ini.ReadSection(kHelpLinkSection))
        links.emplace_back(key, ini.ReadString(kHelpLinkSection, key, ""));
    return links;
}

// Keys in the file that are not among the links keep their entries, since nothing is erased first.
void writeHelpLinks(TIniFile& ini, const std::vector<std::pair<std::string, std::string>>& links) {
    for (const auto& [key, link] : links)
        if (!key.empty()) ini.WriteString(kHelpLinkSection, key, link);
}

}  // namespace velkor
