/*
 * Checks the helpers that deal with the system around the program: data folders, program files,
 * starting other programs, searching folders, and small text and version functions. Tests that
 * depend on environment variables set them through ScopedEnv, and files go into a TempFolder, so
 * results do not hang on the account that runs them. The exception is the program file test, which
 * has to write beside its own executable and cleans up by itself.
 */
#include "base/environment.h"
// Test labels: threads

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <random>
#include <thread>

#include "base/error.h"
#include "base/support/scoped_env.h"
#include "base/support/temp_folder.h"
#include "base/ui_services.h"

using namespace velkor;
using velkor::test::ScopedEnv;
using velkor::test::TempFolder;
namespace fs = std::filesystem;

TEST(DataFolders, HonourTheWindowsVariablesAndCreateTheFolders) {
    TempFolder tmp;
    ScopedEnv env;
    // One value ends in "/" and the others do not; each result must still contain exactly one
    // separator.
    env.set("LOCALAPPDATA", tmp.file("local")).set("PROGRAMDATA", tmp.file("programdata/"));
    env.set("HOMEPATH", tmp.file("home"));

    struct Case {
        std::string (*folder)();
        std::string expected;
    };
    const Case cases[] = {
        {getLocalAppDataFolder, tmp.file("local/Velkor/")},
        {getProgramDataFolder, tmp.file("programdata/Velkor/")},
        {getProjectsFolder, tmp.file("home/Velkor Projects/")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.folder(), c.expected);
        EXPECT_TRUE(fs::is_directory(c.expected)) << c.expected;
        EXPECT_EQ(c.folder(), c.expected) << "second call, folder present";
    }
}

TEST(DataFolders, FallBackToTheXdgFoldersAndHome) {
    TempFolder tmp;
    ScopedEnv env;
    // The Windows variables must be absent for the fallback to show. HOME leads into the temporary
    // folder, so no folders are made in the real home.
    env.unset("LOCALAPPDATA").unset("PROGRAMDATA").unset("HOMEPATH").set("HOME", tmp.file("h"));

    env.set("XDG_DATA_HOME", tmp.file("xdg"));
    EXPECT_EQ(getLocalAppDataFolder(), tmp.file("xdg/Velkor/"));
    // Under XDG both kinds of data share one folder, unlike the two separate ones above.
    EXPECT_EQ(getProgramDataFolder(), tmp.file("xdg/Velkor/"));

    // Without the variable the XDG default applies, .local/share below HOME.
    env.unset("XDG_DATA_HOME");
    EXPECT_EQ(getLocalAppDataFolder(), tmp.file("h/.local/share/Velkor/"));
    EXPECT_EQ(getProjectsFolder(), tmp.file("h/Velkor Projects/"));
    EXPECT_TRUE(fs::is_directory(tmp.file("h/Velkor Projects")));
}

TEST(DataFolders, AFolderThatCannotBeCreatedRaises) {
    TempFolder tmp;
    ScopedEnv env;
    // A plain file in the path makes the creation fail for root too, which missing write
    // permission would not do.
    env.set("LOCALAPPDATA", tmp.write("plainfile", "x"));  // a file where a folder should be
    EXPECT_THROW(getLocalAppDataFolder(), Error);
}

