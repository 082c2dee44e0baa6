// The borehole corrections of a result table: unit conversion, the reference, fixed values,
// failed rows, tagging, column reuse and the refusals that leave the table as it was.

#include "processing/borehole_corrections.h"

#include <gtest/gtest.h>

#include "base/error.h"

namespace velkor {
namespace {

// Diameter, casing, matrix density, fluid density, then K, U, Th.
TNPA boreholeTable() {
    TNPA t;
    t.Initialize({"Diameter", "Casing", "Matrix", "Fluid", "g_40K", "g_238U", "g_232Th"}, 3);
    const double rows[3][7] = {
        {70, 0, 2.15, 1.0, 316, 123, 41}, {2500, 0, 2.15, 1.0, 316, 123, 41}, {200, 10, 2.15, 1.0, 632, 246, 82}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 7; ++c) t.setValue(c, r, rows[r][c]);
    return t;
}

TBoreholeCorrSettings columns() {
    TBoreholeCorrSettings s;
    s.diameter.column = 0, s.casing.column = 1, s.matrixDensity.column = 2, s.fluidDensity.column = 3;
    s.K = 4, s.U = 5, s.Th = 6;
    return s;
}

TEST(BoreholeCorrections, ReferenceEqualRowGivesTheConcentrationsAndFailedRowsMinusOne) {
    TNPA t = boreholeTable();
    TBoreholeCorrSettings s = columns();
    s.tag = true;
    TStringList memo{"old"};
    BoreholeCorrections(s, {}).run(t, memo, silentProgress(), CancelToken::none());  // Bq/kg
    ASSERT_EQ(t.cols(), 11);
    EXPECT_NEAR(t.value(7, 0), 1.0, 1e-12);
    EXPECT_NEAR(t.value(8, 0), 10.0, 1e-12);
    EXPECT_NEAR(t.value(9, 0), 10.0, 1e-12);
    EXPECT_NEAR(t.value(10, 0), 108.6, 1e-9);
    for (int c = 7; c < 11; ++c) EXPECT_EQ(t.value(c, 1), -1.0);  // GR API too, not -25.71
    EXPECT_EQ(memo, (TStringList{"Conversion of borehole data started", "Borehole config error at row 2",
                                 "Borehole diameter out of (70-2000 mm) range: 2500.00"}));
    EXPECT_TRUE(t.IsTagged(1));
    EXPECT_EQ(t.GetReason(1), 1);
    EXPECT_FALSE(t.IsTagged(0));
    EXPECT_FALSE(t.IsTagged(2));
    // Row 2: D 200 with 10 mm steel reads less than the reference hole.
    EXPECT_GT(t.value(7, 2), 2.0 * 1.5);
}

// A log whose properties change one at a time, now and then back to earlier values or out of
// range: every row equals that row's borehole corrected on its own.
TEST(BoreholeCorrections, EveryRowOfAChangingLogEqualsItsOwnBorehole) {
    const double rows[][4] = {{150, 0, 2.3, 1.0}, {150, 0, 2.3, 1.0}, {163, 0, 2.3, 1.0},  {163, 6, 2.3, 1.0},
                              {150, 6, 2.3, 1.0}, {150, 6, 2.5, 0.0}, {2500, 6, 2.5, 0.0}, {150, 6, 2.5, 0.0},
                              {150, 0, 2.5, 1.2}, {171, 0, 2.5, 1.2}, {171, 0, 2.3, 1.0},  {150, 0, 2.3, 1.0}};
    const int n = static_cast<int>(std::size(rows));
    TNPA t;
    t.Initialize({"Diameter", "Casing", "Matrix", "Fluid", "K", "U", "Th"}, n);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < 4; ++c) t.setValue(c, r, rows[r][c]);
        for (int c = 4; c < 7; ++c) t.setValue(c, r, 100.0 + 7 * r + c);
    }
    TBoreholeCorrSettings s = columns();
    s.casingType = 1, s.toolPosition = 1, s.fluidK = 0.5, s.fluidU = 2, s.fluidTh = 3;
    s.reference.FormationDensity = 2.4;
    TStringList memo;
    TNPA input = t;
    BoreholeCorrections(s, {.asPPM = true}).run(t, memo, silentProgress(), CancelToken::none());
    TBoreholeProps reference = s.reference;
    reference.processFull();
    for (int r = 0; r < n; ++r) {
        TBoreholeProps own;
        std::int32_t error = 0;
        own.populate(rows[r][0], rows[r][1], s.casingType, rows[r][3], rows[r][2], s.fluidK, s.fluidU, s.fluidTh,
                     s.toolPosition, error);
        double K = input.value(4, r), U = input.value(5, r), Th = input.value(6, r);
        TStringList lines;
        own.processWithRef(K, U, Th, lines, reference);
        EXPECT_EQ(t.value(7, r), K) << r;
        EXPECT_EQ(t.value(8, r), U) << r;
        EXPECT_EQ(t.value(9, r), Th) << r;
    }
}

TEST(BoreholeCorrections, UnitsFixedValuesAndASecondRunReusesTheColumns) {
    TNPA t = boreholeTable();
    for (int c = 4; c < 7; ++c) t.setValue(c, 0, 1.0);
    TBoreholeCorrSettings s = columns();
    TStringList memo;
    BoreholeCorrections(s, {.asPPM = true, .asOxides = true}).run(t, memo, silentProgress(), CancelToken::none());
    EXPECT_NEAR(t.value(7, 0), 262.0 / 316, 1e-12);  // 1 % K2O
    EXPECT_NEAR(t.value(8, 0), 10.4 / 12.3, 1e-12);
    BoreholeCorrections(s, {.asPPM = true}).run(t, memo, silentProgress(), CancelToken::none());
    EXPECT_EQ(t.cols(), 11);
    EXPECT_NEAR(t.value(9, 0), 1.0, 1e-12);
    // A fixed diameter of 70 for every row: the 2500 mm row passes now and equals row 0.
    s.diameter.fixed = 70;
    BoreholeCorrections(s, {.asPPM = true}).run(t, memo, silentProgress(), CancelToken::none());
    EXPECT_NEAR(t.value(7, 1), 316, 1e-9);
    EXPECT_EQ(memo.size(), 1u);
}

TEST(BoreholeCorrections, RefusalsChangeNothing) {
    TBoreholeCorrSettings designed = columns();
    designed.reference.FormationDensity = 0;  // the reference page as designed
    TBoreholeCorrSettings noK = columns();
    noK.K = 7;
    TBoreholeCorrSettings noCasing = columns();
    noCasing.casing.column = -1;
    const std::pair<TBoreholeCorrSettings, std::string> cases[] = {
        {designed,
         "Settings of your reference borehole are out of limits\r\n"
         "Formation density out of (1.0-3.0 kg/l) range: 0.00\r\n"},
        {noK, "No column chosen for Potassium curve"},
        {noCasing, "No column chosen for Total casing thickness"},
    };
    for (const auto& [settings, message] : cases) {
        TNPA t = boreholeTable();
        TStringList memo;
        try {
            BoreholeCorrections(settings, {}).run(t, memo, silentProgress(), CancelToken::none());
            ADD_FAILURE() << message;
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), message);
        }
        EXPECT_EQ(t.cols(), 7);
    }
    TBoreholeCorrSettings fixedCasing = noCasing;
    fixedCasing.casing.fixed = 0;
    TNPA t = boreholeTable();
    TStringList memo;
    EXPECT_NO_THROW(BoreholeCorrections(fixedCasing, {}).run(t, memo, silentProgress(), CancelToken::none()));
}

}  // namespace
}  // namespace velkor
