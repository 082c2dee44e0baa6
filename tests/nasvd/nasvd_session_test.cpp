// The NASVD tool's whole job on generated survey projects written and read back as GSF files.
// Test labels: threads

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "base/byte_stream.h"
#include "core/calibration/calibration_json.h"
#include "base/file_io.h"
#include "nasvd/nasvd_session.h"
#include "tests/base/support/callback_progress.h"
#include "tests/base/support/temp_folder.h"
#include "tests/nasvd/support/survey_gsf.h"

namespace velkor {
namespace {

using nasvd_test::makeSurveyGsf;
using nasvd_test::SurveyProjectOptions;

// Reads the file into a new project object, so the tests compare what is on disk and not what a
// session still holds in memory.
std::unique_ptr<TGSF> loadGsf(const std::string& path) {
    auto gsf = std::make_unique<TGSF>(CoreProfile::Main);
    gsf->LoadFromFile(path);
    return gsf;
}

// The qualified call serializes only the TNPA part, even when the argument is a whole TGSF. That
// lets the same helper compare a project's own grid and its output table, and lets
// spectraBlockVersion measure how many bytes the grid takes.
std::vector<std::uint8_t> gridBytes(const TNPA& grid) {
    ByteWriter w;
    grid.TNPA::serializeToStream(w);
    return w.data();
}

// The object version of the spectra block: it follows the grid, the project version, the two unit
// flags and the three 300-element backgrounds.
std::int32_t spectraBlockVersion(const std::string& path, const TGSF& loaded) {
    // The loaded project must come from the same path, because its grid size places the version
    // field. After the grid come 12 bytes of version and flags and 3 * 300 * 4 = 3600 bytes of
    // backgrounds, so the field starts 3612 bytes past the grid. A file too short for it gives -1,
    // which matches neither version the tests expect.
    const std::vector<std::uint8_t> bytes = readWholeFile(path);
    const std::size_t at = gridBytes(loaded).size() + 4 + 4 + 4 + 3 * 300 * 4;
    std::int32_t version = 0;
    if (at + 4 > bytes.size()) return -1;
    std::memcpy(&version, bytes.data() + at, 4);
    return version;
}

// Every record as the tool builds it: the chosen sum, normalisation and stabilisation, one call
// per record through the project's own objects.
NasvdMatrix referenceMatrix(TGSF& gsf, int lld, int w, int sum) {
    const int m = gsf.rows();
    NasvdMatrix matrix(m, w);
    for (int r = 0; r < m; ++r) {
        // The sum runs forward from record r and shrinks at the end of the survey. With 700
        // records and a sum of 3, record 697 still sums three, record 698 two and record 699 only
        // itself.
        const auto s = gsf.getSpectra().copySpectrum(r, std::min(sum, m - r));
        s->normalize();
        const TEnergySpectrum e = gsf.gammaTools().Stabilize(*s, 1.0f);
        // Column 0 is element lld, so every index into the matrix is relative to the window, while
        // stored histograms use the absolute element.
        for (int c = 0; c < w; ++c) matrix.at(r, c) = e[static_cast<std::size_t>(lld + c)];
    }
    return matrix;
}

TEST(NasvdSession, StoresTheReconstructedProjectInTheToolsWrittenForm) {
    test::TempFolder folder;
    const std::string input = folder.file("line7.gsf");
    makeSurveyGsf()->SaveAs(input);
    // Taken before the session opens the file, so the comparison after the store would show any
    // change to the input.
    const std::vector<std::uint8_t> inputBytes = readWholeFile(input);

    NasvdSession session;
    NasvdRunSettings settings;
    settings.spectraToSum = 2;
    settings.eigenvectors = 6;
    session.run(input, settings);
    session.reconstruct(3);
    const std::string output = NasvdSession::outputName(input);
    EXPECT_EQ(output, folder.file("line7_naSVD.gsf"));
    session.store(output);
    EXPECT_TRUE(session.storedOnce());
    EXPECT_EQ(readWholeFile(input), inputBytes) << "the loaded file is never written";

    // Independently: the records as the tool defines them, decomposed and reconstructed in counts.
    const auto before = loadGsf(input);
    // The run leaves the energy levels at their defaults, so these two numbers must match the
    // window those defaults select: elements 20 to 284. If the defaults change, the reference
    // matrix has to follow.
    const int lld = 20, w = 265;
    NasvdMatrix matrix = referenceMatrix(*before, lld, w, 2);
    const NasvdResult decomposition = decomposeNasvd(matrix, 6);
    std::vector<float> liveTimes;
    // The live time of each single record scales its reconstruction to counts, not the summed live
    // time of the two records that went into its matrix row.
    for (int r = 0; r < before->rows(); ++r) liveTimes.push_back(before->spectrum(r)._liveTime);
    const std::vector<float> expected = reconstructSpectra(decomposition, 3, liveTimes);
    // The tolerance is relative to the largest expected value of the whole survey, so channels
    // near zero are not held to a relative error of their own.
    float largest = 0;
    for (float v : expected) largest = std::max(largest, std::abs(v));

    const auto after = loadGsf(output);
    ASSERT_EQ(after->rows(), before->rows());
    for (int r = 0; r < after->rows(); ++r) {
        const TGammaSpectrum& s = after->spectrum(r);
        const TGammaSpectrum& original = before->spectrum(r);
        ASSERT_EQ(s.getLength(), 512);
        for (int c = 0; c < s.getLength(); ++c) {
            // Stored histograms keep all 512 channels. Reconstructed values sit at their absolute
            // element, so channel 20 holds column 0 and channel 284 column 264, and everything
            // outside is exactly zero.
            const float v = s._histogram[static_cast<std::size_t>(c)];
            if (c < lld || c >= lld + w) ASSERT_EQ(v, 0.0f) << "record " << r << " channel " << c;
            else
                ASSERT_NEAR(v, expected[static_cast<std::size_t>(r) * w + (c - lld)], 1e-4 * largest)
                    << "record " << r << " channel " << c;
        }
        // The stored channels come from records that were already stabilised, so each record is
        // written with an A1 of 1 marked valid, while live time and time stamp carry over from the
        // original.
        EXPECT_EQ(s.A1, 1.0f);
        EXPECT_TRUE(s._stabValid);
        EXPECT_EQ(s._liveTime, original._liveTime);
        EXPECT_EQ(s.TimeStamp, original.TimeStamp);
    }

    // Everything else as it was: grid and tags, output table, calibration but its stabilisation.
    EXPECT_EQ(gridBytes(*after), gridBytes(*before));
    EXPECT_EQ(gridBytes(after->getOutput()), gridBytes(before->getOutput()));
    CalibrationRecord calibration = calibrationRecordOf(after->gammaTools());
    EXPECT_EQ(calibration.stabPar, (std::array<float, 3>{0.0f, 1.0f, 0.0f}));
    // The stabilisation was checked on its own just above. Putting the original's value back lets
    // one comparison cover all the remaining calibration fields.
    calibration.stabPar = calibrationRecordOf(before->gammaTools()).stabPar;
    EXPECT_EQ(calibration, calibrationRecordOf(before->gammaTools()));

    // The tool's written form: spectra block 1258, its own log entry by "Unknown" without a sender.
    EXPECT_EQ(spectraBlockVersion(input, *before), 1259);
    EXPECT_EQ(spectraBlockVersion(output, *after), 1258);
    const TLog& log = after->projectLog().getLog();
    // Exactly one entry is appended. The first entry keeps its user, so the existing log is
    // carried over and not rewritten.
    ASSERT_EQ(log.size(), before->projectLog().getLog().size() + 1);
    EXPECT_EQ(log.front()._user, before->projectLog().getLog().front()._user);
    EXPECT_EQ(log.back()._eventID, 150);
    EXPECT_EQ(log.back()._user, "Unknown");
    EXPECT_EQ(log.back()._sender, "");
    EXPECT_EQ(log.back()._event, "Ran naSVD on spectra. Used 3 Eigenvectors to reconstruct");
}

TEST(NasvdSession, ReconstructionIsCloserToTheNoiseFreeSpectraThanTheMeasuredOnes) {
    test::TempFolder folder;
    SurveyProjectOptions options;
    options.records = 400;
    const std::string input = folder.file("survey.gsf");
    makeSurveyGsf(options)->SaveAs(input);
    SurveyProjectOptions clean = options;
    clean.noise = false;
    // Same options apart from the noise, so record r here is the noise-free counterpart of record
    // r in the measured project.
    const auto truth = makeSurveyGsf(clean);

    NasvdSession session;
    NasvdJobSettings job;
    job.terms = 4;
    const NasvdJobResult done = session.runJob(input, job);
    EXPECT_EQ(done.outputFile, folder.file("survey_naSVD.gsf"));
    EXPECT_EQ(done.records, 400);
    EXPECT_EQ(done.eigenvectors, 8);
    EXPECT_EQ(done.terms, 4);

    const auto measured = loadGsf(input);
    const auto stored = loadGsf(done.outputFile);
    double measuredError = 0, storedError = 0;
    for (int r = 0; r < options.records; ++r) {
        // Truth and measurement are stabilised here so that their elements line up with the stored
        // spectra, which are already in that form and are read straight from the histogram.
        const TEnergySpectrum t = truth->gammaTools().Stabilize(truth->spectrum(r), 1.0f);
        const TEnergySpectrum m = measured->gammaTools().Stabilize(measured->spectrum(r), 1.0f);
        // Only the window of elements 20 to 284 counts. Outside it the stored spectra are zero,
        // which would add an error that has nothing to do with the decomposition.
        for (int e = 20; e < 285; ++e) {
            measuredError += std::pow(m[e] - t[e], 2);
            storedError += std::pow(stored->spectrum(r)._histogram[static_cast<std::size_t>(e)] - t[e], 2);
        }
    }
    // These are sums of squared differences, so the reconstruction must remove more than half of
    // the squared error.
    EXPECT_LT(storedError, 0.5 * measuredError);
}

TEST(NasvdSession, TheJobStoresWhatTheSeparateStepsStore) {
    // Enough records for the reconstruction and the replacement of the spectra to run in shares.
    test::TempFolder folder;
    const std::string input = folder.file("survey.gsf");
    makeSurveyGsf(SurveyProjectOptions{.records = 9000, .seed = 5})->SaveAs(input);
    const NasvdJobSettings job;  // the order decides the terms

    NasvdSession steps;
    steps.run(input, job.run);
    const NasvdEffectiveOrder order = steps.effectiveOrder(job.threshold);
    // An order of 0 means that no effective order was found, and then all eigenvectors are used.
    // The job has to make the same choice, which the comparison of the term counts below confirms.
    steps.reconstruct(order.order > 0 ? order.order : steps.eigenvectorCount());
    const std::string stepsFile = folder.file("steps.gsf");
    steps.store(stepsFile);

    NasvdSession whole;
    const NasvdJobResult done = whole.runJob(input, job);
    EXPECT_EQ(done.terms, steps.reconstructionTerms());
    EXPECT_TRUE(whole.storedOnce());
    const auto fromSteps = loadGsf(stepsFile);
    const auto fromJob = loadGsf(done.outputFile);
    ASSERT_EQ(fromJob->rows(), fromSteps->rows());
    for (int r = 0; r < fromJob->rows(); ++r) {
        const TGammaSpectrum& a = fromJob->spectrum(r);
        const TGammaSpectrum& b = fromSteps->spectrum(r);
        // Exact equality, without a tolerance: the job and the separate steps must produce the
        // same floats for each record.
        ASSERT_EQ(a._histogram, b._histogram) << "record " << r;
        ASSERT_EQ(a._liveTime, b._liveTime);
        ASSERT_EQ(a.A1, b.A1);
        ASSERT_EQ(a._stabValid, b._stabValid);
    }
    EXPECT_EQ(calibrationRecordOf(fromJob->gammaTools()), calibrationRecordOf(fromSteps->gammaTools()));
    // The session still shows the stored reconstruction.
    for (int r : {0, 4500, 8999}) EXPECT_EQ(whole.reconstructed(r, 100), steps.reconstructed(r, 100));
}

TEST(NasvdSession, ProjectMatrixIsTheSummedNormalisedStabilisedRecords) {
    auto gsf = makeSurveyGsf(SurveyProjectOptions{.records = 700});
    struct Case {
        int lld, w, sum;
        unsigned threads;
    };
    // Below 10 keV elements 0 and 1 hold the live time and the scaler; the last records sum fewer spectra.
    for (const Case c : {Case{20, 265, 1, 1}, Case{0, 120, 3, 4}, Case{20, 265, 3, 0}, Case{150, 149, 32, 3}}) {
        const NasvdMatrix expected = referenceMatrix(*gsf, c.lld, c.w, c.sum);
        const NasvdMatrix built = buildProjectMatrix(gsf->getSpectra(), gsf->gammaTools(), {c.lld, c.w, c.sum},
                                                     silentProgress(), CancelToken::none(), c.threads);
        ASSERT_EQ(built.rows(), expected.rows());
        ASSERT_EQ(built.cols(), c.w);
        // The values must be bit-identical to the record-by-record reference for each thread
        // setting in the table, so sharing out the work may not change any rounding.
        EXPECT_EQ(built.values(), expected.values()) << "lld " << c.lld << " sum " << c.sum;
    }
    // Checks the first two elements against literal numbers. The reference matrix goes through the
    // same project objects as the builder, so an error common to both would not show in the
    // comparison above.
    const NasvdMatrix low = buildProjectMatrix(gsf->getSpectra(), gsf->gammaTools(), {0, 2, 1});
    EXPECT_EQ(low.at(5, 0), 1.0f);
    EXPECT_FLOAT_EQ(low.at(5, 1), 300.0f / 512.0f);
}

TEST(NasvdSession, RefusesWhatCannotBeDecomposedOrStored) {
    test::TempFolder folder;
    auto shortSpectra = makeSurveyGsf(SurveyProjectOptions{.records = 10, .channels = 256});
    shortSpectra->SaveAs(folder.file("short.gsf"));
    auto deadRecord = makeSurveyGsf(SurveyProjectOptions{.records = 10});
    // Two dead records tell the two sums apart. With a sum of 2, record 7 borrows the live time of
    // record 8, and record 8 has its own, but record 9 is the last and sums only itself, so it is
    // the one refused. Without summing, record 7 is met first.
    deadRecord->spectrum(7)._liveTime = 0.0f;
    deadRecord->spectrum(9)._liveTime = 0.0f;
    deadRecord->SaveAs(folder.file("dead.gsf"));
    makeSurveyGsf(SurveyProjectOptions{.records = 10})->SaveAs(folder.file("good.gsf"));

    struct Case {
        std::string file;
        NasvdRunSettings settings;
        std::string text;
    };
    const Case cases[] = {
        {"good.gsf", {.lowerLevel = 2000, .upperLevel = 2000}, "the energy window is empty"},
        {"good.gsf", {.lowerLevel = 200, .upperLevel = 150}, "the energy window is empty"},
        {"good.gsf", {.spectraToSum = 0}, "spectra to sum"},
        {"good.gsf", {.eigenvectors = 0}, "eigenvectors"},
        {"short.gsf", {}, "Record 0 holds 256 channels"},
        {"dead.gsf", {.spectraToSum = 2}, "Record 9 has a summed live time of 0"},
        {"dead.gsf", {}, "Record 7 has a summed live time of 0"},
    };
    for (const Case& c : cases) {
        NasvdSession session;
        try {
            session.run(folder.file(c.file), c.settings);
            ADD_FAILURE() << c.file << " ran";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
        // The file itself loads in each of these cases, so the project stays available after the
        // refusal. There are no results, though, so both later steps must throw.
        EXPECT_TRUE(session.hasProject());
        EXPECT_FALSE(session.hasResults());
        EXPECT_THROW(session.reconstruct(2), Error);
        EXPECT_THROW(session.store(folder.file("never.gsf")), Error);
    }
    // A refused store must fail before it creates its output file.
    EXPECT_FALSE(std::filesystem::exists(folder.file("never.gsf")));

    NasvdSession session;
    try {
        session.run(folder.file("missing.gsf"), {});
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Select a Velkor GSF file first");
    }
    folder.write("junk.gsf", "not a project");
    try {
        session.run(folder.file("junk.gsf"), {});
        ADD_FAILURE();
    } catch (const NasvdLoadError& e) {
        // The message is built from the path and the reason the exception carries, so the test
        // does not depend on the reader's own wording.
        EXPECT_EQ(std::string(e.what()), "Invalid GSF file \"" + folder.file("junk.gsf") + "\": " + e.reason());
        EXPECT_FALSE(e.reason().empty());
    }
    // Neither the missing nor the unreadable file may leave a project behind in the session.
    EXPECT_FALSE(session.hasProject());
}

TEST(NasvdSession, StepsFollowTheRunsSettings) {
    test::TempFolder folder;
    const std::string input = folder.file("few.gsf");
    makeSurveyGsf(SurveyProjectOptions{.records = 5})->SaveAs(input);

    NasvdSession session;
    // Elements are 10 keV wide. The level 205 falls in element 20 and 2855 in element 285, which
    // is no longer included, leaving 285 - 20 = 265 elements.
    session.run(input, {.lowerLevel = 205, .upperLevel = 2855, .eigenvectors = 8});
    // Fewer records than eigenvectors asked for: as many as there are records.
    EXPECT_EQ(session.eigenvectorCount(), 5);
    EXPECT_EQ(session.firstElement(), 20);
    EXPECT_EQ(session.elementCount(), 265);
    const std::vector<NasvdPoint> ev = session.eigenvectorPoints(4);
    ASSERT_EQ(ev.size(), 265u);
    // Eigenvector points use the element's lower edge: 20 * 10 = 200 for the first and 284 * 10 =
    // 2840 for the last.
    EXPECT_EQ(ev.front().x, 200.0);
    EXPECT_EQ(ev.back().x, 2840.0);
    // Indices count from zero, so with five eigenvectors 4 is the last valid one and 5 is refused.
    EXPECT_THROW(session.eigenvectorPoints(5), Error);
    EXPECT_EQ(session.scores(4).size(), 5u);

    EXPECT_EQ(session.defaultMapColumnX(), 1);
    EXPECT_EQ(session.defaultMapColumnY(), 2);
    // The first two arguments pick the grid columns for the coordinates, the third the eigenvector
    // whose score becomes z.
    const std::vector<NasvdMapPoint> map = session.scoreMap(1, 2, 0);
    ASSERT_EQ(map.size(), 5u);
    EXPECT_FLOAT_EQ(map[3].x, 8.5f + 3e-4f);
    EXPECT_EQ(map[3].z, session.scores(0)[3]);

    // "# EV's to include" above the run's count takes all of them.
    session.reconstruct(32);
    EXPECT_EQ(session.reconstructionTerms(), 5);
    const NasvdRecordView view = session.recordView(2);
    ASSERT_EQ(view.measured.size(), 265u);
    EXPECT_EQ(view.measured.front().x, 205.0) << "the lower level as entered";
    const TEnergySpectrum stabilised = session.project().gammaTools().Stabilize(session.project().spectrum(2), 1.0f);
    // Point 10 of the view is element 20 + 10 = 30 of the stabilised record, in the record's own
    // counts and not normalised.
    EXPECT_EQ(view.measured[10].y, stabilised[30]);
    EXPECT_EQ(view.reconstructed[10].y, session.reconstructed(2, 10));
    // All five terms of five records give the records back.
    for (int c = 0; c < 265; ++c)
        ASSERT_NEAR(view.reconstructed[c].y, view.measured[c].y, 1e-3 * (1 + std::abs(view.measured[c].y)));

    // Two stores: the second writes the same spectra and logs the stored reconstruction's count again.
    const std::string output = NasvdSession::outputName(input);
    session.store(output);
    const auto first = loadGsf(output);
    session.store(output);
    const auto second = loadGsf(output);
    EXPECT_TRUE(session.storedOnce());
    for (int r = 0; r < 5; ++r) EXPECT_EQ(first->spectrum(r)._histogram, second->spectrum(r)._histogram);
    const TLog& log = second->projectLog().getLog();
    // Guards the index below: with fewer than two entries, size() - 2 would wrap around.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2]._event, log.back()._event);
    // Storing twice must not alter the reconstruction the session shows.
    EXPECT_EQ(session.recordView(2).reconstructed[10].y, view.reconstructed[10].y);
}

TEST(NasvdSession, CancelledRunLeavesNoResultsAndProgressRises) {
    test::TempFolder folder;
    const std::string input = folder.file("p.gsf");
    makeSurveyGsf(SurveyProjectOptions{.records = 2000, .noise = false})->SaveAs(input);

    NasvdSession session;
    RecordingProgress whole;
    // This run completes first, so the cancelled run further down starts with results present and
    // must clear them.
    session.run(input, {}, whole, CancelToken::none());
    const std::vector<double> seen = whole.fractions();
    ASSERT_FALSE(seen.empty());
    // Equal neighbours pass, so a fraction may be repeated but may never fall.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 1.0);
    EXPECT_TRUE(session.hasResults());

    // Stopped as the matrix is being built (10 % to 40 % of the run).
    CancelToken cancel;
    double last = 0;
    // The sink cancels the token from inside the run, at the first report of 10 % or more. The
    // last fraction heard then shows how far the run went on before it noticed.
    test::CallbackProgress stopAtOnce([&](double fraction) {
        last = fraction;
        if (fraction >= 0.1) cancel.cancel();
    });
    EXPECT_THROW(session.run(input, {}, stopAtOnce, cancel), Cancelled);
    EXPECT_FALSE(session.hasResults());
    EXPECT_LT(last, 0.4);
}

TEST(NasvdSession, AProgressSinkHearsEachStageAndACancelTokenStopsTheRun) {
    test::TempFolder folder;
    const std::string input = folder.file("p.gsf");
    makeSurveyGsf(SurveyProjectOptions{.records = 2000, .noise = false})->SaveAs(input);

    NasvdSession session;
    RecordingProgress progress;
    session.run(input, {}, progress, CancelToken::none());
    const std::vector<std::string> stages = progress.texts();
    ASSERT_GE(stages.size(), 3u);
    EXPECT_EQ(stages.front(), "Loading " + input);
    // The stage text is recorded once, although the stage reports its fraction many times.
    EXPECT_EQ(std::count(stages.begin(), stages.end(), "Building the matrix"), 1) << "one stage, many fractions";
    EXPECT_EQ(progress.fractions().back(), 1.0);
    EXPECT_TRUE(progress.isDone());
    EXPECT_TRUE(session.hasResults());

    CancelToken cancel;
    cancel.cancel();
    RecordingProgress stopped;
    // The token is already cancelled before the run begins. The run must still throw, drop the
    // results of the previous run and never report itself done.
    EXPECT_THROW(session.run(input, {}, stopped, cancel), Cancelled);
    EXPECT_FALSE(session.hasResults());
    EXPECT_FALSE(stopped.isDone());
}

TEST(NasvdSession, OutputNameAndOrderReport) {
    // The last four characters are dropped whatever they are, so ".GSF" goes as well as ".gsf". A
    // name of four characters or fewer, such as "abcd" or "a.g", leaves nothing in front of the
    // suffix.
    const std::pair<std::string, std::string> names[] = {
        {"/data/line 7.gsf", "/data/line 7_naSVD.gsf"},
        {"/data/LINE.GSF", "/data/LINE_naSVD.gsf"},
        {"abcd", "_naSVD.gsf"},
        {"a.g", "_naSVD.gsf"},
        {"", "_naSVD.gsf"},
    };
    for (const auto& [argument, output] : names) EXPECT_EQ(NasvdSession::outputName(argument), output) << argument;

    const float nan = std::nanf("");
    // The first distance is not a number and gets no line; the others are labelled with their
    // index. 0.96875 is 31/32, exact in binary, so its printed form does not depend on rounding.
    EXPECT_EQ(
        NasvdSession::effectiveOrderLines({2, {nan, 0.96875f, 0.0f}}),
        (TStringList{"Eigenvectors beyond number 2 likely describe noise and can be omitted", "1: 0.96875", "2: 0"}));
    // Order 0 gives the single message in place of the heading, and no distances follow.
    EXPECT_EQ(NasvdSession::effectiveOrderLines({0, {nan}}),
              (TStringList{"No effective order found - threshold limit too large?"}));
}

}  // namespace
}  // namespace velkor
