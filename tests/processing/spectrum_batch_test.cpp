// The batch spectrum processor: every scheme's rows against an independent computation (numpy
// sums and the scipy/numpy fits of tests/tools/batch_oracle.py), the stepping over a range, the
// same rows on any number of threads as with the viewer's drivers, a fit that fails mid-run,
// a cancelled run, and the texts of the log.
// Test labels: threads

#include "processing/spectrum_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <fstream>
#include <sstream>

#include "base/error.h"
#include "processing/spectrum_fitter.h"
#include "tests/base/support/temp_folder.h"
#include "tests/processing/support/fitter_project.h"

using namespace velkor;

namespace {

// Runs SpectrumBatch over generated projects and checks the table it fills, the project's fit
// results and the log. A run first plans its steps, each a first record and a number of records,
// then fits them on several threads and appends the rows in record order. Its rows are compared
// with an external computation within a tolerance, and with SpectrumFitter stepped over the same
// plan bit for bit. Further tests cover refused settings, a failing fit, a cancel from the step
// hook and the texts. The helpers before the first test build the survey, the settings and an
// empty table with matching headers.
constexpr int kRows = 40;
// The index addCol gives "Line", behind the two columns the project starts with.
constexpr int kLineColumn = 2;

// 40 noise-free records at gain 1 with two tagged records and a flight-line column that changes
// every 6 records (7 at the start).
std::unique_ptr<TGSF> makeSurvey() {
    auto gsf = test::makeMixtureProject(kRows);
    gsf->addCol("Line");
    // The division is on integers, so rows 7 to 12 give 2 and rows 13 to 18 give 3. The 1.2 before
    // them rounds to 1, which matters because the guideline compares rounded values.
    for (int r = 0; r < kRows; ++r) gsf->setValue(kLineColumn, r, r < 7 ? 1.2 : 2.0 + (r - 7) / 6);
    // Row 7 is the first of its line and row 22 lies inside one, so tags are met both at the start
    // of a sum and within it.
    gsf->SetTag(7, true, 1);
    gsf->SetTag(22, true, 1);
    return gsf;
}

TSpectrumProcessorSettings settingsFor(TFitScheme scheme, int m) {
    TSpectrumProcessorSettings s;
    s.scheme = scheme;
    // Each scheme reads its own field for the number of records, so setting all three lets one
    // argument serve every scheme.
    s.smartFit = s.runningAverage = s.traditionalSmooth = m;
    s.windows = defaultEnergyWindows();
    // An empty text means no limit, so the conditional scheme accepts a record alone unless a test
    // sets limits.
    s.uncertainties = {"", "", ""};
    return s;
}

TNPA emptyOutput(const TGSF& gsf) {
    TNPA out;
    // The headers include the fit results, so the table has the project's columns followed by
    // those of the fit. A row appended to it has to have that width.
    out.Initialize(gsf.getheadersIncludingFitResults(), 0);
    return out;
}

struct BatchRun {
    TNPA table;
    TSpectrumBatchResult result;
};

// The run also changes the project: its fit results and its log, and for the window method the
// energy windows. Tests that need the state before a run must build or save it themselves.
BatchRun runBatch(TGSF& gsf, int index, int count, const TSpectrumProcessorSettings& s, unsigned threads = 2) {
    BatchRun r{emptyOutput(gsf), {}};
    SpectrumBatch batch(gsf, index, count, s);
    r.result = batch.run(r.table, silentProgress(), CancelToken::none(), threads);
    return r;
}

// ---------------------------------------------------------------- against the oracle

void writeProblem(const std::string& path, TGSF& gsf, const TSpectrumProcessorSettings& s, int index, int count) {
    TGammaTools& tools = gsf.gammaTools();
    const int n = tools.getNoOfSS();
    // The fit-each and conditional schemes fall to the last branch; settingsFor gives all three
    // fields the same value, so the choice does not matter for them.
    const int m = s.scheme == fsSmartFit      ? s.smartFit
                  : s.scheme == fsRepeatedFit ? s.runningAverage
                                              : s.traditionalSmooth;
    std::ofstream out(path);
    // Seventeen significant digits carry a double through text and back without change, so
    // rounding in the file adds nothing to the differences compared later.
    out.precision(17);
    // The file is a bare sequence of numbers without names. The script reads them by position, so
    // the order of the writes below must not change without it.
    out << s.scheme << ' ' << m << ' ' << s.useGuideline << ' ' << s.averageAux << ' ' << s.useNNLS << ' ' << index
        << ' ' << count << ' ' << int(tools.fitEngine().weightingLoopCount()) << ' ' << gsf.rows() << ' ' << n << ' '
        << gsf.cols() << '\n';
    for (float l : conditionalLimits(s.uncertainties, tools.FNuclideNames)) out << l << ' ';
    for (const TEnergyWindowKeV& w : s.windows) out << w.LLD / 10 << ' ' << w.ULD / 10 << ' ';
    for (int c = 0; c < kEnergyChannels; ++c) out << tools.fitEngine().getAnalysisChannels(c) << ' ';
    for (int k = 0; k < n; ++k)
        for (float v : tools.getSS(k)) out << v << ' ';
    for (int k = 0; k < n; ++k) out << tools.getScalingFactor(k) << ' ';
    out << '\n';
    // One line per record: tag, live time and line value first, then every column, then the
    // counts. The line value appears again among the columns.
    for (int r = 0; r < gsf.rows(); ++r) {
        const TGammaSpectrum& sp = gsf.spectrum(r);
        out << gsf.IsTagged(r) << ' ' << sp._liveTime << ' ' << gsf.value(kLineColumn, r);
        for (int c = 0; c < gsf.cols(); ++c) out << ' ' << gsf.value(c, r);
        for (float v : sp.MCASpectrum()) out << ' ' << v;
        out << '\n';
    }
}

std::vector<std::vector<double>> oracleRows(const std::string& problem, const std::string& results) {
    // VELKOR_SOURCE_DIR has to be a string literal, because it is joined to its neighbours at
    // compile time. The paths stand in single quotes, so blanks in the temporary folder's name do
    // no harm.
    const std::string command =
        "/usr/bin/python3 '" VELKOR_SOURCE_DIR "/tests/tools/batch_oracle.py' '" + problem + "' '" + results + "'";
    // A failed script throws here; otherwise an old or absent results file would be read as if it
    // were the answer.
    if (std::system(command.c_str()) != 0) throw std::runtime_error("the oracle failed: " + command);
    std::vector<std::vector<double>> rows;
    std::ifstream in(results);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        // The iterator pair reads numbers until the line ends, so the width of a row is whatever
        // the script wrote. The caller checks it before it uses an index.
        rows.emplace_back(std::istream_iterator<double>(fields), std::istream_iterator<double>());
    }
    return rows;
}

