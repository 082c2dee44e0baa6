// The airborne correction on surveys made of known amounts of the database's spectra at known
// heights, over known cosmic, carrier and radon backgrounds: the recovered ground amounts, the
// steps and rows of each fit method, the height rules and the refusals.
// Test labels: threads

#include "processing/airborne_correction.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/error.h"
#include "processing/height_engine_bank.h"
#include "tests/processing/support/airborne_survey.h"

namespace velkor {
namespace {

using test::amountOf;
using test::kCodes;
using test::makeSurvey;
using test::Survey;

// Height, cosmic and radon are read from project columns 1, 2 and 3. Equivalent height is off, so
// the survey's heights are used as they stand. Tests change single fields of this base.
TAirborneCorrSettings pairSettings() {
    TAirborneCorrSettings s;
    s.height = 1, s.cosmic = 2, s.radon = 3;
    s.equivHeight = false;
    s.cosmicBG = true, s.subtractCarrier = true, s.includeRadon = true;
    s.fitMethod = 3, s.smartFitSteps = 3;  // NNLS over the two records of each pair
    return s;
}

// The database amount in the calibration's units (the run's scaler at height 0).
double toCalibration(TGSF& gsf, TNSS& nss, int j) {
    const TGammaTools& tools = gsf.gammaTools();
    const TEnergySpectrum ss = nss.getSpectrum(0, kCodes[j], tools.getResolution(), true);
    double sum = 0;
    // Both window limits belong to the sum. Dividing by the calibration's counts gives the factor
    // from database amount to table value: a sum of 500 over 250 counts gives 2, so an amount of 3
    // is expected as 6.
    for (int i = tools.FAnalysisWindow.LLD; i <= tools.FAnalysisWindow.ULD; ++i) sum += ss[i];
    return sum / tools.getNuclideCounts(j, -1, -1);
}

// Each row must return the amounts its pair of records was built from, with cosmic, carrier and
// radon contributions all switched on, and for both fit methods.
TEST(AirborneCorrection, RecoversGroundAmountsOverEveryBackground) {
    for (int fitMethod : {2, 3}) {
        SCOPED_TRACE(fitMethod);
        Survey s = makeSurvey(40);
        TAirborneCorrSettings settings = pairSettings();
        settings.fitMethod = fitMethod;
        const TAirborneCorrResult result =
            AirborneCorrection(settings).run(*s.gsf, 0, 40, *s.nss, silentProgress(), CancelToken::none());
        const TNPA& t = *result.table;
        // Positions start at half = 1, advance by 2 and stay below 40 - 1 = 39, so 37 is the last
        // and there are 19 rows, not 20.
        ASSERT_EQ(t.rows(), 19);  // pos 1, 3, ..., 37
        // The project's four columns come first, then seven results: two for each of the three
        // nuclides and the total count rate.
        ASSERT_EQ(t.cols(), 4 + 7);
        EXPECT_EQ(t.getHeaders()[4], "K_g");
        EXPECT_EQ(t.getHeaders()[10], "TC_g");
        for (int r = 0; r < t.rows(); ++r) {
            EXPECT_EQ(t.value(0, r), 1 + 2 * r);
            for (int j = 0; j < 3; ++j) {
                const double expected = amountOf(r, j) * toCalibration(*s.gsf, *s.nss, j);
                // Each nuclide takes two columns, so the ground amounts for j = 0, 1, 2 stand in
                // columns 4, 6 and 8. The tolerance is relative, one part in a thousand.
                EXPECT_NEAR(t.value(4 + 2 * j, r), expected, 1e-3 * expected) << "row " << r << " nuclide " << j;
            }
            EXPECT_GT(t.value(10, r), 0.0);
        }
    }
}

// The number of steps sets half, the reach on each side of a position. Positions run from index +
// half up to, but not including, index + count - half. With index 4, count 20 and 6 steps, half is
// 3, so they start at 7 and stay below 21; steps of 6 give 7, 13 and 19.
TEST(AirborneCorrection, StepsAndRowsOfEachFitMethod) {
    const struct {
        int method, steps, index, count, rows, firstPos;
    } cases[] = {
        {0, 3, 4, 20, 18, 5},  // smart fit: one row per record 5 .. 22
        {0, 1, 4, 20, 18, 5},  // 1, 2 and 3 spectra all give half 1
        {2, 3, 4, 20, 9, 5},   // repeated fit: every second record
        {2, 6, 4, 20, 3, 7},   // half 3: step 6, pos 7, 13, 19
        {1, 3, 4, 2, 0, 0},    // count not above 2 x half: no rows
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.method << " " << c.steps << " " << c.count);
        Survey s = makeSurvey(30);
        TAirborneCorrSettings settings = pairSettings();
        settings.fitMethod = c.method, settings.smartFitSteps = c.steps;
        const TAirborneCorrResult result =
            AirborneCorrection(settings).run(*s.gsf, c.index, c.count, *s.nss, silentProgress(), CancelToken::none());
        ASSERT_EQ(result.table->rows(), c.rows);
        // A table without rows has no first position to read.
        if (c.rows > 0) {
            EXPECT_EQ(result.table->value(0, 0), c.firstPos);
        }
        EXPECT_EQ(result.metaData.front(), "Elevation corrections on spectral records: " + std::to_string(c.index) +
                                               " to " + std::to_string(c.index + c.count));
    }
}

// Heights round to the nearest metre engine with ties going to the even one, so 12.5 gives 12 and
// 13.5 gives 14. The result is held within 0 to 160. The off-scale flag looks at the height before
// rounding: 160.4 gives engine 160 but is flagged, while 160.0 is not. NaN takes the top engine
// and is flagged.
TEST(AirborneCorrection, HeightRules) {
    const struct {
        double height;
        int engine;
        bool offScale;
    } cases[] = {
        {12.5, 12, false}, {13.5, 14, false}, {160.0, 160, false}, {160.4, 160, true},
        {NAN, 160, true},  {-2.0, 0, true},   {0.0, 0, false},
    };
    for (const auto& c : cases) {
        bool offScale = false;
        EXPECT_EQ(heightEngineIndex(c.height, offScale), c.engine) << c.height;
        EXPECT_EQ(offScale, c.offScale) << c.height;
    }
    TGSF gsf;
    gsf.Initialize({"No", "Height", "P", "T"}, 2);
    for (int r = 0; r < 2; ++r) gsf.setValue(1, r, 100), gsf.setValue(2, r, 900), gsf.setValue(3, r, 30);
    TAirborneCorrSettings s;
    s.height = 1, s.pressure = 2, s.temperature = 3;
    // The expected value equals 100 x 900/1000 x 293.15/303.15: the height scaled by the pressure
    // ratio and by the ratio of absolute temperatures, with 30 degrees as 303.15 K.
    EXPECT_NEAR(AirborneCorrection(s).heightOf(gsf, 0, 2), 87.0312, 1e-4);
    s.calibrationPoint.PCal = 0;  // no equivalent height can be formed: the height stays
    EXPECT_DOUBLE_EQ(AirborneCorrection(s).heightOf(gsf, 0, 2), 100.0);
}

TEST(AirborneCorrection, TagsOffScaleRowsWhenAsked) {
    Survey s = makeSurvey(12);
    // Records 4 and 5 are the pair behind position 5, which is row 2 of positions 1, 3, 5, 7 and
    // 9. A height of 400 lies above the highest engine, 160, so only that row is tagged.
    s.gsf->setValue(1, 4, 400), s.gsf->setValue(1, 5, 400);
    TAirborneCorrSettings settings = pairSettings();
    settings.tagOffScale = true;
    const TAirborneCorrResult result =
        AirborneCorrection(settings).run(*s.gsf, 0, 12, *s.nss, silentProgress(), CancelToken::none());
    for (int r = 0; r < result.table->rows(); ++r) EXPECT_EQ(result.table->IsTagged(r), r == 2) << r;
}

// The last argument of run is the number of threads. Values are compared with exact equality, so
// the way rows are shared out among threads must not change even the last bit of a result.
TEST(AirborneCorrection, SameTableOnOneAndManyThreads) {
    Survey s = makeSurvey(1200);
    TAirborneCorrSettings settings = pairSettings();
    settings.fitMethod = 1;
    const AirborneCorrection run(settings);
    const auto one = run.run(*s.gsf, 0, 1200, *s.nss, silentProgress(), CancelToken::none(), 1);
    const auto four = run.run(*s.gsf, 0, 1200, *s.nss, silentProgress(), CancelToken::none(), 4);
    ASSERT_EQ(one.table->rows(), four.table->rows());
    for (int c = 0; c < one.table->cols(); ++c)
        for (int r = 0; r < one.table->rows(); ++r) ASSERT_EQ(one.table->value(c, r), four.table->value(c, r));
}

// The corrector's table stored in the project is converted with the project's units, as the fit
// results are: after the change it holds what a run in the new units gives, and the total count
// rate and the copies of the project's columns are as they were.
TEST(AirborneCorrection, AStoredTableFollowsAChangeOfTheProjectsUnits) {
    struct Units {
        bool ppm, oxides;
    };
    const struct {
        Units from, to;
    } cases[] = {
        {{true, false}, {false, false}},
        {{false, false}, {true, false}},
        {{true, false}, {true, true}},
        {{true, true}, {false, true}},
    };
    // The cases switch ppm off, ppm on, oxides on, and ppm off while oxides stay on, so each
    // flag's conversion is seen with the other held fixed.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ppm " << c.from.ppm << " oxides " << c.from.oxides << " to ppm " << c.to.ppm
                                        << " oxides " << c.to.oxides);
        Survey s = makeSurvey(12);
        const AirborneCorrection run(pairSettings());
        s.gsf->setConcUnits(c.from.ppm, c.from.oxides);
        auto stored = run.run(*s.gsf, 0, 12, *s.nss, silentProgress(), CancelToken::none()).table;
        // Taken before the move. The project owns the table from addOutputEX on and converts it in
        // place, so this pointer stays good for the comparison.
        const TNPA* table = stored.get();
        s.gsf->addOutputEX(std::move(stored), "Ground");
        // Must follow addOutputEX, since only a table the project already holds can be converted
        // by the change of units.
        s.gsf->setConcUnits(c.to.ppm, c.to.oxides);
        EXPECT_EQ(s.gsf->asPPM(), c.to.ppm);
        EXPECT_EQ(s.gsf->asOxides(), c.to.oxides);

