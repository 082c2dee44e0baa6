// The NASVD tool's command-line contract: the argument the main program passes, where a store
// goes without asking, and the exit code that tells the main program a result was written.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "nasvd/nasvd_command_line.h"
#include "tests/base/support/temp_folder.h"

namespace velkor {
namespace {

TEST(NasvdCommandLine, RemovesOnlyOnePairOfEnclosingQuotes) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"\"/data/line 7.gsf\"", "/data/line 7.gsf"},
        {"/data/line7.gsf", "/data/line7.gsf"},
        {"\"\"", ""},
        {"\"", "\""},                        // a lone quote is not a pair
        {"\"/data/a.gsf", "\"/data/a.gsf"},  // nor an opening quote alone
        {"\"\"/a.gsf\"\"", "\"/a.gsf\""},
    };
    for (const Case& c : cases) EXPECT_EQ(stripEnclosingQuotes(c.in), c.out) << c.in;
}

TEST(NasvdCommandLine, AnExistingQuotedArgumentIsPresetAndStoresUnderTheExpectedNameWithoutAsking) {
    test::TempFolder folder;
    const std::string project = folder.write("line 7.gsf", "x");
    const char* argv[] = {"SVD4Velkor", nullptr, nullptr};
    const std::string quoted = "\"" + project + "\"";
    argv[1] = quoted.c_str();
    NasvdCommandLine line(2, argv);

    EXPECT_EQ(line.argument(), project);
    EXPECT_TRUE(line.presetsFile());
    EXPECT_EQ(line.storeTarget(project), folder.file("line 7_naSVD.gsf"));
    EXPECT_EQ(line.exitCode(), 0);
    line.noteStored(folder.file("line 7_naSVD.gsf"));
    EXPECT_EQ(line.exitCode(), 42);
    line.noteStored(folder.file("line 7_naSVD.gsf"));
    EXPECT_EQ(line.exitCode(), 42) << "two stores still report the result";
}

TEST(NasvdCommandLine, ExitCodeReportsOnlyAResultTheCallerWillFind) {
    test::TempFolder folder;
    const std::string other = folder.write("other.gsf", "x");
    const std::string missing = folder.file("gone.gsf");

    // No argument: nobody expects a name, every store is a result; the name is always asked.
    NasvdCommandLine none;
    EXPECT_FALSE(none.presetsFile());
    EXPECT_EQ(none.storeTarget(other), std::nullopt);
    none.noteStored(folder.file("anything.gsf"));
    EXPECT_EQ(none.exitCode(), 42);

    // An argument that named no file, and the user loaded another project: storing that one
    // under "<argument>_naSVD.gsf" would hand the caller a result that is not of its project.
    NasvdCommandLine stale({missing});
    EXPECT_FALSE(stale.presetsFile());
    EXPECT_EQ(stale.storeTarget(other), std::nullopt);
    stale.noteStored(folder.file("other_result.gsf"));
    EXPECT_EQ(stale.exitCode(), 0);
    stale.noteStored(folder.file("gone_naSVD.gsf"));
    EXPECT_EQ(stale.exitCode(), 42) << "the caller's expected file was written after all";

    // The same file reached through another spelling of its path still counts as the argument.
    NasvdCommandLine dotted({folder.path() + "/./other.gsf"});
    EXPECT_EQ(dotted.storeTarget(other), folder.path() + "/./other_naSVD.gsf");
}

TEST(NasvdCommandLine, AShortArgumentStoresInTheCurrentFolder) {
    NasvdCommandLine line({"abc"});
    EXPECT_FALSE(line.presetsFile());
    EXPECT_EQ(line.storeTarget("abc"), "_naSVD.gsf");
    line.noteStored("_naSVD.gsf");
    EXPECT_EQ(line.exitCode(), 42);
}

}  // namespace
TEST(NasvdCommandLine, ABadPathArgumentIsNamedWithWhatIsWrongWithIt) {
    test::TempFolder folder;
    const std::string fifo = folder.file("queue.gsf"), loop = folder.file("loop.gsf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("loop.gsf", loop.c_str()), 0);
    struct Case {
        std::string argument;
        std::string named;  // the path as the message names it
        const char* why;
    };
    const Case cases[] = {
        {folder.file("gone.gsf"), folder.file("gone.gsf"), "No such file"},
        {folder.path(), folder.path(), "it is a folder"},
        {"\"" + loop + "\"", loop, "symbolic links"},
        {fifo, fifo, "not a regular file"},
        {std::string(5000, 'n'), std::string(5000, 'n'), "too long"},
        {"\"\"", "", "the name is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const NasvdCommandLine line({c.argument});
        EXPECT_FALSE(line.presetsFile());
        const std::optional<std::string> problem = line.argumentProblem();
        ASSERT_TRUE(problem.has_value());
        EXPECT_NE(problem->find("\"" + c.named + "\""), std::string::npos) << *problem;
        EXPECT_NE(problem->find(c.why), std::string::npos) << *problem;
    }
    EXPECT_EQ(NasvdCommandLine().argumentProblem(), std::nullopt);
    EXPECT_EQ(NasvdCommandLine({folder.write("p.gsf", "x")}).argumentProblem(), std::nullopt);
}

}  // namespace velkor
