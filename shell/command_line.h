#pragma once
// The main program's command line. Only the first argument counts: at start it switches the
// admin mode on when it is exactly "admin"; once the main window is shown it is taken as a file
// (a project to open, or a calibration or settings file to copy into its folder).

#include <string>
#include <vector>

namespace velkor {

// args without the program name.
bool isAdminArgument(const std::vector<std::string>& args);

enum class CommandLineFileKind {
    None,             // no argument, no existing file, or another extension
    Project,          // ".GSF": opened as the project
    Calibration,      // ".NCF": copied into the projects folder, then the program ends
    ProgramSettings,  // ".VELINI": copied into the program-data folder, then the program ends
};

// The kind of the first argument; the extension matches in any letter case, links are followed.
CommandLineFileKind commandLineFileKind(const std::vector<std::string>& args);

struct UploadResult {
    bool ok = false;
    std::string destination;
    std::string message;  // the text to show
};

// Copies the file into the folder under its own name, replacing a file of that name only once
// the copy is complete (the previous file stays when the copy fails). The copy is a writable
// normal file whatever the source's attributes. A source that is already the destination is left
// as it is and counts as uploaded. blankBeforeBreak selects the settings file's success text.
UploadResult uploadFile(const std::string& source, const std::string& destinationFolder, bool blankBeforeBreak);

// uploadFile into the folder of the kind (Calibration: projects folder; ProgramSettings: program-data
// folder); a folder that cannot be made fails like a failed copy.
UploadResult uploadCommandLineFile(const std::string& source, CommandLineFileKind kind);

}  // namespace velkor
