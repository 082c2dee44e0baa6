/*
 * Builds one calibration record in memory from fixed values, with as many nuclides as the caller
 * asks for, so that equal calls give equal data.
 */
#pragma once
// A small calibration for the seeds and start states of the calibration programs.

#include <cmath>

#include "core/calibration/calibration_json.h"

namespace velkor::fuzz {

inline CalibrationRecord seedCalibration(int spectra) {
    CalibrationRecord r;
    r.detectorID = "RG10345";
    r.guid = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
    r.calibrationData = {"Calibrated at the pads", "Operator: \"J. M\xc3\xb8ller\""};
    r.mcaChannels = 1024;
    r.stabPar = {0.1f, 1.02f, -1.5e-7f};
    r.lld = 3;
    r.uld = 280;
    r.expiryDate = 45292.5;
    const char* names[] = {"K40", "U238", "Th232"};
    const std::int32_t codes[] = {19040, 92238, 90232};
    // The five nuclide lists grow together, so entry k of each belongs to the same nuclide; a
    // count of zero leaves them empty. Names and codes repeat after three: k = 3 is K40 again, but
    // its spectrum starts at 121 instead of 100.
    for (int k = 0; k < spectra; ++k) {
        r.nuclideNames.push_back(names[k % 3]);
        r.nuclideCodes.push_back(codes[k % 3]);
        r.nuclideCts.push_back(1234.5f / static_cast<float>(k + 1));
        TEnergySpectrum s{};
        for (int e = 0; e < kEnergyChannels; ++e)
            s[static_cast<std::size_t>(e)] = static_cast<float>(std::exp(-0.01 * e) * (100.0 + 7.0 * k));
        r.nuclideSpectra.push_back(s);
        r.scalingFactors.push_back(0.5f * static_cast<float>(k + 1));
    }
    r.resolution = {0.5f, 1.25f, 0.001f};
    r.detectorType = 1;
    r.typicalCountRate = 1234.5f;
    r.stabMin = 0.3f;
    r.stabMax = 3.0f;
    r.toolDiameter = 89;
    return r;
}

}  // namespace velkor::fuzz
