// The project build from SDF files.
// Test labels: threads

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "base/error.h"
#include "base/file_io.h"
#include "core/project/gsf_project.h"
#include "core/project/import_stabilization.h"
#include "import/import_formats.h"
#include "import/sdf_import.h"
#include "tests/base/support/callback_progress.h"
#include "tests/base/support/error_text.h"
#include "tests/base/support/temp_folder.h"
#include "tests/core/support/survey_project.h"

using namespace velkor;

namespace {

const std::string kSurvey = std::string(VELKOR_TEST_DATA_DIR) + "/sdf/survey.sdf";

std::string fileText(const std::string& path) {
    const auto bytes = readWholeFile(path);
    return {bytes.begin(), bytes.end()};
}

TSDF_DDList surveyFields(int spectrumType = 17) {
    TSDF_DDList list;
    list.CreateItem("Norrik", "Time", "", 1, 18, 1, 0);
    list.CreateItem("Norrik", "Date", "", 1, 18, 1, 0);
    list.CreateItem("Norrik", "Spectrum", "", 1, spectrumType, 512, 0);
    return list;
}

// A header and `records` records of time i, date 45000 + i and a spectrum of live time 1 (0 for
// the records in `bad`).
std::vector<std::uint8_t> sdfOf(const TSDF_DDList& list, int records, std::vector<int> bad = {}) {
    TSDF_Stream out;
    out.SetDDList(list);
    ByteWriter w;
    out.WriteHeader(w);
    for (int i = 0; i < records; ++i) {
        w.writeF64(i);
        w.writeF64(45000.0 + i);
        w.writeF32(std::find(bad.begin(), bad.end(), i) == bad.end() ? 1.0f : 0.0f);
        for (int c = 1; c < 512; ++c) w.writeF32(static_cast<float>(c % 7));
    }
    return w.take();
}

class SdfImport : public ::testing::Test {
protected:
    void SetUp() override {
        ncf = folder.file("detector.ncf");
        test::makeSurveyCalibration()->SaveAs(ncf);
    }
    std::unique_ptr<TGSF> build(const std::vector<std::uint8_t>& bytes) {
        TSDF_Stream stream("mem.sdf", bytes);
        return buildFromSDF(stream, ncf, warnings, silentProgress(), CancelToken::none());
    }
    std::string buildError(const std::vector<std::uint8_t>& bytes) {
        try {
            build(bytes);
        } catch (const Error& e) {
            return e.what();
        }
        return "accepted";
    }

    test::TempFolder folder;
    std::string ncf;
    ImportWarnings warnings;
};

TEST_F(SdfImport, FixtureRowsColumnsAndSpectra) {
    TSDF_Stream stream(kSurvey);
    auto gsf = buildFromSDF(stream, ncf, warnings, silentProgress(), CancelToken::none());
    // The first field never becomes a column; the spectrum field's column holds the live time.
    EXPECT_EQ(gsf->getHeaders(), (TStringList{"Height", "Date", "Time", "Spectrum"}));
    // The fourth record's spectrum has live time 0: only it is skipped; the cut-off seventh is not read.
    ASSERT_EQ(gsf->rows(), 5);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings.items()[0], kSurvey + ": Found 1 rows containing corrupt data");
    const double dates[] = {45000.25, 45000.50, 45000.75, 45001.25, 45001.50};
    const double heights[] = {5, 0, 0, 8, 0};
    const double times[] = {1, 2, 3, 5, 6};
    const float lives[] = {1, 1, 1, 1, 2};
    const float fills[] = {0, 1, 2, 4, 5};
    for (int r = 0; r < 5; ++r) {
        EXPECT_DOUBLE_EQ(gsf->value(0, r), heights[r]) << r;
        EXPECT_DOUBLE_EQ(gsf->value(1, r), dates[r]) << r;
        EXPECT_DOUBLE_EQ(gsf->value(2, r), times[r]) << r;
        EXPECT_DOUBLE_EQ(gsf->value(3, r), lives[r]) << r;
        const TGammaSpectrum& s = gsf->spectrum(r);
        EXPECT_FLOAT_EQ(s._liveTime, lives[r]) << r;
        EXPECT_DOUBLE_EQ(s.TimeStamp, dates[r]) << r;  // the acquisition time is the third field
        EXPECT_FLOAT_EQ(s._histogram[100], fills[r]) << r;
    }
    EXPECT_GE(gsf->projectLog().locateEventText("Created GSF from SDF files. Calibration data from detector"), 0);
}

