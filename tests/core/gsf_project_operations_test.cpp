// Project operations: import preparation, spectrum checks, re-stabilisation, fitting into result
// rows, look-up, gap filling, and an import from calibration to saved and reloaded project.
// Test labels: threads

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <thread>

#include "core/calibration/calibration_json.h"
#include "base/error.h"
#include "base/progress.h"
#include "core/project/gsf_project.h"
#include "tests/base/support/callback_progress.h"
#include "tests/core/support/survey_project.h"
#include "tests/base/support/temp_folder.h"

namespace velkor {
namespace {

using test::makeSurveyCalibration;
using test::mcaAtGain;

// One mixture serves every imported record, so spectra of equal live time differ only in gain and
// a change in a fitted gain can't come from the composition.
const std::vector<double> kMixture = {40.0, 25.0, 30.0};

// Counts no mixture of the standard spectra explains: one line on a flat floor.
TMCASpectrum unexplainable() {
    TMCASpectrum s(512, 50.0f);
    // The line at channel 300 holds 1,000,000 counts against 50 on the floor, so no gain brings
    // the fit under the chi-square limit of 3 used in these tests.
    s[300] = 1e6f;
    return s;
}

// An imported project of `gains.size()` records of 512 channels, each seen at its gain.
std::unique_ptr<TGSF> importedProject(const std::vector<double>& gains, double liveTime = 60.0,
                                      CoreProfile profile = CoreProfile::Main) {
    auto gsf = std::make_unique<TGSF>(profile);
    // The import sets the number of rows, so it comes before the values and spectra are written by
    // row index.
    gsf->initializeForImport(*makeSurveyCalibration(profile), {"Spectrum No", "Height"},
                             static_cast<int>(gains.size()));
    for (std::size_t r = 0; r < gains.size(); ++r) {
        const int row = static_cast<int>(r);
        // Both columns follow from the row number, so tests can predict them: row 8 holds 8 and
        // 108.
        gsf->setValue(0, row, row);
        gsf->setValue(1, row, 100.0 + row);
        // Time stamps are in days and one second apart, whatever the live time is. The stored
        // spectrum is not stabilised yet; the tests run RedoStabilization themselves.
        gsf->setSpectrum(row, mcaAtGain(kMixture, liveTime, gains[r], 512), static_cast<float>(liveTime),
                         45292.5 + row / 86400.0);
    }
    return gsf;
}

// Importing from a calibration file and from a calibration object must leave the same project
// behind, apart from the text of the log entry.
TEST(ProjectOperations, InitializeForImport) {
    test::TempFolder folder;
    const std::string ncf = folder.file("detector.ncf");
    auto tools = makeSurveyCalibration();
    tools->SaveAs(ncf);

    TGSF fromFile;
    // Saving first gives this project a file name, so the check for an empty name below shows that
    // the import clears it.
    fromFile.SaveAs(folder.file("old.gsf"));
    fromFile.initializeForImport(ncf, {"A", "B"}, 3);
    TGSF fromObject;
    fromObject.initializeForImport(*tools, {"A", "B"}, 3);
    for (TGSF* gsf : {&fromFile, &fromObject}) {
        EXPECT_EQ(gsf->fileName(), "");
        EXPECT_EQ(gsf->rows(), 3);
        EXPECT_EQ(gsf->getSpectra().count(), 3);
        for (int r = 0; r < 3; ++r) {
            EXPECT_TRUE(gsf->IsValid(r));
            EXPECT_FALSE(gsf->IsTagged(r));
            // Each row starts with 512 zero channels, before any spectrum is set.
            EXPECT_EQ(gsf->spectrum(r).MCASpectrum(), TMCASpectrum(512, 0.0f));
        }
        EXPECT_EQ(calibrationRecordOf(gsf->gammaTools()).nuclideSpectra, calibrationRecordOf(*tools).nuclideSpectra);
        // The leading space belongs to the expected sender text.
        EXPECT_EQ(gsf->projectLog().getLog().back()._sender, " unit_gsf");
    }
    EXPECT_EQ(fromFile.projectLog().getLog().back()._event, "Imported " + ncf);
    EXPECT_EQ(fromObject.projectLog().getLog().back()._event, "Imported RG10345");

    // A calibration file that does not exist must raise Error.
    TGSF missing;
    EXPECT_THROW(missing.initializeForImport(folder.file("none.ncf"), {"A"}, 1), Error);
}

TEST(ProjectOperations, SetAndCheckSpectrum) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> channels;
        float liveTime;
        bool ok;
    };
    // Each case gives channels, live time and verdict. The live time must be above zero, so 0, -1
    // and NaN fail. A single negative or NaN channel fails, while an empty channel list passes.
    const std::vector<Case> cases = {
        {{0, 5, 3}, 0, false}, {{0, 5, 3}, 1, true}, {{0, -1}, 1, false}, {{}, 1, true},
        {{1, nan}, 1, false},  {{1, 2}, nan, false}, {{1, 2}, -1, false},
    };
    for (const auto& c : cases) EXPECT_EQ(TGSF::checkSpectrum(c.channels, c.liveTime), c.ok);
    // Spectra of many channels are checked a run of channels at a time: one failing channel
    // anywhere in a run or in the rest after the last run fails the spectrum; minus zero and
    // infinity pass.
    for (const std::size_t length : {63u, 64u, 65u, 128u, 512u, 513u}) {
        for (const float value :
             {-1.0f, nan, -std::numeric_limits<float>::infinity(), -0.0f, std::numeric_limits<float>::infinity()}) {
            for (const std::size_t at :
                 {std::size_t{0}, std::size_t{31}, std::size_t{63}, std::size_t{64}, length - 1}) {
                // Short spectra lack some of the positions: length 63 skips 63 and 64, length 64
                // skips only 64.
                if (at >= length) continue;
                std::vector<float> channels(length, 2.0f);
                channels[at] = value;
                // The comparison gives the expected verdict itself: NaN compares false like the
                // negative values, while minus zero equals zero and infinity is above it.
                EXPECT_EQ(TGSF::checkSpectrum(channels, 1), value >= 0.0f) << length << " " << value << " at " << at;
            }
        }
        EXPECT_TRUE(TGSF::checkSpectrum(std::vector<float>(length, 0.0f), 1)) << length;
    }

