// The project build from NDL version-2 files.
// Test labels: threads

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "base/date_time.h"
#include "core/project/gsf_project.h"
#include "import/import_warnings.h"
#include "import/ndl_layout.h"
#include "import/ndl_spectrum_records.h"
#include "import/ndl_record_stream.h"
#include "base/file_io.h"
#include "import/ndl_v2_build.h"
#include "tests/base/support/callback_progress.h"
#include "tests/base/support/temp_folder.h"
#include "tests/core/support/survey_project.h"
#include "tests/import/support/ndl_stream_generator.h"
#include "tests/import/support/project_bytes.h"

using namespace velkor;

namespace {

// Points TMPDIR at a folder inside the test's own one, so that scratchEmpty can tell whether a
// build removed its working files. The variable belongs to the whole process, so TearDown must put
// it back. Files that a test writes itself go beside that folder, not into it.
class NdlBuild : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied into a string because the pointer from getenv may become invalid
        // once setenv changes the variable. An empty copy stands for a variable that was not set.
        oldTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        // The folder must exist before any check, since is_empty throws on a missing path.
        std::filesystem::create_directories(scratch());
        ::setenv("TMPDIR", scratch().c_str(), 1);
        ncf = folder.file("detector.ncf");
        test::makeSurveyCalibration()->SaveAs(ncf);
    }
    void TearDown() override {
        if (oldTmp_.empty()) ::unsetenv("TMPDIR");
        else ::setenv("TMPDIR", oldTmp_.c_str(), 1);
    }
    std::string scratch() const { return folder.file("tmp"); }
    bool scratchEmpty() const { return std::filesystem::is_empty(scratch()); }
    std::string survey(const std::string& name, const test::NdlSurveyShape& params) {
        const auto b = test::generateNdlSurvey(params);
        return folder.write(name, std::string(b.begin(), b.end()));
    }
    NdlV2BuildOptions options(const std::string& templates) {
        NdlV2BuildOptions o;
        o.calibrationFile = ncf;
        // Plays a user who accepts the layout the model proposes for the kinds found. The
        // templates path is captured by value because the callback outlives this call; the inform
        // callback holds the fixture itself, so the options must not outlive the test.
        o.chooseLayout = [templates](const NdlKindList& kinds) -> std::optional<TStringList> {
            NdlLayoutModel m(templates);
            m.setObjectData(kinds);
            return m.getGSFheaders();
        };
        o.inform = [this](const std::string& t) { informed.push_back(t); };
        return o;
    }

    test::TempFolder folder;
    std::string ncf;
    std::vector<std::string> informed;

private:
    std::string oldTmp_;
};

}  // namespace

// With invalidEvery at 4, three of the 12 spectra have no counts and get no row, which leaves 9.
// The skipped ones are reported together in one warning that carries their number.
TEST_F(NdlBuild, OneRowPerValidSpectrumWithTheLayoutsColumns) {
    const std::string f = survey("flight7.ndl", {.spectra = 12, .invalidEvery = 4});
    ImportWarnings warnings;
    auto gsf = buildFromVersion2({f}, options(folder.file("t.ini")), warnings);
    ASSERT_TRUE(gsf);
    EXPECT_EQ(gsf->rows(), 9);  // three of twelve have no counts
    EXPECT_EQ(warnings.items(), TStringList{"3 bad spectra skipped"});
    EXPECT_TRUE(scratchEmpty());

    NdlKindList kinds;
    TStringList expected{"Spectrum No", dateToText(43599.5)};
    {
        NdlLayoutModel m(folder.file("t.ini"));
        TNDL_ToolsV2 tools;
        // The expected columns come from a separate listing of the same file, put through the same
        // layout model. The build itself adds only the two leading headers, the number and the
        // date. The listing gets its own scratch path, apart from TMPDIR.
        tools.listAndSortNDL({f}, folder.file("list"), kinds, nullptr);
        m.setObjectData(kinds);
        for (auto& h : m.getGSFheaders()) expected.push_back(h);
    }
    EXPECT_EQ(gsf->getHeaders(), expected);

    // Each row: the spectrum, its time in column 1, and the values synchronised onto it.
    const int laser = gsf->HeaderToColumnIndex("_LSR");
    // Columns 0 and 1 hold the spectrum number and the time, so a layout column can start at 2 at
    // the earliest.
    ASSERT_GE(laser, 2);
    for (int r = 0; r < gsf->rows(); ++r) {
        const double t = gsf->value(1, r);
        EXPECT_GT(t, 43599.5);
        EXPECT_EQ(gsf->getSpectra().Spectrum(r)._histogram.size(), 512u);
        EXPECT_EQ(gsf->getSpectra().Spectrum(r).TimeStamp, t);
        if (r > 0) {
            EXPECT_GT(t, gsf->value(1, r - 1));
        }
        EXPECT_GT(gsf->value(laser, r), 50.0);
    }
    EXPECT_EQ(ndlProjectFileName(f), folder.file("flight7.gsf"));
}

