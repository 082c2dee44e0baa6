// The survey imports give the same project (every column, spectrum, tag and log entry) and the
// same warnings whether their loops run on the calling thread alone or on the process's pool.
// Test labels: threads

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "base/thread_pool.h"
#include "core/project/gsf_project.h"
#include "import/generic_spectra_import.h"
#include "import/gre_object.h"
#include "import/import_warnings.h"
#include "import/ndl_layout.h"
#include "import/ndl_v1_build.h"
#include "import/ndl_v2_build.h"
#include "import/terratec_import.h"
#include "tests/base/support/temp_folder.h"
#include "tests/core/support/survey_project.h"
#include "tests/import/support/ndl_stream_generator.h"
#include "tests/import/support/project_bytes.h"
#include "tests/import/support/survey_files.h"

using namespace velkor;

namespace {

struct Imported {
    int rows = 0;
    std::string project;
    std::string warnings;
};

Imported imported(const std::unique_ptr<TGSF>& project, const ImportWarnings& warnings) {
    return {project->rows(), test::projectBytes(*project), warnings.summary()};
}

// f run as one block of the process's pool: inside a block every loop of the pool, the gain
// search of the re-stabilisation included, runs on the calling thread.
Imported onTheCallingThread(const std::function<Imported()>& f) {
    Imported out;
    ThreadPool::shared().parallelFor(1, 1, [&](std::size_t, std::size_t) { out = f(); });
    return out;
}

TEST(ImportThreads, EachFormatGivesTheSameProjectAndWarningsOnOneThreadAndOnThePool) {
    test::TempFolder folder;
    const std::string ncf = folder.file("detector.ncf");
    test::makeSurveyCalibration()->SaveAs(ncf);
    // Enough records that the spectra are made in blocks on the pool (more than two blocks of
    // 1,024), with records that are marked invalid or passed over.
    const std::string flightA = folder.file("flight_a.txt"), flightB = folder.file("flight_b.txt");
    test::writeTerratecFlight(flightA, 0, 1400, 400);
    test::writeTerratecFlight(flightB, 1400, 1200, 700);
    const std::string gre = folder.file("run.gre");
    test::writeGreRun(gre, 2500, 600);
    const std::string ndf = folder.file("logger.ndl");
    test::writeNdfLogger(ndf, 2500);
    const std::string ndl = folder.file("survey.ndl");
    {
        const auto bytes = test::generateNdlSurvey({.spectra = 2500, .gapEvery = 500, .invalidEvery = 900});
        std::ofstream(ndl, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Generic text spectra in blocks of lines: a decimal comma, blank lines, lines with a field
    // that is not a number and rows of live time 0 among them.
    const std::string spectra = folder.file("spectra.csv");
    {
        std::ofstream o(spectra, std::ios::binary);
        o << "N;LT;Time;A;B;C\r\n";
        for (int i = 1; i <= 3000; ++i) {
            if (i % 700 == 0) o << "\r\n";
            o << i << ';' << (i % 900 == 0 ? "0" : "0,75") << ';' << (i % 1100 == 0 ? "x" : std::to_string(45000 + i))
              << ";" << i * 7 % 13 << ',' << i % 4 << ';' << i % 5 << ';' << 3 << "\r\n";
        }
    }
    const GenericSpectraSettings text{.layout = {.separator = ';', .decimalComma = true},
                                      .importColumns = {0},
                                      .importNames = {"N"},
                                      .liveTimeColumn = 1,
                                      .timeColumn = 2,
                                      .firstChannelColumn = 3,
                                      .channelCount = 3,
                                      .calibrationFile = ncf};

    struct Case {
        const char* format;
        std::function<Imported()> import;
    };
    const Case cases[] = {
        {"Terratec",
         [&] {
             ImportWarnings warnings;
             return imported(importTerratec({flightA, flightB}, ncf, warnings, silentProgress(), CancelToken::none()),
                             warnings);
         }},
        {"GRE",
         [&] {
             ImportWarnings warnings;
             return imported(importGREFile(gre, ncf, false, warnings, silentProgress(), CancelToken::none()), warnings);
         }},
        {"NDL version 1",
         [&] {
             ImportWarnings warnings;
             NdlV1Descriptors descriptors;
             return imported(importVersion1({ndf}, ncf, descriptors, warnings, silentProgress(), CancelToken::none()),
                             warnings);
         }},
        {"generic text",
         [&] {
             ImportWarnings warnings;
             return imported(importGenericSpectra(spectra, text, warnings, silentProgress(), CancelToken::none()),
                             warnings);
         }},
        {"NDL version 2",
         [&] {
             ImportWarnings warnings;
             NdlV2BuildOptions o;
             o.calibrationFile = ncf;
             o.chooseLayout = [&](const NdlKindList& kinds) -> std::optional<TStringList> {
                 NdlLayoutModel m(folder.file("NDL templates.ini"));
                 m.setObjectData(kinds);
                 return m.getGSFheaders();
             };
             return imported(buildFromVersion2({ndl}, o, warnings), warnings);
         }},
    };
    for (const Case& c : cases) {
        const Imported alone = onTheCallingThread(c.import);
        const Imported pooled = c.import();
        EXPECT_GT(alone.rows, 2048) << c.format;
        EXPECT_EQ(pooled.rows, alone.rows) << c.format;
        EXPECT_TRUE(pooled.project == alone.project) << c.format;
        EXPECT_EQ(pooled.warnings, alone.warnings) << c.format;
    }
}

}  // namespace