    TGSF gsf;
    gsf.initializeForImport(*makeSurveyCalibration(), {"A"}, 2);
    // A gain and a valid flag are planted here so that the checks below can see setSpectrum
    // discard them.
    gsf.spectrum(1).setStabilization(0.7f, true);
    gsf.setSpectrum(1, std::vector<float>{1, 2, 3}, 12.5f, 45000.25);
    const TGammaSpectrum& s = gsf.spectrum(1);
    // Three channels were given, yet the spectrum keeps its 512: the given ones are copied to the
    // front and the rest are zero.
    EXPECT_EQ(s.getLength(), 512);
    EXPECT_EQ(s.MCASpectrum()[2], 3.0f);
    EXPECT_EQ(s.MCASpectrum()[3], 0.0f);
    EXPECT_EQ(s._liveTime, 12.5f);
    EXPECT_EQ(s.TimeStamp, 45000.25);
    // New counts make the old gain meaningless, so the gain falls back to -1, the mark of a
    // spectrum not stabilised yet, and the valid flag is dropped.
    EXPECT_EQ(s.A1, -1.0f);
    EXPECT_FALSE(s._stabValid);
    // Rows run from 0 to 1, so row 2 is refused. The empty channel list is not the cause, as
    // checkSpectrum accepts one.
    EXPECT_THROW(gsf.setSpectrum(2, {}, 1, 0), Error);
}

TEST(ProjectOperations, RedoStabilizationFindsTheGainOfEachGroup) {
    const std::vector<double> gains = {0.55, 0.56, 0.60, 0.62, 0.65, 0.70};
    auto gsf = importedProject(gains);
    // Every record stands alone: no counts or live time to reach.
    gsf->RedoStabilization(0, 50, 3.0f, 0.0f, false);
    // The run appends the Stab column behind the two imported ones, hence index 2.
    const int stab = gsf->IndexOfHeader("Stab");
    ASSERT_EQ(stab, 2);
    for (int r = 0; r < gsf->rows(); ++r) {
        EXPECT_NEAR(gsf->spectrum(r).A1, gains[static_cast<std::size_t>(r)], 0.002) << r;
        EXPECT_TRUE(gsf->spectrum(r)._stabValid);
        // The column holds the gain exactly, not a rounded copy, since every float has an exact
        // double.
        EXPECT_EQ(gsf->value(stab, r), gsf->spectrum(r).A1);
    }
    EXPECT_EQ(gsf->projectLog().eventCount(), 1);  // the import only: every group was valid

    // Again with every record in one group: one gain for all, the same column.
    gsf->RedoStabilization(std::numeric_limits<int>::max(), 50, 3.0f, 0.0f, true);
    EXPECT_EQ(gsf->cols(), 3);
    for (int r = 1; r < gsf->rows(); ++r) EXPECT_EQ(gsf->spectrum(r).A1, gsf->spectrum(0).A1);
    EXPECT_GT(gsf->spectrum(0).A1, 0.55f);
    EXPECT_LT(gsf->spectrum(0).A1, 0.70f);
}

