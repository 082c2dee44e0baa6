/*
 * Keeps the first command line argument, without its quotes, and derives from it whether a file is
 * preselected, where a store goes without asking and which exit code is returned. storeTarget and
 * noteStored both use NasvdSession::outputName, so a store under the offered name is recognised as
 * the expected one. The file is examined anew at each query, so the answer follows the disk.
 */
#include "nasvd/nasvd_command_line.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/file_io.h"
#include "nasvd/nasvd_session.h"

namespace velkor {

namespace {

// Equal names match even if no such file exists. Otherwise equivalent recognises other spellings
// and links to one file; passing ec makes a failed lookup give false instead of throwing.
bool sameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec);
}

}  // namespace

std::string stripEnclosingQuotes(const std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

// hasArgument_ is kept apart from the text because an argument of just two quotes strips to
// nothing, yet must still be reported as an empty name.
NasvdCommandLine::NasvdCommandLine(const std::vector<std::string>& arguments)
    : hasArgument_(!arguments.empty()),
      argument_(arguments.empty() ? std::string() : stripEnclosingQuotes(arguments.front())) {}

NasvdCommandLine::NasvdCommandLine(int argc, const char* const* argv)
    : NasvdCommandLine(argc > 1 ? std::vector<std::string>{argv[1]} : std::vector<std::string>{}) {}

bool NasvdCommandLine::presetsFile() const { return hasArgument_ && !argumentProblem(); }

std::optional<std::string> NasvdCommandLine::argumentProblem() const {
    if (!hasArgument_) return std::nullopt;
    const auto problem = [this](const std::string& why) {
        return fmt::format("The project file named on the command line cannot be used: \"{}\": {}", argument_, why);
    };
    if (argument_.empty()) return problem("the name is empty");
    struct stat st {};
    // stat follows links, so a link to a regular file is accepted.
    if (::stat(argument_.c_str(), &st) != 0) return problem(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return problem("it is a folder");
    if (!S_ISREG(st.st_mode)) return problem("it is not a regular file");
    return std::nullopt;
}

std::optional<std::string> NasvdCommandLine::storeTarget(const std::string& loadedFile) const {
    if (argument_.empty() || !sameFile(argument_, loadedFile)) return std::nullopt;
    return NasvdSession::outputName(argument_);
}

void NasvdCommandLine::noteStored(const std::string& fileName) {
    // The flag is never cleared: a later store under another name leaves the exit code at 42.
    if (argument_.empty() || sameFile(fileName, NasvdSession::outputName(argument_))) storedResult_ = true;
}

int NasvdCommandLine::exitCode() const { return storedResult_ ? kStoredExitCode : 0; }

}  // namespace velkor