TEST(DataFolders, DocumentsFolderIsNotCreatedAndHasNoTrailingSlash) {
    TempFolder tmp;
    ScopedEnv env;
    // XDG_CONFIG_HOME is redirected as well, otherwise the user-dirs.dirs of the account running
    // the test could decide the result.
    env.set("HOME", tmp.file("h")).set("XDG_CONFIG_HOME", tmp.file("cfg"));
    fs::create_directories(tmp.file("h"));

    env.set("XDG_DOCUMENTS_DIR", tmp.file("docs/"));
    EXPECT_EQ(getMyDocumentsFolder(), tmp.file("docs"));
    EXPECT_FALSE(fs::exists(tmp.file("docs")));

    env.unset("XDG_DOCUMENTS_DIR");
    EXPECT_EQ(getMyDocumentsFolder(), tmp.file("h")) << "no documents folder: the home folder";

    fs::create_directories(tmp.file("h/Documents"));
    EXPECT_EQ(getMyDocumentsFolder(), tmp.file("h/Documents"));

    // From here "Documents" and "Dokumente" both exist, so the result shows that the entry in
    // user-dirs.dirs goes before the default name. It also shows that "$HOME" in the entry is
    // expanded.
    fs::create_directories(tmp.file("h/Dokumente"));
    tmp.write("cfg/user-dirs.dirs",
              "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
              "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(getMyDocumentsFolder(), tmp.file("h/Dokumente"));
}

TEST(Workstation, NamesComeFromTheSystem) {
    char host[256] = {};
    // One byte is held back so that the zeroed buffer stays terminated even if gethostname() cuts
    // a long name.
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(getComputerName(), host);
    EXPECT_EQ(getWorkstationInfo(0), host);
    EXPECT_EQ(getWorkstationInfo(1), getLanGroup());
    EXPECT_EQ(getWorkstationInfo(2), "");
    EXPECT_EQ(getWorkstationInfo(-1), "");
    // Linux reports "(none)" when no domain name is set; that placeholder must not come through as
    // a group name.
    EXPECT_NE(getLanGroup(), "(none)");
    EXPECT_FALSE(getUserName().empty());
}

TEST(ProgramFiles, FoundBesideTheProgramThenInTheSharedDataFolder) {
    const std::string folder = getProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(fs::exists(folder + "base_environment_test"));

    // The process id keeps test runs that share a build folder from disturbing each other.
    const std::string name = "velkor-test-" + std::to_string(::getpid()) + ".ini";
    EXPECT_EQ(findProgramFile(name), folder + name) << "missing everywhere: the program's folder";

    // The folder ends in "/", so the first parent_path() only drops that slash and the second goes
    // up one level: "/b/bin/" leads to "/b/share/velkor/".
    const std::string shared = fs::path(folder).parent_path().parent_path().string() + "/share/velkor/";
    fs::create_directories(shared);
    { std::ofstream(shared + name) << "[S]\r\n"; }
    // The shared file is made first and the one beside the program second, so the two checks show
    // both the fallback and which place wins.
    EXPECT_EQ(findProgramFile(name), shared + name);
    { std::ofstream(folder + name) << "[S]\r\n"; }
    EXPECT_EQ(findProgramFile(name), folder + name);
    // Both files lie outside any TempFolder and would otherwise be found by later runs.
    fs::remove(folder + name);
    fs::remove(shared + name);
}

TEST(RunAndWait, StartsProgramsWithAnArgumentVectorAndReturnsTheirExitCode) {
    // qemu-user starts the child before the program is looked up, so a failed start reads as exit code 127.
    if (std::string(VELKOR_TEST_EMULATOR) != "")
        GTEST_SKIP() << "a failed start is not seen under " << VELKOR_TEST_EMULATOR;
    TempFolder tmp;
    struct Case {
        std::string file;
        std::vector<std::string> args;
        std::string workingFolder;
        bool started;
        int exitCode;
    };
    // A program ended by a signal reports 128 plus the signal number, here 137. Whatever cannot be
    // started, for want of a file, a permission or a working folder, gives false and the code -1.
    const Case cases[] = {
        {"/bin/sh", {"-c", "exit 3"}, "", true, 3},
        {"sh", {"-c", "exit 0"}, "", true, 0},  // looked up in PATH
        {"/bin/sh", {"-c", "kill -9 $$"}, "", true, 128 + 9},
        {"/bin/sh", {"-c", "test \"$(pwd)\" = \"$1\"", "sh", tmp.path()}, tmp.path(), true, 0},
        {tmp.file("no-such-program"), {}, "", false, -1},
        {"no-such-program-velkor", {}, "", false, -1},
        {tmp.write("not-executable", "exit 0\n"), {}, "", false, -1},
        {"/bin/sh", {"-c", "exit 0"}, tmp.file("no-such-folder"), false, -1},
        {"", {}, "", false, -1},
    };
    for (const auto& c : cases) {
        // No case expects 12345, so a call that leaves the code unset is noticed.
        int code = 12345;
        EXPECT_EQ(runAndWait(c.file, c.args, c.workingFolder, code), c.started) << c.file;
        EXPECT_EQ(code, c.exitCode) << c.file;
    }
}

TEST(RunAndWait, ArgumentsReachTheProgramLiterally) {
    TempFolder tmp;
    // The quotes, the semicolon, the command substitutions and the "*" would all take effect if
    // the arguments were joined into a shell command line.
    const std::string hostile = "a b; touch '" + tmp.file("pwned") + "' $(touch x) `id` \"q\" *";
    int code = -7;
    // The extra "sh" fills $0, which makes the text $1. printf %s adds no line end, so the file
    // must equal the text exactly, and the working folder places arg.txt in the temporary folder.
    ASSERT_TRUE(runAndWait("/bin/sh", {"-c", "printf %s \"$1\" > arg.txt", "sh", hostile}, tmp.path(), code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(tmp.read("arg.txt"), hostile);
    EXPECT_FALSE(fs::exists(tmp.file("pwned")));
}

TEST(FindFilesRecursive, OwnFilesFirstThenSubfoldersDepthFirst) {
    TempFolder tmp;
    for (const char* f : {"b.ndl", "a.NDL", "c.txt", "noext", "sub2/x.ndl", "sub1/y.ndl", "sub1/deep/z.ndl",
                          ".hidden/h.ndl", "sub1/.h.ndl"})
        tmp.write(f, "x");
    // Links to folders are not entered: "linked" would list sub1 twice and "sub1/loop" would lead
    // back to the top without end. A link to a file counts as a file, a dangling one is left out.
    fs::create_directory_symlink(tmp.file("sub1"), tmp.file("linked"));
    fs::create_directory_symlink(tmp.path(), tmp.file("sub1/loop"));
    fs::create_symlink(tmp.file("a.NDL"), tmp.file("flink.ndl"));
    fs::create_symlink(tmp.file("gone"), tmp.file("dangling.ndl"));
    const std::string r = tmp.path() + "/";

    struct Case {
        std::string mask;
        TStringList expected;
    };
    // Masks ignore case, and "*.*" also takes names without a dot, such as "noext". The folder
    // ".hidden" is skipped while the file "sub1/.h.ndl" is listed.
    const Case cases[] = {
        {"*.ndl",
         {r + "a.NDL", r + "b.ndl", r + "flink.ndl", r + "sub1/.h.ndl", r + "sub1/y.ndl", r + "sub1/deep/z.ndl",
          r + "sub2/x.ndl"}},
        {"?.TXT", {r + "c.txt"}},
        {"*.*",
         {r + "a.NDL", r + "b.ndl", r + "c.txt", r + "flink.ndl", r + "noext", r + "sub1/.h.ndl", r + "sub1/y.ndl",
          r + "sub1/deep/z.ndl", r + "sub2/x.ndl"}},
        {"z*", {r + "sub1/deep/z.ndl"}},
        {"*.csv", {}},
    };
    for (const auto& c : cases) {
        // The entry already in the list must survive, since results are appended.
        TStringList list{"kept"};
        findFilesRecursive(list, tmp.path(), c.mask);  // no trailing '/': one is added
        TStringList expected{"kept"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(list, expected) << c.mask;
    }

    TStringList none;
    findFilesRecursive(none, tmp.file("no-such-folder"), "*");
    EXPECT_TRUE(none.empty());
}

TEST(CountTextFileLines, CountsEveryKindOfLineEnd) {
    TempFolder tmp;
    struct Case {
        std::string text;
        int lines;
    };
    // CR LF is one line end, but LF CR is two. Text after the last line end counts as a line of
    // its own, so "a\r\nb" has 2 and "a\r\n" has 1.
    const Case cases[] = {
        {"", 0},
        {"a", 1},
        {"a\r\n", 1},
        {"a\r\nb", 2},
        {"a\n\nb\n", 3},
        {"a\rb\r", 2},
        {"\r\n", 1},
        {"\n\r", 2},
        {"\r\n\r\n", 2},
        {std::string(65535, 'x') + "\r\ny", 2},  // CR LF split across two reads
        // line ends on either side of the eight-byte words the scan skips, and bytes next to CR
        // and LF in value (vertical tab, form feed, and both with the high bit set) that end nothing
        {"abcdefgh\rijklmnop\nq", 3},
        {"abcdefghijklmno\r\nabcdefghijklmnop", 2},
        {"\x0b\x0c\x8a\x8d\x0e\x09xyz\x0b\x0c\x8a\x8d\x0e\x09xy", 1},
        {std::string(23, 'x') + "\n", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(countTextFileLines(tmp.write("t.txt", c.text)), c.lines) << c.text.size();

    try {
        countTextFileLines(tmp.file("missing.csv"));
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("missing.csv"), std::string::npos) << e.what();
    }
    // A folder is no text file, and asking for its lines must raise instead of returning 0.
    EXPECT_THROW(countTextFileLines(tmp.path()), Error);
}

// Texts of CR, LF and other bytes in random runs, over several large reads: the count is the one
// a plain walk over the bytes gives, wherever the line ends fall in the scan's blocks and reads.
TEST(CountTextFileLines, CountsAsAWalkOverTheBytesDoes) {
    TempFolder tmp;
    const auto walk = [](const std::string& text) {
        int lines = 0;
        // A CR is counted when it is met, so an LF straight after it adds nothing.
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\r' || (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))) ++lines;
        if (!text.empty() && text.back() != '\n' && text.back() != '\r') ++lines;
        return lines;
    };
    // The seed is fixed, so a failing text comes up again on the next run.
    std::mt19937 random(61);
    const char bytes[] = {'\r', '\n', 'x', ';', '\x8d', '\x8a', '\x0b'};
    for (const std::size_t size : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{200},
                                   std::size_t{(1 << 20) - 1}, std::size_t{1 << 20}, std::size_t{(3 << 20) + 17}}) {
        std::string text(size, 'x');
        for (std::size_t i = 0; i < size;) {
            // Runs are 1 to 70 bytes long, cut at the end of the text. Within a run about one byte
            // in three is the run's own; the rest are drawn from CR, LF and "x", which keeps line
            // ends dense.
            const std::size_t run = std::min<std::size_t>(size - i, 1 + random() % 70);
            const char c = bytes[random() % std::size(bytes)];
            for (std::size_t k = 0; k < run; ++k, ++i) text[i] = random() % 3 == 0 ? c : bytes[random() % 3];
        }
        EXPECT_EQ(countTextFileLines(tmp.write("r.txt", text)), walk(text)) << size;
    }
    // A CR LF at the edges of the scan's blocks of 16 bytes, of its runs of 255 blocks and of the
    // reads of 1 MB, and in the bytes after the last whole block.
    for (const std::size_t at : {std::size_t{0}, std::size_t{14}, std::size_t{15}, std::size_t{16}, std::size_t{63},
                                 std::size_t{4079}, std::size_t{4080}, std::size_t{(1 << 20) - 1}}) {
        // The CR LF is one end and the last CR another, which gives 2. The 70 bytes added later
        // form a third line without an end.
        std::string text(at, 'x');
        text += "\r\n\r";
        EXPECT_EQ(countTextFileLines(tmp.write("s.txt", text)), 2) << at;
        text += std::string(70, 'y');
        EXPECT_EQ(countTextFileLines(tmp.write("s.txt", text)), 3) << at;
    }
}

TEST(StripUTF8BOM, DropsAMarkInEitherForm) {
    // Two bytes of the mark alone are not a mark, and one at the end of the text stays where it
    // is.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"x", "x"},
        {"\xEF\xBB", "\xEF\xBB"},
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB\xBFTime,Lat", "Time,Lat"},
        {"\xC3\xAF\xC2\xBB\xC2\xBFTime", "Time"},  // the mark read as Windows-1252 text
        {"Time\xEF\xBB\xBF", "Time\xEF\xBB\xBF"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(stripUTF8BOM(in), out) << in;
}

TEST(DelimitedTextToList, ReadsTheTextAsCommaText) {
    struct Case {
        std::string text;
        char delimiter;
        bool removeEmpty;
        TStringList items;
    };
    // As in Delphi's CommaText, a blank separates items just like the delimiter, unless quotes
    // hold the item together. A delimiter at the end leaves an empty last item, while an empty
    // text has no items at all.
    const Case cases[] = {
        {"a;b c;;d", ';', false, {"a", "b", "c", "", "d"}},
        {"a;b c;;d", ';', true, {"a", "b", "c", "d"}},
        {"x,\"y z\"", ',', false, {"x", "y z"}},
        {"1\t2\t\t3", '\t', false, {"1", "2", "", "3"}},
        {"", ';', false, {}},
        {"a;", ';', false, {"a", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(delimitedTextToList(c.text, c.delimiter, c.removeEmpty), c.items) << c.text;
}

TEST(FloatsToCommaText, FixedNotationJoinedByCommas) {
    const std::vector<float> v{1.0f, 2.345f, -0.5f};
    // As a float, 2.345 is stored slightly above its decimal value, so two places give 2.35.
    // Without decimals, -0.5 rounds away from zero to -1.
    EXPECT_EQ(floatsToCommaText(v, 2, 2), "1.00,2.35");
    EXPECT_EQ(floatsToCommaText(v, 3, 0), "1,2,-1");
    EXPECT_EQ(floatsToCommaText(v, 0, 2), "");
    EXPECT_EQ(floatsToCommaText(v, 10, 1), "1.0,2.3,-0.5") << "count beyond the values";
    EXPECT_EQ(floatsToCommaText(v, -1, 1), "");
}

TEST(CheckFileVersion, RefusesNewerDataWithOneMessage) {
    ScopedScriptedUi ui;
    EXPECT_TRUE(checkFileVersion(1259, 1259));
    EXPECT_TRUE(checkFileVersion(1258, 1259));
    EXPECT_TRUE(ui->messages.empty());

    // The address outlives this test, so it is put back before the first ASSERT, which could leave
    // the function early.
    const std::string before = supportEmailAddress();
    setSupportEmailAddress("help@example.org");
    EXPECT_FALSE(checkFileVersion(1260, 1259));
    setSupportEmailAddress(before);
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].kind, "info");
    EXPECT_EQ(ui->messages[0].text,
              "The file you are trying to load has been created with a newer version of VELKOR\r\n"
              "Please upgrade your software or contact Norrik at help@example.org");
}

TEST(CheckFileVersion, AWorkerGetsTheMessageThroughItsCallerNotTheUser) {
    ScopedScriptedUi ui;
    std::vector<std::string> told;
    bool accepted = true;
    // The worker passes a callback because the user interface is refused to it; told and accepted
    // are read only after join().
    std::thread worker(
        [&] { accepted = checkFileVersion(1260, 1259, [&](const std::string& text) { told.push_back(text); }); });
    worker.join();
    EXPECT_FALSE(accepted);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], newerVersionMessage());
    EXPECT_TRUE(ui->messages.empty());
    // A null callback is allowed and leaves the answer as it would be otherwise.
    EXPECT_TRUE(checkFileVersion(1259, 1259, nullptr));
    EXPECT_FALSE(checkFileVersion(1260, 1259, nullptr));
}