// Reasons are bits: 4 stands for invalid stabilisation and is set and cleared by the run, while
// other bits must survive it.
TEST(ProjectOperations, InvalidGroupsAreTaggedCountedAndClearedWhenValidAgain) {
    auto gsf = importedProject({0.6, 0.6, 0.6, 0.6, 0.6});
    for (int r : {2, 3}) gsf->setSpectrum(r, unexplainable(), 60.0f, 0);
    gsf->SetTag(0, true, 1);  // a reason of its own, kept
    gsf->RedoStabilization(0, 50, 3.0f, 0.0f, false);
    // Row 1 is the last valid group before the bad rows 2 and 3, so its gain is the one they must
    // take over, bit for bit.
    const float good = gsf->spectrum(1).A1;
    for (int r : {2, 3}) {
        EXPECT_FALSE(gsf->spectrum(r)._stabValid);
        EXPECT_EQ(gsf->spectrum(r).A1, good) << "keeps the last good gain";
        EXPECT_TRUE(gsf->IsTagged(r));
        EXPECT_EQ(gsf->GetReason(r), 4);
    }
    // A bad group does not spoil those after it: row 4 is found valid again.
    EXPECT_TRUE(gsf->spectrum(4)._stabValid);
    EXPECT_EQ(gsf->projectLog().getLog().back()._event, "2 spectra tagged with invalid stabilization");

    // Measured again, the rows stabilise and lose the reason; the row with its own reason keeps it.
    for (int r : {2, 3}) gsf->setSpectrum(r, mcaAtGain(kMixture, 60.0, 0.6, 512), 60.0f, 0);
    // Row 3 now carries 4 + 2 = 6. Clearing bit 4 leaves 2, so the row must stay tagged, whereas
    // row 2 goes from 4 to 0 and loses its tag.
    gsf->SetTag(3, true, 4 | 2);
    gsf->RedoStabilization(0, 50, 3.0f, 0.0f, false);
    EXPECT_FALSE(gsf->IsTagged(2));
    EXPECT_EQ(gsf->GetReason(2), 0);
    EXPECT_TRUE(gsf->IsTagged(3));
    EXPECT_EQ(gsf->GetReason(3), 2);
    EXPECT_TRUE(gsf->IsTagged(0));
    EXPECT_EQ(gsf->GetReason(0), 1);

    // A limit no chi-square is below: every group invalid, the calibration's gain everywhere.
    gsf->RedoStabilization(0, 50, 0.0f, 0.0f, false);
    // Without a valid group there is no last good gain to carry on. The fallback is the
    // calibration's gain, not the gains that the previous run left in the records.
    for (int r = 0; r < gsf->rows(); ++r) EXPECT_EQ(gsf->spectrum(r).A1, 0.6f);
    EXPECT_EQ(gsf->projectLog().getLog().back()._event, "5 spectra tagged with invalid stabilization");

    // The other builds make no log entry.
    auto parser = importedProject({0.6, 0.6}, 60.0, CoreProfile::Parser);
    // The count is taken after the import, so only entries made by the stabilisation could change
    // it. The zero limit makes both groups invalid, which would otherwise be logged.
    const int entries = parser->projectLog().eventCount();
    parser->RedoStabilization(0, 50, 0.0f, 0.0f, false);
    EXPECT_EQ(parser->projectLog().eventCount(), entries);
    EXPECT_GE(parser->IndexOfHeader("Stab"), 0);
}

