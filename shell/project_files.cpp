#include "shell/project_files.h"

#include <fcntl.h>
#include <unistd.h>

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

// A name beside target for the old content while the new file is written.
std::string pendingBackupName(const std::string& target) {
    return extractFilePath(target) + "." + extractFileName(target) + "." + std::to_string(::getpid()) + ".bak-tmp";
}

// The previous project file kept under a second name without copying its bytes (a hard link to
// the file a symbolic link points at); a copy where the file system has no hard links.
void keepPreviousContent(const std::string& file, const std::string& keep) {
    std::error_code ignored;
    fs::remove(keep, ignored);
    if (::linkat(AT_FDCWD, file.c_str(), AT_FDCWD, keep.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
    std::error_code error;
    fs::copy_file(file, keep, fs::copy_options::overwrite_existing, error);
    if (error) throw FileError("Cannot keep a backup of \"" + file + "\" as \"" + keep + "\": " + error.message());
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

void saveWithBackup(TGSF& project, const std::function<void(TGSF&)>& write) {
    const std::string file = project.fileName();
    if (file.empty()) throw Error("Cannot save the project: it has no file name");
    const std::string backup = backupFileName(file);
    const std::string keep = pendingBackupName(backup);
    const bool hadFile = fileExists(file);
    if (hadFile) keepPreviousContent(file, keep);
    try {
        if (write) write(project);
        else project.Save();
    } catch (...) {
        std::error_code ignored;
        if (hadFile) fs::remove(keep, ignored);
        throw;
    }
    if (!hadFile) return;
    std::error_code error;
    fs::rename(keep, backup, error);
    if (error)
        throw FileError("Saved \"" + file + "\", but its backup \"" + backup +
                        "\" could not be made: " + error.message());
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
