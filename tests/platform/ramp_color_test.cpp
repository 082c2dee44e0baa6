#include "platform/ramp_color.h"

#include <gtest/gtest.h>

namespace velkor {
namespace {

// The stored colours keep red in the low byte; Qt's keep it above green. A swap would turn the
// low end of every map red.
TEST(RampColorTest, RampEndsAndMiddleInQtOrder) {
    const struct {
        double value;
        QRgb expected;
    } cases[] = {
        {-5, qRgb(0, 0, 255)},                          // below the range: blue
        {0, qRgb(0, 0, 255)},  {5, qRgb(255, 255, 0)},  // the middle: yellow
        {10, qRgb(255, 0, 0)}, {50, qRgb(255, 0, 0)},   // above: red
    };
    for (const auto& c : cases) EXPECT_EQ(rampColor(c.value, 0, 10), c.expected) << c.value;
    EXPECT_EQ(rampColor(7, 3, 3), qRgb(255, 255, 0)) << "equal bounds: yellow";
    EXPECT_EQ(toQRgb(0x563412), qRgb(0x12, 0x34, 0x56));
    EXPECT_EQ(qAlpha(toQRgb(0xFF123456)), 255) << "the stored colour's top byte is no alpha";
}

}  // namespace
}  // namespace velkor
