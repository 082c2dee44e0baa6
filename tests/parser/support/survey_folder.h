#pragma once
// A folder of generated kDAQ files as a survey writes them: per second five GPS fixes, one
// 1,024-channel spectrum and now and then a temperature, with the system record and the
// calibration at the top of each file, the files one after another in time.

#include <cstdint>
#include <string>
#include <vector>

namespace velkor::test {

constexpr std::int64_t kSurveyStartMs = 1714558800000;  // 2024-05-01 10:20:00

// The calibration of the generated surveys, as the kDAQ files carry it (plain JSON).
std::string surveyCalibrationText();

class KdaqFileBuilder;

// File k of such a survey (fileNr k), secondsPerFile seconds long, starting where file k-1 ends;
// countScale scales the spectra's mean counts.
KdaqFileBuilder surveyFile(int k, int secondsPerFile, const std::string& calibration, double countScale = 1.0);

// Writes fileCount files "survey_<k>.json" of secondsPerFile seconds each into folder; answers
// their paths. lineEnd ends every line.
std::vector<std::string> writeSurveyFolder(const std::string& folder, int fileCount, int secondsPerFile,
                                           const std::string& lineEnd = "\r\n", double countScale = 1.0);

}  // namespace velkor::test
