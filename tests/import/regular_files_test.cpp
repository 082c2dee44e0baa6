// Every survey reader opens regular files only: a pipe or a folder named like a survey file is
// refused at once, naming it, and never waited on (a pipe without a writer would block the
// reading thread in open() for good).
// Test labels: threads

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include "base/environment.h"
#include "base/error.h"
#include "core/project/gsf_project.h"
#include "import/aux_data_merge.h"
#include "import/generic_spectra_import.h"
#include "import/gre_object.h"
#include "import/kdaq_json_import.h"
#include "import/ndl_tools_v2.h"
#include "import/sdf_datatools.h"
#include "import/sdf_import.h"
#include "import/seg2_file.h"
#include "import/terratec_import.h"
#include "import/text_import.h"
#include "tests/base/support/temp_folder.h"

using namespace velkor;

namespace {

// What the read raised, "accepted" when it raised nothing, or "waited on the pipe" when it was
// still waiting after a few seconds (it is then let go by opening the pipe's writing end).
std::string outcomeOf(const std::function<void()>& read, const std::string& pipe) {
    auto done = std::async(std::launch::async, [&read]() -> std::string {
        try {
            read();
            return "accepted";
        } catch (const std::exception& e) {
            return e.what();
        }
    });
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return done.get();
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    done.wait();
    return "waited on the pipe";
}

}  // namespace

TEST(RegularFilesOnly, EveryReaderRefusesAPipeOrAFolderAtOnce) {
    test::TempFolder folder;
    const std::string scratch = folder.file("listing");
    const struct Reader {
        const char* what;
        std::function<void(const std::string&)> read;
    } readers[] = {
        {"NDL version probe", [](const std::string& p) { TNDL_ToolsV2::check_NDLversions({p}); }},
        {"NDL serial number", [](const std::string& p) { TNDL_ToolsV2().getSerialNumber(p); }},
        {"NDL listing",
         [&](const std::string& p) {
             NdlKindList kinds;
             TNDL_ToolsV2().listAndSortNDL({p}, scratch, kinds, nullptr);
         }},
        {"NDL version 1 and NDF streams", [](const std::string& p) { TNDF_Stream stream(p); }},
        {"SDF import",
         [](const std::string& p) {
             ImportWarnings warnings;
             importSDF(p, {.calibrationFile = "none.ncf"}, warnings, silentProgress(), CancelToken::none());
         }},
        {"text lines", [](const std::string& p) { readTextLines(p, 3); }},
        {"line count", [](const std::string& p) { countTextFileLines(p); }},
        {"generic spectra", [](const std::string& p) { genericSpectraColumnNames(p, TextLayout{}); }},
        {"Terratec",
         [](const std::string& p) {
             ImportWarnings warnings;
             importTerratec({p}, "none.ncf", warnings, silentProgress(), CancelToken::none());
         }},
        {"auxiliary data", [](const std::string& p) { auxDataColumnNames(p, TextLayout{}); }},
        {"kDAQ JSON", [](const std::string& p) { scanKdaqJsonFile(p); }},
        {"kDAQ JSON conversion",
         [&](const std::string& p) {
             TStringList timeWarnings;
             ImportWarnings warnings;
             convertJSONtoNDL(p, scratch, {}, 0.0, timeWarnings, warnings, silentProgress(), CancelToken::none());
         }},
        {"GRE", [](const std::string& p) { TGRE_Object().readRecords(p); }},
        {"SEG-2", [](const std::string& p) { readSeg2File(p, silentProgress(), CancelToken::none()); }},
    };
    const std::string pipe = folder.file("pipe.ndl");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string subfolder = folder.file("folder.ndl");
    ASSERT_EQ(::mkdir(subfolder.c_str(), 0700), 0);
    for (const Reader& r : readers) {
        for (const std::string& path : {pipe, subfolder}) {
            const std::string outcome = outcomeOf([&] { r.read(path); }, pipe);
            EXPECT_NE(outcome.find(path), std::string::npos) << r.what << " on " << path << ": " << outcome;
            EXPECT_TRUE(outcome.find("not a regular file") != std::string::npos ||
                        outcome.find("it is a folder") != std::string::npos)
                << r.what << " on " << path << ": " << outcome;
        }
    }
}