TEST_F(SdfImport, WholeImportFillsGapsStabilisesAndNamesTheProject) {
    const std::string copy = folder.write("line1.sdf", fileText(kSurvey));
    RecordingProgress progress;
    auto gsf = importSDF(copy, {ncf, true}, warnings, progress, CancelToken::none());
    // Heights 5, 0, 0, 8, 0 after the corrupt record is dropped.
    const double heights[] = {5, 6, 7, 8, 8};
    for (int r = 0; r < 5; ++r) EXPECT_DOUBLE_EQ(gsf->value(0, r), heights[r]) << r;
    EXPECT_EQ(gsf->fileName(), folder.file("line1.gsf"));
    EXPECT_TRUE(progress.isDone());
    const auto texts = progress.texts();
    EXPECT_EQ(texts.back(), "Energy-stabilizing all spectra");

    ImportWarnings plain;
    auto kept = importSDF(copy, {ncf, false}, plain, silentProgress(), CancelToken::none());
    EXPECT_DOUBLE_EQ(kept->value(0, 1), 0.0);
}

TEST_F(SdfImport, TheFormatsBuildFillsGapsUnlessTheRequestSaysNot) {
    const std::string copy = folder.write("line1.sdf", fileText(kSurvey));
    const ImportFormat& sdf = importFormat("sdf");
    for (const auto& [options, second] :
         {std::pair{TStringList{}, 6.0}, {TStringList{"Interpolate=1"}, 6.0}, {TStringList{"Interpolate=0"}, 0.0}}) {
        ImportWarnings w;
        const ImportRequest request{{copy}, ncf, nullptr, options};
        const auto gsf = sdf.build(request, w, silentProgress(), CancelToken::none());
        EXPECT_DOUBLE_EQ(gsf->value(0, 1), second) << listToText(options);
    }
}

TEST_F(SdfImport, FaultyRecordsAreSkippedAndCountedTruly) {
    auto gsf = build(sdfOf(surveyFields(), 100, {39, 70, 99}));
    EXPECT_EQ(gsf->rows(), 97);
    EXPECT_EQ(warnings.items().at(0), "mem.sdf: Found 3 rows containing corrupt data");
    EXPECT_DOUBLE_EQ(gsf->value(0, 38), 45038.0);
    EXPECT_DOUBLE_EQ(gsf->value(0, 39), 45040.0);  // record 39 skipped, nothing shifted wrongly
    EXPECT_DOUBLE_EQ(gsf->value(0, 96), 45098.0);
}

// Records as wide as the survey's (a raw-count field after the spectrum, a height before it),
// read from memory and from a file, with faulty records at the ends, inside and beside the
// boundaries of the pieces the reader takes: each row keeps its own record's spectrum and fields.
TEST_F(SdfImport, RowsKeepTheirOwnRecordsAroundFaultyOnes) {
    TSDF_DDList list;
    list.CreateItem("Norrik", "Time", "", 1, 18, 1, 0);
    list.CreateItem("Norrik", "Date", "", 1, 18, 1, 0);
    list.CreateItem("Norrik", "Spectrum", "", 1, 17, 512, 0);
    list.CreateItem("Norrik", "Raw counts", "", 1, 0, 512, 0);
    list.CreateItem("Norrik", "Height", "", 1, 18, 1, 0);
    constexpr int kRecords = 150;
    const auto wide = [&](const std::vector<int>& bad) {
        TSDF_Stream out;
        out.SetDDList(list);
        ByteWriter w;
        out.WriteHeader(w);
        for (int i = 0; i < kRecords; ++i) {
            w.writeF64(i);
            w.writeF64(45000.0 + i);
            w.writeF32(std::find(bad.begin(), bad.end(), i) == bad.end() ? 1.0f + i : 0.0f);
            for (int c = 1; c < 512; ++c) w.writeF32(static_cast<float>(i * 1000 + c));
            for (int c = 0; c < 512; ++c) w.writeI32(-c);
            w.writeF64(100.0 + i);
        }
        return w.take();
    };
    const std::vector<std::vector<int>> cases = {
        {}, {0}, {kRecords - 1}, {27, 28, 29, 30}, {1, 2, 3, 60, 61, 119, 120, 121}, {5, 148}};
    for (const bool fromFile : {false, true}) {
        for (const std::vector<int>& bad : cases) {
            warnings = {};
            const std::vector<std::uint8_t> bytes = wide(bad);
            std::unique_ptr<TGSF> gsf;
            if (fromFile) {
                const std::string path = folder.file("wide.sdf");
                writeFileAtomic(path, bytes);
                TSDF_Stream stream(path);
                gsf = buildFromSDF(stream, ncf, warnings, silentProgress(), CancelToken::none());
            } else {
                gsf = build(bytes);
            }
            const std::string which = (fromFile ? "file, " : "memory, ") + std::to_string(bad.size()) + " bad";
            ASSERT_EQ(gsf->rows(), kRecords - static_cast<int>(bad.size())) << which;
            EXPECT_EQ(warnings.size(), bad.empty() ? 0u : 1u) << which;
            int r = 0;
            for (int i = 0; i < kRecords; ++i) {
                if (std::find(bad.begin(), bad.end(), i) != bad.end()) continue;
                const TGammaSpectrum& s = gsf->spectrum(r);
                EXPECT_DOUBLE_EQ(gsf->value(0, r), 45000.0 + i) << which << ", record " << i;
                EXPECT_DOUBLE_EQ(gsf->value(1, r), 1.0 + i) << which << ", record " << i;
                EXPECT_DOUBLE_EQ(gsf->value(2, r), 0.0) << which << ", record " << i;
                EXPECT_DOUBLE_EQ(gsf->value(3, r), 100.0 + i) << which << ", record " << i;
                EXPECT_FLOAT_EQ(s._liveTime, 1.0f + i) << which << ", record " << i;
                EXPECT_DOUBLE_EQ(s.TimeStamp, gsf->value(1, r)) << which << ", record " << i;  // the second column
                EXPECT_FLOAT_EQ(s._histogram[1], i * 1000 + 1.0f) << which << ", record " << i;
                EXPECT_FLOAT_EQ(s._histogram[511], i * 1000 + 511.0f) << which << ", record " << i;
                ++r;
            }
        }
    }
}

