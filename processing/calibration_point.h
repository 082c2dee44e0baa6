#pragma once
// The calibration point of the equivalent height: the temperature (degrees Celsius) and the
// pressure (mBar) the elevation corrections start from, whole numbers. Each correction's settings
// struct takes them as its members' defaults.

namespace velkor {

inline constexpr int kCalibrationPointTemperature = 20;
inline constexpr int kCalibrationPointPressure = 1000;

}  // namespace velkor
