#pragma once
// The user, the workstation, the program's data folders, starting other programs, and small
// file and text utilities.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/string_list.h"

namespace velkor {

// The logged-on user (password database, else $USER); empty when neither says.
std::string getUserName();
// The host name; empty on failure.
std::string getComputerName();
// The NIS/YP domain the machine belongs to; empty when there is none.
std::string getLanGroup();
// 0 the computer name, 1 the LAN group, anything else "".
std::string getWorkstationInfo(int which);

// Each ends with '/' and is created (with missing parents) when absent. The Windows variable
// names are honoured when set; otherwise LOCALAPPDATA and PROGRAMDATA stand for $XDG_DATA_HOME
// (default ~/.local/share) and HOMEPATH for $HOME. Raises velkor::Error when no home folder is
// known or the folder cannot be created.
std::string getLocalAppDataFolder();  // <LOCALAPPDATA>/Velkor/
std::string getProgramDataFolder();   // <PROGRAMDATA>/Velkor/
std::string getProjectsFolder();      // <HOMEPATH>/Velkor Projects/
// The user's documents folder, not created, without a trailing '/': $XDG_DOCUMENTS_DIR, the
// desktop's user-dirs setting, ~/Documents, else the home folder.
std::string getMyDocumentsFolder();

// The folder of the running program, ending with '/'.
std::string getProgramFolder();
// Where a file shipped with the program lies: the program's folder, then <prefix>/share/velkor/
// (the program being in <prefix>/bin/). When neither holds it, the path in the program's folder.
std::string findProgramFile(std::string_view name);

// Starts the program with the arguments (no shell is involved; a name without '/' is looked up
// in PATH) in the working folder (empty: the current one) and waits for it to end.
// True with its exit code (128 + signal number when a signal ended it); false with exit code -1
// when it could not be started.
bool runAndWait(const std::string& fileName, const std::vector<std::string>& parameters,
                const std::string& workingFolder, int& exitCode);

// Appends folder + name of every non-folder entry matching the mask ('*' and '?', letter case
// ignored; "*.*" matches every name) first, then searches each subfolder whose name does not
// begin with '.' the same way, depth first. Names are taken in byte order so that the result
// does not depend on the file system; symbolic links to folders are not followed. The list is
// not cleared.
void findFilesRecursive(TStringList& list, const std::string& folder, const std::string& mask);

// Lines of a text file (CR LF, LF or CR end a line; a last line without a line break counts;
// an empty file gives 0). Raises velkor::Error naming the file when it cannot be read.
int countTextFileLines(const std::string& fileName);

// Drops a leading UTF-8 byte-order mark, as raw bytes or as the three characters it becomes
// when read as Windows-1252.
std::string stripUTF8BOM(std::string_view text);

// The delimiter becomes a comma and the text is read as comma text; with removeEmpty the empty
// items are dropped.
TStringList delimitedTextToList(std::string_view text, char delimiter, bool removeEmpty);

// The first count values (at most all of them) in fixed notation with `digits` decimals, joined
// by ",".
std::string floatsToCommaText(std::span<const float> values, int count, int digits);

// The address named in the newer-version message; the program sets it from its settings.
std::string supportEmailAddress();
void setSupportEmailAddress(const std::string& address);

// The refusal of data written by a newer version; stream readers raise it as a velkor::Error.
std::string newerVersionMessage();
// True when codeVersion >= fileVersion; otherwise hands the newer-version message to `tell` (which
// the caller serves on its own thread; none: the message is dropped) and returns false.
bool checkFileVersion(int fileVersion, int codeVersion, const std::function<void(const std::string&)>& tell);
// The same with the message shown through ui(), for the user-interface thread.
bool checkFileVersion(int fileVersion, int codeVersion);

}  // namespace velkor
