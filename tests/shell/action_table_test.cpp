/*
 * Checks the tables that describe actions, menus, pop-up, tool bar and import formats against
 * values written out by hand. The tests only read these lists and share no state. Menu items and
 * buttons carry the name of an action, and findAction turns that name into the entry, or into a
 * null pointer when there is none. The "Create from" test also ties the menu to importFormats, so
 * a new format, its menu item and its command have to be changed together.
 */
#include "shell/action_table.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "import/import_formats.h"

namespace velkor {
namespace {

TEST(ActionTable, ListsHoldTheirActionsOnceEach) {
    std::map<std::string, int> perList;
    std::set<std::string> names;
    for (const ActionSpec& a : actionTable()) {
        ++perList[std::string(a.list)];
        // insert gives false in second for a name already in the set, so a name used twice fails
        // even when the two actions stand in different lists.
        EXPECT_TRUE(names.insert(std::string(a.name)).second) << a.name;
        EXPECT_TRUE(a.tag == 0 || a.tag == 1) << a.name;
    }
    const std::map<std::string, int> expected = {
        {"ActionList_File", 19}, {"ActionList_Edit", 16},  {"ActionList_View", 5}, {"ActionList_Process", 6},
        {"ActionList_Help", 3},  {"ActionList_Tools", 17}, {"ActionList_beta", 2}, {"ActionList_Legacy", 1},
    };
    // The maps are compared whole: a list with an unexpected name fails just like a wrong count.
    // The counts add up to 69 actions.
    EXPECT_EQ(perList, expected);
}

TEST(ActionTable, CaptionsShortcutsAndTagsAsWritten) {
    struct Case {
        const char* name;
        const char* caption;
        const char* shortcut;
        int tag;
    };
    // Texts are compared to the last character: the space after "Untag selection" and the double
    // space in "Delete selected  grid" belong to the expected captions.
    const Case cases[] = {
        {"Action1_Openfile", "Open...", "Ctrl+O", 0},
        {"Action1_Save", "Save", "Ctrl+S", 1},
        {"Action2_ClearSelection", "Untag selection ", "Shift+Ctrl+T", 1},
        {"Action2_DelSelectedGrid", "Delete selected  grid", "", 0},
        {"Action2_DeleteSelection", "Delete selection", "Del", 1},
        {"Action2_SelectAll", "Select All", "Ctrl+A", 0},
        {"Action6_ElevationCorr", "\"Classic\" elevation correction", "", 1},
        {"Action4_AverageAndFit", "Average and fit selection", "Ctrl+F", 1},
        {"ActionL_ImportJSON", "Import JSON (Velkor)", "", 0},
    };
    for (const Case& c : cases) {
        const ActionSpec* a = findAction(c.name);
        // ASSERT leaves the test here, because the next lines dereference the pointer.
        ASSERT_NE(a, nullptr) << c.name;
        EXPECT_EQ(a->caption, c.caption) << c.name;
        EXPECT_EQ(a->shortcut, c.shortcut) << c.name;
        EXPECT_EQ(a->tag, c.tag) << c.name;
    }
    EXPECT_FALSE(findAction("Action3_Plot")->enabledAtDesign);
    EXPECT_FALSE(findAction("Action2_DelSelectedGrid")->enabledAtDesign);
    EXPECT_FALSE(findAction("Action6_Scripter")->hasHandler);
    EXPECT_EQ(findAction("Action4_ProcessAll")->hint, "Process all data");
    EXPECT_EQ(findAction("Action5_HelpEditor")->helpContext, 16);
    EXPECT_EQ(findAction("NoSuchAction"), nullptr);
}

// Menus, pop-up and tool bar only point to actions; a broken name would leave a dead item.
TEST(ActionTable, EveryItemPointsToAnAction) {
    // The braced list compiles only as long as both functions return the same type.
    for (auto items : {mainMenuItems(), gridPopupItems()}) {
        for (const MenuItemSpec& item : items) {
            if (item.kind == MenuItemKind::Action) {
                EXPECT_NE(findAction(item.action), nullptr) << item.action;
            }
        }
    }
    for (const ToolButtonSpec& button : toolBarButtons())
        EXPECT_NE(findAction(button.action), nullptr) << button.action;
    // These four names must not appear on a main menu item; the pop-up and the tool bar are not
    // searched for them.
    for (const char* unplaced : {"Action1_Export", "Action1_ImportBG", "Action1_ImportNCF", "Action1_ImportLAS"})
        for (const MenuItemSpec& item : mainMenuItems()) EXPECT_NE(item.action, unplaced);
}

struct Item {
    std::string action, caption;
    bool visible;
    friend bool operator==(const Item&, const Item&) = default;
    // GoogleTest prints an Item through this operator, so a failed list comparison shows names and
    // captions instead of raw bytes.
    friend std::ostream& operator<<(std::ostream& os, const Item& i) {
        return os << i.action << " \"" << i.caption << "\"" << (i.visible ? "" : " (hidden)");
    }
};

// "Create from" as the user sees it: the parser library's item, then one item per import format
// in the format table's order, each on the format's own command.
TEST(ActionTable, CreateFromHoldsTheParserThenTheImportFormatsInTheirOrder) {
    std::vector<Item> shown;
    for (const MenuItemSpec& item : mainMenuItems())
        if (item.submenu == "Create from") {
            const ActionSpec* command = findAction(item.action);
            ASSERT_NE(command, nullptr) << item.action;
            // An item without a caption of its own shows that of its command. Hidden items are
            // collected too, which is why the expected list contains SEG2 with visible false.
            shown.push_back({std::string(item.action),
                             std::string(item.caption.empty() ? command->caption : item.caption), item.visible});
        }
    const std::vector<Item> expected = {
        {"Action1_ImportJSON", "Norrik kDAQ (json)...", true},
        {"ActionL_ImportJSON", "Norrik json (legacy)", true},
        {"Action1_ImportNDL", "Norrik NDL...", true},
        {"Action1_ImportSDF", "Norrik SDF...", true},
        {"Action1_ImportGRE", "Electromind GRE...", true},
        {"Action1_ImportSG2", "SEG2...", false},
        {"Action1_ImportTerratec", "Terratec airborne...", true},
        {"Action1_importGeneric", "Generic (textbased) spectra", true},
    };
    EXPECT_EQ(shown, expected);

    // Every format that builds a new project has its command, with the format's caption where
    // the command is the format's own.
    for (const ImportFormat& format : importFormats()) {
        if (format.target != ImportTarget::NewProject) continue;
        const ActionSpec* command = findAction(format.action);
        ASSERT_NE(command, nullptr) << format.id;
        // A command from another list may serve a format under its own caption, so caption and tag
        // are compared for ActionList_File alone.
        if (command->list == "ActionList_File") {
            EXPECT_EQ(command->caption, format.menuCaption) << format.id;
            EXPECT_EQ(command->tag, 0) << format.id;
        }
    }
    // The menu shows this command as "Norrik json (legacy)", so that text has to come from the
    // menu item and not from the action.
    EXPECT_EQ(findAction("ActionL_ImportJSON")->caption, "Import JSON (Velkor)");
}

TEST(ActionTable, MenusInOrderWithHiddenOnes) {
    std::string shown;
    for (const MenuSpec& m : mainMenus()) shown += std::string(m.caption) + (m.visible ? "|" : "(hidden)|");
    EXPECT_EQ(shown, "File|Edit|Spectral Analysis|Tools|Calibration|Legacy|(Beta)(hidden)|(Norrik Dev)(hidden)|Help|");
}

TEST(ActionTable, ProjectActionsFollowTheTagRule) {
    struct Case {
        int tag;
        bool enable, before, after;
    };
    // Enabling switches on tags 0 and 1. Disabling switches off tag 1, while tag 0 keeps the state
    // it had before, on or off. Tag 2 stays off even when enable is true.
    const Case cases[] = {
        {1, true, false, true}, {0, true, false, true},   {1, false, true, false},
        {0, false, true, true}, {0, false, false, false}, {2, true, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(projectActionEnabled(c.tag, c.enable, c.before), c.after)
            << "tag " << c.tag << " enable " << c.enable << " before " << c.before;
}

}  // namespace
}  // namespace velkor