// An empty uncertainties list keeps the blank limits from settingsFor. The field m counts the
// records per sum and is 1 where the scheme does not sum.
struct OracleCase {
    const char* name;
    TFitScheme scheme;
    int m;
    bool guideline, average, nnls;
    int index, count;
    TStringList uncertainties;
};

TEST(SpectrumBatchTest, EverySchemeGivesTheRowsOfADirectComputation) {
    const OracleCase cases[] = {
        {"fit each", fsFitEach, 1, false, true, false, 0, kRows, {}},
        {"fit each, NNLS, part", fsFitEach, 1, false, true, true, 5, 20, {}},
        {"smart fit 3, averaged", fsSmartFit, 3, false, true, false, 0, kRows, {}},
        {"smart fit 4, guideline, middle row", fsSmartFit, 4, true, false, false, 2, 30, {}},
        {"repeated 5, averaged", fsRepeatedFit, 5, false, true, false, 0, kRows, {}},
        {"repeated 4, guideline, part", fsRepeatedFit, 4, true, true, true, 3, 33, {}},
        {"conditional, K 2 %", fsConditionalFit, 1, false, true, false, 0, kRows, {"2", "0", ""}},
        {"conditional, middle row, part", fsConditionalFit, 1, false, false, false, 4, 30, {"1.5", "", "8"}},
        {"traditional 3, averaged", fsTraditionalFit, 3, false, true, false, 0, kRows, {}},
        {"traditional 1, middle row, part", fsTraditionalFit, 1, false, false, false, 9, 17, {}},
    };
    test::TempFolder folder;
    for (const OracleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh project for every case, since a run leaves windows, fit results and log entries
        // behind.
        auto gsf = makeSurvey();
        TSpectrumProcessorSettings s = settingsFor(c.scheme, c.m);
        s.useGuideline = c.guideline;
        s.guidelineColumn = kLineColumn;
        s.averageAux = c.average;
        s.useNNLS = c.nnls;
        if (!c.uncertainties.empty()) s.uncertainties = c.uncertainties;
        const BatchRun run = runBatch(*gsf, c.index, c.count, s);
        // The window method's windows are set by the run; the oracle reads them from the settings.
        writeProblem(folder.file("problem.txt"), *gsf, s, c.index, c.count);
        const auto expected = oracleRows(folder.file("problem.txt"), folder.file("results.txt"));

        // ASSERT and not EXPECT: with differing row counts the loop below would read past the end
        // of the expected rows.
        ASSERT_EQ(run.table.rows(), static_cast<int>(expected.size()));
        EXPECT_EQ(run.result.rowsAdded, run.table.rows());
        const int n = gsf->gammaTools().getNoOfSS();
        for (int r = 0; r < run.table.rows(); ++r) {
            const std::vector<double>& want = expected[static_cast<std::size_t>(r)];
            // Expected rows hold the project's columns first and then two numbers for each
            // standard spectrum, the same layout as the table's.
            ASSERT_EQ(want.size(), static_cast<std::size_t>(gsf->cols() + 2 * n));
            for (int col = 0; col < gsf->cols(); ++col)
                EXPECT_NEAR(run.table.value(col, r), want[col], 1e-9) << "row " << r << " column " << col;
            for (int k = 0; k < 2 * n; ++k) {
                const double w = want[static_cast<std::size_t>(gsf->cols() + k)];
                // The tolerance is relative for results above one and absolute below, so results
                // near 0 are not held to an impossible precision.
                EXPECT_NEAR(run.table.value(gsf->cols() + k, r), w, 2e-4 * std::max(1.0, std::fabs(w)))
                    << "row " << r << " result " << k;
            }
        }
    }
}

