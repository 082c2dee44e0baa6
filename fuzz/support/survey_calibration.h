#pragma once
// A detector calibration file in the program's scratch folder, written once, for fuzz programs
// whose readers build a project.

#include <string>

#include "fuzz/support/fuzz_driver.h"
#include "tests/core/support/survey_project.h"

namespace velkor::fuzz {

inline const std::string& surveyCalibrationFile() {
    static const std::string path = [] {
        const std::string p = scratchPath("detector.ncf");
        test::makeSurveyCalibration()->SaveAs(p);
        return p;
    }();
    return path;
}

}  // namespace velkor::fuzz
