#include "base/file_io.h"
// Test labels: threads

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <vector>

#include "base/error.h"

using namespace velkor;
namespace fs = std::filesystem;

namespace {

class FileIo : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velkor_fileio_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};

}  // namespace

TEST_F(FileIo, AtomicWriteReplacesAndLeavesNoTemporaryFile) {
    const std::string path = dir + "/p.gsf";
    writeFileAtomic(path, std::string_view("first"));
    writeFileAtomic(path, std::string_view("second"));
    const auto bytes = readWholeFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "second");
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 1);
}

TEST_F(FileIo, ALargeFileIsReplacedLikeASmallOne) {
    // A previous file this large is let go after the rename on a thread of its own.
    const std::string path = dir + "/large.gsf";
    const std::vector<std::uint8_t> large(20 << 20, 7);
    writeFileAtomic(path, large);
    writeFileAtomic(path, std::string_view("small"));
    writeFileAtomic(path, large);
    writeFileAtomic(path, large);
    EXPECT_EQ(readWholeFile(path), large);
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 1);
}

TEST_F(FileIo, FailedWriteKeepsThePreviousFile) {
    const std::string path = dir + "/keep.gsf";
    writeFileAtomic(path, std::string_view("precious"));
    if (geteuid() != 0) {  // root ignores folder permissions
        chmod(dir.c_str(), 0555);
        EXPECT_THROW(writeFileAtomic(path, std::string_view("new")), Error);
        chmod(dir.c_str(), 0755);
    }
    EXPECT_THROW(writeFileAtomic(dir + "/missing/x.gsf", std::string_view("new")), Error);
    const auto bytes = readWholeFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "precious");
}

TEST_F(FileIo, PiecesAreWrittenInOrderWhateverTheirNumberAndSize) {
    // More pieces than one system call takes, empty ones among them, and one large piece.
    std::vector<std::uint8_t> large(3 << 20);
    std::iota(large.begin(), large.end(), std::uint8_t{0});
    std::vector<std::vector<std::uint8_t>> parts;
    for (int i = 0; i < 2500; ++i) parts.push_back(std::vector<std::uint8_t>(i % 7, static_cast<std::uint8_t>(i)));
    std::vector<std::span<const std::uint8_t>> pieces(parts.begin(), parts.end());
    pieces.insert(pieces.begin() + 1300, large);
    std::vector<std::uint8_t> expected;
    for (const auto& piece : pieces) expected.insert(expected.end(), piece.begin(), piece.end());

    const std::string path = dir + "/pieces.gsf";
    AtomicFileWriter file(path);
    file.write(std::span<const std::span<const std::uint8_t>>(pieces).first(1000));
    file.write(std::span<const std::span<const std::uint8_t>>(pieces).subspan(1000));
    file.commit();
    EXPECT_EQ(readWholeFile(path), expected);
}

TEST_F(FileIo, AWriteStoppedPartWayKeepsThePreviousFile) {
    const std::string path = dir + "/keep.gsf";
    writeFileAtomic(path, std::string_view("precious"));
    // A file size limit makes the write stop part way through a piece and then fail.
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = 100000;
    setrlimit(RLIMIT_FSIZE, &limited);
    const std::vector<std::uint8_t> block(70000, 1);
    const std::span<const std::uint8_t> pieces[] = {block, block};
    try {
        AtomicFileWriter file(path);
        file.write(pieces);
        file.commit();
        ADD_FAILURE() << "the write went past the size limit";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("keep.gsf"), std::string::npos) << e.what();
    }
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    const auto bytes = readWholeFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "precious");
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 1);
}

TEST_F(FileIo, ReadErrorsNameTheFile) {
    try {
        readWholeFile(dir + "/nothing.ncf");
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("nothing.ncf"), std::string::npos);
    }
    EXPECT_THROW(readWholeFile(dir), Error);
}

TEST_F(FileIo, TextFilesDecodeToUtf8) {
    writeFileAtomic(dir + "/t.txt", std::string_view("\xEF\xBB\xBF" "a\xC3\xA9"));
    EXPECT_EQ(readTextFile(dir + "/t.txt"), "a\xC3\xA9");
    writeFileAtomic(dir + "/w.txt", std::string_view("a\xE9"));
    EXPECT_EQ(readTextFile(dir + "/w.txt"), "a\xC3\xA9");
}

TEST(FilePaths, NameHelpers) {
    EXPECT_EQ(extractFileName("/a/b/c.gsf"), "c.gsf");
    EXPECT_EQ(extractFilePath("/a/b/c.gsf"), "/a/b/");
    EXPECT_EQ(extractFileExt("/a/b.c/d"), "");
    EXPECT_EQ(extractFileExt("/a/b/c.tar.gz"), ".gz");
    EXPECT_EQ(changeFileExt("/a/p.gsf", ".settings"), "/a/p.settings");
    EXPECT_EQ(changeFileExt("/a/p", ".bak"), "/a/p.bak");
    EXPECT_EQ(includeTrailingPathDelimiter("/a"), "/a/");
    EXPECT_EQ(includeTrailingPathDelimiter("/a/"), "/a/");
}

TEST(FilePaths, SafeFileNamesNeverLeaveTheFolder) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {{"K-40", "K-40"},         {"../../etc/passwd", ".._.._etc_passwd"},
                          {"..", "_"},              {"", "_"},
                          {"a\\b:c*?", "a_b_c__"},  {"line\nbreak", "line_break"}};
    for (const auto& c : cases) EXPECT_EQ(safeFileName(c.in), c.out) << c.in;
}
