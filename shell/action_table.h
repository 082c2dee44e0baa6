#pragma once
// The main window's commands as data: every action with its list, caption, shortcut, tag, hint
// and help context; the main menu, the grid pop-up menu and the tool bar, which only point to
// actions. The window builds its actions, menus and buttons from these tables. The import
// formats' commands and their items of "Create from" come from the import format table.

#include <span>
#include <string_view>

namespace velkor {

// Tag of an action: 1 = needs an open project, 0 = always available.
struct ActionSpec {
    std::string_view list;      // "ActionList_File", ...
    std::string_view name;      // "Action1_Openfile", ...
    std::string_view caption;   // as written, blanks included
    std::string_view shortcut;  // Qt key-sequence text ("Ctrl+O", "Shift+Ctrl+T", "Del"); "" for none
    int tag = 0;
    std::string_view hint;
    int helpContext = 0;
    bool enabledAtDesign = true;
    bool hasHandler = true;  // false: executing the action does nothing
};

enum class MenuItemKind { Action, Heading, Separator, Submenu };

// One item of a menu. For Action items, `caption` is the item's own text when it differs from the
// action's ("" = the action's caption) and `shortcut` a shortcut held by the item alone.
struct MenuItemSpec {
    std::string_view menu;     // the top-level menu's caption
    std::string_view submenu;  // the submenu the item sits in, "" for the menu itself
    MenuItemKind kind = MenuItemKind::Action;
    std::string_view action;   // Action items: the action's name; Submenu items: ""
    std::string_view caption;  // Heading and Submenu items: their text
    bool visible = true;
    std::string_view shortcut;
    int helpContext = 0;
};

struct MenuSpec {
    std::string_view caption;
    bool visible = true;
};

struct ToolButtonSpec {
    std::string_view action;
    std::string_view caption;  // "\n" breaks the text in two lines
    std::string_view hint;     // "" = the action's hint
};

std::span<const ActionSpec> actionTable();
std::span<const MenuSpec> mainMenus();
std::span<const MenuItemSpec> mainMenuItems();
std::span<const MenuItemSpec> gridPopupItems();
std::span<const ToolButtonSpec> toolBarButtons();

// The action of that name, or nullptr.
const ActionSpec* findAction(std::string_view name);

// The enabled state an action of this tag takes when the window enables (true) or disables
// (false) the actions that need a project: enabling turns on every tag below 2, disabling turns
// off every tag above 0; any other action keeps its state.
bool projectActionEnabled(int tag, bool enable, bool currentlyEnabled);

}  // namespace velkor