// A survey whose gain walks out of the calibration's interval (here 1.0 to 1.3) in steps that the
// partial search (the gain before +- 0.1, within 0.3 to 3.0) follows: the group whose gain ends outside
// is not valid however well it fits, the ones after it are searched afresh, and the run counts it.
TEST(ProjectOperations, GainsOutsideTheCalibrationsIntervalAreNotValid) {
    // From 1.05 the partial search covers 0.95 to 1.15, so it does find 0.97 for row 5, but that
    // is below the lower bound of 1.0. The earlier steps are 0.05 and stay inside the interval.
    const std::vector<double> gains = {1.25, 1.20, 1.15, 1.10, 1.05, 0.97, 0.93, 0.93};
    for (const bool fullUpdate : {false, true}) {
        // The single-threaded run has to come first in the list of thread counts, because it fills
        // this reference for the runs with 2 and 8 threads.
        std::vector<std::uint32_t> serialGains;
        for (const unsigned threads : {1u, 2u, 8u}) {
            SCOPED_TRACE(testing::Message() << "full " << fullUpdate << ", threads " << threads);
            auto gsf = importedProject(gains, 20.0);
            // The interval is changed in the project's own calibration after the import and before
            // the run, which reads it there.
            gsf->gammaTools().FStabInterval = {1.0f, 1.3f};
            gsf->RedoStabilization(0, 50, 3.0f, 0.0f, fullUpdate, silentProgress(), CancelToken::none(), threads);
            for (int r = 0; r < 5; ++r) {
                EXPECT_NEAR(gsf->spectrum(r).A1, gains[static_cast<std::size_t>(r)], 0.002) << r;
                EXPECT_TRUE(gsf->spectrum(r)._stabValid) << r;
                EXPECT_FALSE(gsf->IsTagged(r)) << r;
            }
            for (int r = 5; r < 8; ++r) {
                EXPECT_FALSE(gsf->spectrum(r)._stabValid) << r;
                EXPECT_EQ(gsf->GetReason(r), 4) << r;
                // Rows 5 to 7 all take the gain of row 4. The 0.97 found for row 5 is not passed
                // on, since its group was rejected.
                EXPECT_EQ(gsf->spectrum(r).A1, gsf->spectrum(4).A1) << "keeps the last good gain, " << r;
            }
            const auto& log = gsf->projectLog().getLog();
            // Two entries are read from the end, so the size is asserted before indexing. The
            // entry about the interval comes before the one about tags: one group was outside, but
            // three spectra are tagged.
            ASSERT_GE(log.size(), 2u);
            // The last two groups fail the chi-square as well (their gain is not in the searched range at
            // all) and are not counted as outside.
            EXPECT_EQ(log[log.size() - 2]._event,
                      "1 group stabilized at a gain outside the calibration's interval 1 to 1.3");
            EXPECT_EQ(log.back()._event, "3 spectra tagged with invalid stabilization");
            std::vector<std::uint32_t> bits;
            // Gains are compared as bit patterns, so even a difference in the last binary digit
            // between thread counts fails the test.
            for (int r = 0; r < gsf->rows(); ++r) bits.push_back(std::bit_cast<std::uint32_t>(gsf->spectrum(r).A1));
            if (threads == 1) serialGains = bits;
            else EXPECT_EQ(bits, serialGains);
        }
    }
}

TEST(ProjectOperations, ParallelStabilizationEqualsTheSerialRun) {
    std::vector<double> gains;
    for (int r = 0; r < 24; ++r) gains.push_back(0.5 + 0.01 * r);
    auto serial = importedProject(gains, 20.0);
    auto parallel = importedProject(gains, 20.0);
    // Records of 20 s with a minimum of 40 s form pairs: 0 and 1, 2 and 3, and so on. Bad rows 5,
    // 6 and 13 therefore spoil the pairs 4-5, 6-7 and 12-13.
    for (int r : {5, 6, 13}) {  // invalid groups among valid ones
        serial->setSpectrum(r, unexplainable(), 20.0f, 0);
        parallel->setSpectrum(r, unexplainable(), 20.0f, 0);
    }
    serial->RedoStabilization(0, 50, 3.0f, 40.0f, true, silentProgress(), CancelToken::none(), 1);
    // The two projects are built alike and differ only in the thread count, 1 against 5.
    parallel->RedoStabilization(0, 50, 3.0f, 40.0f, true, silentProgress(), CancelToken::none(), 5);
    for (int r = 0; r < serial->rows(); ++r) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(parallel->spectrum(r).A1),
                  std::bit_cast<std::uint32_t>(serial->spectrum(r).A1))
            << r;
        EXPECT_EQ(parallel->spectrum(r)._stabValid, serial->spectrum(r)._stabValid);
        EXPECT_EQ(parallel->GetReason(r), serial->GetReason(r));
    }
    int tagged = 0;
    for (int r = 0; r < serial->rows(); ++r) tagged += serial->GetReason(r) == 4;
    // A group is judged on its summed spectrum, so good rows 4, 7 and 12 become invalid together
    // with their partners.
    for (int r : {4, 5, 6, 7, 12, 13}) EXPECT_FALSE(serial->spectrum(r)._stabValid) << r;
    EXPECT_EQ(serial->projectLog().getLog().back()._event,
              std::to_string(tagged) + " spectra tagged with invalid stabilization");
    EXPECT_EQ(parallel->projectLog().getLog().back()._event, serial->projectLog().getLog().back()._event);
}