// ---------------------------------------------------------------- stepping

TEST(SpectrumBatchTest, StepsOfEachScheme) {
    auto gsf = test::makeMixtureProject(100);
    struct Case {
        const char* name;
        TFitScheme scheme;
        int m, index, count;
        // A step is a pair of first record and number of records. The two pairs below it stay
        // unused when no step is expected.
        std::size_t steps;
        std::pair<int, int> first, last;
    } cases[] = {
        // Blocks start at 0, 5, ..., 95: the last full block is fitted too.
        {"repeated 5", fsRepeatedFit, 5, 0, 100, 20, {0, 5}, {95, 5}},
        {"smart fit 1 fits every record", fsSmartFit, 1, 0, 100, 100, {0, 1}, {99, 1}},
        {"smart fit 10", fsSmartFit, 10, 0, 100, 91, {0, 10}, {90, 10}},
        {"no sum reaches past the range", fsRepeatedFit, 5, 10, 17, 3, {10, 5}, {20, 5}},
        {"traditional 3 cuts the last block", fsTraditionalFit, 3, 0, 10, 4, {0, 3}, {9, 1}},
        {"a range shorter than a block", fsSmartFit, 8, 90, 5, 0, {}, {}},
        {"an empty range", fsFitEach, 1, 50, 0, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Planning needs no fit, so the steps are checked without a run. Smart fit 10 moves by one
        // record and gives 100 - 10 + 1 = 91 steps. Repeated fit over rows 10 to 26 stops after
        // the block at 20, since one at 25 would need row 29.
        const SpectrumBatch batch(*gsf, c.index, c.count, settingsFor(c.scheme, c.m));
        const auto steps = batch.plannedSteps();
        ASSERT_EQ(steps.size(), c.steps);
        // front() and back() on an empty vector are undefined, so the cases without steps end
        // here.
        if (steps.empty()) continue;
        EXPECT_EQ(steps.front(), c.first);
        EXPECT_EQ(steps.back(), c.last);
    }
}

TEST(SpectrumBatchTest, TheGuidelineEndsASumWhereItsRoundedValueChanges) {
    auto gsf = test::makeMixtureProject(12);
    // Rounded, the values are 1 1 1 2 2 3 3 3 3 3 3 4. The first sum ends after three records and
    // the second after two. The third would go on but is full at four.
    const double line[12] = {1.2, 0.8, 1.4, 2.0, 2.0, 2.6, 3.0, 3.0, 3.0, 3.0, 3.0, 4.0};
    for (int r = 0; r < 12; ++r) gsf->setValue(1, r, line[r]);
    TSpectrumProcessorSettings s = settingsFor(fsRepeatedFit, 4);
    s.useGuideline = true;
    s.guidelineColumn = 1;
    const SpectrumBatch batch(*gsf, 0, 12, s);
    EXPECT_EQ(batch.plannedSteps(), (std::vector<std::pair<int, int>>{{0, 3}, {3, 2}, {5, 4}}));
    // The next block would start at 9, where no block of 4 fits any more.

    for (int r = 0; r < 12; ++r) gsf->setValue(1, r, r);
    // Now every record has a value of its own, so each sum stops after its first record although
    // four are allowed.
    const SpectrumBatch single(*gsf, 0, 12, s);
    for (const auto& [i, n] : single.plannedSteps()) EXPECT_EQ(n, 1) << i;
}

TEST(SpectrumBatchTest, ConditionalWithoutLimitsAcceptsEveryRecordAlone) {
    auto gsf = test::makeMixtureProject(10);
    TSpectrumProcessorSettings s = settingsFor(fsConditionalFit, 1);
    // A limit of "0" counts as no limit, just like a blank. Taken literally, no fit could meet it
    // and the run would give no row.
    s.uncertainties = {"0", "", "0"};
    const BatchRun run = runBatch(*gsf, 0, 10, s);
    ASSERT_EQ(run.table.rows(), 10);
    // Column 0 holds the record number, so this shows that no record was skipped or merged into
    // another.
    for (int r = 0; r < 10; ++r) EXPECT_EQ(run.table.value(0, r), r);
}

TEST(SpectrumBatchTest, SettingsOutOfRangeAreRefused) {
    auto gsf = test::makeMixtureProject(10);
    // The settings are taken by value, so one refusal cannot affect the next. The constructor
    // itself must throw; run is not called.
    const auto refused = [&](int index, int count, TSpectrumProcessorSettings s) {
        EXPECT_THROW(SpectrumBatch(*gsf, index, count, s), Error);
    };
    // Records 5 to 10 are asked for and the last one is 9: the sum of index and count is checked,
    // not each of them alone.
    refused(5, 6, settingsFor(fsFitEach, 1));
    refused(-1, 2, settingsFor(fsFitEach, 1));
    refused(0, 10, settingsFor(fsRepeatedFit, 0));
    refused(0, 10, settingsFor(fsTraditionalFit, 101));
    TSpectrumProcessorSettings s = settingsFor(fsSmartFit, 2);
    s.useGuideline = true;
    s.guidelineColumn = 7;
    refused(0, 10, s);
    s = settingsFor(fsTraditionalFit, 1);
    // The window method needs a window for each of the three nuclides, so two are refused.
    s.windows.pop_back();
    refused(0, 10, s);

    s = settingsFor(fsConditionalFit, 1);
    s.uncertainties = {"5", "x1", ""};
    try {
        SpectrumBatch(*gsf, 0, 10, s);
        FAIL() << "a limit that is no number was taken";
    } catch (const Error& e) {
        // The message must name the nuclide whose limit is wrong. The bad text is the second one
        // and belongs to U238.
        EXPECT_NE(std::string(e.what()).find("U238"), std::string::npos) << e.what();
    }
    s = settingsFor(fsTraditionalFit, 1);
    // The lower bound lies above the upper one. The check after it shows that the refusal comes
    // before any window reaches the project.
    s.windows[1] = {1860, 1660};
    refused(0, 10, s);
    EXPECT_EQ(gsf->gammaTools().fitEngine().nuclideWindow(0).LLD, 0) << "no window was set";
}

// ---------------------------------------------------------------- threads and the drivers

bool sameBits(const TNPA& a, const TNPA& b) {
    if (a.rows() != b.rows() || a.cols() != b.cols()) return false;
    for (int c = 0; c < a.cols(); ++c)
        for (int r = 0; r < a.rows(); ++r) {
            const double x = a.value(c, r), y = b.value(c, r);
            // Comparing bytes is stricter than ==: it tells 0 from -0 and accepts a NaN that has
            // the same bits on both sides.
            if (std::memcmp(&x, &y, sizeof x) != 0) return false;
        }
    return true;
}

// The viewer's drivers, stepped as the batch steps, on the project's own calibration.
TNPA driverRows(TGSF& gsf, const SpectrumBatch& batch, const TSpectrumProcessorSettings& s) {
    TNPA out = emptyOutput(gsf);
    SpectrumFitter fitter;
    fitter.setProject(&gsf);
    const TFitMode mode = s.useNNLS ? fmNNLS : fmChiSquared;
    // Using the batch's own plan leaves the fitting as the only thing that can differ between the
    // two tables.
    for (const auto& [i, n] : batch.plannedSteps()) {
        TNPA_Row row = s.scheme == fsFitEach          ? fitter.Fit(i, false, mode)
                       : s.scheme == fsTraditionalFit ? fitter.traditionalFit(i, n, false, s.averageAux)
                                                      : fitter.averageAndFit(i, n, false, s.averageAux, mode);
        // A driver answers with an empty row when there is nothing to store, as for a tagged
        // record, and the batch must leave out the same rows.
        if (!row.empty()) out.appendRow(row);
    }
    return out;
}

TEST(SpectrumBatchTest, AnyThreadCountGivesTheDriversRowsBitForBit) {
    auto gsf = test::makeMixtureProject(600, 1024, 0.29);
    // Nine gains from 0.29 to 0.2932 take turns, so a thread that reused the calibration of the
    // record before would give other bits.
    for (int r = 0; r < 600; ++r) gsf->spectrum(r).setStabilization(0.29f + 0.0004f * (r % 9), true);
    gsf->SetTag(250, true, 1);
    gsf->setBGSpectrum(test::rampSpectrum(0.0f, 0.001f));
    // Records shorter and longer than the project's channel count, as a project file may hold:
    // the drivers fit them cut or filled with zeros.
    for (const auto& [record, channels] : {std::pair{77, 1000}, std::pair{78, 1100}}) {
        // A record is made with the wanted channel count, filled from the original and put back in
        // its place. Records 77 and 78 end up shorter and longer than the 1024 channels of the
        // rest.
        TGammaSpectrum other = TGammaSpectrum::CreateSized(channels);
        other.copyFrom(gsf->spectrum(record));
        gsf->spectrum(record) = other;
    }
    // The conditional scheme is not in the list: it decides while fitting how many records to sum,
    // and driverRows has no driver for that.
    for (TFitScheme scheme : {fsFitEach, fsSmartFit, fsRepeatedFit, fsTraditionalFit}) {
        SCOPED_TRACE(scheme);
        TSpectrumProcessorSettings s = settingsFor(scheme, 3);
        // One scheme of the four uses the non-negative fit, so both modes are compared.
        s.useNNLS = scheme == fsSmartFit;
        const BatchRun serial = runBatch(*gsf, 0, 600, s, 1);
        // A copy, not a reference: the parallel run and the drivers both write to the project's
        // record afterwards.
        const TFitresults afterSerial = gsf->getFitresults();
        const BatchRun parallel = runBatch(*gsf, 0, 600, s, 4);
        EXPECT_TRUE(sameBits(serial.table, parallel.table));
        EXPECT_EQ(gsf->getFitresults().Conc, afterSerial.Conc);
        EXPECT_TRUE(sameBits(serial.table, driverRows(*gsf, SpectrumBatch(*gsf, 0, 600, s), s)));
        // The project's fit-result record ends as after the last fit of the drivers.
        EXPECT_EQ(gsf->getFitresults().Conc, afterSerial.Conc);
    }
}

// ---------------------------------------------------------------- failures, cancel, texts

TEST(SpectrumBatchTest, AFailingFitStopsTheRunAndKeepsTheRowsBeforeIt) {
    for (TFitScheme scheme : {fsFitEach, fsConditionalFit}) {
        SCOPED_TRACE(scheme);
        auto gsf = test::makeMixtureProject(3000);
        // A record without a gain cannot be stabilised.
        gsf->spectrum(2345).setStabilization(std::nanf(""), true);
        TNPA out = emptyOutput(*gsf);
        // With one row already there, a run that confuses rowsAdded with the size of the table is
        // caught.
        out.appendRow(TNPA_Row(static_cast<std::size_t>(out.cols()), 1.0));
        TSpectrumProcessorSettings s = settingsFor(scheme, 1);
        const TSpectrumBatchResult result =
            SpectrumBatch(*gsf, 0, 3000, s).run(out, silentProgress(), CancelToken::none(), 4);
        EXPECT_EQ(result.failedRecord, 2345);
        EXPECT_NE(result.failure.find("invalid stabilisation parameters"), std::string::npos) << result.failure;
        // Records 0 to 2344 are 2345 rows. Behind the old row they fill rows 1 to 2345, and the
        // last of them holds record 2344.
        EXPECT_EQ(result.rowsAdded, 2345);
        EXPECT_EQ(out.rows(), 2346);
        EXPECT_EQ(out.value(0, 2345), 2344);
        const TLogRecord& last = gsf->projectLog().getLog().back();
        EXPECT_EQ(last._eventID, 1);
        EXPECT_EQ(last._event, "Processing stopped at record 2345: " + result.failure);
    }
}

// A run of 40,000 records is fitted in three blocks of work: the rows behind tagged records move
// up within a block and across blocks, and a fit that fails in a later block keeps exactly the
// rows before it, behind a row the table held already.
TEST(SpectrumBatchTest, TaggedRecordsLeaveNoGapsInAnyBlock) {
    constexpr int kRecords = 40000, kFailing = 30000;
    auto gsf = test::makeMixtureProject(kRecords);
    // An early record, two neighbours at 16384, the very last record and, below, a hundred in a
    // row: 104 tags, so 39896 rows are expected.
    std::vector<int> tagged = {5, 16383, 16384, kRecords - 1};
    for (int r = 20000; r < 20100; ++r) tagged.push_back(r);
    for (int r : tagged) gsf->SetTag(r, true, 1);
    const TSpectrumProcessorSettings s = settingsFor(fsFitEach, 1);
    // The expected rows have to be computed before the gain of kFailing is spoiled, as they also
    // serve the failing run further down.
    const TNPA expected = driverRows(*gsf, SpectrumBatch(*gsf, 0, kRecords, s), s);
    ASSERT_EQ(expected.rows(), kRecords - static_cast<int>(tagged.size()));
    for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(sameBits(runBatch(*gsf, 0, kRecords, s, threads).table, expected));
    }

    gsf->spectrum(kFailing).setStabilization(std::nanf(""), true);
    TNPA out = emptyOutput(*gsf);
    out.appendRow(TNPA_Row(static_cast<std::size_t>(out.cols()), 1.0));
    const TSpectrumBatchResult result =
        SpectrumBatch(*gsf, 0, kRecords, s).run(out, silentProgress(), CancelToken::none(), 3);
    EXPECT_EQ(result.failedRecord, kFailing);
    // Of the tags, 103 lie below record 30000 and only the last record's lies above, so 29897 rows
    // are kept.
    const int kept =
        kFailing - static_cast<int>(std::count_if(tagged.begin(), tagged.end(), [](int r) { return r < kFailing; }));
    EXPECT_EQ(result.rowsAdded, kept);
    ASSERT_EQ(out.rows(), 1 + kept);
    EXPECT_EQ(out.value(0, 0), 1.0);
    for (int c = 0; c < out.cols(); ++c)
        for (int r = 0; r < kept; ++r) {
            // Row r of the run stands at 1 + r because of the row put in first; the complete run's
            // rows serve as reference up to the failure.
            const double x = out.value(c, 1 + r), y = expected.value(c, r);
            ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "column " << c << ", row " << r;
        }
}

