/*
 * Builds the new calibration completely before the project gives up its old one, then logs the
 * swap.
 */
#include "processing/calibration_swap.h"

namespace velkor {

void replaceCalibrationFromFile(TGSF& gsf, const std::string& fileName) {
    std::unique_ptr<TGammaTools> tools = TGammaTools::CreateFromFile(fileName, gsf.profile());
    gsf.replaceGammatoolsObject(std::move(tools));
    gsf.log(0, "Replaced calibration data with data from " + fileName);
}

}  // namespace velkor
