// Energy windows of a user's list applied to a fit engine: the element bounds of each row, the
// rows that add nothing, and a list with a cell that is no number leaving the engine as it was.

#include "processing/multiple_windows.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "core/spectra/spectrum_types.h"

namespace velkor {
namespace {

TEST(MultipleWindows, ElementBoundsOfEachRow) {
    struct Case {
        const char* lld;
        const char* uld;
        std::vector<std::pair<int, int>> expected;
    };
    const Case cases[] = {
        {"1460", "1660", {{146, 166}}},
        {"3050", "3100", {{298, 299}}},  // upper at most 299, lower below it
        {"-40", "300", {{0, 30}}},
        {"1500", "1400", {{139, 140}}},  // a lower limit not below the upper one
        {"", "", {}},                    // the design row: upper element 0 adds nothing
        {"0", "9", {}},
        {" 1459.6 ", "1665.4", {{146, 166}}},  // decimals rounded
    };
    for (const Case& c : cases) EXPECT_EQ(windowElements({{"W1", c.lld, c.uld}}), c.expected) << c.lld << " " << c.uld;
}

TEST(MultipleWindows, OverlappingWindowsFitTheirUnion) {
    TFitEngine engine(2, kEnergyChannels);
    engine.setAnalysisWindow(0, 299);
    applyWindows(engine, {{"W1", "1000", "1100"}, {"W2", "1050", "1200"}, {"W3", "", ""}, {"W4", "2000", "2000"}});
    for (int i = 0; i < kEnergyChannels; ++i) {
        const bool inside = (i >= 100 && i <= 120) || i == 199 || i == 200;
        EXPECT_EQ(engine.getAnalysisChannels(static_cast<std::uint16_t>(i)), inside) << i;
    }
}

TEST(MultipleWindows, CellThatIsNoNumberChangesNothing) {
    TFitEngine engine(2, kEnergyChannels);
    engine.setAnalysisWindow(50, 60);
    try {
        applyWindows(engine, {{"W1", "1000", "1100"}, {"W2", "12a", "1200"}});
        ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Cell does not contain integer value");
    }
    for (int i = 0; i < kEnergyChannels; ++i)
        EXPECT_EQ(engine.getAnalysisChannels(static_cast<std::uint16_t>(i)), i >= 50 && i <= 60) << i;
}

}  // namespace
}  // namespace velkor
