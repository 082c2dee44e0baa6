#pragma once
// The main window's commands on the shown tables and views: tagging, deleting rows and columns,
// selecting, copying cells and charts, renaming columns, appending a computed column, plotting,
// switching the plot page, the log window and the program settings. Each command that changes
// what the project stores sets the changed mark through the document.

namespace velkor {

class TForm_Main;
class TSettings;
class WindowRegistry;

// Sets the handlers of those actions on the main window; the other start-up windows are taken
// from the registry when a command runs.
void installTableCommands(TForm_Main& main, WindowRegistry& registry, TSettings& settings);
// The table commands and the Help menu's (shell/ui/web_help_window.h), with F1 routed to the help.
void installTableAndHelpCommands(TForm_Main& main, WindowRegistry& registry, TSettings& settings);

}  // namespace velkor
