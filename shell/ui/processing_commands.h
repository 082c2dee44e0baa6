#pragma once
// The main window's processing, calibration and correction commands: each binds one of the
// processing (or import) windows to the open project, its active table or the selected records,
// shows it, and takes back the tables, columns and log entries it produced. The developer
// commands are installed with them (developer_commands.h).

namespace velkor {

class TForm_Main;
class TSettings;
class WindowRegistry;

// Sets the handlers of these commands on the main window. The commands live as long as it does.
void installProcessingCommands(TForm_Main& main, WindowRegistry& registry, TSettings& settings);

}  // namespace velkor