        const auto expected = run.run(*s.gsf, 0, 12, *s.nss, silentProgress(), CancelToken::none()).table;
        ASSERT_EQ(table->getHeaders(), expected->getHeaders());
        ASSERT_EQ(table->rows(), expected->rows());
        const int concentrations = s.gsf->cols();  // K_g .. STh_g follow the project's columns
        for (int col = 0; col < table->cols(); ++col) {
            for (int r = 0; r < table->rows(); ++r) {
                const double want = expected->value(col, r);
                // With four project columns this covers 4 to 9, the values that depend on units.
                // They get a small relative tolerance because one side was converted and the other
                // fitted anew. Columns 0 to 3 and the total count rate in 10 must match exactly.
                if (col >= concentrations && col < concentrations + 6)
                    EXPECT_NEAR(table->value(col, r), want, 1e-5 * std::abs(want)) << table->getHeaders()[col] << r;
                else EXPECT_EQ(table->value(col, r), want) << table->getHeaders()[col] << r;
            }
        }
    }
}

TEST(AirborneCorrection, RefusalsLeaveNothingBehind) {
    Survey s = makeSurvey(10);
    // Expects an Error whose message contains the text. It reads s.nss at each call, so replacing
    // the database below affects the later calls.
    const auto refuse = [&](TAirborneCorrSettings settings, int index, int count, const char* text) {
        try {
            AirborneCorrection(settings).run(*s.gsf, index, count, *s.nss, silentProgress(), CancelToken::none());
            ADD_FAILURE() << text;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
        }
    };
    TAirborneCorrSettings noHeight = pairSettings();
    // A column of -1 means that none is chosen.
    noHeight.height = -1;
    refuse(noHeight, 0, 10, "elevation column");
    // Records 5 to 14 are asked for, but the project ends at 9.
    refuse(pairSettings(), 5, 10, "outside the project");
    // A database of K alone: no radon, no U.
    auto onlyK = std::make_unique<TNSS>();
    // Histograms are copied because the old database owns the originals and is destroyed when
    // s.nss is replaced.
    for (const auto& h : s.nss->histograms())
        if (h->nuclideCode == 19040) onlyK->addHistogram(std::make_unique<THistogram>(*h));
    s.nss = std::move(onlyK);
    refuse(pairSettings(), 0, 10, "does not contain radon spectra");
    TAirborneCorrSettings withoutRadon = pairSettings();
    // With radon left out, the same database gets past the radon check and is refused for the next
    // gap, uranium.
    withoutRadon.includeRadon = false;
    refuse(withoutRadon, 0, 10, "No spectra for nuclide 238-U (code 92238)");
    CancelToken cancel;
    cancel.cancel();
    // A survey with its full database, so that a refusal over missing spectra cannot take the
    // place of the cancellation.
    Survey fresh = makeSurvey(10);
    EXPECT_THROW(AirborneCorrection(pairSettings()).run(*fresh.gsf, 0, 10, *fresh.nss, silentProgress(), cancel),
                 Cancelled);
}

}  // namespace
}  // namespace velkor
