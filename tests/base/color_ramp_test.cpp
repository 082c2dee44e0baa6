/*
 * Fixes the colours of colorRamp() and blendColor() at the ends, at halfway points and outside the
 * range.
 */
#include "base/color_ramp.h"

#include <gtest/gtest.h>

using namespace velkor;

TEST(ColorRamp, BlueYellowRedOverTheRange) {
    struct Case {
        float value, low, high;
        TColor color;
    };
    // An empty range such as 3..3 gives yellow even for 7. In the reversed range 40..20 the value
    // 30 lies below the low end and gives blue.
    const Case
        cases[] =
            {
                {0, 0, 100, kColorBlue},     {50, 0, 100, kColorYellow}, {100, 0, 100, kColorRed},
                {-5, 0, 100, kColorBlue},    {1e9f, 0, 100, kColorRed},  {7, 3, 3, kColorYellow},
                {25, 0, 100, 0x808080},  // halfway blue to yellow, 127.5 rounds to 128
                {75, 0, 100, 0x0080FF},  // halfway yellow to red
                {-10, -20, 0, kColorYellow}, {30, 40, 20, kColorBlue},
            };
    for (const auto& c : cases)
        EXPECT_EQ(colorRamp(c.value, c.low, c.high), c.color) << c.value << " in " << c.low << ".." << c.high;
}

TEST(BlendColor, RoundsComponentsHalfToEvenAndKeepsThemInRange) {
    EXPECT_EQ(blendColor(0.0f, 0x123456, 0xABCDEF), 0x123456u);
    EXPECT_EQ(blendColor(1.0f, 0x123456, 0xABCDEF), 0xABCDEFu);
    EXPECT_EQ(blendColor(0.5f, 0x000000, 0x050301), 0x020200u);  // 0.5 -> 0, 1.5 -> 2, 2.5 -> 2
    EXPECT_EQ(blendColor(2.0f, 0x000000, 0xFFFFFF), 0xFFFFFFu);  // no carry into the next byte
    EXPECT_EQ(blendColor(-1.0f, 0x000000, 0xFFFFFF), 0x000000u);
    // Both inputs have 0xFF in the top byte, which the shift isolates to show that it is not
    // carried over.
    EXPECT_EQ(blendColor(0.5f, 0xFF000000, 0xFF000000) >> 24, 0u) << "top byte stays 0";
}