// The hook cancels a quarter into the run, as the window's Break button does between steps.
TEST(SpectrumBatchTest, ACancelledRunKeepsItsRowsAndLogsWhatItDid) {
    auto gsf = test::makeMixtureProject(20000);
    CancelToken cancel;
    RecordingProgress progress;
    TNPA out = emptyOutput(*gsf);
    std::vector<int> hooked;
    const auto hook = [&](int i, int) {
        hooked.push_back(i);
        // The hook is called at chosen steps and not at each one. The first call at or beyond 5000
        // comes at record 5100, where 25.5 percent rounds to 26.
        if (i >= 5000) cancel.cancel();
    };
    const TSpectrumBatchResult result =
        SpectrumBatch(*gsf, 0, 20000, settingsFor(fsFitEach, 1)).run(out, progress, cancel, 2, hook);
    EXPECT_TRUE(result.cancelled);
    EXPECT_GT(result.rowsAdded, 5000);
    EXPECT_LT(result.rowsAdded, 20000);
    EXPECT_EQ(out.rows(), result.rowsAdded);
    // The kept rows must be an unbroken start of the range, whatever order the threads finished
    // in.
    for (int r = 0; r < out.rows(); ++r) ASSERT_EQ(out.value(0, r), r);
    // One step per new percent of the range (half a percent rounds to even), in order.
    ASSERT_GE(hooked.size(), 25u);
    // One percent is 200 records. Record 100 is at 0.5, which rounds to 0, so 101 is the first to
    // reach 1. Record 300 is at 1.5, which rounds to 2 at once.
    EXPECT_EQ(hooked[0], 101);
    EXPECT_EQ(hooked[1], 300);
    EXPECT_TRUE(std::is_sorted(hooked.begin(), hooked.end()));
    // Progress is closed also after a cancel, so a display does not stay in its running state.
    EXPECT_TRUE(progress.isDone());
    const TLogRecord& last = gsf->projectLog().getLog().back();
    // The log names the range that was asked for, not the part that was finished; the number of
    // rows done is found in the result.
    EXPECT_EQ(last._event, "Processed input rows 0 to 20000 using Fit all. Results pasted starting at row 0");
}

