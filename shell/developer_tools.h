#pragma once
// The headless side of the developer commands: where the NASVD tool and its result file lie, the
// low-energy slope of every record, and the one call into the optional support library.

#include <string>
#include <string_view>

#include "core/project/gsf_project.h"

namespace velkor {

// The NASVD tool's program file name and the exit code with which it reports a stored result.
inline constexpr std::string_view kNaSVDToolName = "SVD4Velkor";
inline constexpr int kNaSVDStoredExitCode = 42;
// The column the slope command fills.
inline constexpr std::string_view kSlopeColumn = "Slope (cps/keV)";

// folder (ending with '/') + the tool's name.
std::string naSVDToolPath(const std::string& programFolder);
// The project file without its last 4 characters + "_naSVD.gsf" ("_naSVD.gsf" for a shorter name).
std::string naSVDResultName(const std::string& projectFile);

// Stabilises every record's spectrum with the project's calibration and stores its slope over
// the elements lld .. uld in the slope column (found by exact name, letter case ignored; added when
// missing). Every slope is computed before the table changes, so an error leaves it untouched.
// Returns the column.
int calculateSlope(TGSF& gsf, int lld, int uld, bool logarithmic);

// The support library in the program folder and its exported procedure, called with the open
// project (or nullptr) and the main window:
//   extern "C" void Show_FormNASVD(velkor::TGSF* gsf, void* mainWindow);
inline constexpr std::string_view kSupportLibraryName = "libvelkor1_support.so";
inline constexpr std::string_view kSupportProcedureName = "Show_FormNASVD";
using TShowFormNASVD = void (*)(TGSF* gsf, void* mainWindow);

enum class SupportLibraryCall { NotLoaded, ProcedureMissing, Called };
// Loads the library by its absolute path in programFolder only (never through the library
// search path), calls the procedure and unloads the library again.
SupportLibraryCall callSupportLibrary(const std::string& programFolder, TGSF* gsf, void* mainWindow);

}  // namespace velkor