TEST(ProjectOperations, RedoStabilizationReportsToASinkAndACancelLeavesTheProjectAsItWas) {
    const std::vector<double> gains = {0.55, 0.56, 0.60, 0.62, 0.65, 0.70};
    for (const bool fullUpdate : {false, true}) {
        auto gsf = importedProject(gains);
        RecordingProgress progress;
        gsf->RedoStabilization(0, 50, 3.0f, 0.0f, fullUpdate, progress, CancelToken::none(), 2);
        // The text is reported once for the whole run, not once per group.
        EXPECT_EQ(progress.texts(), std::vector<std::string>{"Stabilizing the spectra"});
        ASSERT_FALSE(progress.fractions().empty());
        EXPECT_EQ(progress.fractions().back(), 1.0);
        EXPECT_TRUE(progress.isDone());

        // Fractions are reported after whole groups, in order.
        for (std::size_t k = 0; k < progress.fractions().size(); ++k) {
            const double f = progress.fractions()[k];
            // Six groups of one record each make every fraction a multiple of 1/6, so six times
            // the fraction is a whole number. A report from within a group would break this.
            EXPECT_DOUBLE_EQ(f * 6.0, std::round(f * 6.0)) << f;
            if (k > 0) {
                EXPECT_GE(f, progress.fractions()[k - 1]);
            }
        }

        // Cancelled at the first report, after the first group: no gain, tag or column changes.
        auto fresh = importedProject(gains);
        CancelToken cancel;
        int reports = 0;
        // The callback runs during the report and sets the token. The run must then notice it
        // before reporting again, hence exactly one report.
        test::CallbackProgress cancelling([&](double) {
            ++reports;
            cancel.cancel();
        });
        const int columns = fresh->cols();
        EXPECT_THROW(fresh->RedoStabilization(0, 50, 3.0f, 0.0f, fullUpdate, cancelling, cancel, 2), Cancelled);
        EXPECT_EQ(reports, 1) << "the run stops at the check after the report";
        EXPECT_EQ(fresh->cols(), columns) << fullUpdate;
        for (int r = 0; r < fresh->rows(); ++r) {
            // The first group had already been worked out when the cancel came. The gain of -1
            // shows that results are held back until the run completes instead of being written
            // group by group.
            EXPECT_EQ(fresh->spectrum(r).A1, -1.0f) << r;
            EXPECT_FALSE(fresh->IsTagged(r)) << r;
        }
    }
}

// Everything a re-stabilisation leaves behind, to compare runs bit for bit.
struct StabilizationOutcome {
    std::vector<std::uint32_t> gains;
    std::vector<bool> valid;
    std::vector<std::uint16_t> reasons;
    std::string lastLogEntry;

    // The defaulted comparison covers each member, so a field added here takes part in the serial
    // and parallel comparisons without further work.
    bool operator==(const StabilizationOutcome&) const = default;
};

// Runs one stabilisation on the given project and collects its results. Tags and gains stay in the
// project, so callers pass a new one for each run; otherwise reasons from an earlier run could
// enter the outcome. It also checks the Stab column against the gains for each run.
StabilizationOutcome restabilize(TGSF& gsf, float minLiveTime, bool fullUpdate, unsigned threads) {
    StabilizationOutcome outcome;
    gsf.RedoStabilization(0, 50, 3.0f, minLiveTime, fullUpdate, silentProgress(), CancelToken::none(), threads);
    const int stab = gsf.IndexOfHeader("Stab");
    for (int r = 0; r < gsf.rows(); ++r) {
        outcome.gains.push_back(std::bit_cast<std::uint32_t>(gsf.spectrum(r).A1));
        outcome.valid.push_back(gsf.spectrum(r)._stabValid);
        outcome.reasons.push_back(gsf.GetReason(r));
        EXPECT_EQ(gsf.value(stab, r), gsf.spectrum(r).A1) << r;
    }
    outcome.lastLogEntry = gsf.projectLog().getLog().back()._event;
    return outcome;
}

