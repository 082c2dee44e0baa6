// The shared parser library as the Velkor program uses it: loaded by absolute path into a plain C
// host without an application object and into a Qt host with one, its dialog driven by the test
// driver's script, the GSF file it hands back read by the core; calls from two threads of a host
// in turn; a path too long for the buffer; the one symbol it exports and no test driver in it.
// Test labels: threads

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "base/file_io.h"
#include "base/ini_file.h"
#include "base/support/temp_folder.h"
#include "core/project/gsf_project.h"
#include "parser/support/export_fixture.h"
#include "parser/support/survey_folder.h"

namespace velkor {
namespace {

using test::ownProgram;
using test::runTool;
using test::TempFolder;

struct HostRun {
    int status = -1;
    std::string output;  // everything the host wrote to stdout and stderr
    int copied = -1;
    std::string buffer;
    std::string rest;  // what the Qt host adds after the buffer
};

struct LibraryTest : ::testing::Test {
    TempFolder data, programData;

    // The command line of a host with the test driver, the dialog scripted by script; a host
    // that hangs is ended after two minutes.
    std::string hostCommand(const std::string& host, const std::string& script, const std::string& result,
                            const std::string& extra = "") {
        std::ostringstream command;
        command << "timeout -s KILL 120 env QT_QPA_PLATFORM=offscreen PROGRAMDATA='" << programData.path() << "' ";
        // LeakSanitizer's check at exit stops (crashes or waits forever) in a process that still
        // has a thread whose creator has ended, which is what a first call from a host thread
        // of a plain-C host leaves: the library's own thread. Those runs keep AddressSanitizer
        // without the leak check.
        if (host == VELKOR_C_HOST && extra.starts_with("thread"))
            command << "ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" ";
        command << "VELKOR_PARSER_TEST_SCRIPT='" << script << "' " << ownProgram(host) << " '" << VELKOR_PARSER_LIBRARY
                << "' '" << result << "' '" << VELKOR_PARSER_DIALOG_DRIVER << "' " << extra;
        return command.str();
    }

    // Runs a host with the dialog scripted: folder, then one GSF output named gsf, then close;
    // extra are the host's further arguments.
    HostRun run(const std::string& host, const std::string& gsf, const std::string& extra = "") {
        const std::string result = data.file("result.txt");
        std::filesystem::remove(result);
        const std::string script = "btn_add=" + data.file("survey") + ";btn_parse=" + gsf + ";btn_close";
        const std::string command = hostCommand(host, script, result, extra);
        const auto tool = runTool(command);
        HostRun r;
        r.status = tool.status;
        r.output = tool.output;
        if (!fileExists(result)) return r;
        const std::string text = readTextFile(result);
        const auto firstBreak = text.find('\n');
        r.copied = std::stoi(text.substr(0, firstBreak));
        const std::string after = text.substr(firstBreak + 1);
        const auto secondBreak = after.find('\n');
        r.buffer = after.substr(0, secondBreak);
        if (secondBreak != std::string::npos) r.rest = after.substr(secondBreak + 1);
        return r;
    }

    void SetUp() override {
        std::filesystem::create_directories(data.file("survey"));
        test::writeSurveyFolder(data.file("survey"), 2, 20);
    }

