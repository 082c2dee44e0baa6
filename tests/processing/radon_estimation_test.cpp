// Radon runs on surveys made of known amounts of the database's spectra at known heights over
// known cosmic, carrier and radon backgrounds: the recovered radon of each method, the blocks and
// the spreading over the range, the window counts, the refusals and the description.

#include "processing/radon_estimation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/error.h"
#include "tests/processing/support/airborne_survey.h"

namespace velkor {
namespace {

using test::makeSurvey;
using test::Survey;

// Builds synthetic airborne surveys with a known radon concentration, runs RadonEstimation on them
// and compares the result with that concentration. storedRadonSurvey prefills the radon column
// with kStored, so a row the run leaves alone can be told from one it writes. pairSettings gives
// settings that match how the survey was made, and a test then alters the settings it is about.
// The result carries block values with their centres and one value per row, and both are checked.
// The window count and the conversion of the finder's window settings are tested without a survey.
constexpr int kRadonColumn = 3;
// Far from any expected estimate, and different from the -1 that startValues gives when there is
// no radon column.
constexpr float kStored = -7.0f;  // the project's radon values before a run

// Blocks of the survey's record pairs (one height and one mixture each), every background on.
TRadonSettings pairSettings(TRadonMethod method) {
    TRadonSettings s;
    s.method = method;
    // Two records per block match the survey's pairs, so a block that starts on an even row never
    // mixes two heights.
    s.radonTime = 2;
    // The height and cosmic settings are column indexes, not values: the refusal test makes them
    // invalid with -1 and 9.
    s.height.height = 1, s.height.equivHeight = false;
    s.cosmic = 2, s.cosmicTime = 2, s.subtractCarrier = true;
    // The bounds are spectrum elements, the unit TRadonFinderWindowSettings::run reaches by
    // dividing its keV bounds by ten.
    s.lowLLD = 40, s.lowULD = 80, s.upLLD = 146, s.upULD = 166;
    return s;
}

// A detector sharp enough that the low radon spectrum stays below the K, U, Th window of the
// windowed methods.
constexpr TResolution kSharp{0.005f, 0.01f, 0.0f};

// A null resolution is handed on to makeSurvey as it is. Every row is marked, also those outside
// the range a test will run over.
Survey storedRadonSurvey(int rows, const TEnergySpectrum& radon, const TResolution* resolution = nullptr) {
    Survey s = makeSurvey(rows, radon, resolution);
    for (int r = 0; r < rows; ++r) s.gsf->setValue(kRadonColumn, r, kStored);
    return s;
}

TEST(RadonEstimation, EveryMethodRecoversTheKnownRadon) {
    struct Case {
        TRadonMethod method;
        bool windowBackground;
    };
    // The window background is varied for the ratio method alone, because the finder's settings
    // pass that choice on for no other method.
    for (const Case c : {Case{rmFullFSA, false}, Case{rmWindowedFSA, false}, Case{rmSpectralRatio, false},
                         Case{rmSpectralRatio, true}}) {
        // The trace shows the method's enum value, plus 10 with the window background, so the two
        // ratio cases can be told apart.
        SCOPED_TRACE(c.method + 10 * c.windowBackground);
        Survey s = storedRadonSurvey(24, test::lowRadon(), &kSharp);
        TRadonSettings settings = pairSettings(c.method);
        settings.subtractWindowBackground = c.windowBackground;
        // The arguments are first row and count: rows 2 to 21 make ten blocks of two. Block l
        // starts at 2 + 2l and is centred one later, at 3 + 2l. The start must stay even, or each
        // block would straddle two pairs.
        const TRadonResult r =
            RadonEstimation(settings).run(*s.gsf, 2, 20, s.nss.get(), silentProgress(), CancelToken::none());
        ASSERT_EQ(r.samples.size(), 10u);
        for (std::size_t l = 0; l < r.samples.size(); ++l) {
            EXPECT_EQ(r.positions[l], 3 + 2 * l);
            EXPECT_NEAR(r.samples[l], test::kRadon, 2e-3 * test::kRadon) << "block " << l;
        }
        // Row 2 lies before the first centre at 3 and still gets a value; rows between two centres
        // are interpolated.
        for (int row = 2; row < 22; ++row) EXPECT_NEAR(r.radonConcs[row], test::kRadon, 5e-3) << row;
        // Two rows on each side of the range show that nothing outside it is written.
        for (int row : {0, 1, 22, 23}) EXPECT_EQ(r.radonConcs[row], kStored) << row;
    }
}

TEST(RadonEstimation, FullFitOverTheWholeRangeWithAWideRadonSpectrum) {
    Survey s = storedRadonSurvey(30, test::wideRadon());
    const TRadonResult r =
        RadonEstimation(pairSettings(rmFullFSA)).run(*s.gsf, 0, 30, s.nss.get(), silentProgress(), CancelToken::none());
    ASSERT_EQ(r.samples.size(), 15u);
    // The range is the whole survey, so no row may keep kStored.
    for (float v : r.radonConcs) EXPECT_NEAR(v, test::kRadon, 5e-3);
}

// Blocks of N records inside the range, centred N div 2 after their start; the spline between the
// first and the last centre, the end blocks' values out to the range's ends, the rest untouched.
TEST(RadonEstimation, BlocksLieInsideTheRangeAndTheValuesCoverIt) {
    Survey s = storedRadonSurvey(40, test::wideRadon());
    TRadonSettings settings = pairSettings(rmFullFSA);
    settings.radonTime = 5;  // odd: 4 records per block, centred 2 after the start
    // Blocks of five no longer fall on the survey's pairs, so nothing here is compared with
    // kRadon. The test is about where the values lie.
    settings.height.useFixedElev = true, settings.height.elevFixed = 33;
    const TRadonResult r =
        RadonEstimation(settings).run(*s.gsf, 3, 23, s.nss.get(), silentProgress(), CancelToken::none());
    // The range holds rows 3 to 25. Blocks start at 3, 8, 13 and 18 and are centred two later; a
    // fifth would start at 23 and need row 27, so it is left out.
    EXPECT_EQ(r.positions, (std::vector<float>{5, 10, 15, 20}));
    for (int row = 0; row < 40; ++row) {
        const float v = r.radonConcs[static_cast<std::size_t>(row)];
        if (row < 3 || row >= 26) EXPECT_EQ(v, kStored) << row;
        else if (row <= 5) EXPECT_EQ(v, r.samples.front()) << row;
        else if (row >= 20) EXPECT_EQ(v, r.samples.back()) << row;
        else EXPECT_TRUE(std::isfinite(v) && v != kStored) << row;
    }
    // The spline passes through its nodes, so at each centre the row value equals the sample
    // exactly and no tolerance is given.
    for (int l : {0, 1, 2, 3}) EXPECT_EQ(r.radonConcs[static_cast<std::size_t>(5 + 5 * l)], r.samples[l]);
}

TEST(RadonEstimation, OneSpectrumPerBlockAndHeightsThatAreNoNumberStillGiveValues) {
    Survey s = storedRadonSurvey(12, test::wideRadon());
    // Rows 4 and 5 get no number as height and row 7 below gets a negative one. None of this may
    // stop the run or spread a NaN into the samples.
    for (int row : {4, 5}) s.gsf->setValue(1, row, std::numeric_limits<double>::quiet_NaN());
    s.gsf->setValue(1, 7, -30);
    TRadonSettings settings = pairSettings(rmFullFSA);
    settings.radonTime = 1;
    const TRadonResult r =
        RadonEstimation(settings).run(*s.gsf, 0, 12, s.nss.get(), silentProgress(), CancelToken::none());
    ASSERT_EQ(r.samples.size(), 12u);
    for (std::size_t l = 0; l < r.samples.size(); ++l) {
        // A block of one record is centred 1 div 2 = 0 after its start, so positions equal row
        // numbers.
        EXPECT_EQ(r.positions[l], l);
        EXPECT_TRUE(std::isfinite(r.samples[l])) << l;
    }
    // The blocks with altered heights need only be finite; this one has its true height and must
    // also be accurate.
    EXPECT_NEAR(r.samples[0], test::kRadon, 5e-3);  // the right height
}

TEST(RadonEstimation, StartValuesComeFromTheRadonColumnOnly) {
    Survey s = storedRadonSurvey(4, test::wideRadon());
    EXPECT_EQ(RadonEstimation::startValues(*s.gsf), std::vector<float>(4, kStored));
    s.gsf->setHeaderText(kRadonColumn, "Radon (Bq/m3)");  // contains the word, not equal
    // One -1 per row is the answer when no column qualifies. The header has to equal the word as a
    // whole, and the next check shows that its case is ignored.
    EXPECT_EQ(RadonEstimation::startValues(*s.gsf), std::vector<float>(4, -1.0f));
    s.gsf->setHeaderText(kRadonColumn, "RADON");
    EXPECT_EQ(RadonEstimation::startValues(*s.gsf), std::vector<float>(4, kStored));
    s.gsf->setHeaderText(kRadonColumn, "x");
    s.gsf->setHeaderText(0, "Radon");  // the first column does not count
    EXPECT_EQ(RadonEstimation::startValues(*s.gsf), std::vector<float>(4, -1.0f));
}

TEST(RadonEstimation, RefusedRunsSayWhy) {
    Survey s = storedRadonSurvey(10, test::wideRadon());
    // An empty database, unlike a null pointer, gets past the check for a selected database and
    // fails at the check for radon spectra.
    TNSS noRadon;
    struct Case {
        const char* text;
        TRadonMethod method;
        bool database, radon;
        int count;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(TRadonSettings&);
    };
    const auto keep = [](TRadonSettings&) {};
    // The texts are compared literally, including the "an" of the full fit and the "a" of the
    // other two methods, so a change of wording in the run has to be made here too.
    const Case cases[] = {
        {"select an elevation corrections database first", rmFullFSA, false, true, 10, keep},
        {"select a elevation corrections database first", rmWindowedFSA, false, true, 10, keep},
        {"select a elevation corrections database first", rmSpectralRatio, false, true, 10, keep},
        {"Selected database does not contain radon spectra - please select another", rmFullFSA, true, false, 10, keep},
        {"Selected range is shorter than the number of spectra to integrate", rmFullFSA, true, true, 1, keep},
        {"Choose an elevation column first", rmFullFSA, true, true, 10,
         [](TRadonSettings& t) { t.height.height = -1; }},
        {"Choose a cosmic column first", rmFullFSA, true, true, 10, [](TRadonSettings& t) { t.cosmic = 9; }},
    };
    for (const Case& c : cases) {
        TRadonSettings settings = pairSettings(c.method);
        c.change(settings);
        TNSS* nss = !c.database ? nullptr : c.radon ? s.nss.get() : &noRadon;
        try {
            RadonEstimation(settings).run(*s.gsf, 0, c.count, nss, silentProgress(), CancelToken::none());
            // ADD_FAILURE records the miss and lets the loop go on, where FAIL would leave the
            // test and skip the later cases.
            ADD_FAILURE() << "no refusal: " << c.text;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(WindowCount, SumsLessTheFlankLineWithinTheSpectrum) {
    TEnergySpectrum line{};
    // A straight line makes the flank subtraction predictable: whatever window is summed, the line
    // beneath it takes everything away.
    for (int i = 0; i < kEnergyChannels; ++i) line[i] = 2.0f + 0.5f * i;
    TEnergySpectrum peak = line;
    // Element 20 of the line is 2 + 0.5 * 20 = 12. The peak makes it 52, so subtracting the line
    // leaves 40.
    peak[20] += 40;
    struct Case {
        int lo, hi;
        bool background;
        const TEnergySpectrum* spectrum;
        double expected;
    };
    // For a window at 20 the flanks reach 7 elements out on either side. A lower bound of 7
    // therefore reaches down to element 0 and an upper bound of 292 up to 299, which is why the
    // bounds are limited to that span.
    const Case cases[] = {
        {20, 20, false, &line, 12.0},     {20, 20, true, &peak, 40.0},  // flanks 13..17 and 23..27 lie on the line
        {10, 30, true, &line, 0.0},       {30, 10, false, &line, 0.0},  // hi < lo
        {-5, 1, false, &line, 2.0 + 2.5},                               // kept within the spectrum: elements 0 and 1
        {295, 400, true, &line, 0.0},  // bounds kept within 7 .. 292, so the flanks exist
    };
    for (const Case& c : cases)
        EXPECT_NEAR(windowCount(c.lo, c.hi, *c.spectrum, c.background), c.expected, 1e-3) << c.lo;
}

TEST(RadonEstimation, DescriptionFollowsTheSettings) {
    Survey s = storedRadonSurvey(10, test::wideRadon());
    TRadonSettings settings = pairSettings(rmFullFSA);
    settings.databaseInfo = "Using heights.nss - no 137Cs incuded";
    // Pressure and temperature are column indexes too, and the expected text looks up their
    // headers: 2 is the cosmic column and 3 the radon column.
    settings.height.equivHeight = true, settings.height.pressure = 2, settings.height.temperature = 3;
    TStringList lines =
        RadonEstimation(settings).run(*s.gsf, 0, 10, s.nss.get(), silentProgress(), CancelToken::none()).metaData;
    // The range line gives the start and the start plus the count, so rows 0 to 9 read as "0 to
    // 10".
    EXPECT_EQ(lines,
              (TStringList{"Radon calculated on spectral records: 0 to 10",
                           "Elevation database used: Using heights.nss - no 137Cs incuded", "Spectra summed in fit: 2",
                           "Applied non-negative LSQ", "Used elevation data from: Height",
                           "Used ground level (in meters): 0", "Used pressure and temp corrected height ",
                           "Temperature data from " + s.gsf->getHeaders()[3] + ", calibration: 20",
                           "Pressure data from Cosmic, calibration: 1000",
                           "Included cosmic background from Cosmic with smoothing 2", "Included platform background"}));
    settings = pairSettings(rmFullFSA);
    // With cosmicType 1 the platform line disappears as well, although pairSettings still asks for
    // the carrier to be subtracted. The elevation line is then the last one.
    settings.cosmicType = 1, settings.height.useFixedElev = true, settings.height.elevFixed = 50;
    lines = RadonEstimation(settings).run(*s.gsf, 0, 10, s.nss.get(), silentProgress(), CancelToken::none()).metaData;
    EXPECT_EQ(lines.back(), "Used fixed elevation at (m):50");  // nothing subtracted, no platform line
}

TEST(RadonFinderWindowSettings, TheRunTakesTheMethodTheWindowsInElementsAndTheWindowBackgroundOfTheRatio) {
    const TRadonFinderWindowSettings first;
    EXPECT_EQ(first.lowLLDkeV, 200);
    EXPECT_EQ(first.upULDkeV, 1660);
    const struct {
        int methodIndex, cosmicType;
        bool subtractWindowBV;
        TRadonMethod method;
        int cosmic;
        bool subtracts;
    } cases[] = {
        {-1, -1, true, rmFullFSA, 0, false},
        {rmWindowedFSA, 1, true, rmWindowedFSA, 1, false},
        {rmSpectralRatio, 0, true, rmSpectralRatio, 0, true},
        {rmSpectralRatio, 0, false, rmSpectralRatio, 0, false},
    };
    for (const auto& c : cases) {
        TRadonFinderWindowSettings w;
        w.methodIndex = c.methodIndex, w.cosmicType = c.cosmicType, w.subtractWindowBV = c.subtractWindowBV;
        // The division by ten truncates: 1209 becomes 120 and 2859 becomes 285, where rounding
        // would give 121 and 286.
        w.lowLLDkeV = 1209, w.lowULDkeV = 1300, w.upLLDkeV = 1461, w.upULDkeV = 2859;
        const TRadonSettings run = w.run();
        EXPECT_EQ(run.method, c.method) << c.methodIndex;
        EXPECT_EQ(run.cosmicType, c.cosmic) << c.cosmicType;
        EXPECT_EQ(run.subtractWindowBackground, c.subtracts) << c.methodIndex;
        EXPECT_EQ(run.lowLLD, 120);
        EXPECT_EQ(run.lowULD, 130);
        EXPECT_EQ(run.upLLD, 146);
        EXPECT_EQ(run.upULD, 285);
    }
}

}  // namespace
}  // namespace velkor
