#pragma once
// What the main window's project file commands do to files, without a window: the save with its
// backup copy, the spectrum exports, the background-spectrum file, the copy of a calibration
// file into the calibration folder, and the preparation of a project that an import built.
//
// Every file is written through the atomic save helpers: a failed write leaves the previous file
// as it was. User-interface thread or a worker; nothing here asks the user.

#include <functional>
#include <string>

#include "base/progress.h"
#include "base/string_list.h"
#include "core/project/gsf_project.h"
#include "core/spectra/spectrum_types.h"
#include "shell/command_line.h"

namespace velkor {

// survey.gsf keeps its previous version as survey.bak; a project that is itself named "*.bak"
// gets "<name>.bak" so that the two never coincide.
std::string backupFileName(const std::string& projectFileName);

// Saves the project to its own file and keeps the file it replaces as the backup. The previous
// file becomes the backup only once the new one is complete on disk, and before the new one takes
// the file's name: when the write fails (or the program dies during it) both the project file
// and the old backup stay as they were, and at no moment is the previous version only in a hidden
// file. What killed saves of ended processes left (".<backup>.<pid>.bak-tmp") is removed. A
// project file that does not exist yet gets no backup. write (default: the project's Save) is the
// write of the project file.
void saveWithBackup(TGSF& project, const std::function<void(TGSF&)>& write = {});

// Save as: the project takes the new file name and is written; when the write fails it keeps its
// previous name.
void saveProjectAs(TGSF& project, const std::string& fileName);

// The project written to its own file with the share written as the fraction of the caller's
// stage, keeping the previous file as the backup as saveWithBackup does; a stop ends it with
// Cancelled and leaves the file and its backup as they were.
void saveWithBackup(TGSF& project, ProgressSink& progress, const CancelToken& cancel);

// The 300 lines of an energy spectrum: "<10 * i>,<element i with 5 decimals>".
TStringList energySpectrumLines(const TEnergySpectrum& spectrum);

// Every record's spectrum stabilised with the project's calibration, one line each: the time
// stamp with 6 decimals, then the 300 elements with 2 decimals, comma-separated; no header.
void exportAllEnergySpectra(TGSF& project, const std::string& fileName, ProgressSink& progress,
                            const CancelToken& cancel);

// Lines written as UTF-8 text with CR LF line ends.
void writeTextLines(const std::string& fileName, const TStringList& lines);

// The number of a background line: scanned from the start while the characters are signs, digits,
// points or exponent letters; a scan that reaches the end reads the whole line, otherwise the text
// after the first other character is read. False when that gives no number.
bool backgroundLineValue(std::string_view line, float& value);
// The 300 elements of a background file, element i from line i + 1. Raises velkor::Error naming
// the file and the line when a line holds no number or the file has fewer than 300 lines.
TEnergySpectrum readBackgroundSpectrum(const std::string& fileName);

// The calibration file copied under its own name into the folder; a different file of that name
// there is not replaced. The result's message is for the user.
UploadResult importCalibrationFile(const std::string& source, const std::string& calibrationFolder);

// "<folder>/default.gsf", or "default (2).gsf", "default (3).gsf", ... when that exists: a new
// project's name never points at an existing file.
std::string freshDefaultProjectName(const std::string& folder);

// The record-number column "Spectrum No" (inserted at position 0 when the project has no column
// of that name) filled with 0 .. rows - 1.
void numberRecords(TGSF& project);

// A project an import built, made ready to be shown: record numbers, the output table, the
// concentration units, and a file name in the documents folder when it has none.
void prepareImportedProject(TGSF& project, bool asPPM, bool asOxides, const std::string& documentsFolder);

}  // namespace velkor