TEST_F(SdfImport, RefusesFilesItCannotRead) {
    TSDF_DDList wide = surveyFields();
    wide.CreateItem("Norrik", "Extra", "", 1, 18, 1, 0);
    auto shortRecords = sdfOf(surveyFields(), 2);
    const std::int32_t tooShort = 2000;
    std::memcpy(shortRecords.data() + 12, &tooShort, 4);
    auto noSize = sdfOf(surveyFields(), 2);
    std::memset(noSize.data() + 12, 0, 4);

    EXPECT_EQ(buildError(sdfOf(surveyFields(0), 3)), std::string(kNoSpectrumField) + "mem.sdf");
    EXPECT_NE(buildError(shortRecords).find("records of the SDF file are 2000 bytes long"), std::string::npos);
    EXPECT_NE(buildError(noSize).find("mem.sdf"), std::string::npos);
    EXPECT_EQ(buildError(sdfOf(wide, 0)), "accepted");  // no records: an empty project
}

TEST_F(SdfImport, EveryTruncationGivesTheWholeRecordsOrAClearError) {
    const auto bytes = sdfOf(surveyFields(), 3);
    const std::size_t header = bytes.size() - 3 * 2064;
    for (std::size_t cut = 0; cut < bytes.size(); cut += (cut < header ? 1 : 7)) {
        const std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        if (cut < header) {
            EXPECT_NE(buildError(part), "accepted") << cut;
            continue;
        }
        auto gsf = build(part);
        EXPECT_EQ(gsf->rows(), static_cast<int>((cut - header) / 2064)) << cut;
    }
}

