// The table of import formats the shell's menu is served from, and the warnings every import
// keeps beside its errors.

#include "import/import_formats.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "base/error.h"
#include "core/project/gsf_project.h"

namespace velkor {
namespace {

TEST(ImportFormats, EveryRowIsCompleteAndFoundByItsId) {
    std::set<std::string> ids;
    const std::regex filter(R"(^.+ \((\*\.[A-Za-z0-9*]+)( \*\.[A-Za-z0-9*]+)*\)$)");
    for (const ImportFormat& f : importFormats()) {
        SCOPED_TRACE(f.id);
        EXPECT_FALSE(f.id.empty());
        EXPECT_TRUE(ids.insert(f.id).second) << "two formats share the id";
        EXPECT_FALSE(f.menuCaption.empty());
        EXPECT_TRUE(std::regex_match(f.fileFilter, filter)) << f.fileFilter;
        EXPECT_TRUE(static_cast<bool>(f.build));
        EXPECT_EQ(findImportFormat(f.id), &f);
    }
    EXPECT_EQ(findImportFormat("no such format"), nullptr);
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
