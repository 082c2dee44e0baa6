/*
 * Mixes packed colours one byte at a time and maps a value to a colour in two halves that meet at
 * yellow.
 */
#include "base/color_ramp.h"

#include <algorithm>
#include <cmath>

namespace velkor {

TColor blendColor(float x, TColor a, TColor b) {
    TColor out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        const double v = std::nearbyint(static_cast<double>(x) * cb + (1.0 - static_cast<double>(x)) * ca);
        out |= static_cast<TColor>(std::clamp(v, 0.0, 255.0)) << shift;
    }
    return out;
}

TColor colorRamp(float value, float low, float high) {
    if (low == high) return kColorYellow;
    // A NaN value fails this comparison and so takes the colour of high.
    const float upper = value < high ? value : high;
    const float clamped = upper > low ? upper : low;
    const float t = static_cast<float>((static_cast<double>(clamped) - low) / (static_cast<double>(high) - low));
    // Each half is stretched to 0..1: for 7.5 between 0 and 10, t is 0.75 and x is 0.5, so green
    // is 127.5, rounded to 128.
    if (t > 0.5f) return blendColor(static_cast<float>(2.0 * t - 1.0), kColorYellow, kColorRed);
    return blendColor(static_cast<float>(2.0 * t), kColorBlue, kColorYellow);
}

}  // namespace velkor
