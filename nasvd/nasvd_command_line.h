#pragma once
// What the NASVD tool takes from its command line and gives back through its exit code. The main
// program starts the tool with the project's path and, on exit code 42, opens
// "<path less its last 4 characters>_naSVD.gsf" as this run's result.

#include <optional>
#include <string>
#include <vector>

namespace velkor {

// The text without one pair of enclosing double quotes (the caller quotes the path).
std::string stripEnclosingQuotes(const std::string& text);

class NasvdCommandLine {
public:
    static constexpr int kStoredExitCode = 42;

    // The program's arguments after its own name; the first one, if any, is the project path.
    explicit NasvdCommandLine(const std::vector<std::string>& arguments = {});
    NasvdCommandLine(int argc, const char* const* argv);

    const std::string& argument() const { return argument_; }
    // The argument names an existing regular file: the window preselects it and locks its file field.
    bool presetsFile() const;
    // What is wrong with a given argument (no such file, a folder, a link loop, an invalid
    // name...), naming it; nullopt when it names a regular file or no argument was given.
    std::optional<std::string> argumentProblem() const;

    // Where a store of the project loaded from loadedFile goes without asking: the name the main
    // program expects, when the argument is the loaded file. nullopt: ask in a save dialog (the
    // main program would otherwise open another project's result as that of its own file).
    std::optional<std::string> storeTarget(const std::string& loadedFile) const;

    // Records a successful store under fileName.
    void noteStored(const std::string& fileName);
    // 42 after a store the caller can rely on (with an argument: one under the name it expects),
    // else 0.
    int exitCode() const;

private:
    bool hasArgument_ = false;
    std::string argument_;
    bool storedResult_ = false;
};

}  // namespace velkor
