#pragma once
// The calibration point of the equivalent height: the temperature (degrees Celsius) and the
// pressure (mBar) the elevation corrections start from, whole numbers. Each correction's settings
// struct holds one, so that the defaults stand here only.

namespace velkor {

struct CalibrationPoint {
    int TCal = 20;    // degrees Celsius
    int PCal = 1000;  // mBar
};

}  // namespace velkor
