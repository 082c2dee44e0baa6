/*
 * Checks how names are made to fit a file stored in the Windows-1252 code page. Typed names are
 * trimmed and then either taken as they are or refused with a message, while imported names are
 * converted to a near form and numbered where they would collide. Both paths must end in names
 * that survive conversion to the code page and back, which one shared helper tests.
 */
#include "base/stored_name.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/text_codec.h"

using namespace velkor;

namespace {

// Every name the checks let through survives the file's code page unchanged.
bool survivesTheFile(const std::string& name) { return cp1252ToUtf8(utf8ToCp1252(name)) == name; }

}  // namespace

TEST(StoredName, TypedNamesAreTrimmedAndRefusedWhenTheFileCannotHoldThem) {
    struct Case {
        std::string typed;
        std::string name;     // the stored name when taken
        std::string problem;  // a part of the message when refused
    };
    // A name of only blanks is trimmed to nothing and gets the same message as an empty one. The
    // NUL row passes its length, 3, since a plain literal would stop after the A.
    const Case cases[] = {
        {"Profile", "Profile", ""},
        {"  Profile 2\t ", "Profile 2", ""},
        {"Caf\xC3\xA9 \xE2\x82\xAC \xC5\xA0", "Caf\xC3\xA9 \xE2\x82\xAC \xC5\xA0", ""},  // é € Š are in the code page
        {"", "", "blanks"},
        {" \t  ", "", "blanks"},
        {std::string("A\0B", 3), "", "NUL"},
        {"A\r\nB", "", "line break"},
        {"\xD0\x9F\xD1\x80\xD0\xBE\xD1\x84\xD0\xB8\xD0\xBB\xD1\x8C", "", "\xD0\x9F \xD1\x80 \xD0\xBE"},  // Профиль
        {"Line \xE8\xA1\xA8 \xE8\xA1\xA8", "", "character \xE8\xA1\xA8."},  // one character, named once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const StoredNameCheck check = checkStoredName(c.typed);
        if (c.problem.empty()) {
            EXPECT_TRUE(check.ok()) << check.problem;
            EXPECT_EQ(check.name, c.name);
            EXPECT_TRUE(survivesTheFile(check.name));
            // The throwing form must agree with the check: the same name when accepted, an Error
            // when refused.
            EXPECT_EQ(storedName(c.typed), c.name);
        } else {
            EXPECT_FALSE(check.ok());
            EXPECT_NE(check.problem.find(c.problem), std::string::npos) << check.problem;
            EXPECT_THROW(storedName(c.typed), Error);
        }
    }
    // The flag separates a name with nothing in it from one refused for its characters, though
    // both fail the check.
    EXPECT_TRUE(checkStoredName("  ").empty);
    EXPECT_FALSE(checkStoredName("\xE8\xA1\xA8").empty);
}

TEST(StoredName, ImportedNamesTakeTheirNearestFormAndStayDistinct) {
    // Some literals are split because a hex escape takes in every hex digit after it: the d after
    // \xB3 would become part of the escape.
    const TStringList names = {
        "\xD0\x9F\xD1\x80\xD0\xBE\xD1\x84\xD0\xB8\xD0\xBB\xD1\x8C",  // Профиль
        "Wys\xC5\x82ugi \xC5\x81\xC3\xB3"
        "d\xC5\xBA",                     // Wysługi Łódź
        "Dose \xCE\xBCSv/h",             // Greek mu
        "T \xE2\x84\x83",                // ℃
        "x\xE2\x82\x82 \xE2\x88\x92 1",  // x₂ − 1
        "\xE8\xA1\xA8",                  // 表
        "\xE5\x9B\xB3",                  // 図
        "_",                             // a name the file holds already
        "UsedAlt_m",
    };
    std::vector<std::string> changes;
    // Names that already fit must be reserved before any other is converted. Both ideographs
    // become an underscore, but the list holds that name further down, so they take the suffixes
    // _2 and _3, giving __2 and __3, and the existing one stays as it is.
    const TStringList stored = storableNames(names, &changes);
    const TStringList expected = {"Profil",
                                  "Wyslugi L\xC3\xB3"
                                  "dz",
                                  "Dose \xC2\xB5Sv/h",
                                  "T \xC2\xB0"
                                  "C",
                                  "x2 - 1",
                                  "__2",
                                  "__3",
                                  "_",
                                  "UsedAlt_m"};
    EXPECT_EQ(stored, expected);
    for (const std::string& name : stored) EXPECT_TRUE(survivesTheFile(name)) << name;
    // Nine names went in, and the last two already fit, so seven changes are told, in list order.
    ASSERT_EQ(changes.size(), 7u);
    EXPECT_EQ(changes.front(), "\"\xD0\x9F\xD1\x80\xD0\xBE\xD1\x84\xD0\xB8\xD0\xBB\xD1\x8C\" as \"Profil\"");
    EXPECT_NE(renamedColumnsNote(changes).find("nearest form"), std::string::npos);
    // With no changes the note is empty.
    EXPECT_EQ(renamedColumnsNote({}), "");

    // Names the file holds come back untouched, and no change is told.
    changes.clear();
    EXPECT_EQ(storableNames({"K", "U", "Caf\xC3\xA9"}, &changes), (TStringList{"K", "U", "Caf\xC3\xA9"}));
    EXPECT_TRUE(changes.empty());
}
