// The window-method elevation correction against a numpy transcription of its formulas, the
// documented edge cases, the refusals that leave the table as it was, and the same values on
// any number of threads.
// Test labels: threads

#include "processing/elevation_correction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/error.h"
#include "tests/processing/support/corrections_reference.h"

namespace velkor {
namespace {

TNPA referenceTable() {
    TNPA t;
    t.Initialize({"Height", "40K", "238U", "232Th", "TC", "Radon", "Pressure", "Temp"}, test::kElevRows);
    for (int c = 0; c < 8; ++c)
        for (int r = 0; r < test::kElevRows; ++r) t.setValue(c, r, test::kElevTable[c][r]);
    return t;
}

TElevationCorrSettings columnsOf(const TNPA&) {
    TElevationCorrSettings s;
    s.height = 0, s.K = 1, s.U = 2, s.Th = 3, s.TC = 4, s.radon = 5, s.pressure = 6, s.temperature = 7;
    return s;
}

TEST(ElevationCorrection, MatchesTheReferenceForEachCase) {
    for (const test::ElevationCase& c : test::kElevationCases) {
        SCOPED_TRACE(c.name);
        TNPA t = referenceTable();
        TElevationCorrSettings s = columnsOf(t);
        s.useFixedElev = c.fixed, s.elevFixed = c.elevFixed, s.useEquivHeight = c.equiv, s.includeRadon = c.radon;
        s.attK = c.att[0], s.attU = c.att[1], s.attTh = c.att[2], s.attTC = c.att[3];
        s.baseline = c.baseline, s.bgK = c.bg[0], s.bgU = c.bg[1], s.bgTh = c.bg[2], s.bgTC = c.bg[3];
        s.geo = c.geo, s.calibrationPoint = {c.TCal, c.PCal};
        ElevationCorrection(s).run(t, silentProgress(), CancelToken::none());
        const char* names[] = {"Corrected K", "Corrected U", "Corrected Th", "Corrected TC", "Equiv Height"};
        ASSERT_EQ(t.cols(), c.equiv ? 13 : 12);
        for (int k = 0; k < (c.equiv ? 5 : 4); ++k) {
            const int col = t.IndexOfHeader(names[k]);
            ASSERT_EQ(col, 8 + k);
            for (int r = 0; r < test::kElevRows; ++r) EXPECT_EQ(t.value(col, r), c.expected[k][r]) << names[k] << r;
        }
    }
}

// The rows are shared out over the pool in fixed blocks: a table of many blocks gets the same
// values on 1, 3 and 8 threads as row by row through the reference rows.
TEST(ElevationCorrection, ManyRowsGiveTheSameValuesOnAnyNumberOfThreads) {
    constexpr int kRows = 70000;  // more than one block of the progress and of the pool
    TNPA t;
    t.Initialize({"Height", "40K", "238U", "232Th", "TC", "Radon", "Pressure", "Temp"}, kRows);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < 8; ++c) t.setValue(c, r, test::kElevTable[c][r % test::kElevRows] + 0.001 * (r / 7));
    TElevationCorrSettings s = columnsOf(t);
    s.useEquivHeight = s.includeRadon = true;
    std::vector<std::vector<double>> first;
    for (unsigned threads : {1u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        TNPA copy = t;
        ElevationCorrection(s).run(copy, silentProgress(), CancelToken::none(), threads);
        ASSERT_EQ(copy.cols(), 13);
        std::vector<std::vector<double>> columns;
        for (int c = 8; c < 13; ++c) columns.emplace_back(copy.getColumn(c).begin(), copy.getColumn(c).end());
        if (first.empty()) first = columns;
        EXPECT_EQ(columns, first);
    }
    // Rows of the reference table repeat in the large one with the same inputs, so their values too.
    TNPA small = referenceTable();
    ElevationCorrection(s).run(small, silentProgress(), CancelToken::none(), 1);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(first[k][0], small.value(8 + k, 0)) << k;
}

TEST(ElevationCorrection, DocumentedValuesAndASecondRunOverwritesInPlace) {
    TNPA t = referenceTable();
    TElevationCorrSettings s = columnsOf(t);
    ElevationCorrection(s).run(t, silentProgress(), CancelToken::none());
    EXPECT_EQ(t.value(8, 0), 100.0);          // at the baseline height: the value itself
    EXPECT_NEAR(t.value(8, 1), 140.5, 0.01);  // K 100 at 130 m
    s.useEquivHeight = true;
    s.geo = 2.0;
    ElevationCorrection(s).run(t, silentProgress(), CancelToken::none());
    EXPECT_EQ(t.cols(), 13);  // only "Equiv Height" is new
    EXPECT_NEAR(t.value(8, 0), 200.0 * std::exp(0.0068 * t.value(12, 0)), 1e-3);
    // 100 m at 950 hPa and 10 degrees: 98.355 m, 18.355 m above the baseline.
    EXPECT_NEAR(t.value(12, 2), 18.355, 0.001);
}

TEST(ElevationCorrection, AddsOnlyTheResultColumnsThatAreMissing) {
    TNPA t = referenceTable();
    t.addCol("Corrected K");
    t.addCol("Corrected TC");
    ElevationCorrection(columnsOf(t)).run(t, silentProgress(), CancelToken::none());
    EXPECT_EQ(t.getHeaders(), (TStringList{"Height", "40K", "238U", "232Th", "TC", "Radon", "Pressure", "Temp",
                                           "Corrected K", "Corrected TC", "Corrected U", "Corrected Th"}));
    EXPECT_NEAR(t.value(9, 1), 1548.55, 0.01);
}

TEST(ElevationCorrection, RefusesAMissingChoiceBeforeChangingAnything) {
    struct Case {
        const char* name;
        void (*change)(TElevationCorrSettings&);
        const char* message;
    };
    const Case cases[] = {
        {"height", [](TElevationCorrSettings& s) { s.height = -1; }, "No column chosen for Elevation"},
        {"Th", [](TElevationCorrSettings& s) { s.Th = 8; }, "No column chosen for 232-Th"},
        {"radon", [](TElevationCorrSettings& s) { s.includeRadon = true, s.radon = -1; }, "No column chosen for Radon"},
        {"temperature", [](TElevationCorrSettings& s) { s.useEquivHeight = true, s.temperature = -1; },
         "No column chosen for Temp"},
        {"pressure 0", [](TElevationCorrSettings& s) { s.useEquivHeight = true, s.calibrationPoint.PCal = 0; },
         "The pressure at the calibration point must be above 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TNPA t = referenceTable();
        TElevationCorrSettings s = columnsOf(t);
        c.change(s);
        try {
            ElevationCorrection(s).run(t, silentProgress(), CancelToken::none());
            ADD_FAILURE() << "not refused";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(t.cols(), 8);
    }
    // A fixed elevation needs no height column; radon left out needs no radon column.
    TNPA t = referenceTable();
    TElevationCorrSettings s = columnsOf(t);
    s.height = -1, s.radon = -1, s.useFixedElev = true, s.elevFixed = 80;
    ElevationCorrection(s).run(t, silentProgress(), CancelToken::none());
    EXPECT_EQ(t.value(8, 1), 100.0);
}

TEST(ElevationCorrection, ACancelledRunChangesNothing) {
    TNPA t = referenceTable();
    CancelToken cancel;
    cancel.cancel();
    EXPECT_THROW(ElevationCorrection(columnsOf(t)).run(t, silentProgress(), cancel), Cancelled);
    EXPECT_EQ(t.cols(), 8);
}

}  // namespace
}  // namespace velkor
