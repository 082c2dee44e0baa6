// SVD4Velkor run as the main program runs it: a process with the quoted project path as its only
// argument, whose exit code tells whether "<path less 4>_naSVD.gsf" was written.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>

#include "base/file_io.h"
#include "nasvd_ui/support/nasvd_window_support.h"

namespace velkor {
namespace {

struct Outcome {
    // Stays at -1 when the program had to be killed, which matches neither 0 nor 42, so such a run
    // cannot pass as an expected ending.
    int exitCode = -1;
    QString errors;
};

// Runs the program with the argument; clicks are the buttons it presses before closing.
Outcome runProgram(const std::string& argument, const char* clicks) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Qt's offscreen platform draws into memory, so the program needs no display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SVD4VELKOR_TEST_CLICKS", QString::fromLatin1(clicks));
    process.setProcessEnvironment(env);
    QStringList arguments;
    // An empty argument means starting with none. Passing an empty string would be a different
    // command line.
    if (!argument.empty()) arguments << QString::fromStdString(argument);
    process.start(QStringLiteral(SVD4VELKOR_PROGRAM), arguments);
    Outcome outcome;
    if (!process.waitForFinished(60000)) {
        // After the limit of 60 seconds the process is killed and waited for, so that it is not
        // still running when the QProcess object is destroyed.
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "SVD4Velkor did not end";
        return outcome;
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << process.readAllStandardError().toStdString();
    outcome.exitCode = process.exitCode();
    outcome.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return outcome;
}

TEST(Svd4VelkorProgram, EndsWith42OnlyAfterAStoreOfTheExpectedResult) {
    test::TempFolder folder;
    // The blank in the name checks that the path survives as one argument.
    const std::string input = nasvd_ui_test::writeSurveyProject(folder, "line 7.gsf", 30);
    const std::string output = folder.file("line 7_naSVD.gsf");
    const std::string quoted = "\"" + input + "\"";

    struct Case {
        const char* name;
        std::string argument;
        const char* clicks;
        bool blockOutput;  // a folder in the way of the result
        int exitCode;
    };
    // The path comes both with quotes around it and without, and the code must be the same. A
    // second store over the first result still counts as success.
    const Case cases[] = {
        {"closed without a run", quoted, "", false, 0},
        {"run, nothing stored", quoted, "Btn_RunSVD,Btn_Reconstruct", false, 0},
        {"stored", quoted, "Btn_RunSVD,Btn_Reconstruct,Btn_StoreGSF", false, 42},
        {"stored twice", input, "Btn_RunSVD,Btn_Reconstruct,Btn_StoreGSF,Btn_StoreGSF", false, 42},
        {"store failed", quoted, "Btn_RunSVD,Btn_Reconstruct,Btn_StoreGSF", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears away the file or the blocking folder of the case before, so that each case starts
        // without a result.
        std::filesystem::remove_all(output);
        if (c.blockOutput) std::filesystem::create_directory(output);
        const Outcome outcome = runProgram(c.argument, c.clicks);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.errors.toStdString();
        // Three signs must agree: the exit code, the file and the confirmation. In the blocked
        // case a folder has the output's name, and it must not count as the file.
        const bool stored = c.exitCode == 42;
        EXPECT_EQ(fileExists(output), stored);
        EXPECT_EQ(outcome.errors.contains(QString::fromStdString("Saved the naSVD data to " + output)), stored)
            << outcome.errors.toStdString();
    }
}

TEST(Svd4VelkorProgram, WithoutAnArgumentItOpensEmptyAndEndsWithZero) {
    // The run is refused for want of a file, and that message reaches the error stream. A refusal
    // leaves the exit code at 0.
    const Outcome outcome = runProgram("", "Btn_RunSVD");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_TRUE(outcome.errors.contains("Select a Velkor GSF file first")) << outcome.errors.toStdString();
}

}  // namespace
}  // namespace velkor
