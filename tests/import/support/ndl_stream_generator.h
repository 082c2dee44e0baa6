#pragma once
// Generated NDL version-2 streams of a survey: a sensor-info record at the start, spectra at a
// fixed interval, GPS fixes and altimeter and pressure readings at higher rates, with time
// jitter, gaps (stretches where one sensor is silent) and records written out of time order.

#include <cstdint>
#include <vector>

namespace velkor::test {

struct NdlSurveyShape {
    int spectra = 100;
    int channels = 512;
    double spectrumSeconds = 1.0;
    int gpsPerSpectrum = 2;
    int sensorsPerSpectrum = 10;  // altimeter and pressure readings in turn
    double jitterSeconds = 0.05;  // each time stamp moved by up to this much
    int gapEvery = 0;             // every so many spectra the GPS is silent for 3 spectra (0: never)
    int swapEvery = 7;            // every so many records two neighbours are written swapped (0: never)
    int invalidEvery = 0;         // every so many spectra one has no counts (0: never)
    std::uint32_t serialNumber = 4711;
    std::uint32_t seed = 1;
    double startTime = 43599.5;  // 2019-05-14 12:00
};

std::vector<std::uint8_t> generateNdlSurvey(const NdlSurveyShape& survey);

}  // namespace velkor::test