    void expectGsfHandedBack(const HostRun& r, const std::string& gsf) {
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.copied, static_cast<int>(gsf.size())) << r.output;
        EXPECT_EQ(r.buffer, gsf);
        TGSF project(CoreProfile::Parser);
        project.LoadFromFile(r.buffer);
        EXPECT_EQ(project.rows(), 40);
        EXPECT_NE(r.output.find("124 measurements imported from file survey_1.json."), std::string::npos) << r.output;
        // The call could only write GSF, and the settings file says so.
        TIniFile ini(programData.path() + "/Velkor/kdaq_parser.ini");
        EXPECT_EQ(ini.ReadString("form_main", "cb_outputGSF.checked", ""), "True");
        EXPECT_EQ(ini.ReadString("form_main", "cb_outputCSV.checked", ""), "False");
        EXPECT_EQ(ini.ReadString("form_main", "fd_input.directory", ""), data.file("survey"));
        EXPECT_EQ(ini.ReadSection("form_main").size(), 12u);
    }
};

TEST_F(LibraryTest, PlainCHostWithoutApplicationGetsTheGsfBack) {
    const std::string gsf = data.file("c host.gsf");
    expectGsfHandedBack(run(VELKOR_C_HOST, gsf), gsf);
}

TEST_F(LibraryTest, QtHostKeepsItsApplicationLocaleAndOwnCore) {
    const std::string gsf = data.file("qt.gsf");
    const HostRun r = run(VELKOR_QT_HOST, gsf);
    expectGsfHandedBack(r, gsf);
    EXPECT_EQ(r.rest, "app=1 locale=1 core=1\n");
}

// A host without Qt may call from any thread: two calls in turn, from its main thread and from
// another, in either order, each get a working dialog and their GSF file.
TEST_F(LibraryTest, PlainCHostCallsFromTwoThreadsInTurn) {
    for (const char* callers : {"main,thread", "thread,main", "thread,thread"}) {
        const std::string gsf = data.file(std::string("two calls ") + callers + ".gsf");
        const HostRun r = run(VELKOR_C_HOST, gsf, callers);
        expectGsfHandedBack(r, gsf);
        // The second call's result and text follow the first's.
        EXPECT_EQ(r.rest, std::to_string(gsf.size()) + "\n" + gsf) << callers << "\n" << r.output;
        // The second dialog asked whether to overwrite the first one's file, and was told yes.
        EXPECT_NE(r.output.find("question: The file " + extractFileName(gsf) + " already exists!"), std::string::npos)
            << r.output;
    }
}

// A host with its own application object calls from that object's thread; a call from another
// thread is refused at once with an empty text and a message.
TEST_F(LibraryTest, QtHostCallFromAnotherThreadIsRefused) {
    const std::string gsf = data.file("refused.gsf");
    const HostRun r = run(VELKOR_QT_HOST, gsf, "thread");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.copied, 0);
    EXPECT_EQ(r.buffer, "");
    EXPECT_FALSE(fileExists(gsf));
    EXPECT_NE(r.output.find("velkor_parser: the parser dialog is not shown: called from a thread other than the "
                            "host's user-interface thread."),
              std::string::npos)
        << r.output;
}

TEST_F(LibraryTest, CallWithoutABufferIsRefusedWithAMessage) {
    const HostRun r = run(VELKOR_C_HOST, data.file("none.gsf"), "null");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.copied, 0);
    EXPECT_FALSE(fileExists(data.file("none.gsf"))) << "no dialog was shown";
    EXPECT_NE(r.output.find("velkor_parser: the parser dialog is not shown: no buffer was given for the path of the "
                            "GSF file."),
              std::string::npos)
        << r.output;
}

TEST_F(LibraryTest, PathTooLongForTheBufferGivesAnEmptyTextAndAMessage) {
    std::string folder = data.path();
    while (folder.size() < 300) folder += "/" + std::string(60, 'd');
    std::filesystem::create_directories(folder);
    const std::string gsf = folder + "/survey.gsf";
    const HostRun r = run(VELKOR_C_HOST, gsf);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.copied, 0);
    EXPECT_EQ(r.buffer, "");
    EXPECT_TRUE(fileExists(gsf));
    EXPECT_NE(r.output.find("longer than 255 bytes"), std::string::npos) << r.output;
}

TEST_F(LibraryTest, DialogClosedWithoutAParseReturnsNothing) {
    const std::string result = data.file("result.txt");
    const auto tool = runTool(hostCommand(VELKOR_C_HOST, "btn_about", result));
    ASSERT_EQ(tool.status, 0) << tool.output;
    EXPECT_EQ(readTextFile(result), "0\n");
}

TEST(ParserLibrary, ExportsExactlyOneSymbol) {
    const auto tool = runTool(std::string("nm -D --defined-only '") + VELKOR_PARSER_LIBRARY + "' | awk '{print $NF}'");
    ASSERT_EQ(tool.status, 0) << tool.output;
    EXPECT_EQ(tool.output, "velkor_parser_showMainAndReturnGSFname\n");
}

// The dialog's test driver lives in the tests: nothing in the shipped library reads its script.
TEST(ParserLibrary, HoldsNoTestDriver) {
    const std::vector<std::uint8_t> bytes = readWholeFile(VELKOR_PARSER_LIBRARY);
    const std::string library(bytes.begin(), bytes.end());
    ASSERT_GT(library.size(), 0u);
    EXPECT_EQ(library.find(std::string("VELKOR_PARSER_") + "TEST_SCRIPT"), std::string::npos);
}

}  // namespace
}  // namespace velkor