TEST(ProjectOperations, StabilizationOnAnyNumberOfThreadsEqualsTheSerialRun) {
    // 40 records of 20 s with a drifting gain, three of them beyond any fit.
    std::vector<double> gains;
    // The sine makes the gain move down as well as up between neighbours, always by less than
    // 0.014, so the drift stays easy to follow for a search around the gain before.
    for (int r = 0; r < 40; ++r) gains.push_back(0.55 + 0.004 * r + 0.01 * std::sin(r));
    auto project = [&] {
        auto gsf = importedProject(gains, 20.0);
        // With pairs, rows 7 and 8 fall into different groups, 6-7 and 8-9, so two invalid groups
        // follow each other. Row 30 spoils 30-31 alone.
        for (int r : {7, 8, 30}) gsf->setSpectrum(r, unexplainable(), 20.0f, 0);
        return gsf;
    };
    // One record per group and two per group: whole groups or the trials of one group go to the threads.
    for (const float minLiveTime : {0.0f, 40.0f}) {
        for (const bool fullUpdate : {true, false}) {
            // The temporary project lives until the end of the full expression, so the reference
            // passed to restabilize stays valid throughout the call.
            const StabilizationOutcome serial = restabilize(*project(), minLiveTime, fullUpdate, 1);
            // Makes sure that invalid groups occurred at all; without them the comparison would
            // not cover how the last good gain is carried across threads.
            EXPECT_NE(serial.lastLogEntry.find("spectra tagged with invalid stabilization"), std::string::npos);
            for (const unsigned threads : {2u, 8u}) {
                SCOPED_TRACE(testing::Message() << "minimum live time " << minLiveTime << ", full " << fullUpdate
                                                << ", threads " << threads);
                EXPECT_EQ(restabilize(*project(), minLiveTime, fullUpdate, threads), serial);
            }
        }
    }
}

TEST(ProjectOperations, ParallelRunsFitWithTheCalibrationsOwnEngineSettings) {
    // Records off the model's shape, so that the weighting of the fit moves the gains.
    auto project = [](int weightingPasses) {
        std::vector<double> gains;
        for (int r = 0; r < 40; ++r) gains.push_back(0.58 + 0.002 * r);
        auto gsf = importedProject(gains, 20.0);
        for (int r = 0; r < gsf->rows(); ++r) {
            // The channels are changed in place through the reference, before any stabilisation
            // has used them. The factor runs from 0.7 to 1.3 and its phase shifts with the row, so
            // each record is distorted differently and no count turns negative.
            TMCASpectrum& channels = gsf->spectrum(r).MCASpectrum();
            for (std::size_t n = 0; n < channels.size(); ++n)
                channels[n] *= static_cast<float>(1.0 + 0.3 * std::sin(0.7 * static_cast<double>(n) + r));
        }
        // A setting of the engine, not of the calibration record.
        gsf->gammaTools().fitEngine().setWeightingLoopCount(static_cast<std::uint8_t>(weightingPasses));
        return gsf;
    };
    for (const bool fullUpdate : {true, false}) {
        const StabilizationOutcome serial = restabilize(*project(1), 0.0f, fullUpdate, 1);
        EXPECT_EQ(restabilize(*project(1), 0.0f, fullUpdate, 2), serial) << "full " << fullUpdate;
        EXPECT_NE(restabilize(*project(2), 0.0f, fullUpdate, 1).gains, serial.gains)
            << "the setting must matter for this to show anything";
    }
    auto gsf = project(1);
    // The fits below need stabilised spectra, so the gains are found first.
    gsf->RedoStabilization(0, 50, 3.0f, 0.0f, false);
    // Each pair is a first row and a number of rows; together the four cover all 40 records once.
    const std::vector<std::pair<int, int>> ranges = {{0, 10}, {10, 10}, {20, 10}, {30, 10}};
    const std::vector<TNPA_Row> parallel = gsf->fitSpectra(ranges, 4);
    for (std::size_t k = 0; k < ranges.size(); ++k)
        EXPECT_EQ(parallel[k], gsf->fitSpectra(ranges[k].first, ranges[k].second)) << k;
}

TEST(ProjectOperations, GainSearchCallbacksOfAParallelRunComeInSerialOrderOnTheCallersThread) {
    struct Call {
        std::uint32_t a1, chi2;
        bool operator==(const Call&) const = default;
    };
    // The callback may touch state of the calling thread without locking, as this test does with
    // its vector. That holds only if parallel runs hand the calls back to this thread.
    const auto caller = std::this_thread::get_id();
    for (const bool fullUpdate : {true, false}) {
        std::vector<Call> runs[2];
        for (int run = 0; run < 2; ++run) {
            auto gsf = importedProject({0.6, 0.61, 0.63, 0.62, 0.64, 0.66}, 20.0);
            std::vector<Call>& calls = runs[run];
            // The callback keeps references to the call list and the thread id. Both outlive the
            // project, which is destroyed at the end of each pass.
            gsf->gammaTools().setNotifyStabUpdate([&](TEnergySpectrum&, float a1, TFitresults& r) {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                calls.push_back({std::bit_cast<std::uint32_t>(a1), std::bit_cast<std::uint32_t>(r.Chi2)});
            });
            gsf->RedoStabilization(0, 50, 3.0f, 40.0f, fullUpdate, silentProgress(), CancelToken::none(),
                                   run == 0 ? 1 : 4);
        }
        // Six records of 20 s with a minimum of 40 s give three groups. The lower bound keeps two
        // empty or very short lists from passing as equal.
        EXPECT_GT(runs[0].size(), 3u * 400u) << "three groups of some 400 fits each";
        // The lists are compared element by element, so the order of the calls counts as well as
        // their values.
        EXPECT_EQ(runs[1], runs[0]) << "full " << fullUpdate;
    }
}