TEST(SpectrumBatchTest, TheSettingTextNamesTheSchemeAndTheFirstRow) {
    auto gsf = test::makeMixtureProject(10);
    struct Case {
        TFitScheme scheme;
        int m;
        const char* text;
    } cases[] = {
        {fsFitEach, 1, "Fit all"},
        {fsSmartFit, 7, "Smart fit, average 7"},
        {fsRepeatedFit, 5, "Repeated average 5"},
        {fsConditionalFit, 1, "Conditional Fit using uncertainties Uncertainty (%)\r\n5\r\n\r\n0\r\n"},
        {fsTraditionalFit, 3, "Windows fit using smoothing 3"},
    };
    for (const Case& c : cases) {
        TSpectrumProcessorSettings s = settingsFor(c.scheme, c.m);
        // These show up in the conditional scheme's text alone. Each limit takes a line after a
        // title line, so the blank one leaves an empty line.
        s.uncertainties = {"5", "", "0"};
        EXPECT_EQ(SpectrumBatch(*gsf, 0, 10, s).settingUsed(81),
                  std::string(c.text) + ". Results pasted starting at row 81");
    }
}

TEST(SpectrumBatchTest, LimitsAndWindowsFromTheirTexts) {
    // Percentages become fractions: "5" gives 0.05, and the blanks around 12.5 are ignored. An
    // empty text and "0" both give 1e10, a limit no ordinary uncertainty reaches.
    EXPECT_EQ(conditionalLimits({"5", "", "0", " 12.5 "}, {}), (std::vector<float>{0.05f, 1e10f, 1e10f, 0.125f}));
    auto gsf = test::makeMixtureProject(2);
    applyEnergyWindows(gsf->gammaTools(), {{1375, 1579}, {1660, 1860}, {2410, 2810}});
    const TFitEngine& engine = gsf->gammaTools().fitEngine();
    // Ten keV make one element and the rest is cut off: 1375 gives 137 and 1579 gives 157, where
    // rounding would give 158.
    EXPECT_EQ(engine.nuclideWindow(0).LLD, 137);
    EXPECT_EQ(engine.nuclideWindow(0).ULD, 157);
    EXPECT_EQ(engine.nuclideWindow(2).ULD, 281);
}

}  // namespace
