// The borehole model against a numpy transcription of its factors, the range check with its
// messages, the corrections alone and against a reference, and the test sweep's file.

#include "processing/borehole_model.h"

#include <gtest/gtest.h>

#include "base/support/temp_folder.h"
#include "base/string_list.h"
#include "tests/processing/support/corrections_reference.h"

namespace velkor {
namespace {

// Builds a model from one reference row but computes no factors, so the calling test chooses the
// step it checks, processFull or processWithRef. The error starts at -1, so the check for 0 also
// shows that populate wrote it.
TBoreholeProps populated(const test::BoreholeCase& c) {
    TBoreholeProps p;
    std::int32_t error = -1;
    p.populate(c.D, c.t, c.casingType, c.rhoF, c.rho, c.activity[0], c.activity[1], c.activity[2], c.position, error);
    EXPECT_EQ(error, 0);
    return p;
}

TEST(BoreholeModel, ScalersAndBackgroundsMatchTheReference) {
    for (const test::BoreholeCase& c : test::kBoreholeCases) {
        SCOPED_TRACE(c.D);
        TBoreholeProps p = populated(c);
        EXPECT_EQ(p.processFull(), 0u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(p.scalers()[i], c.scalers[i], 1e-14);
            EXPECT_NEAR(p.backgrounds()[i], c.backgrounds[i], 1e-14);
        }
    }
    TBoreholeProps defaults;  // the values after creation are the first case
    defaults.processFull();
    // These expected values have four decimals, hence a tolerance of half a unit in the last one.
    EXPECT_NEAR(defaults.scalers()[0], 0.9118, 5e-5);
    EXPECT_NEAR(defaults.scalers()[1], 0.9134, 5e-5);
    EXPECT_NEAR(defaults.scalers()[2], 0.9132, 5e-5);
}

// Each row goes through populate, check and process, and all three must report the same flags.
TEST(BoreholeModel, RangeCheckFlagsAndLines) {
    struct Case {
        // The field order is not populate's: here rho comes before rhoF and position before
        // casingType.
        double D, t, rho, rhoF;
        int position, casingType;
        std::uint32_t flags;
        TStringList lines;
    };
    // The limits themselves pass, as the first two rows show. Each fault has its own bit: 1
    // diameter, 2 thickness, 4 position, 8 formation density, 16 fluid density, 32 casing type.
    // The lines come in bit order, so the row with 1 | 2 | 16 = 19 lists diameter, thickness and
    // fluid density.
    const Case cases[] = {
        {70, 0, 2.15, 1.0, 0, 0, 0, {}},
        {2000, 100, 3.0, 2.0, 1, 1, 0, {}},
        {150, 0, 1.0, 0.0, 0, 0, 0, {}},  // no fluid passes
        {69.99, 0, 2.15, 1.0, 0, 0, 1, {"Borehole diameter out of (70-2000 mm) range: 69.99"}},
        {2500,
         -1,
         2.15,
         0.5,
         0,
         0,
         1 | 2 | 16,
         {"Borehole diameter out of (70-2000 mm) range: 2500.00", "Casing thickness out of (0-100 mm) range: -1.00",
          "Fluid density out of (1.0-2.0 kg/l) range: 0.50"}},
        {100,
         0,
         0,
         1.0,
         2,
         3,
         4 | 8 | 32,
         {"Position unknown: 2", "Formation density out of (1.0-3.0 kg/l) range: 0.00", "Casing type unknown: 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.D);
        TBoreholeProps p;
        std::int32_t error = 0;
        p.populate(c.D, c.t, c.casingType, c.rhoF, c.rho, 0, 0, 0, c.position, error);
        EXPECT_EQ(static_cast<std::uint32_t>(error), c.flags);
        // The old entry must disappear even for a row that passes, so check replaces the list and
        // does not append to it.
        TStringList lines{"old"};
        EXPECT_EQ(p.check(lines), c.flags);
        EXPECT_EQ(lines, c.lines);
        double K = 2, U = 3, Th = 4;
        EXPECT_EQ(p.process(K, U, Th), c.flags);
        if (c.flags) {
            // A flagged row gives -1 for all three values and leaves the scalers at 1, so no
            // factor is derived from properties out of range.
            EXPECT_EQ((std::array<double, 3>{K, U, Th}), (std::array<double, 3>{-1, -1, -1}));
            EXPECT_EQ(p.scalers(), (std::array<double, 3>{1, 1, 1}));
        }
    }
}

TEST(BoreholeModel, CorrectionAloneAndAgainstAReference) {
    TBoreholeProps reference;
    reference.processFull();
    TBoreholeProps row = populated(test::kBoreholeCases[1]);  // D 200, 10 mm steel, fluid activity 1
    double K = 2.0, U = 5.0, Th = 12.0;
    TStringList lines{"stale"};
    EXPECT_EQ(row.processWithRef(K, U, Th, lines, reference), 0u);
    EXPECT_TRUE(lines.empty());
    const auto& c = test::kBoreholeCases[1];
    // The row's background is subtracted, the rest divided by the row's scaler and multiplied by
    // the reference's scaler.
    EXPECT_NEAR(K, test::kBoreholeCases[0].scalers[0] * (2.0 - c.backgrounds[0]) / c.scalers[0], 1e-12);
    EXPECT_NEAR(Th, test::kBoreholeCases[0].scalers[2] * (12.0 - c.backgrounds[2]) / c.scalers[2], 1e-12);
    // Fresh variables, because processWithRef overwrote K, U and Th. Without a reference the last
    // multiplication drops out.
    float k = 2.0f, u = 5.0f, th = 12.0f;
    EXPECT_EQ(row.process(k, u, th), 0u);
    EXPECT_FLOAT_EQ(u, static_cast<float>((5.0 - c.backgrounds[1]) / c.scalers[1]));
    // A failing row: -1 for all three and the check lines handed out.
    TBoreholeProps wide;
    wide.BoreholeDiameter = 2500;
    K = U = Th = 1;
    EXPECT_EQ(wide.processWithRef(K, U, Th, lines, reference), 1u);
    EXPECT_EQ(K + U + Th, -3);
    EXPECT_EQ(lines, TStringList{"Borehole diameter out of (70-2000 mm) range: 2500.00"});
}

TEST(BoreholeModel, TestSweepFileAndPropertiesRestored) {
    test::TempFolder tmp;
    TBoreholeProps p;
    p.testAll(tmp.path());
    const TStringList lines = textToList(tmp.read(TBoreholeProps::kTestFileName));
    // Five titles and their rows make 424 lines. Each title follows the previous block: 0 + 1 +
    // 194 = 195, then 207, 218 and 229.
    ASSERT_EQ(lines.size(), 5u + 194 + 11 + 10 + 10 + 194);
    EXPECT_EQ(lines[0], "Borehole diameter (mm)");
    EXPECT_EQ(lines[1], "70,0.912,0.913,0.913,");
    EXPECT_EQ(lines[195], "Casing thickness");
    EXPECT_EQ(lines[207], "Formation density");
    EXPECT_EQ(lines[208].substr(0, 2), "1,");
    EXPECT_EQ(lines[217].substr(0, 4), "2.8,");  // the accumulated steps miss 3.0
    EXPECT_EQ(lines[218], "Fluid density");
    EXPECT_EQ(lines[228].substr(0, 4), "1.9,");  // and 2.0
    EXPECT_EQ(lines[229], "Fluid activity vs borehole diameter (mm)");
    EXPECT_EQ(lines[230], "70,0.083,0.160,0.155,");
    // The sweep varies the model's own properties, so they must be back at the defaults p started
    // with.
    EXPECT_EQ(p, TBoreholeProps());
}

}  // namespace
}  // namespace velkor
