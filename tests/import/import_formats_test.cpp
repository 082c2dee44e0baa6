// The table of import formats that the program's "Create from" menu, its commands and its
// dialogs are served from, and the warnings every import keeps beside its errors.

#include "import/import_formats.h"

#include <gtest/gtest.h>

#include <set>

#include "base/environment.h"
#include "base/error.h"
#include "core/project/gsf_project.h"

namespace velkor {
namespace {

// "Name (*.a *.b)": a name, then blank-separated patterns of the form "*.<extension>".
bool wellFormedFilter(const std::string& filter) {
    const std::size_t open = filter.find(" (");
    if (open == 0 || open == std::string::npos || filter.back() != ')') return false;
    const TStringList patterns = delimitedTextToList(filter.substr(open + 2, filter.size() - open - 3), ' ', true);
    if (patterns.empty()) return false;
    for (const std::string& p : patterns)
        if (p.size() < 3 || p.compare(0, 2, "*.") != 0) return false;
    return true;
}

TEST(ImportFormats, FilterFormIsChecked) {
    EXPECT_TRUE(wellFormedFilter("NDL files (*.ndl)"));
    EXPECT_TRUE(wellFormedFilter("GRE logging files (*.gre *.GRE)"));
    EXPECT_FALSE(wellFormedFilter("NDL files"));
    EXPECT_FALSE(wellFormedFilter("NDL files (ndl)"));
    EXPECT_FALSE(wellFormedFilter("NDL files ()"));
}

TEST(ImportFormats, EveryRowIsCompleteAndFoundByItsId) {
    std::set<std::string> ids;
    for (const ImportFormat& f : importFormats()) {
        SCOPED_TRACE(f.id);
        EXPECT_FALSE(f.id.empty());
        EXPECT_TRUE(ids.insert(f.id).second) << "two formats share the id";
        EXPECT_FALSE(f.menuCaption.empty());
        EXPECT_TRUE(wellFormedFilter(f.fileFilter)) << f.fileFilter;
        EXPECT_TRUE(static_cast<bool>(f.build));
        EXPECT_EQ(findImportFormat(f.id), &f);
    }
    EXPECT_EQ(findImportFormat("no such format"), nullptr);
}

TEST(ImportFormats, FoundByTheirCommandAndOfferTheirFilter) {
    const ImportFormat* ndl = findImportFormatByAction("Action1_ImportNDL");
    ASSERT_NE(ndl, nullptr);
    EXPECT_EQ(ndl->id, "ndl2");
    EXPECT_EQ(ndl->dialogClass, "TForm_ImportNDL2");
    EXPECT_EQ(importFileFilter("ndl2"), "Norrik Data Logger files (*.ndl)");
    EXPECT_EQ(importFileFilter("kdaq_json"), "json files (*.json)");
    EXPECT_EQ(findImportFormatByAction("Action1_ImportJSON"), nullptr);  // the parser library's command
    EXPECT_EQ(findImportFormatByAction(""), nullptr);
    EXPECT_THROW(importFileFilter("no such format"), Error);
}

TEST(ImportFormats, DialogHookForAnUnknownFormatIsRefused) {
    EXPECT_THROW(setImportDialog("no such format", [](ImportDialogContext&) { return std::unique_ptr<TGSF>(); }),
                 Error);
}

TEST(ImportWarnings, KeptInOrderShownTogetherAndLoggedAsWarnings) {
    ImportWarnings w;
    EXPECT_TRUE(w.empty());
    EXPECT_EQ(w.summary(), "");
    w.add("3 bad input lines skipped");
    w.add("b.ndl", "appears to be corrupt - will try to load good part");
    EXPECT_EQ(w.size(), 2u);
    EXPECT_EQ(w.summary(), "3 bad input lines skipped\r\nb.ndl: appears to be corrupt - will try to load good part");

    TGSF project;
    const int before = project.projectLog().eventCount();
    w.logTo(project);
    ASSERT_EQ(project.projectLog().eventCount(), before + 2);
    const auto& entry = project.projectLog().getLog().back();
    EXPECT_EQ(entry._eventID, 1);
    EXPECT_EQ(entry._event, "b.ndl: appears to be corrupt - will try to load good part");
}

}  // namespace
}  // namespace velkor
