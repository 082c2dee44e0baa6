/*
 * Unpacks a stored colour's red, green and blue bytes for Qt, and narrows the ramp's inputs to
 * float before the lookup.
 */
#include "platform/ramp_color.h"

namespace velkor {

QRgb toQRgb(TColor color) {
    return qRgb(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

QRgb rampColor(double value, double low, double high) {
    return toQRgb(colorRamp(static_cast<float>(value), static_cast<float>(low), static_cast<float>(high)));
}

}  // namespace velkor