// A drifting gain, corrupt records inside and at the end, zero runs in a column: the import that
// re-stabilises the rows as it reads them ends as the build, the gap filling and the
// re-stabilisation after them, file bytes and log alike, on one thread and on several.
TEST_F(SdfImport, RestabilisingWhileReadingEndsAsRestabilisingAfterTheBuild) {
    constexpr int kRecords = 90;
    const std::vector<int> bad = {12, 40, 41, 88, 89};
    const std::vector<double> mixture = {40.0, 25.0, 30.0};
    TSDF_DDList list = surveyFields();
    list.CreateItem("Norrik", "Height", "", 1, 18, 1, 0);
    TSDF_Stream header;
    header.SetDDList(list);
    ByteWriter w;
    header.WriteHeader(w);
    for (int i = 0; i < kRecords; ++i) {
        w.writeF64(i);
        w.writeF64(45000.0 + i / 86400.0);
        TMCASpectrum channels = test::mcaAtGain(mixture, 20.0, 0.55 + 0.003 * i + 0.01 * std::sin(i), 512);
        channels[0] = std::find(bad.begin(), bad.end(), i) == bad.end() ? 20.0f : 0.0f;
        w.writeFloats(channels);
        w.writeF64(i % 4 == 0 ? 100.0 + i : 0.0);
    }
    const std::string path = folder.write("drift.sdf", std::string(w.data().begin(), w.data().end()));

    // The project's stream with its log as texts (an entry's time is when it was made).
    const auto bytesOf = [](const TGSF& gsf) {
        ByteWriter out;
        gsf.serializeToStream(out);
        TGSF copy;
        ByteReader in(out.data());
        copy.serializeFromStream(in);
        std::string entries;
        for (const TLogRecord& e : copy.projectLog().getLog()) entries += e._event + "\n";
        copy.projectLog().clearAll();
        ByteWriter without;
        copy.serializeToStream(without);
        return std::string(without.data().begin(), without.data().end()) + entries;
    };
    for (const bool interpolate : {true, false}) {
        ImportWarnings built;
        TSDF_Stream stream(path);
        auto expected = buildFromSDF(stream, ncf, built, silentProgress(), CancelToken::none());
        if (interpolate) expected->interpolateOldSDF();
        expected->RedoStabilization(kImportStabCounts, kImportStabLLD, kImportStabChi2, kImportMinElapsedLifetime,
                                    false, silentProgress(), CancelToken::none(), 1);
        ASSERT_EQ(expected->rows(), kRecords - static_cast<int>(bad.size()));
        EXPECT_NE(expected->spectrum(0).A1, expected->spectrum(expected->rows() - 1).A1);
        for (const unsigned threads : {1u, 2u, 8u}) {
            SCOPED_TRACE(testing::Message() << "interpolate " << interpolate << ", threads " << threads);
            ImportWarnings imported;
            RecordingProgress progress;
            auto gsf = importSDF(path, {.calibrationFile = ncf, .interpolate = interpolate, .threads = threads},
                                 imported, progress, CancelToken::none());
            EXPECT_TRUE(bytesOf(*gsf) == bytesOf(*expected));
            EXPECT_EQ(imported.items(), built.items());
            EXPECT_TRUE(progress.isDone());
        }
    }
}

// An import that fails or is stopped while rows are read and earlier ones are re-stabilised: it
// ends with its error, and the search still running for the rows read ends before the project
// it searches goes (the sanitizer builds see to that).
TEST_F(SdfImport, AFailureOrAStopWhileRestabilisingEndsTheImportWithIt) {
    constexpr int kRecords = 3000;
    TSDF_Stream header;
    header.SetDDList(surveyFields());
    ByteWriter w;
    header.WriteHeader(w);
    const std::vector<double> mixture = {40.0, 25.0, 30.0};
    for (int i = 0; i < kRecords; ++i) {
        w.writeF64(i);
        w.writeF64(45000.0 + i / 86400.0);
        TMCASpectrum channels = test::mcaAtGain(mixture, 1.0, 0.55 + 0.0001 * i, 512);
        channels[0] = 1.0f;
        w.writeFloats(channels);
    }
    const std::string path = folder.write("stopped.sdf", std::string(w.data().begin(), w.data().end()));

    for (const bool stop : {false, true}) {
        for (const unsigned threads : {1u, 2u, 8u}) {
            SCOPED_TRACE(testing::Message() << "stop " << stop << ", threads " << threads);
            // Fails, or stops the import, at its second report of progress (the first holds it
            // back long enough for the second to be told): the first pieces of rows are read by
            // then, the rest not.
            CancelToken cancel;
            int reports = 0;
            test::CallbackProgress progress([&](double) {
                if (++reports == 1) {
                    std::this_thread::sleep_for(2 * ProgressSink::kInterval);
                    return;
                }
                if (!stop) throw Error("the progress display failed");
                cancel.cancel();
            });
            ImportWarnings warnings;
            const SdfImportOptions options{.calibrationFile = ncf, .threads = threads};
            if (stop) {
                EXPECT_THROW(importSDF(path, options, warnings, progress, cancel), Cancelled);
            } else {
                const std::string error =
                    test::errorText([&] { importSDF(path, options, warnings, progress, cancel); });
                EXPECT_NE(error.find("the progress display failed"), std::string::npos) << error;
            }
            EXPECT_EQ(reports, 2);
        }
    }
}

TEST_F(SdfImport, ProjectFileName) { EXPECT_EQ(sdfProjectFileName("/survey/line1.sdf"), "/survey/line1.gsf"); }

}  // namespace
