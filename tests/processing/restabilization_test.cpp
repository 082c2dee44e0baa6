// The re-stabilisation settings and run: channel levels, time gap and log text, the settings
// section, and a run that is cancelled or fails leaving the records as they were.

// Test labels: threads

#include <gtest/gtest.h>

#include "base/ini_file.h"
#include "processing/restabilization.h"
#include "tests/base/support/temp_folder.h"
#include "tests/processing/support/fitter_project.h"

namespace velkor {
namespace {

// Tests the stabilisation settings on their own and then the run that uses them. Settings pass
// through an ini section, where missing keys keep the value already held and values out of range
// are brought to a limit. The run is given records marked with a wrong gain and must replace it,
// add a "Stab" column and log what it did. A cancelled run must change none of that, which is
// checked by cancelling from its own progress reports.
TEST(StabSettings, LowerLevelInChannelsTimeGapAndLogText) {
    TStabSettingsValues v;
    const struct {
        int keV, channels, expected;
    } levels[] = {{300, 1024, 102}, {300, 512, 51}, {1490, 1024, 509}, {15, 300, 2}, {25, 300, 2}, {35, 300, 4}};
    for (const auto& c : levels) {
        v.lldKeV = c.keV;
        EXPECT_EQ(v.stabLLD(c.channels), c.expected) << c.keV << " keV, " << c.channels << " channels";
    }
    v = {};
    EXPECT_DOUBLE_EQ(v.timegapInDays(), 10.0 / 86400.0);
    EXPECT_EQ(v.asText(),
              "Counts for stabilization :10000\rMinimum lifetime to elapse: 1\rLower level discr: 300\r"
              "Maximum Chi2: 3.0\rDo full update: no");
    v.fullUpdate = true;
    v.chi2 = 12.5;
    EXPECT_NE(v.asText().find("Maximum Chi2: 12.5\rDo full update: yes"), std::string::npos);
}

TEST(StabSettings, TheSectionRoundTripsKeepsDefaultsForMissingKeysAndClampsValues) {
    const test::TempFolder folder;
    // The file does not exist yet, so the first load finds no key and must leave the defaults
    // alone.
    TIniFile ini(folder.file("p.settings"));
    TStabSettingsValues v;
    loadStabSettings(ini, v);
    EXPECT_EQ(v.stabCounts, 10000);
    EXPECT_EQ(v.lldKeV, 300);
    // The values go by position: counts, lower level, chi2, minimum lifetime, time gap, full
    // update. Reordering the members would silently swap numbers here.
    v = {20000, 400, 7.5, 5, 60, true};
    saveStabSettings(ini, v);
    TStabSettingsValues read;
    // A second object on the same path sees just what saving has put into the file, while the
    // first one is still open.
    TIniFile again(folder.file("p.settings"));
    loadStabSettings(again, read);
    EXPECT_EQ(read.stabCounts, 20000);
    EXPECT_EQ(read.lldKeV, 400);
    EXPECT_DOUBLE_EQ(read.chi2, 7.5);
    EXPECT_EQ(read.minLifetime, 5);
    EXPECT_EQ(read.timegap, 60);
    EXPECT_TRUE(read.fullUpdate);
    // Section and key are written in another case than the saved ones, and the load must still
    // find them. The 5000 is then cut to the highest level, 1490.
    again.WriteInteger("FORM_STABSETTINGS", "edit_lld.value", 5000);
    again.WriteFloat(kStabSettingsSection, "Edit_Chi2.FloatValue", 0.0);
    again.WriteInteger(kStabSettingsSection, "Edit_stabCounts.Value", -4);
    loadStabSettings(again, read);
    EXPECT_EQ(read.lldKeV, 1490);
    EXPECT_DOUBLE_EQ(read.chi2, 0.5);
    EXPECT_EQ(read.stabCounts, 1000);
}

// Records made at gain 0.6 but marked with another gain: the run must find 0.6 again.
std::unique_ptr<TGSF> misStabilisedProject() {
    auto gsf = test::makeMixtureProject(30, 512, 0.6);
    for (int r = 0; r < gsf->rows(); ++r) {
        // Scaling all channels alike raises the counts but moves no peak, so the gain to be found
        // stays 0.6.
        for (float& v : gsf->spectrum(r).MCASpectrum()) v *= 40.0f;
        // The false clears _stabValid, so a run that does nothing would fail on both the gain and
        // the flag.
        gsf->spectrum(r).setStabilization(0.7f, false);
    }
    // Row 4 is tagged for reason 8. The run must keep it when it succeeds and also when it is
    // cancelled.
    gsf->Tag(4, 8);
    return gsf;
}

TEST(Restabilization, FindsTheGainTagsNothingValidAndLogsTheSettings) {
    auto gsf = misStabilisedProject();
    RecordingProgress progress;
    Restabilization(TStabSettingsValues{}).run(*gsf, progress, CancelToken::none(), 2);
    for (int r = 0; r < gsf->rows(); ++r) {
        EXPECT_NEAR(gsf->spectrum(r).A1, 0.6f, 0.01f) << r;
        EXPECT_TRUE(gsf->spectrum(r)._stabValid) << r;
    }
    EXPECT_TRUE(gsf->IsTagged(4));  // another reason stays
    const TLog& log = gsf->projectLog().getLog();
    ASSERT_GE(log.size(), 2u);
    // The run adds two log entries: the event first, then the settings text, which is why the
    // event is looked up second from the end.
    EXPECT_EQ(log[log.size() - 2]._event, "Ran a full restabilization of input data");
    EXPECT_EQ(log.back()._event.rfind("Counts for stabilization :10000", 0), 0u);
    EXPECT_GE(indexOfText(gsf->getHeaders(), "Stab"), 0);
}

// Cancels as soon as the run reports progress.
class CancellingProgress : public ProgressSink {
public:
    explicit CancellingProgress(CancelToken& token) : token_(token) {}

protected:
    void onStart(const std::string&) override {}
    // The token is set from inside the run's own report, so the cancel arrives while work is under
    // way and not before the start.
    void onFraction(double) override { token_.cancel(); }
    void onDone() override {}

private:
    // The sink holds a reference, so the token has to outlive it; the test declares the token
    // first.
    CancelToken& token_;
};

TEST(Restabilization, ACancelledRunLeavesGainsFlagsAndTagsAsTheyWere) {
    // Both kinds of update are tried, since each must hold its results back until it has finished.
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full update" : "smooth update");
        auto gsf = misStabilisedProject();
        // Taken after the project is built, so entries from its making are not counted as the
        // run's.
        const int logged = gsf->projectLog().eventCount();
        CancelToken token;
        CancellingProgress progress(token);
        TStabSettingsValues settings;
        settings.stabCounts = 1000;  // many groups, so that the run reports before it ends
        settings.fullUpdate = full;
        EXPECT_THROW(Restabilization(settings).run(*gsf, progress, token, 2), Cancelled);
        for (int r = 0; r < gsf->rows(); ++r) {
            EXPECT_FLOAT_EQ(gsf->spectrum(r).A1, 0.7f) << r;
            EXPECT_FALSE(gsf->spectrum(r)._stabValid) << r;
            EXPECT_EQ(gsf->IsTagged(r), r == 4) << r;
            // Reason 8 must remain on row 4 and 0 elsewhere, so tags the run may set along the way
            // cannot stay behind.
            EXPECT_EQ(gsf->GetReason(r), r == 4 ? 8 : 0) << r;
        }
        EXPECT_EQ(gsf->projectLog().eventCount(), logged);
        EXPECT_LT(indexOfText(gsf->getHeaders(), "Stab"), 0);
    }
}

}  // namespace
}  // namespace velkor