TEST(ProjectOperations, FitSpectraSumsTheRecordsThatExist) {
    std::vector<double> gains(10, 0.6);
    auto gsf = importedProject(gains);
    gsf->RedoStabilization(0, 50, 3.0f, 0.0f, false);
    // Five records are asked for from row 8, but only rows 8 and 9 exist, so the result must equal
    // that of asking for two.
    const TNPA_Row tail = gsf->fitSpectra(8, 5);
    const TFitresults afterTail = gsf->getFitresults();
    const TNPA_Row two = gsf->fitSpectra(8, 2);
    EXPECT_EQ(tail, two);
    // The row consists of the project's three columns, a value and an uncertainty for each of
    // three elements, and four more values: 3 + 6 + 4 = 13.
    ASSERT_EQ(tail.size(), static_cast<std::size_t>(gsf->cols()) + 2 * 3 + 4);
    EXPECT_EQ(tail[0], 8.0);    // column 0 from the first record
    // Rows 8 and 9 hold 108 and 109, whose average is 108.5.
    EXPECT_EQ(tail[1], 108.5);  // the average of the others
    // Bq/kg of the elements with absolute uncertainties: the mixture of the standard spectra.
    const std::size_t c = static_cast<std::size_t>(gsf->cols());
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_GT(tail[c + k], 0.0);
        EXPECT_GE(tail[c + 3 + k], 0.0);
    }
    // A range whose first row lies past the end is an error, unlike one that merely runs over the
    // end.
    EXPECT_THROW(gsf->fitSpectra(10, 1), Error);

    // A background is subtracted before the fit.
    TEnergySpectrum bg{};
    for (int e = 2; e < 300; ++e) bg[e] = 0.01f;
    gsf->setBGSpectrum(bg);
    EXPECT_NE(gsf->fitSpectra(8, 2), two);

    // The batch form gives the rows of the serial fits and leaves the record of the last one.
    const std::vector<std::pair<int, int>> ranges = {{0, 3}, {3, 3}, {6, 3}, {9, 3}};
    std::vector<TNPA_Row> serial;
    for (auto [i, n] : ranges) serial.push_back(gsf->fitSpectra(i, n));
    // Copied before the batch call, which replaces the stored results. The background is still
    // set, so both forms subtract it.
    const TFitresults last = gsf->getFitresults();
    EXPECT_EQ(gsf->fitSpectra(ranges, 3), serial);
    EXPECT_EQ(gsf->getFitresults().Conc, last.Conc);
    EXPECT_EQ(gsf->getFitresults().Chi2, last.Chi2);
    (void)afterTail;
}

TEST(ProjectOperations, IndexOfSearchesFromTheLastRow) {
    TGSF gsf;
    // A project without rows answers -1 and does not throw.
    EXPECT_EQ(gsf.indexOf(0), -1);
    gsf.Initialize({"Spectrum No"}, 5);
    const double numbers[] = {3, 7, 2.5, 7.4, 1.5};
    for (int r = 0; r < 5; ++r) gsf.setValue(0, r, numbers[r]);
    // 7.4 in row 3 rounds to 7 and is met before the exact 7 in row 1, because the search starts
    // at the end.
    EXPECT_EQ(gsf.indexOf(7), 3);
    EXPECT_EQ(gsf.indexOf(2), 4);  // 2.5 and 1.5 round to even: 2 twice
    EXPECT_EQ(gsf.indexOf(3), 0);
    EXPECT_EQ(gsf.indexOf(4), -1);
}

