#include "shell/project_files.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/error.h"
#include "base/file_io.h"
#include "base/number_text.h"
#include "shell/command_line.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBackupExtension = ".bak";
constexpr const char* kRecordNumberColumn = "Spectrum No";
constexpr int kEnergyStep = 10;

constexpr const char* kPendingExtension = ".bak-tmp";

// A name beside target for the old content while the new file is written:
// ".<name>.<pid>.bak-tmp".
std::string pendingBackupName(const std::string& target) {
    return extractFilePath(target) + "." + extractFileName(target) + "." + std::to_string(::getpid()) +
           kPendingExtension;
}

// Removes what saves of processes that have ended left of their pending backups of target (a
// save killed while it wrote). Another process's save that is still running keeps its own.
void removeStalePendingBackups(const std::string& target) {
    const std::string folder = extractFilePath(target), prefix = "." + extractFileName(target) + ".";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder.empty() ? "." : folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(kPendingExtension)) continue;
        const std::string digits =
            name.substr(prefix.size(), name.size() - prefix.size() - std::strlen(kPendingExtension));
        if (digits.empty() || digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        if (pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH)) {
            std::error_code ignored;
            fs::remove(entry.path(), ignored);
        }
    }
}

// The previous project file kept under a second name without copying its bytes (a hard link to
// the file a symbolic link points at); a copy where the file system has no hard links.
void keepPreviousContent(const std::string& file, const std::string& keep) {
    std::error_code ignored;
    fs::remove(keep, ignored);
    if (::linkat(AT_FDCWD, file.c_str(), AT_FDCWD, keep.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
    const int linkError = errno;
    std::error_code error;
    fs::copy_file(file, keep, fs::copy_options::overwrite_existing, error);
    if (error) {
        // The hidden name is ours, not the user's: the message names the folder.
        const std::string folder = extractFilePath(file).empty() ? "." : extractFilePath(file);
        throw FileError("Cannot save \"" + file + "\": the folder \"" + folder +
                        "\" does not take the backup of the previous file (" +
                        std::error_code(linkError, std::generic_category()).message() + "); the file was not changed");
    }
}

void appendLine(std::string& out, std::string_view line) {
    out.append(line);
    out.append("\r\n");
}

bool isScanCharacter(char c) {
    return c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E' || (c >= '0' && c <= '9');
}

}  // namespace

std::string backupFileName(const std::string& projectFileName) {
    if (upperCase(extractFileExt(projectFileName)) == ".BAK") return projectFileName + kBackupExtension;
    return changeFileExt(projectFileName, kBackupExtension);
}

// The previous file is linked under a hidden name first; once the new file is complete on disk,
// that link is renamed to the backup and only then is the new file renamed over the old one. At
// every moment the previous version is under the file's name or the backup's, never only under
// the hidden name; a save killed before the backup was moved leaves the old backup as it was.
void saveWithBackup(TGSF& project, const std::function<void(TGSF&)>& write) {
    const std::string file = project.fileName();
    if (file.empty()) throw Error("Cannot save the project: it has no file name");
    const std::string backup = backupFileName(file);
    const std::string keep = pendingBackupName(backup);
    removeStalePendingBackups(backup);
    const bool hadFile = fileExists(file);
    if (hadFile) keepPreviousContent(file, keep);
    bool moved = false;
    try {
        const BeforeReplacing moveBackup(file, [&] {
            if (!hadFile || moved) return;
            std::error_code error;
            fs::rename(keep, backup, error);
            if (error) {
                throw FileError("Cannot save \"" + file + "\": its backup \"" + backup +
                                "\" cannot be made: " + error.message() + "; the file was not changed");
            }
            moved = true;
        });
        if (write) write(project);
        else project.Save();
    } catch (...) {
        std::error_code ignored;
        if (hadFile && !moved) fs::remove(keep, ignored);
        throw;
    }
    if (hadFile && !moved) {
        // The write replaced no file of that name (it wrote elsewhere): the link is the backup.
        std::error_code error;
        fs::rename(keep, backup, error);
        if (error)
            throw FileError("Saved \"" + file + "\", but its backup \"" + backup +
                            "\" could not be made: " + error.message());
    }
}

void saveWithBackup(TGSF& project, ProgressSink& progress, const CancelToken& cancel) {
    saveWithBackup(project, [&](TGSF& p) { p.Save(progress, cancel); });
}

void saveProjectAs(TGSF& project, const std::string& fileName) {
    const std::string previous = project.fileName();
    try {
        project.SaveAs(fileName);
    } catch (...) {
        project.setFileName(previous);
        throw;
    }
}

TStringList energySpectrumLines(const TEnergySpectrum& spectrum) {
    TStringList lines;
    lines.reserve(spectrum.size());
    for (std::size_t i = 0; i < spectrum.size(); ++i)
        lines.push_back(std::to_string(kEnergyStep * static_cast<int>(i)) + "," + floatToStrF(spectrum[i], 5));
    return lines;
}

void writeTextLines(const std::string& fileName, const TStringList& lines) {
    std::string text;
    for (const std::string& line : lines) appendLine(text, line);
    writeFileAtomic(fileName, text);
}

void exportAllEnergySpectra(TGSF& project, const std::string& fileName, ProgressSink& progress,
                            const CancelToken& cancel) {
    const int n = project.rows();
    AtomicFileWriter file(fileName);
    progress.start("Exporting stabilized spectra...");
    std::string line;
    for (int i = 0; i < n; ++i) {
        if (cancel.isCancelled()) throw Cancelled();
        const TEnergySpectrum energy = project.gammaTools().Stabilize(project.spectrum(i), 1.0f);
        line = floatToStrF(project.spectrum(i).TimeStamp, 6);
        for (float v : energy) {
            line.push_back(',');
            line += floatToStrF(v, 2);
        }
        line += "\r\n";
        file.write(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
        progress.setFraction(static_cast<double>(i + 1) / n);
    }
    file.commit();
    progress.done();
}

bool backgroundLineValue(std::string_view line, float& value) {
    // Blanks and line ends around the line do not count as a separator.
    const std::string text = trim(line);
    std::size_t scanned = 0;
    while (scanned < text.size() && isScanCharacter(text[scanned])) ++scanned;
    double v = 0;
    if (!tryStrToFloat(scanned == text.size() ? text : text.substr(scanned + 1), v)) return false;
    value = static_cast<float>(v);
    return true;
}

TEnergySpectrum readBackgroundSpectrum(const std::string& fileName) {
    const TStringList lines = textToList(readTextFile(fileName));
    TEnergySpectrum spectrum{};
    if (lines.size() < spectrum.size())
        throw Error("Background file \"" + fileName + "\" holds " + std::to_string(lines.size()) + " lines; " +
                    std::to_string(spectrum.size()) + " are needed");
    for (std::size_t i = 0; i < spectrum.size(); ++i)
        if (!backgroundLineValue(lines[i], spectrum[i]))
            throw Error("Background file \"" + fileName + "\": line " + std::to_string(i + 1) + " holds no number");
    return spectrum;
}

UploadResult importCalibrationFile(const std::string& source, const std::string& calibrationFolder) {
    const std::string destination = includeTrailingPathDelimiter(calibrationFolder) + extractFileName(source);
    std::error_code error;
    if (fileExists(destination) && !fs::equivalent(source, destination, error))
        return {false, destination, "Calibration file \"" + destination + "\" exists already and was not replaced"};
    UploadResult result = uploadFile(source, calibrationFolder, false);
    if (result.ok) result.message = "Calibration file succesfully uploaded";
    return result;
}

std::string freshDefaultProjectName(const std::string& folder) {
    const std::string base = includeTrailingPathDelimiter(folder) + "default";
    std::string name = base + ".gsf";
    for (int n = 2; fileExists(name) || fs::is_symlink(name); ++n) name = base + " (" + std::to_string(n) + ").gsf";
    return name;
}

void numberRecords(TGSF& project) {
    // The column of that name wherever it is, else a new one in front.
    const int column = project.InsertCol(0, kRecordNumberColumn);
    const std::span<double> numbers = project.getColumn(column);
    for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<double>(i);
}

void prepareImportedProject(TGSF& project, bool asPPM, bool asOxides, const std::string& documentsFolder) {
    numberRecords(project);
    project.InitializeOutputGrid();
    project.setConcUnits(asPPM, asOxides);
    if (project.fileName().empty()) project.setFileName(freshDefaultProjectName(documentsFolder));
}

}  // namespace velkor
