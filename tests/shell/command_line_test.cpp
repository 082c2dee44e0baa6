/*
 * Tests how command line arguments are handled: the admin word, the kind of a file judged by its
 * extension, and the copying of calibration and settings files into a folder. uploadFile is given
 * its target folder, while uploadCommandLineFile derives it from the kind and the environment.
 * Each upload is judged by its result and mostly by the files on disk as well. Some tests change
 * state of the whole process, namely the file size limit, a signal handler and environment
 * variables, and reset it before they end.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/file_io.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

// Gives each test a directory tree of its own, with "in" for sources and "dest" as the target
// folder.
class CommandLineFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test processes that run side by side out of each
        // other's folders.
        root_ = fs::temp_directory_path() / ("velkor_cmdline_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by an aborted run could still be here.
        fs::remove_all(root_);
        fs::create_directories(root_ / "in");
        fs::create_directories(root_ / "dest");
    }
    void TearDown() override {
        std::error_code ignored;
        // Entries cannot be deleted from a folder without write permission, so the owner gets full
        // rights first. The error_code overloads keep the clean-up from throwing.
        fs::permissions(root_ / "dest", fs::perms::owner_all, ignored);
        fs::remove_all(root_, ignored);
    }
    std::string write(const std::string& relative, const std::string& text) {
        const fs::path p = root_ / relative;
        // The stream is a temporary, so the text is flushed and the file closed before the path is
        // returned. The parent folder must exist already, since ofstream creates none.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    std::string path(const std::string& relative) const { return (root_ / relative).string(); }

    fs::path root_;
};

TEST(CommandLine, OnlyTheExactWordAdminSwitchesTheAdminMode) {
    EXPECT_TRUE(isAdminArgument({"admin"}));
    EXPECT_TRUE(isAdminArgument({"admin", "x.gsf"}));
    for (const char* other : {"Admin", "ADMIN", "admin ", "", "x.gsf"}) EXPECT_FALSE(isAdminArgument({other})) << other;
    EXPECT_FALSE(isAdminArgument({}));
    // The word counts as the first argument only.
    EXPECT_FALSE(isAdminArgument({"x.gsf", "admin"}));
}

TEST_F(CommandLineFiles, TheKindFollowsTheExtensionOfAnExistingFileInAnyCase) {
    struct Case {
        const char* name;
        CommandLineFileKind kind;
    };
    // The last file is named just "gsf": without a dot it has no extension and therefore no kind.
    const Case cases[] = {
        {"survey.gsf", CommandLineFileKind::Project},  {"SURVEY.GSF", CommandLineFileKind::Project},
        {"det.Ncf", CommandLineFileKind::Calibration}, {"my.velini", CommandLineFileKind::ProgramSettings},
        {"notes.txt", CommandLineFileKind::None},      {"gsf", CommandLineFileKind::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(commandLineFileKind({write(std::string("in/") + c.name, "x")}), c.kind) << c.name;
    // The name alone is not enough: a missing file and a folder called folder.gsf give None, while
    // a link to a regular file counts as that file.
    EXPECT_EQ(commandLineFileKind({path("in/missing.gsf")}), CommandLineFileKind::None);
    fs::create_directories(root_ / "in" / "folder.gsf");
    EXPECT_EQ(commandLineFileKind({path("in/folder.gsf")}), CommandLineFileKind::None);
    fs::create_symlink(root_ / "in" / "survey.gsf", root_ / "in" / "link.gsf");
    EXPECT_EQ(commandLineFileKind({path("in/link.gsf")}), CommandLineFileKind::Project);
    EXPECT_EQ(commandLineFileKind({}), CommandLineFileKind::None);
}

TEST_F(CommandLineFiles, AnUploadReplacesAFileOfThatNameAndNamesTheDestination) {
    write("dest/det.ncf", "old calibration");
    const UploadResult r = uploadFile(write("in/det.ncf", "new calibration"), path("dest"), false);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.destination, path("dest/det.ncf"));
    EXPECT_EQ(r.message, "File succesfully uploaded to\r\n" + path("dest/det.ncf"));
    EXPECT_EQ(readTextFile(path("dest/det.ncf")), "new calibration");
    // With true as the last argument the expected message has a space before the line break, which
    // the calibration message above lacks.
    const UploadResult settings = uploadFile(write("in/a.velini", "[Settings]"), path("dest"), true);
    EXPECT_EQ(settings.message, "File succesfully uploaded to \r\n" + path("dest/a.velini"));
}

TEST_F(CommandLineFiles, AReadOnlySourceGivesAWritableCopy) {
    const std::string source = write("in/ro.velini", "[Settings]\r\n");
    fs::permissions(source, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(uploadFile(source, path("dest"), true).ok);
    const fs::perms p = fs::status(path("dest/ro.velini")).permissions();
    // A copy that took over the read-only mode of its source would fail here.
    EXPECT_NE(p & fs::perms::owner_write, fs::perms::none);
}

// Copying a file onto itself must not empty or delete it.
TEST_F(CommandLineFiles, AFileAlreadyInItsFolderIsLeftAsItIs) {
    const std::string inPlace = write("dest/det.ncf", "calibration");
    const UploadResult r = uploadFile(inPlace, path("dest"), false);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(readTextFile(inPlace), "calibration");
}

// What no user, root included, can write: a folder of the process file system and a file larger
// than the process may write. A copy that fails leaves the previous file and nothing beside it.
TEST_F(CommandLineFiles, AFailedCopyKeepsThePreviousFileAndSaysSo) {
    write("dest/det.ncf", "old calibration");
    const UploadResult procFolder = uploadFile(write("in/det.ncf", "new calibration"), "/proc", false);
    EXPECT_FALSE(procFolder.ok);
    EXPECT_EQ(procFolder.message, "Error uploading file!");
    EXPECT_FALSE(fs::exists("/proc/det.ncf"));
    {
        // The file size limit cuts the write short, after the temporary file was begun.
        rlimit previous{};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        // By default SIGXFSZ ends the process. Ignored, it lets the write beyond the limit fail
        // with an error that the upload can report.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous;
        // "new calibration" has 15 bytes, so the copy cannot be completed within 4. Only the soft
        // limit is lowered, which lets the process raise it again afterwards.
        limit.rlim_cur = 4;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const UploadResult cut = uploadFile(path("in/det.ncf"), path("dest"), false);
        ::setrlimit(RLIMIT_FSIZE, &previous);
        // The handler comes back after the limit is lifted, so no later write can meet the low
        // limit with the default action in place.
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_FALSE(cut.ok);
        EXPECT_EQ(cut.message, "Error uploading file!");
    }
    EXPECT_EQ(readTextFile(path("dest/det.ncf")), "old calibration");
    // One entry means that det.ncf is alone in the folder, so a partly written temporary file
    // would be noticed.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "dest"), fs::directory_iterator()), 1)
        << "no temporary file left";
    const UploadResult missing = uploadFile(path("in/gone.ncf"), path("dest"), false);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.message, "Error uploading file!");
    // Here the target "folder" is a regular file, which must survive the attempt.
    const UploadResult noFolder = uploadFile(write("in/x.ncf", "x"), path("dest/det.ncf"), false);
    EXPECT_FALSE(noFolder.ok);
    EXPECT_EQ(readTextFile(path("dest/det.ncf")), "old calibration");
}

TEST_F(CommandLineFiles, EachKindGoesToItsOwnFolder) {
    ::setenv("HOMEPATH", path("home").c_str(), 1);
    ::setenv("PROGRAMDATA", path("common").c_str(), 1);
    // The fixture creates neither "home" nor "common", so the upload has to make the missing
    // folders itself.
    const UploadResult ncf = uploadCommandLineFile(write("in/det.ncf", "c"), CommandLineFileKind::Calibration);
    const UploadResult ini = uploadCommandLineFile(write("in/p.velini", "s"), CommandLineFileKind::ProgramSettings);
    EXPECT_EQ(ncf.destination, path("home/Velkor Projects/det.ncf"));
    EXPECT_EQ(ini.destination, path("common/Velkor/p.velini"));
    EXPECT_TRUE(fs::exists(ncf.destination));
    EXPECT_TRUE(fs::exists(ini.destination));
    ::unsetenv("HOMEPATH");
    ::unsetenv("PROGRAMDATA");
}

}  // namespace
}  // namespace velkor
