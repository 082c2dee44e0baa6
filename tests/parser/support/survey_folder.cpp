/*
 * Builds the generated survey: a calibration text made once per folder, then for each file a
 * builder filled second by second and written to disk. Files and seconds are numbered so that
 * times run on from one file to the next.
 */
#include "parser/support/survey_folder.h"

#include "core/calibration/calibration_json.h"
#include "core/calibration/gamma_tools.h"
#include "core/support/calibration_fixture.h"
#include "parser/support/kdaq_generator.h"

namespace velkor::test {

std::string surveyCalibrationText() {
    TGammaTools tools(CoreProfile::Parser);
    testing_support::loadKutCalibration(tools);
    return toJSON(tools, true);
}

KdaqFileBuilder surveyFile(int k, int secondsPerFile, const std::string& calibration, double countScale) {
    KdaqFileBuilder b(k, static_cast<std::uint32_t>(k + 1));
    b.system("survey-pc").calibration(calibration);
    b.declareSpectrometer("NaI_1234").declareGps("GPS_0001").declareThermometer("TH_0001");
    for (int s = 0; s < secondsPerFile; ++s) {
        // For k = 2, 60 seconds per file and s = 5 the offset is (120 + 5) * 1000 = 125000 ms.
        const std::int64_t t = kSurveyStartMs + (static_cast<std::int64_t>(k) * secondsPerFile + s) * 1000;
        b.gps("GPS_0001", t);
        if (s % 5 == 0) b.temperature("TH_0001", t + 50);
        b.spectrum("NaI_1234", t + 100, 1024, countScale);
        // With the fix at t these lie at 200 to 800 ms, so each second is added in time order.
        for (int g = 1; g < 5; ++g) b.gps("GPS_0001", t + 200 * g);
    }
    return b;
}

std::vector<std::string> writeSurveyFolder(const std::string& folder, int fileCount, int secondsPerFile,
                                           const std::string& lineEnd, double countScale) {
    const std::string calibration = surveyCalibrationText();
    std::vector<std::string> files;
    for (int k = 0; k < fileCount; ++k) {
        files.push_back(folder + "/survey_" + std::to_string(k) + ".json");
        surveyFile(k, secondsPerFile, calibration, countScale).write(files.back(), lineEnd);
    }
    return files;
}

}  // namespace velkor::test
