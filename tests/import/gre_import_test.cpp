// GRE logging files: the record layout of both probe kinds, the spectra on 512 channels, the
// project of one file and of a folder's files, and files cut short.
// Test labels: threads

#include "import/gre_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "base/error.h"
#include "base/file_io.h"
#include "core/project/gsf_project.h"
#include "tests/base/support/file_dates.h"
#include "tests/base/support/temp_folder.h"
#include "tests/core/support/survey_project.h"
#include "tests/import/support/survey_files.h"

using namespace velkor;

namespace {

// The tests climb from single records to whole folder imports. The GreRecords tests load a probe
// file and query TGRE_Object directly for fields, channels and spectra. The GreImport tests put
// dated copies into a temporary folder, since a project's time stamps take their day from the
// file's modification date, and hand them with a saved calibration to the import functions. The
// long-run test joins both levels: it takes the record-level results as the reference for the rows
// of two imported projects.
const std::string kProbe256 = std::string(VELKOR_TEST_DATA_DIR) + "/gre/probe256.gre";
const std::string kProbe512 = std::string(VELKOR_TEST_DATA_DIR) + "/gre/probe512.gre";

std::string fileText(const std::string& path) {
    const auto bytes = readWholeFile(path);
    return {bytes.begin(), bytes.end()};
}

TGRE_Object readFile(const std::string& path) {
    TGRE_Object gre;
    gre.readRecords(path);
    return gre;
}

TEST(GreRecords, BothProbeKindsReadTheirFixedLayout) {
    const TGRE_Object a = readFile(kProbe256);
    ASSERT_EQ(a.recordCount(), 2);  // 1080 bytes: two 540-byte records
    EXPECT_TRUE(a.is256());
    const auto first = a.columnValues(0);
    const std::array<double, 9> expected = {12.345, -2.5, 600.0, 77, 1, 2, 1000, 1000, 25};
    for (std::size_t c = 0; c < expected.size(); ++c) EXPECT_DOUBLE_EQ(first[c], expected[c]) << c;
    EXPECT_EQ(a.header(0)._version, 3);
    EXPECT_EQ(a.channels(1).size(), 250u);
    // Channel i of this record holds the count i, so a spectrum read from a shifted offset gives a
    // wrong last value.
    EXPECT_EQ(a.channels(1)[249], 249);
    EXPECT_EQ(a.block(1)._TotalCount, 200000);

    const TGRE_Object b = readFile(kProbe512);
    ASSERT_EQ(b.recordCount(), 1);  // the same size gives one 1052-byte record; the rest is not read
    EXPECT_FALSE(b.is256());
    EXPECT_EQ(b.channels(0).size(), 500u);
    EXPECT_EQ(b.channels(0)[499], 499);
    EXPECT_DOUBLE_EQ(b.columnValues(0)[0], 2.0);
    // The 28 bytes left after the first record do not make a second one, and an index past the
    // record count throws.
    EXPECT_THROW(b.channels(1), Error);
}

// Spreading puts half of probe channel i on channel 2i and a quarter on both neighbours. With
// counts of 100, an even channel gets 50 and an odd one 25 + 25 = 50, up to channel 498 = 2 * 249.
// One to one keeps the channel number, so the 250 channels end at 249.
TEST(GreRecords, SpectraOnTheMcaChannels) {
    // The value of channel c of the spectrum, for each way of making it.
    struct Case {
        const char* name;
        // A reference is enough because both path constants outlive the table.
        const std::string& file;
        int record;
        bool NoChanRedistribution;
        float liveTime;
        std::function<float(int)> channel;
    };
    const Case cases[] = {
        {"counts of 100 spread", kProbe256, 0, false, 1.0f,
         [](int c) { return c == 1               ? 0.5f
                            : c >= 2 && c <= 498 ? 50.0f
                                                 : 0.0f; }},
        {"counts of 100 one to one", kProbe256, 0, true, 1.0f,
         [](int c) { return c == 1              ? 0.5f
                            : c >= 2 && c < 250 ? 100.0f
                                                : 0.0f; }},
        {"count i spread, time slot 0", kProbe256, 1, false, 1.0f,
         [](int c) {
             // Channel 1 of the 256 probe is no share of the counts: the formula below would give
             // 0.25 here, while 0.5 is expected in both modes.
             if (c == 1) return 0.5f;
             if (c >= 499) return 0.0f;
             const int i = c / 2;
             // Channel 6 takes 0.5 * 3 = 1.5, and channel 7, between probe channels 3 and 4, takes
             // 0.75 + 1.0 = 1.75.
             return c % 2 == 0 ? 0.5f * i : 0.25f * i + 0.25f * (i + 1);
         }},
        {"500 channels one to one", kProbe512, 0, false, 2.0f,
         [](int c) { return c < 500 ? static_cast<float>(c) : 0.0f; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const TGRE_Object gre = readFile(k.file);
        TGRE_Object::Spectrum s{};
        float t = 0;
        TDateTime timeOfDay = 0;
        gre.getRecordSpectrum(k.record, s, t, timeOfDay, k.NoChanRedistribution);
        EXPECT_EQ(t, k.liveTime);
        // Element 0 carries the live time instead of counts, which is why the channel comparison
        // starts at 1.
        EXPECT_EQ(s[0], k.liveTime);
        for (int c = 1; c < 512; ++c) ASSERT_FLOAT_EQ(s[static_cast<std::size_t>(c)], k.channel(c)) << "channel " << c;
        // The logging time is in milliseconds and TDateTime counts days, hence the division by the
        // 86,400,000 ms of a day.
        EXPECT_DOUBLE_EQ(timeOfDay, gre.header(k.record)._loggingTime / 86400000.0);
    }
}

TEST(GreRecords, FilesWithoutACompleteRecordAreRefusedAndCutFilesKeepTheirWholeRecords) {
    const std::vector<std::uint8_t> bytes = readWholeFile(kProbe256);
    // Tries every cut of the 1080-byte file: 0 to 539 bytes are refused, 540 to 1079 give one
    // record and the full length gives two.
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
        SCOPED_TRACE(n);
        ByteReader in(bytes.data(), n);
        TGRE_Object gre;
        if (n < TGRE_Object::kRecordSize256) {
            try {
                gre.readRecords(in, "cut.gre");
                ADD_FAILURE() << "a file without a whole record was read";
            } catch (const Error& e) {
                EXPECT_NE(std::string(e.what()).find("cut.gre holds no complete GRE record"), std::string::npos);
            }
            // A refused read must leave the object empty, with no partly read record counted.
            EXPECT_EQ(gre.recordCount(), 0);
        } else {
            gre.readRecords(in, "cut.gre");
            EXPECT_EQ(gre.recordCount(), static_cast<int>(n / TGRE_Object::kRecordSize256));
        }
    }
}

class GreImport : public ::testing::Test {
protected:
    void SetUp() override {
        ncf = tmp.file("detector.ncf");
        test::makeSurveyCalibration()->SaveAs(ncf);
    }
    std::string copy(const std::string& from, const std::string& name, int hour) {
        const std::string path = tmp.write(name, fileText(from));
        // The date has to be set after the write, because writing the file sets its modification
        // time to the present.
        test::setFileModifiedLocal(path, 2024, 5, 17, hour, 0);
        return path;
    }

    test::TempFolder tmp;
    std::string ncf;
    // Googletest builds a new fixture object for each test, so warnings counted in a test come
    // from its own imports.
    ImportWarnings warnings;
};

TEST_F(GreImport, OneFileOnTheDayItWasLogged) {
    const TDateTime day = encodeDate(2024, 5, 17);
    // The file's day is its calendar day also late in the afternoon, never the next one.
    for (int hour : {9, 15}) {
        SCOPED_TRACE(hour);
        const std::string file = copy(kProbe256, "well 7.gre", hour);
        TGRE_Object gre;
        const auto gsf = gre.ConvertToGSF(file, ncf, false);
        ASSERT_EQ(gsf->rows(), 2);
        EXPECT_EQ(gsf->getHeaders(), TGRE_Object::getColumnHeaders());
        EXPECT_DOUBLE_EQ(gsf->value(0, 0), 12.345);
        EXPECT_DOUBLE_EQ(gsf->spectrum(0).TimeStamp, day + 600000.0 / 86400000.0);  // 00:10
        // The second record was logged at noon, half a day after midnight.
        EXPECT_DOUBLE_EQ(gsf->spectrum(1).TimeStamp, day + 0.5);
        // Each count costs 5.6 microseconds of dead time: 1000 counts leave 1 - 0.0056 = 0.9944 s.
        EXPECT_FLOAT_EQ(gsf->spectrum(0)._liveTime, static_cast<float>(1.0 - 1000 * 5.6e-6));
        EXPECT_TRUE(gsf->IsValid(0));
        // 200000 * 5.6e-6 = 1.12 s of dead time is more than the 1 s measured, which leaves about
        // -0.12 s. The negative value is kept in the spectrum and the row is marked invalid.
        EXPECT_LT(gsf->spectrum(1)._liveTime, 0.0f);
        EXPECT_FALSE(gsf->IsValid(1));  // 200000 counts take more than the record's second
    }
}

TEST_F(GreImport, SingleFileImportIsNamedAfterTheFileAndStabilised) {
    const std::string file = copy(kProbe256, "well 7.gre", 9);
    const auto gsf = importGREFile(file, ncf, true, warnings, silentProgress(), CancelToken::none());
    EXPECT_EQ(gsf->fileName(), tmp.file("well 7.gsf"));
    // Spreading would leave 50 in this channel, so the value shows that the flag reached the
    // spectra.
    EXPECT_FLOAT_EQ(gsf->spectrum(0).MCASpectrum()[200], 100.0f);  // one to one
    EXPECT_GE(gsf->IndexOfHeader("Stab"), 0);
    EXPECT_GE(gsf->projectLog().locateEventText("Created GSF from GRE data and used calibration data from " + ncf), 0);
    EXPECT_EQ(warnings.summary(), file + ": 1 records with a live time of 0 s or less marked invalid");
}

TEST_F(GreImport, FolderFilesFollowEachOtherWithTheirIndex) {
    const std::string a = copy(kProbe256, "run.2024/a.gre", 9);
    const std::string b = copy(kProbe512, "run.2024/b.GRE", 15);
    // A dead time other than the 5.6e-6 of the single-file tests shows that the setting is used
    // and not a built-in value.
    GreImportSettings settings{ncf, 10e-6, false};
    RecordingProgress progress;
    const auto gsf = importGREFiles(tmp.file("run.2024"), {a, b}, settings, warnings, progress, CancelToken::none());
    ASSERT_EQ(gsf->rows(), 3);
    EXPECT_EQ(gsf->getHeaders()[0], "FileIndex");
    EXPECT_EQ(gsf->getHeaders()[1], "Depth (m)");
    // The first file gives two rows with index 0 and the second one row with index 1. The index
    // column moves the record's own columns up by one, so the depth is column 1 here.
    EXPECT_EQ(std::vector<double>(gsf->getColumn(0).begin(), gsf->getColumn(0).end()), (std::vector<double>{0, 0, 1}));
    EXPECT_DOUBLE_EQ(gsf->value(1, 2), 2.0);  // the second file's first record follows the first file's two
    // The expected value goes through float first, as 10e-6f differs slightly from the double
    // 10e-6. The results are about 0.99 s here and 1.9 s for the second file's 10000 counts in 2
    // s.
    EXPECT_FLOAT_EQ(gsf->spectrum(0)._liveTime, static_cast<float>(1.0 - 1000 * double(10e-6f)));
    EXPECT_FLOAT_EQ(gsf->spectrum(2)._liveTime, static_cast<float>(2.0 - 10000 * double(10e-6f)));
    EXPECT_EQ(gsf->fileName(), tmp.file("run.gsf"));
    EXPECT_GE(gsf->projectLog().locateEventText("FileIndex 0: " + a), 0);
    EXPECT_GE(gsf->projectLog().locateEventText("FileIndex 1: " + b), 0);
    // The warning stems from the first file's second record, whose 200000 counts take 2 s of dead
    // time out of 1 s.
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(progress.texts(), (std::vector<std::string>{"Processing input files", "Running stabilization update"}));
    EXPECT_TRUE(progress.isDone());
}

TEST_F(GreImport, ACutFileOrACancelStopsTheFolderImport) {
    const std::string a = copy(kProbe256, "run/a.gre", 9);
    // 300 bytes are less than one 540-byte record. The good file ahead of it in the list does not
    // save the import: the error ends it and names the cut file.
    const std::string cut = tmp.write("run/cut.gre", fileText(kProbe256).substr(0, 300));
    GreImportSettings settings{ncf, 5.6e-6, false};
    try {
        importGREFiles(tmp.file("run"), {a, cut}, settings, warnings, silentProgress(), CancelToken::none());
        ADD_FAILURE() << "a file without a whole record was imported";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(cut), std::string::npos);
    }
    CancelToken cancel;
    // The token is cancelled before the import starts, so even a single readable file must end in
    // Cancelled and not in a project.
    cancel.cancel();
    EXPECT_THROW(importGREFiles(tmp.file("run"), {a}, settings, warnings, silentProgress(), cancel), Cancelled);
    EXPECT_THROW(importGREFiles(tmp.file("run"), {}, settings, warnings, silentProgress(), CancelToken::none()), Error);
}

// The imports read the files a piece at a time straight into the project: every row of a run
// longer than a piece holds what the file's own record gives, in the single-file and in the
// folder import, after another file's rows.
TEST_F(GreImport, LongRunsKeepEveryRecordInItsRow) {
    // The empty write only yields the path; writeGreRun then fills the file, and the date is set
    // last so that the writing cannot change it.
    const std::string run = tmp.write("long/run.gre", "");
    test::writeGreRun(run, 5003, 7);
    test::setFileModifiedLocal(run, 2024, 5, 17, 9, 0);
    const std::string first = copy(kProbe256, "long/a.gre", 9);
    const TGRE_Object gre = readFile(run);
    ASSERT_EQ(gre.recordCount(), 5003);
    const TDateTime day = encodeDate(2024, 5, 17);
    const auto single = TGRE_Object().ConvertToGSF(run, ncf, false);
    const auto folder = importGREFiles(tmp.file("long"), {first, run}, {ncf, TGRE_Object::kDeadTimePerCount, false},
                                       warnings, silentProgress(), CancelToken::none());
    ASSERT_EQ(single->rows(), 5003);
    ASSERT_EQ(folder->rows(), 5005);
    for (int r = 0; r < gre.recordCount(); ++r) {
        TGRE_Object::Spectrum expected{};
        float t = 0;
        TDateTime timeOfDay = 0;
        gre.getRecordSpectrum(r, expected, t, timeOfDay, false);
        // The dead time per count must be the one both imports used, because the live times are
        // compared for exact equality below.
        const float live = gre.correctedLiveTime(r, t, TGRE_Object::kDeadTimePerCount);
        const auto values = gre.columnValues(r);
        // In the folder project the two records of the first file come ahead and FileIndex takes
        // column 0. Record 10 is therefore row 10 with columns from 0 in the single-file project,
        // and row 12 with columns from 1 in the folder project.
        for (const auto& [project, row, column] :
             {std::tuple{single.get(), r, 0}, std::tuple{folder.get(), r + 2, 1}}) {
            const TGammaSpectrum& s = project->spectrum(row);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), s.MCASpectrum().begin(), s.MCASpectrum().end()))
                << "row " << row;
            ASSERT_EQ(s._liveTime, live) << row;
            ASSERT_DOUBLE_EQ(s.TimeStamp, day + timeOfDay) << row;
            ASSERT_EQ(project->IsValid(row), live > 0.0f) << row;
            for (int c = 0; c < TGRE_Object::kColumnCount; ++c)
                ASSERT_EQ(project->value(column + c, row), values[static_cast<std::size_t>(c)]) << row << ", " << c;
        }
        ASSERT_EQ(single->spectrum(r).A1, -1.0f);
    }
}

// Whatever follows the last dot counts as the extension, also in a folder's name, so the folders
// run.2024 and run give the same project name. A trailing slash is dropped before the extension is
// added.
TEST(GreProjectFileName, ExtensionReplacedOrAppended) {
    const std::pair<std::string, std::string> cases[] = {
        {"/data/run.2024", "/data/run.gsf"},
        {"/data/run/", "/data/run.gsf"},
        {"/data/well 7.gre", "/data/well 7.gsf"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(greProjectFileName(path), name) << path;
}

}  // namespace