// The 1024 source channels are brought down to 512 by taking 1024 / 512 = 2 into each, so projects
// have the same spectrum length whatever the input.
TEST_F(NdlBuild, SpectraOfOtherChannelCountsBecome512Channels) {
    const std::string f = survey("wide.ndl", {.spectra = 3, .channels = 1024});
    ImportWarnings warnings;
    auto gsf = buildFromVersion2({f}, options(folder.file("t.ini")), warnings);
    ASSERT_TRUE(gsf);
    ASSERT_EQ(gsf->rows(), 3);
    const auto& s = gsf->getSpectra().Spectrum(0)._histogram;
    ASSERT_EQ(s.size(), 512u);
    EXPECT_GT(s[0], 1500.0f);  // two source channels in each
}

// Without a spectrum to hang rows on, the build tells the user through inform and makes rows from
// the first kind in the file. The input is made by copying each record that is not a spectrum from
// a generated survey.
TEST_F(NdlBuild, WithoutSpectraEachRecordOfTheFirstKindGetsADummyRow) {
    const std::string f =
        survey("nospec.ndl", {.spectra = 4, .gpsPerSpectrum = 0, .sensorsPerSpectrum = 2, .swapEvery = 0});
    // The spectra removed: only the sensor-info and sensor records stay.
    std::vector<std::uint8_t> kept;
    {
        const auto bytes = readWholeFile(f);
        NdlRecordStream s(bytes, f);
        TNDL_Base c;
        ByteWriter w;
        while (s.next(c))
            if (!TNDL_ToolsV2::IsSpectrumClass(c.classId())) c.serializeToStream(w);
        kept = w.take();
    }
    const std::string g = folder.write("nospec2.ndl", std::string(kept.begin(), kept.end()));
    ImportWarnings warnings;
    auto gsf = buildFromVersion2({g}, options(folder.file("t.ini")), warnings);
    ASSERT_TRUE(gsf);
    EXPECT_EQ(informed, std::vector<std::string>{kNoSpectrumObjectFound});
    ASSERT_EQ(gsf->rows(), 1);  // the sensor-info record is the first kind; the file holds one
    // The row takes the time of the sensor-info record, one second before the survey's start at
    // 43599.5.
    EXPECT_EQ(gsf->value(1, 0), 43599.5 - 1.0 / 86400.0);
    EXPECT_EQ(gsf->getSpectra().Spectrum(0)._liveTime, 1.0f);
}

// The ways to end without a project differ for the caller: a layout that is not confirmed and an
// empty file return null, while a cancelled token throws Cancelled and a missing file throws
// Error. In each case the scratch folder must be empty afterwards.
TEST_F(NdlBuild, UnconfirmedLayoutCancelAndEmptyInputLeaveNothingBehind) {
    const std::string f = survey("a.ndl", {.spectra = 5});
    ImportWarnings warnings;
    auto o = options(folder.file("t.ini"));
    o.chooseLayout = [](const NdlKindList&) { return std::optional<TStringList>(); };
    EXPECT_EQ(buildFromVersion2({f}, o, warnings), nullptr);
    EXPECT_TRUE(scratchEmpty());

    CancelToken cancel;
    cancel.cancel();
    EXPECT_THROW(buildFromVersion2({f}, options(folder.file("t.ini")), warnings, silentProgress(), cancel), Cancelled);
    EXPECT_TRUE(scratchEmpty());

    const std::string empty = folder.write("empty.ndl", "");
    EXPECT_EQ(buildFromVersion2({empty}, options(folder.file("t.ini")), warnings), nullptr);
    EXPECT_THROW(buildFromVersion2({folder.file("missing.ndl")}, options(folder.file("t.ini")), warnings), Error);
    EXPECT_TRUE(scratchEmpty());
}

namespace {

// The survey's records with the channel count of its third spectrum record set to -5.
std::vector<std::uint8_t> withNegativeChannelCount(const std::vector<std::uint8_t>& survey) {
    NdlRecordStream in(survey, "survey");
    TNDL_Base carrier;
    ByteWriter out;
    int spectra = 0;
    while (in.next(carrier)) {
        // Each record goes through a writer of its own, so the offset of the patch counts from the
        // start of that record and not from the start of the survey.
        ByteWriter record;
        carrier.serializeToStream(record);
        if (TNDL_ToolsV2::IsSpectrumClass(carrier.classId()) && ++spectra == 3) {
            const std::int32_t count = -5;  // after the 35-byte header, the times and the cosmics
            // The count sits at byte 55, which is not aligned for a 32-bit integer, hence memcpy.
            // Overwriting it in place keeps the record's length, so the records behind it are
            // still found.
            std::memcpy(record.data().data() + 35 + 20, &count, 4);
        }
        out.writeBytes(record.data());
    }
    return out.take();
}

}  // namespace

