#pragma once
// Colours as the windows store them: red in the low byte, then green, then blue.

#include <cstdint>

namespace velkor {

using TColor = std::uint32_t;

constexpr TColor kColorBlue = 0xFF0000;
constexpr TColor kColorYellow = 0x00FFFF;
constexpr TColor kColorRed = 0x0000FF;

// Each component round(x*B + (1-x)*A), halves to even, kept within 0..255.
TColor blendColor(float x, TColor a, TColor b);
// Blue at low, yellow in the middle, red at high (value clamped to the bounds); yellow when
// low equals high.
TColor colorRamp(float value, float low, float high);

}  // namespace velkor
