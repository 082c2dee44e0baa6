/*
 * Keeps the window's commands, menus and tool bar as constant tables and joins the import formats'
 * commands to them at run time. The fixed rows are compile-time arrays; makeActions copies the
 * action rows into a vector and inserts the formats' own after the File rows, while makeMenuItems
 * puts the formats' items between the two fixed halves of the main menu. Both results are built
 * once, on first use, and the menu build looks commands up through findAction, so the action table
 * comes into being before it. Menu items and buttons refer to actions by name alone, so renaming
 * an action means renaming it there too.
 */
#include "shell/action_table.h"

#include <algorithm>
#include <array>
#include <vector>

#include "import/import_formats.h"

namespace velkor {
namespace {

// A row belongs to the list given here, whatever its name begins with: Action1_ExportWithTemplate
// sits in kBeta. makeActions compares against kFile to find where the File rows end.
constexpr std::string_view kFile = "ActionList_File", kEdit = "ActionList_Edit", kView = "ActionList_View",
                           kProcess = "ActionList_Process", kHelp = "ActionList_Help", kTools = "ActionList_Tools",
                           kBeta = "ActionList_beta", kLegacy = "ActionList_Legacy";

// Fills the struct by position, so the parameters must keep ActionSpec's field order. The optional
// values are positional too: a row with a help context has to pass a hint first, so a row ending
// in 1, "", 8 has tag 1, no hint and help context 8.
constexpr ActionSpec A(std::string_view list, std::string_view name, std::string_view caption,
                       std::string_view shortcut, int tag, std::string_view hint = {}, int helpContext = 0,
                       bool enabledAtDesign = true, bool hasHandler = true) {
    return {list, name, caption, shortcut, tag, hint, helpContext, enabledAtDesign, hasHandler};
}
constexpr MenuSpec M(std::string_view caption, bool visible = true) { return {caption, visible}; }
constexpr ToolButtonSpec T(std::string_view action, std::string_view caption, std::string_view hint = {}) {
    return {action, caption, hint};
}

// The File rows must come first and without a gap, since makeActions takes the first row of
// another list as the end of the File list. The two trailing flags are enabledAtDesign, then
// hasHandler: Action3_Plot starts disabled but has a handler, while Action6_Scripter starts
// enabled and has none.
constexpr std::array kActions = {
    A(kFile, "Action1_Openfile", "Open...", "Ctrl+O", 0),
    A(kFile, "Action1_Save", "Save", "Ctrl+S", 1),
    A(kFile, "Action1_Export", "Export results...", "", 1),
    A(kFile, "Action1_SaveAs", "Save as...", "", 1),
    A(kFile, "Action1_ExportSpectrumRaw", "Selected and summed MCA spectra", "", 1),
    A(kFile, "Action1_ExportSpectrumStab", "Selected Energy spectrum...", "", 1),
    A(kFile, "Action1_ExportSpectraStab", "All energy spectra...", "", 1),
    A(kFile, "Action1_Exit", "Exit", "Alt+F4", 0),
    A(kFile, "Action1_ImportJSON", "Norrik kDAQ (JSON)", "", 0),
    A(kFile, "Action1_ImportBG", "Import background spectrum", "", 1),
    A(kFile, "Action1_ImportNCF", "Import calibration file", "", 0),
    A(kFile, "Action1_CloseProject", "Close project", "", 0),

    A(kEdit, "Action2_TagSelection", "Tag selection", "Ctrl+T", 1),
    A(kEdit, "Action2_ClearSelection", "Untag selection ", "Shift+Ctrl+T", 1),
    A(kEdit, "Action2_ClearAll", "Untag all", "", 1),
    A(kEdit, "Action2_DeleteTagged", "Delete tagged", "", 1),
    A(kEdit, "Action2_DeleteSelection", "Delete selection", "Del", 1),
    A(kEdit, "Action2_CopyChart", "Copy chart", "", 1),
    A(kEdit, "Action2_Copy", "Copy selection", "Ctrl+C", 1),
    A(kEdit, "Action2_SelectAll", "Select All", "Ctrl+A", 0),
    A(kEdit, "Action2_Settings", "Program settings...", "", 0),
    A(kEdit, "Action2_Calc", "Calculator", "", 1),
    A(kEdit, "Action2_InvertTagged", "Invert tagged", "", 1),
    A(kEdit, "Action2_TimeLag", "Insert time lag", "", 1),
    A(kEdit, "Action2_AppendColumn", "Append Column", "", 1),
    A(kEdit, "Action2_DeleteColumn", "Delete Column", "", 0),
    A(kEdit, "Action2_DelSelectedGrid", "Delete selected  grid", "", 0, "", 0, false, false),
    A(kEdit, "Action2_EditColname", "Edit column name", "", 0),

    A(kView, "Action3_ToggleView", "ToggleView", "", 1),
    A(kView, "Action3_Plot", "Plot", "Ctrl+P", 1, "", 0, false),
    A(kView, "Action3_PlotSettings", "Plot settings...", "", 1),
    A(kView, "Action3_ViewLog", "View log", "", 1),
    A(kView, "Action3_ViewHisto", "View Histogram", "", 0, "", 0, true, false),

    A(kProcess, "Action4_ProcessAll", "Process all...", "", 1, "Process all data"),
    A(kProcess, "Action4_ProcessSelection", "Process selection...", "", 1, "Process selected data"),
    A(kProcess, "Action4_Stabilization", "Redo stabilization...", "", 1, "Redo stabilization"),
    A(kProcess, "Action4_AverageAndFit", "Average and fit selection", "Ctrl+F", 1),
    A(kProcess, "Action4_OpenBGedit", "Background editor...", "", 1, "Open the background viewer/editor"),
    A(kProcess, "Action4_ReplaceNCF", "Replace NCF data", "", 1),

    A(kHelp, "Action5_About", "About...", "", 0),
    A(kHelp, "Action5_CheckUpdate", "Check for updates...", "", 0),
    A(kHelp, "Action5_HelpEditor", "Edit help", "", 0, "", 16),

    A(kTools, "Action6_CoordinateConv", "Coordinate conversion...", "", 1, "", 1),
    A(kTools, "Action6_ElevationCorr", "\"Classic\" elevation correction", "", 1, "", 2),
    A(kTools, "Action6_RadonCorr", "Radon finder", "", 1, "", 2),
    A(kTools, "Action6_ImportAuxWizard", "Import aux data...", "", 1),
    A(kTools, "Action6_AirborneFSA", "Full-spectrum elevation correction", "", 1, "", 2),
    A(kTools, "Action6_EditNCF", "Edit active calibration data...", "", 1),
    A(kTools, "Action6_CreateNCF", "Create Calibration File...", "", 1, "", 8),
    A(kTools, "Action6_EditNCFfile", "Edit calibration file...", "", 0),
    A(kTools, "Action6_CosmicsModeled", "Cosmics (modeled)", "", 1, "", 2),
    A(kTools, "Action6_BoreholeCorr", "Borehole corrections...", "", 1, "", 4),
    A(kTools, "Action6_Scripter", "Scripter", "", 0, "", 0, true, false),
    A(kTools, "Action6_GenSynthData", "Generate Synthetic Data", "", 0, "", 8),
    A(kTools, "Action6_CosmicClassic", "Cosmics (classic)", "", 1),
    A(kTools, "Action6_CalculateDose", "Ambient dose equivalent", "", 1),
    A(kTools, "Action6_Slope", "Calculate slope", "", 1),
    A(kTools, "Action6_testBPL", "Test DLL link", "", 0),
    A(kTools, "Action6_CSV2NSS", "CSV2NSS", "", 0, "", 8),

    A(kBeta, "Action1_ExportWithTemplate", "Export with template", "", 1),
    A(kBeta, "Action6_naSVD", "naSVD tool", "", 0),

    A(kLegacy, "ActionL_ImportJSON", "Import JSON (Velkor)", "", 0),
};

// Menu items name their menu by this caption, character for character, so a caption changed here
// has to change in the items as well. Items of a menu passed false keep visible = true themselves;
// only the menu's own flag marks it hidden.
constexpr std::array kMenus = {
    M("File"),   M("Edit"),          M("Spectral Analysis"),   M("Tools"), M("Calibration"),
    M("Legacy"), M("(Beta)", false), M("(Norrik Dev)", false), M("Help"),
};

using K = MenuItemKind;
// Common base of the helpers below, which fix the kind and leave the fields they do not use empty.
// Only this function depends on the field order of MenuItemSpec.
constexpr MenuItemSpec entry(std::string_view menu, std::string_view submenu, K kind, std::string_view action,
                             std::string_view caption, bool visible = true, std::string_view shortcut = {},
                             int helpContext = 0) {
    return {menu, submenu, kind, action, caption, visible, shortcut, helpContext};
}
// Without a caption the item follows the action's, so a later change in kActions carries over; a
// caption given here stays as written.
constexpr MenuItemSpec act(std::string_view menu, std::string_view action, std::string_view caption = {}) {
    return entry(menu, {}, K::Action, action, caption);
}
// An item with a shortcut or help context of its own.
constexpr MenuItemSpec item(std::string_view menu, std::string_view action, std::string_view shortcut,
                            int helpContext = 0) {
    return entry(menu, {}, K::Action, action, {}, true, shortcut, helpContext);
}
// The submenu text has to equal the caption of a submenu() entry in the same menu.
constexpr MenuItemSpec sub(std::string_view menu, std::string_view submenu, std::string_view action,
                           std::string_view caption = {}, bool visible = true) {
    return entry(menu, submenu, K::Action, action, caption, visible);
}
// The entry that opens a submenu sits in the menu itself, so its submenu field stays empty and its
// text goes into caption, the text that sub() items repeat.
constexpr MenuItemSpec submenu(std::string_view menu, std::string_view caption) {
    return entry(menu, {}, K::Submenu, {}, caption);
}
constexpr MenuItemSpec heading(std::string_view menu, std::string_view caption) {
    return entry(menu, {}, K::Heading, {}, caption);
}
// Has no text at all, so a separator can be told only by its kind.
constexpr MenuItemSpec separator(std::string_view menu) { return entry(menu, {}, K::Separator, {}, {}); }

// Shared by each submenu's entry and its items so that the texts cannot drift apart. The "&"
// belongs to the text: an item written with "Export spectrum" would name a different submenu.
constexpr std::string_view kCreate = "Create from", kExportSpectrum = "&Export spectrum";

// The main menu up to the import formats' items of "Create from".
constexpr std::array kMenuItemsBeforeImports = {
    act("File", "Action1_Openfile"),
    submenu("File", kCreate),
    sub("File", kCreate, "Action1_ImportJSON", "Norrik kDAQ (json)..."),
};

// After the import formats' items of "Create from".
constexpr std::array kMenuItemsAfterImports = {
    act("File", "Action1_Save"),
    act("File", "Action1_SaveAs"),
    act("File", "Action6_ImportAuxWizard"),
    act("File", "Action1_ExportWithTemplate"),
    submenu("File", kExportSpectrum),
    sub("File", kExportSpectrum, "Action1_ExportSpectrumRaw"),
    sub("File", kExportSpectrum, "Action1_ExportSpectrumStab"),
    sub("File", kExportSpectrum, "Action1_ExportSpectraStab"),
    separator("File"),
    act("File", "Action1_CloseProject"),
    act("File", "Action2_Settings"),
    separator("File"),
    act("File", "Action1_Exit"),

    act("Edit", "Action2_Copy"),
    item("Edit", "Action2_CopyChart", "Shift+C"),
    act("Edit", "Action3_PlotSettings"),
    separator("Edit"),
    act("Edit", "Action2_TagSelection"),
    act("Edit", "Action2_ClearSelection"),
    act("Edit", "Action2_InvertTagged"),
    act("Edit", "Action2_ClearAll"),
    act("Edit", "Action2_DeleteTagged"),
    act("Edit", "Action2_DeleteSelection"),
    act("Edit", "Action2_AppendColumn"),
    act("Edit", "Action2_DeleteColumn"),
    separator("Edit"),
    act("Edit", "Action2_Calc"),
    act("Edit", "Action2_TimeLag"),

    heading("Spectral Analysis", "Standard processing:"),
    act("Spectral Analysis", "Action4_ProcessAll", ">  Process all..."),
    act("Spectral Analysis", "Action4_ProcessSelection", ">  Process selection..."),
    act("Spectral Analysis", "Action4_AverageAndFit", ">  Average and fit selection"),
    separator("Spectral Analysis"),
    heading("Spectral Analysis", "Airborne data processing:"),
    act("Spectral Analysis", "Action6_CosmicsModeled", ">  Cosmic spectrum builder..."),
    act("Spectral Analysis", "Action6_RadonCorr", ">  Radon finder..."),
    act("Spectral Analysis", "Action6_AirborneFSA", ">  Elevation correction..."),

    act("Tools", "Action6_CoordinateConv"),
    act("Tools", "Action6_BoreholeCorr"),
    act("Tools", "Action6_CalculateDose", "Dose rate calculation H*(10)..."),
    act("Tools", "Action6_Scripter", "Scripter..."),

    act("Calibration", "Action6_EditNCF"),
    item("Calibration", "Action6_EditNCFfile", {}, 8),
    act("Calibration", "Action4_ReplaceNCF", "Replace calibration data..."),
    act("Calibration", "Action4_Stabilization", "Re-run energy calibration"),
    act("Calibration", "Action4_OpenBGedit"),

    act("Legacy", "Action6_ElevationCorr", "Classic elevation correction..."),
    act("Legacy", "Action6_CosmicClassic", "Classic cosmic background finder..."),

    act("(Norrik Dev)", "Action6_GenSynthData"),
    act("(Norrik Dev)", "Action6_naSVD"),
    act("(Norrik Dev)", "Action6_Slope"),
    act("(Norrik Dev)", "Action6_CreateNCF"),
    act("(Norrik Dev)", "Action5_HelpEditor"),
    act("(Norrik Dev)", "Action6_testBPL"),
    act("(Norrik Dev)", "Action6_CSV2NSS"),
    separator("(Norrik Dev)"),
    heading("(Norrik Dev)", "Legacy:"),

    act("Help", "Action5_About"),
    act("Help", "Action5_CheckUpdate"),
};

// The menu field holds the pop-up's name here, not a caption from kMenus. F2 is held by the item
// alone, as Action2_EditColname has no shortcut in kActions.
constexpr std::array kPopupItems = {
    act("Popup_Gridactions", "Action2_TagSelection"),
    act("Popup_Gridactions", "Action2_ClearSelection"),
    act("Popup_Gridactions", "Action2_Calc"),
    item("Popup_Gridactions", "Action2_EditColname", "F2"),
};

// Action1_ImportNDL is not a fixed action, so findAction resolves it only when an import format
// brings a command of that name; the other buttons name rows of kActions.
constexpr std::array kToolButtons = {
    T("Action1_ImportJSON", "Create from kDAQ json"),
    T("Action1_ImportNDL", "Create from NDL"),
    T("Action1_Openfile", "Open\nProject"),
    T("Action3_Plot", "Plot", "Plot the graph with the specified data source in the Plot view"),
    T("Action3_ToggleView", "Toggle view", "Switch between the Plot view and the Spectral view"),
    T("Action4_ProcessSelection", "Selection"),
    T("Action4_ProcessAll", "Process all"),
    T("Action3_PlotSettings", "Plot settings..."),
    T("Action3_ViewLog", "View log"),
};

// Searches kActions and not the full table because makeActions calls it while the static in
// actions() is still being initialised. Going through findAction would enter that initialisation
// again, which is undefined behaviour.
bool isFixedAction(std::string_view name) {
    return std::any_of(kActions.begin(), kActions.end(), [&](const ActionSpec& a) { return a.name == name; });
}

// The commands of the import formats: each format's own, in the File list with its menu caption,
// after the File list's fixed ones; a format whose command is one of the fixed actions keeps it.
std::vector<ActionSpec> makeActions() {
    std::vector<ActionSpec> actions(kActions.begin(), kActions.end());
    // With the present 12 File rows this is index 12, just behind Action1_CloseProject.
    auto fileEnd = std::find_if(actions.begin(), actions.end(), [](const ActionSpec& a) { return a.list != kFile; });
    for (const ImportFormat& format : importFormats()) {
        // A second row with a fixed action's name would never be found, since findAction returns
        // the first match. A differing caption of such a format reaches the menu through
        // makeMenuItems instead.
        if (format.action.empty() || isFixedAction(format.action)) continue;
        // insert may reallocate, so the old iterator is replaced by the returned one. Stepping
        // past the new row keeps the formats' order: two new commands land at 12 and 13, where
        // without the step the second would push the first back. Tag 0 makes the command available
        // without a project. The row holds views, so the format's texts must outlive the table.
        fileEnd = std::next(actions.insert(fileEnd, A(kFile, format.action, format.menuCaption, "", 0)));
    }
    return actions;
}

// Filled on the first call and not changed afterwards, which keeps the spans and pointers handed
// out from it valid.
const std::vector<ActionSpec>& actions() {
    static const std::vector<ActionSpec> table = makeActions();
    return table;
}

// The import formats' items of "Create from" in the formats' order; an item shows the format's
// caption where its command has another.
std::vector<MenuItemSpec> makeMenuItems() {
    std::vector<MenuItemSpec> items(kMenuItemsBeforeImports.begin(), kMenuItemsBeforeImports.end());
    for (const ImportFormat& format : importFormats()) {
        if (format.place == ImportMenuPlace::NotPlaced) continue;
        // Null when no action has the format's name; the item then carries the format's own
        // caption.
        const ActionSpec* command = findAction(format.action);
        // A command added by makeActions took its caption from the format, so the item's stays
        // empty; a fixed action may have a different one, and then the item overrides it.
        const std::string_view caption =
            command && command->caption == format.menuCaption ? std::string_view() : format.menuCaption;
        // A place other than CreateFrom still gives an item, but an invisible one.
        items.push_back(sub("File", kCreate, format.action, caption, format.place == ImportMenuPlace::CreateFrom));
    }
    items.insert(items.end(), kMenuItemsAfterImports.begin(), kMenuItemsAfterImports.end());
    return items;
}

}  // namespace

std::span<const ActionSpec> actionTable() { return actions(); }
std::span<const MenuSpec> mainMenus() { return kMenus; }
// The static keeps the vector alive for the returned span, which would dangle over a local one.
std::span<const MenuItemSpec> mainMenuItems() {
    static const std::vector<MenuItemSpec> items = makeMenuItems();
    return items;
}
std::span<const MenuItemSpec> gridPopupItems() { return kPopupItems; }
std::span<const ToolButtonSpec> toolBarButtons() { return kToolButtons; }

// Matches the exact name, case included. The pointer leads into the static table, so callers may
// keep it but do not own it.
const ActionSpec* findAction(std::string_view name) {
    const std::vector<ActionSpec>& all = actions();
    const auto found = std::find_if(all.begin(), all.end(), [&](const ActionSpec& a) { return a.name == name; });
    return found == all.end() ? nullptr : &*found;
}

// Tag 1 follows the project both ways. Tag 0 can be turned on but not off:
// Action2_DelSelectedGrid, disabled at design, comes out enabled after an enable and stays so
// after a disable. A tag of 2 would keep its state on enable and go off on disable.
bool projectActionEnabled(int tag, bool enable, bool currentlyEnabled) {
    if (enable) return tag < 2 ? true : currentlyEnabled;
    return tag > 0 ? false : currentlyEnabled;
}

}  // namespace velkor