// One damaged record costs one row, 8 - 1 = 7, and not the file. The version probe passes over an
// empty file with a warning and takes the version from the next one, but it throws when all files
// are empty.
TEST_F(NdlBuild, AFaultyRecordOrAnEmptyFileIsSkippedWithAWarning) {
    const auto bytes = withNegativeChannelCount(test::generateNdlSurvey({.spectra = 8}));
    const std::string f = folder.write("faulty.ndl", std::string(bytes.begin(), bytes.end()));
    const std::string empty = folder.write("empty.ndl", "");

    TStringList probeWarnings;
    EXPECT_EQ(TNDL_ToolsV2::check_NDLversions({empty, f}, [&](const std::string& w) { probeWarnings.push_back(w); }),
              2);
    EXPECT_EQ(probeWarnings, TStringList{empty + " is empty - skipped"});
    EXPECT_THROW(TNDL_ToolsV2::check_NDLversions({empty, empty}), Error);

    ImportWarnings warnings;
    auto gsf = buildFromVersion2({f, empty}, options(folder.file("t.ini")), warnings);
    ASSERT_TRUE(gsf);
    EXPECT_EQ(gsf->rows(), 7);
    // The empty file adds no warning in the build itself; the single one belongs to the faulty
    // record.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings.items()[0].rfind(
                  f + " holds 1 faulty record, skipped (the first: Invalid Spectrum channel count -5", 0),
              0u)
        << warnings.items()[0];
    EXPECT_TRUE(scratchEmpty());

    // A build that fails after the listing (a calibration that cannot be read) leaves no scratch.
    auto o = options(folder.file("t.ini"));
    o.calibrationFile = folder.file("missing.ncf");
    EXPECT_THROW(buildFromVersion2({f}, o, warnings), Error);
    o = options(folder.file("t.ini"));
    o.chooseLayout = [](const NdlKindList&) -> std::optional<TStringList> { throw Error("layout failed"); };
    EXPECT_THROW(buildFromVersion2({f}, o, warnings), Error);
    EXPECT_TRUE(scratchEmpty());
}

// Stabilising while rows are still being pasted must give the same project, byte for byte, as
// pasting everything and then calling RedoStabilization, whatever the thread count. The serial run
// provides the reference, and the threaded runs use the same files, options and limits.
TEST_F(NdlBuild, RowsRestabilisedWhilePastedEndAsRestabilisedAfterThePaste) {
    // Two files, with spectra that have no counts among them (rows left out) and a spectrum of
    // 1,024 channels in the second.
    const std::string a = survey("a.ndl", {.spectra = 700, .invalidEvery = 60, .seed = 3});
    const std::string b =
        survey("b.ndl", {.spectra = 300, .channels = 1024, .invalidEvery = 45, .seed = 4, .startTime = 43599.6});
    const auto o = options(folder.file("t.ini"));
    const auto layout = [&](const NdlV2Prepared& prepared) { return *o.chooseLayout(prepared.kinds); };

    ImportWarnings serialWarnings;
    const auto prepared = prepareVersion2({a, b}, o, serialWarnings);
    ASSERT_TRUE(prepared);
    const auto serial = pasteVersion2(*prepared, {a, b}, layout(*prepared), o, serialWarnings);
    // Serialised before the stabilisation, so the check below can prove that it changes something;
    // otherwise equal results would show nothing.
    const std::string unstabilised = test::projectBytes(*serial);
    serial->RedoStabilization(kImportStabCounts, kImportStabLLD, kImportStabChi2, kImportMinElapsedLifetime, false,
                              silentProgress(), CancelToken::none(), 1);
    const std::string expected = test::projectBytes(*serial);
    ASSERT_NE(expected, unstabilised) << "the re-stabilisation changed nothing";

    for (const unsigned threads : {1u, 2u, 8u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        ImportWarnings warnings;
        // Each thread count starts from a fresh preparation and an empty project, so no run can
        // lean on the results of another.
        const auto again = prepareVersion2({a, b}, o, warnings);
        ASSERT_TRUE(again);
        TGSF project;
        std::vector<std::string> stages;
        test::CallbackProgress progress([](double) {}, [&](const std::string& stage) { stages.push_back(stage); });
        pasteVersion2Stabilised(project, *again, {a, b}, layout(*again), o, threads, nullptr, warnings, progress,
                                CancelToken::none());
        // Compared inside EXPECT_TRUE so that a failure does not print two whole projects.
        EXPECT_TRUE(test::projectBytes(project) == expected);
        EXPECT_EQ(warnings.summary(), serialWarnings.summary());
        ASSERT_FALSE(stages.empty());
        EXPECT_EQ(stages.back(), "Stabilizing spectra...");
    }
}
