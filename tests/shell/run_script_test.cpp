// scripts/run starts the program in the caller's folder: a project named relative to that folder
// on its command line is the file the program opens. The script runs here in a copy of the
// scripts folder whose set-up steps do nothing and whose program only reports what it was given.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace velkor {
namespace {

namespace fs = std::filesystem;

void writeScript(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/usr/bin/env bash\n" << body;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class RunScript : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("velkor_run_script_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        const fs::path tree = root_ / "tree";
        fs::create_directories(tree / "scripts");
        fs::copy_file(fs::path(VELKOR_SOURCE_DIR) / "scripts" / "run", tree / "scripts" / "run");
        writeScript(tree / "scripts" / "install-deps", "exit 0\n");
        writeScript(tree / "scripts" / "build", "exit 0\n");
        // The program of each build folder: where it runs, its first argument, whether that names a
        // file there, and which build it is.
        for (const std::string build : {"build", "other-build"})
            writeScript(tree / build / "shell" / "ui" / "Velkor",
                        "{ pwd; echo \"$1\"; [ -f \"$1\" ] && echo found || echo missing; echo " + build + "; } > '" +
                            (root_ / "report").string() + "'\n");
        fs::create_directories(root_ / "survey");
        std::ofstream(root_ / "survey" / "run1.gsf") << "project";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Runs scripts/run from the survey folder with that argument; the program's report.
    std::string run(const std::string& argument, const std::string& environment = "") {
        const std::string command = "cd '" + (root_ / "survey").string() + "' && " + environment + " '" +
                                    (root_ / "tree" / "scripts" / "run").string() + "' '" + argument + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return readText(root_ / "report");
    }

    fs::path root_;
};

TEST_F(RunScript, AFileNamedRelativeToTheCallersFolderIsFoundByTheProgram) {
    const std::string survey = fs::canonical(root_ / "survey").string();
    struct Case {
        const char* argument;
        const char* environment;
        const char* build;
    };
    const Case cases[] = {{"run1.gsf", "", "build"},
                          {"./run1.gsf", "VELKOR_BUILD_DIR=other-build", "other-build"},
                          {"run1.gsf", "VELKOR_BUILD_DIR='TREE/other-build'", "other-build"}};
    for (const Case& c : cases) {
        std::string environment = c.environment;
        if (const auto at = environment.find("TREE"); at != std::string::npos)
            environment.replace(at, 4, (root_ / "tree").string());
        SCOPED_TRACE(c.argument + (" " + environment));
        EXPECT_EQ(run(c.argument, environment), survey + "\n" + c.argument + "\nfound\n" + c.build + "\n");
    }
}

}  // namespace
}  // namespace velkor
