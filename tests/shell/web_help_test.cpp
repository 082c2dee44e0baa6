/*
 * Checks the text rules behind the help: a window name is cut to a keyword, a keyword is encoded
 * into an address on the documentation site, and an address is tested for being a web address. The
 * download page is derived from the same site base unless an option replaces it. The last test
 * keeps the list of help links in a settings file of its own.
 */
#include "shell/web_help.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>

#include "base/ini_file.h"
#include "forms/settings.h"

namespace velkor {
namespace {

TEST(WebHelp, KeywordsAreEncodedIntoTheSearchAddress) {
    const struct {
        const char* keyword;
        const char* query;
    } cases[] = {
        {"Settings", "Settings"},
        {"user interface", "user%20interface"},
        // Characters that would start another parameter, a fragment or a path stay in the value.
        {"a&s=evil#x/..", "a%26s%3Devil%23x%2F.."},
        {"d\xc3\xa9tecteur", "d%C3%A9tecteur"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            helpPageAddress("https://docs.example/", c.keyword),
            std::string("https://docs.example/search.html?l=en&max=10&q=") + c.query + "&s=velkor&start=0&v=Latest")
            << c.keyword;
    // An empty keyword leads to the tutorials page instead of a search. The base may end in a
    // slash or not; the address has one slash there either way.
    EXPECT_EQ(helpPageAddress("https://docs.example", ""), "https://docs.example/velkor/latest/tutorials");
}

TEST(WebHelp, TheDownloadPageIsOnTheDocumentationSiteUnlessSet) {
    TProgramOptions options;
    options.documentationBase = "https://docs.example";
    EXPECT_EQ(downloadPageAddress(options),
              "https://docs.example/velkor-v1.7/1.-Software-download-and-installation.html");
    options.downloadPage = "https://get.example/velkor";
    EXPECT_EQ(downloadPageAddress(options), "https://get.example/velkor");
}

TEST(WebHelp, OnlyWebAddressesGoToTheBrowser) {
    // The scheme is compared without regard to case, and a scheme with nothing after it is
    // refused.
    for (const char* yes : {"https://docs.example/x", "HTTP://docs.example"}) EXPECT_TRUE(isWebAddress(yes)) << yes;
    for (const char* no : {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "https://", ""})
        EXPECT_FALSE(isWebAddress(no)) << no;
}

TEST(WebHelp, ASecondInstanceSuffixIsDroppedFromTheWindowName) {
    const struct {
        const char* name;
        const char* keyword;
    } cases[] = {{"Settings", "Settings"},
                 {"Form_Calc_1", "Form_Calc"},
                 {"Form_Calc_12", "Form_Calc_12"},
                 {"_x", ""},
                 {"x", "x"},
                 {"", ""}};
    // The last two characters go when the first of them is an underscore, whatever the other is:
    // _x becomes empty. In Form_Calc_12 that place holds a 1, so the name stays whole.
    for (const auto& c : cases) EXPECT_EQ(contextHelpKeyword(c.name), c.keyword) << c.name;
}

TEST(WebHelp, AddingHelpersKeepsTheLinksThereAre) {
    const auto file =
        std::filesystem::temp_directory_path() / ("velkor_webhelp_" + std::to_string(::getpid()) + ".ini");
    // Links left in the file would be kept and would alter the expected list.
    std::filesystem::remove(file);
    {
        TIniFile ini(file.string());
        writeHelpLinks(ini, {{"Settings", "settings-page"}, {"Form_Main", ""}});
        // Form_Main has an empty link but counts as present, so it is not added again. A control
        // is listed as window.control, and new entries follow the old ones with an empty link.
        addUnlinkedHelpers(ini, {{"Settings", {"CB_ShowHints"}}, {"Form_Main", {}}, {"Form_Calc", {}}});
        const std::vector<std::pair<std::string, std::string>> expected{
            {"Settings", "settings-page"}, {"Form_Main", ""}, {"Settings.CB_ShowHints", ""}, {"Form_Calc", ""}};
        EXPECT_EQ(readHelpLinks(ini), expected);
    }
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace velkor
