#pragma once
// The survey colour ramp (base/color_ramp.h) in Qt's colours, for the point maps.

#include <QColor>

#include "base/color_ramp.h"

namespace velkor {

// A stored colour (red in the low byte) as Qt's 0xAARRGGBB, opaque.
QRgb toQRgb(TColor color);
// The ramp's colour of value within [low, high]: a ScatterMapWidget colour map.
QRgb rampColor(double value, double low, double high);

}  // namespace velkor
