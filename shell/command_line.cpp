/*
 * Classifies the first command-line argument and copies settings or calibration files into their
 * folders. The upload functions turn exceptions into a result with ok false and a message, so a
 * caller tests ok instead of catching.
 */
#include "shell/command_line.h"

#include <filesystem>
#include <system_error>

#include "base/environment.h"
#include "base/file_io.h"
#include "base/string_list.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUploadFailed = "Error uploading file!";

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    // The error_code overload does not throw for a destination that is not there yet; the answer
    // is then false and the copy goes ahead.
    const bool same = fs::equivalent(a, b, error);
    return !error && same;
}

}  // namespace

bool isAdminArgument(const std::vector<std::string>& args) { return !args.empty() && args.front() == "admin"; }

CommandLineFileKind commandLineFileKind(const std::vector<std::string>& args) {
    if (args.empty()) return CommandLineFileKind::None;
    std::error_code error;
    // Comes before the extension test, so a missing file or a folder named "x.gsf" gives None. The
    // error is dropped because the return value is already false then.
    if (!fs::is_regular_file(args.front(), error)) return CommandLineFileKind::None;
    const std::string ext = upperCase(extractFileExt(args.front()));
    if (ext == ".GSF") return CommandLineFileKind::Project;
    if (ext == ".NCF") return CommandLineFileKind::Calibration;
    if (ext == ".VELINI") return CommandLineFileKind::ProgramSettings;
    return CommandLineFileKind::None;
}

UploadResult uploadFile(const std::string& source, const std::string& destinationFolder, bool blankBeforeBreak) {
    UploadResult result;
    result.destination = includeTrailingPathDelimiter(destinationFolder) + extractFileName(source);
    try {
        // The comparison is by file, not by spelling, so a link to the destination also skips the
        // copy.
        if (!sameFile(source, result.destination)) {
            writeFileAtomic(result.destination, readWholeFile(source));
            fs::permissions(result.destination, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
        }
    } catch (...) {
        result.message = kUploadFailed;
        return result;
    }
    result.ok = true;
    result.message = std::string(blankBeforeBreak ? "File succesfully uploaded to " : "File succesfully uploaded to") +
                     "\r\n" + result.destination;
    return result;
}

UploadResult uploadCommandLineFile(const std::string& source, CommandLineFileKind kind) {
    std::string folder;
    try {
        // Any kind other than Calibration takes the program-data folder, so callers should pass
        // only the two kinds that are uploaded.
        folder = kind == CommandLineFileKind::Calibration ? getProjectsFolder() : getProgramDataFolder();
    } catch (...) {
        return {false, {}, kUploadFailed};
    }
    return uploadFile(source, folder, kind == CommandLineFileKind::ProgramSettings);
}

}  // namespace velkor
