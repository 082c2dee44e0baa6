#pragma once
// The program's help is the maker's online documentation: a help request becomes a search for a
// keyword there (the tutorials page without one), "Check for updates..." opens the download page.
// These are the addresses and keywords; the window that opens them is shell/ui/web_help_window.h.
// The help-link list (section "HELPLINKS": form or form.control name against a link text) is kept
// in a file of its own.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkor {

class TIniFile;
struct TProgramOptions;

// The text with every byte other than letters, digits and "-._~" written as %XX, so that a
// keyword cannot change the address it is put into.
std::string percentEncode(std::string_view text);

// base + "/search.html?l=en&max=10&q=" + keyword (encoded) + "&s=velkor&start=0&v=Latest", or
// base + "/velkor/latest/tutorials" for an empty keyword.
std::string helpPageAddress(std::string_view base, std::string_view keyword);
// The download page of the options, by default base + "/velkor-v1.7/1.-Software-download-and-installation.html".
std::string downloadPageAddress(const TProgramOptions& options);
// Only http and https addresses are handed to the browser.
bool isWebAddress(std::string_view address);

// The keyword of a window for context help: its component name, less the last two characters
// when the one before the last is "_" (a second instance of a dialog).
std::string contextHelpKeyword(std::string_view windowName);

// The help-link file: <LocalAppData>/Velkor/webhelp.ini.
std::string helpLinkFileName();
constexpr const char* kHelpLinkSection = "HELPLINKS";

// A form of the program with its controls that carry a help keyword.
struct THelpTarget {
    std::string formName;
    std::vector<std::string> controlNames;
};
// Writes an empty link for every form and form.control key that has no non-empty link yet.
void addUnlinkedHelpers(TIniFile& ini, const std::vector<THelpTarget>& targets);
// The section's keys and links in file order.
std::vector<std::pair<std::string, std::string>> readHelpLinks(TIniFile& ini);
void writeHelpLinks(TIniFile& ini, const std::vector<std::pair<std::string, std::string>>& links);

}  // namespace velkor
