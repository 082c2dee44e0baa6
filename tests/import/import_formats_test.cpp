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

// Checks the table of import formats row by row, its lookups by id and by command, and the list of
// warnings an import collects. The file filters are tested by a small parser: split cuts a text at
// a delimiter and keeps empty parts, and wellFormedFilter applies it first at '|' and then at ';'.
// That parser has its own test, since the check of the table is only as good as its answers.
TStringList split(const std::string& text, char delimiter) {
    // Starting with one empty part means that an empty text gives one empty string, and "NDL
    // files|" gives the name and an empty pattern list.
    TStringList parts(1);
    for (const char c : text)
        if (c == delimiter) parts.emplace_back();
        else parts.back().push_back(c);
    return parts;
}

// "Name|*.a;*.b|Other|*.c": pairs of a name and ';'-separated patterns "*.<extension>", '|' between.
bool wellFormedFilter(const std::string& filter) {
    const TStringList parts = split(filter, '|');
    // An odd number of parts means a name without patterns, and the loop below relies on the even
    // count when it reads parts[i + 1].
    if (parts.empty() || parts.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < parts.size(); i += 2) {
        if (parts[i].empty()) return false;
        // A pattern needs "*." and at least one character after it: "*.*" passes, "ndl" lacks the
        // prefix, and an empty list fails as one empty pattern.
        for (const std::string& p : split(parts[i + 1], ';'))
            if (p.size() < 3 || p.compare(0, 2, "*.") != 0) return false;
    }
    return true;
}

TEST(ImportFormats, FilterFormIsChecked) {
    EXPECT_TRUE(wellFormedFilter("NDL files (*.ndl)|*.ndl"));
    EXPECT_TRUE(wellFormedFilter("GRE files|*.gre;*.GRE|Any file (*.*)|*.*"));
    EXPECT_FALSE(wellFormedFilter("NDL files (*.ndl)"));
    EXPECT_FALSE(wellFormedFilter("NDL files|ndl"));
    EXPECT_FALSE(wellFormedFilter("NDL files|"));
    EXPECT_FALSE(wellFormedFilter("|*.ndl"));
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
        // Comparing addresses requires the lookup to return the table's own row, not a copy, and
        // the table to stay in place between calls.
        EXPECT_EQ(findImportFormat(f.id), &f);
    }
    EXPECT_EQ(findImportFormat("no such format"), nullptr);
}

TEST(ImportFormats, FoundByTheirCommandAndOfferTheirFilter) {
    const ImportFormat* ndl = findImportFormatByAction("Action1_ImportNDL");
    ASSERT_NE(ndl, nullptr);
    EXPECT_EQ(ndl->id, "ndl2");
    EXPECT_EQ(ndl->dialogClass, "TForm_ImportNDL2");
    EXPECT_EQ(importFileFilter("ndl2"), "Norrik Data Logger files (*.ndl)|*.ndl");
    EXPECT_EQ(importFileFilter("kdaq_json"), "json files|*.json");
    EXPECT_EQ(importFileFilter("aux_data"), importFileFilter("generic_text")) << "the text formats share one";
    EXPECT_EQ(&importFormat("sdf"), findImportFormat("sdf"));
    EXPECT_EQ(findImportFormatByAction("Action1_ImportJSON"), nullptr);  // the parser library's command
    // An empty command name must not match any row, including one that might have no command of
    // its own.
    EXPECT_EQ(findImportFormatByAction(""), nullptr);
    // An unknown id throws here, while the find functions answer it with a null pointer that the
    // caller has to check.
    EXPECT_THROW(importFileFilter("no such format"), Error);
    EXPECT_THROW(importFormat("no such format"), Error);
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
    // The count is taken first so that entries a new project may already hold do not disturb the
    // check. The two warnings, one text in the summary, become two log entries in the order they
    // were added.
    const int before = project.projectLog().eventCount();
    w.logTo(project);
    ASSERT_EQ(project.projectLog().eventCount(), before + 2);
    const auto& entry = project.projectLog().getLog().back();
    EXPECT_EQ(entry._eventID, 1);
    EXPECT_EQ(entry._event, "b.ndl: appears to be corrupt - will try to load good part");
}

}  // namespace
}  // namespace velkor