TEST(ProjectOperations, InterpolateOldSDFFillsZeroRuns) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<double> in, out;
    };
    // Zeros between two values are filled linearly: 1, 0, 0, 4 rises in steps of 1. Zeros at the
    // end repeat the last value. At the start the first zero counts as a real value, so 0, 0, 2
    // becomes 0, 1, 2. A NaN is not a gap, but as an end point it turns the filled values into
    // NaN.
    const std::vector<Case> cases = {
        {{1, 0, 0, 4, 0}, {1, 2, 3, 4, 4}},
        {{0, 0, 2}, {0, 1, 2}},
        {{5}, {5}},
        {{2, 0, nan, 0}, {2, nan, nan, nan}},
    };
    for (const auto& c : cases) {
        TGSF gsf;
        gsf.Initialize({"A", "B"}, static_cast<int>(c.in.size()));
        for (std::size_t r = 0; r < c.in.size(); ++r) {
            gsf.setValue(0, static_cast<int>(r), c.in[r]);
            // The second column has no zeros, so it must come through unchanged while the first is
            // filled.
            gsf.setValue(1, static_cast<int>(r), 1.0);
        }
        gsf.interpolateOldSDF();
        for (std::size_t r = 0; r < c.in.size(); ++r) {
            const double v = gsf.value(0, static_cast<int>(r));
            // NaN does not equal itself, so it needs its own check.
            if (std::isnan(c.out[r])) {
                EXPECT_TRUE(std::isnan(v)) << r;
            } else {
                EXPECT_EQ(v, c.out[r]) << r;
            }
            EXPECT_EQ(gsf.value(1, static_cast<int>(r)), 1.0);
        }
    }
}

TEST(ProjectOperations, ImportStabiliseFitSaveAndLoad) {
    test::TempFolder folder;
    // Records of 20 s at a gain drifting from 0.58 to 0.64: groups of three reach the minimum live time.
    std::vector<double> gains;
    for (int r = 0; r < 12; ++r) gains.push_back(0.58 + 0.005 * r);
    auto gsf = importedProject(gains, 20.0);
    gsf->RedoStabilization(10000, 50, 3.0f, 60.0f, false);
    for (int r = 0; r < gsf->rows(); ++r) {
        // Integer division gives the first row of the group. For row 4 that is 3, and the mean of
        // the gains of rows 3 and 5 is (0.595 + 0.605) / 2 = 0.600. The tolerance of 0.006 allows
        // for slightly more than one step of the drift.
        const double groupGain =
            (gains[static_cast<std::size_t>(r / 3 * 3)] + gains[static_cast<std::size_t>(r / 3 * 3 + 2)]) / 2;
        EXPECT_NEAR(gsf->spectrum(r).A1, groupGain, 0.006) << r;
        EXPECT_TRUE(gsf->spectrum(r)._stabValid);
    }

    // Fitted rows start with the project's columns, so the output grid is set up after the
    // stabilisation has added Stab and before the first row is appended.
    gsf->InitializeOutputGrid();
    // Twelve records taken four at a time give output rows starting at 0, 4 and 8.
    for (int first = 0; first < gsf->rows(); first += 4) gsf->getOutput().appendRow(gsf->fitSpectra(first, 4));
    // The project takes ownership of the extra table, so it gets a copy and the main output
    // remains for the comparison after loading.
    auto batch = std::make_unique<TNPA>(gsf->getOutput());
    gsf->addOutputEX(std::move(batch), "Batch 4");
    gsf->setConcUnits(true, false);
    // Written last before saving, so that it must be the final log entry of the loaded project
    // too.
    gsf->log(0, "Data stored in table: Batch 4");
    const std::string path = folder.file("survey.gsf");
    gsf->SaveAs(path);

    TGSF loaded;
    loaded.LoadFromFile(path);
    EXPECT_EQ(loaded.fileName(), path);
    ASSERT_EQ(loaded.rows(), 12);
    for (int r = 0; r < 12; ++r) {
        EXPECT_EQ(loaded.spectrum(r).A1, gsf->spectrum(r).A1);
        EXPECT_EQ(loaded.value(loaded.IndexOfHeader("Stab"), r), gsf->spectrum(r).A1);
        EXPECT_EQ(loaded.spectrum(r).MCASpectrum(), gsf->spectrum(r).MCASpectrum());
    }
    // The row count is asserted before the loops, which read three rows from both tables.
    ASSERT_EQ(loaded.getOutput().rows(), 3);
    for (int c = 0; c < loaded.getOutput().cols(); ++c)
        for (int r = 0; r < 3; ++r) EXPECT_EQ(loaded.getOutput().value(c, r), gsf->getOutput().value(c, r));
    EXPECT_TRUE(loaded.asPPM());
    EXPECT_EQ(loaded.getOutputEXdescriptors(), (TStringList{"Batch 4"}));
    EXPECT_EQ(loaded.projectLog().getLog().back()._event, "Data stored in table: Batch 4");
    // The loaded project fits as the one that was saved.
    EXPECT_EQ(loaded.fitSpectra(0, 4), gsf->fitSpectra(0, 4));
}

}  // namespace
}  // namespace velkor
