// An import that runs out of memory says so, naming the files it read, for every format: the
// program's allocations are made to fail once the import asks for a large block.
// Test labels: threads

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <new>

#include "base/error.h"
#include "core/project/gsf_project.h"
#include "import/generic_spectra_import.h"
#include "import/gre_object.h"
#include "import/import_memory.h"
#include "import/ndl_layout.h"
#include "import/ndl_v2_build.h"
#include "import/sdf_import.h"
#include "import/terratec_import.h"
#include "tests/base/support/temp_folder.h"
#include "tests/core/support/survey_project.h"
#include "tests/import/support/ndl_stream_generator.h"
#include "tests/import/support/survey_files.h"

namespace {

constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
// The next allocation of at least this many bytes fails (once).
std::atomic<std::size_t> failFrom{kNever};

}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    if (n >= failFrom.load(std::memory_order_relaxed) && failFrom.exchange(kNever) != kNever) throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The standard library's temporary buffers ask with nothrow and give back with the plain delete:
// both forms take the same memory as the plain new.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace velkor {
namespace {

// The smallest block that fails: above what a file's read takes at once (1 MiB), below the
// project's arrays; a text-spectra import reads its lines in blocks of 1 MiB of spectra, a
// Terratec import in blocks of 1 MiB of channels.
constexpr std::size_t kLargeBlock = (std::size_t{1} << 20) + 1, kLineBlock = std::size_t{1} << 20;
constexpr int kRecords = 2000;  // the spectra of as many records take several large blocks
// A GRE import reads its records straight into the project's spectra: its largest blocks from
// the heap are the table's columns, larger for runs of as many records than the window a file is
// first read through.
constexpr int kGreRecords = 10000;
constexpr std::size_t kColumnBlock = kGreRecords * sizeof(double);

TEST(ImportOutOfMemory, EveryImportNamesTheFilesItRead) {
    test::TempFolder folder;
    const std::string ncf = folder.file("survey.ncf");
    test::makeSurveyCalibration()->SaveAs(ncf);
    ::setenv("TMPDIR", folder.path().c_str(), 1);

    std::string text = "N;LT;Time;A;B\n";
    for (int i = 0; i < kRecords; ++i) text += std::to_string(i) + ";1;" + std::to_string(45000 + i) + ";5;5\n";
    const std::string csv = folder.write("spectra.csv", text);
    const std::string gre1 = folder.file("run1.gre"), gre2 = folder.file("run2.gre");
    test::writeGreRun(gre1, kGreRecords);
    test::writeGreRun(gre2, kGreRecords);
    const std::string terratec = folder.file("flight.txt");
    test::writeTerratecFlight(terratec, 1, kRecords);
    const auto ndlBytes = test::generateNdlSurvey({.spectra = kRecords});
    const std::string ndl = folder.write("flight.ndl", std::string(ndlBytes.begin(), ndlBytes.end()));

    GenericSpectraSettings spectra;
    spectra.layout.separator = ';';
    spectra.liveTimeColumn = 1;
    spectra.timeColumn = 2;
    spectra.firstChannelColumn = 3;
    spectra.channelCount = 2;
    spectra.calibrationFile = ncf;
    NdlV2BuildOptions ndlOptions;
    ndlOptions.calibrationFile = ncf;
    const std::string templates = folder.file("t.ini");
    ndlOptions.chooseLayout = [templates](const NdlKindList& kinds) -> std::optional<TStringList> {
        NdlLayoutModel m(templates);
        m.setObjectData(kinds);
        return m.getGSFheaders();
    };

    struct Case {
        const char* format;
        std::function<void(ImportWarnings&)> import;
        std::string says;
        std::size_t failing = kLargeBlock;
    };
    const Case cases[] = {
        {"text spectra",
         [&](ImportWarnings& w) { importGenericSpectra(csv, spectra, w, silentProgress(), CancelToken::none()); },
         "Not enough memory to import file \"" + csv + "\"", kLineBlock},
        {"GRE file",
         [&](ImportWarnings& w) { importGREFile(gre1, ncf, false, w, silentProgress(), CancelToken::none()); },
         "Not enough memory to import file \"" + gre1 + "\"", kColumnBlock},
        {"GRE files",
         [&](ImportWarnings& w) {
             importGREFiles(folder.path(), {gre1, gre2}, {ncf}, w, silentProgress(), CancelToken::none());
         },
         "Not enough memory to import the 2 files \"" + gre1 + "\" ... \"" + gre2 + "\"", kColumnBlock},
        {"Terratec",
         [&](ImportWarnings& w) { importTerratec({terratec}, ncf, w, silentProgress(), CancelToken::none()); },
         "Not enough memory to import file \"" + terratec + "\"", kLineBlock},
        {"NDL", [&](ImportWarnings& w) { buildFromVersion2({ndl}, ndlOptions, w); },
         "Not enough memory to import file \"" + ndl + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ImportWarnings warnings;
        c.import(warnings);  // the import as it runs with memory enough
        failFrom = c.failing;
        try {
            c.import(warnings);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), c.says);
        }
        failFrom = kNever;
    }
    ::unsetenv("TMPDIR");
}

// A header may declare records far longer than the file holds: an import of such a file takes no
// block of a record's length for records that are not there.
TEST(ImportOutOfMemory, AnSdfHeaderOfLongRecordsTakesNoBlockOfTheirLengthWhereTheFileHoldsNone) {
    test::TempFolder folder;
    const std::string ncf = folder.file("survey.ncf");
    test::makeSurveyCalibration()->SaveAs(ncf);
    TSDF_DDList list;
    list.CreateItem("Norrik", "Time", "", 1, 18, 1, 0);
    list.CreateItem("Norrik", "Date", "", 1, 18, 1, 0);
    list.CreateItem("Norrik", "Spectrum", "", 1, 17, 512, 0);
    list.CreateItem("Norrik", "Pad", "", 1, 0, 1 << 24, 0);  // 64 MiB a record
    TSDF_Stream out;
    out.SetDDList(list);
    ByteWriter w;
    out.WriteHeader(w);
    for (int i = 0; i < 100; ++i) w.writeF64(i);  // less than one record
    const std::vector<std::uint8_t> bytes = w.take();
    TSDF_Stream stream("long_records.sdf", bytes);
    ImportWarnings warnings;
    failFrom = kLargeBlock;
    std::unique_ptr<TGSF> project;
    EXPECT_NO_THROW(project = buildFromSDF(stream, ncf, warnings, silentProgress(), CancelToken::none()));
    failFrom = kNever;
    ASSERT_TRUE(project);
    EXPECT_EQ(project->rows(), 0);
}

// An import inside another names the files of the outer one: the kDAQ import's converted files
// are not the user's.
TEST(ImportOutOfMemory, TheOuterImportNamesItsFiles) {
    const std::string outer[] = {"a.json", "b.json"};
    try {
        try {
            try {
                throw std::bad_alloc();
            } catch (...) {
                rethrowNamingFiles({"/tmp/0.ndl"});
            }
        } catch (...) {
            rethrowNamingFiles(outer);
        }
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Not enough memory to import the 2 files \"a.json\" ... \"b.json\"");
    }
    EXPECT_THROW(
        {
            try {
                throw Cancelled();
            } catch (...) {
                rethrowNamingFiles(outer);
            }
        },
        Cancelled);
}

}  // namespace
}  // namespace velkor
