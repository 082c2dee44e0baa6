#pragma once
// A small calibration whose values probe the file forms: texts with blanks, commas, quotes, line
// breaks and non-ASCII characters, Single values that need all their digits. The tests and the
// fuzz programs' seeds share it.

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "core/calibration/calibration_json.h"

namespace velkor::testing {

inline TEnergySpectrum sampleSpectrum(int k) {
    TEnergySpectrum s{};
    for (int e = 0; e < kEnergyChannels; ++e)
        s[e] = static_cast<float>(std::exp(-0.01 * e) * (1000.0 + 37.0 * k) + 0.1 * e);
    s[0] = 3600.0f;
    s[1] = 1.0f;
    s[7] = std::numeric_limits<float>::denorm_min();
    s[9] = -1.5e-7f;
    s[10] = 3.4e38f;
    return s;
}

inline CalibrationRecord sampleCalibration(int spectra = 3) {
    CalibrationRecord r;
    r.detectorID = "RG10345";
    r.guid = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
    r.calibrationData = {"Calibrated at the pads, 2024", "Operator: \"J. M\xc3\xb8ller\"", "", "tab\there",
                         "\xe2\x82\xac 12"};
    r.mcaChannels = 1024;
    r.stabPar = {0.1f, 1.0199999f, -1.5e-7f};
    r.lld = 3;
    r.uld = 280;
    r.expiryDate = 45292.123456789012;
    const char* names[] = {"K40", "U238", "Th232", "Cosmics"};
    const std::int32_t codes[] = {19040, 92238, 90232, 99001};
    for (int k = 0; k < spectra; ++k) {
        r.nuclideNames.push_back(names[k % 4]);
        r.nuclideCodes.push_back(codes[k % 4]);
        r.nuclideCts.push_back(12345.678f / static_cast<float>(k + 1));
        r.nuclideSpectra.push_back(sampleSpectrum(k));
        r.scalingFactors.push_back(0.1f * static_cast<float>(k + 1));
    }
    r.resolution = {0.5f, 1.25f, 0.001f};
    r.detectorType = 1;
    r.typicalCountRate = 1234.5f;
    r.stabMin = 0.3f;
    r.stabMax = 3.0f;
    r.toolDiameter = 89;
    return r;
}

// The JSON copy of a one-spectrum calibration as the original program writes it: only '"', '\\'
// and NUL are escaped, so the tab of a metadata line and of the nuclide name, a line break and a
// character 01 stand raw inside the strings.
inline std::string originalRecordText() {
    std::string counts;
    for (int e = 0; e < kEnergyChannels; ++e) counts += (e ? ",\"" : "\"") + std::to_string(e % 7) + "\"";
    return R"({"FDetectorID":"RG10345","FNcfGUID":"{0B5C2D4E-1111-4A2B-9C3D-5E6F7A8B9C0D}",)"
           "\"FCalibrationData\":[\"Pads\tKiruna\",\"Operator \\\"J\\\"\",\"line\r\nbreak\x01\"],"
           R"("FMCAChannels":512,"FStabPar":["0.5","2","0"],"FAnalysisWindow":["4","290"],"FExpiryDate":45292.5,)"
           "\"FNuclideNames\":[\"K\t40\"],\"FNuclideCodes\":[19040],\"FNuclideCts\":[\"999.5\"],"
           "\"FNuclideSpectra\":[{\"Counts\":[" +
           counts +
           "]}],\"FLengthES\":300,\"FScalingFactors\":[\"2.5\"],"
           R"("FResolution":["0.5","1.25","0.125"],"FDetectorType":2,"FStabInterval":["0.25","3"],"FToolDiameter":77})";
}

// The calibration that originalRecordText describes.
inline CalibrationRecord originalRecord() {
    CalibrationRecord r;
    r.detectorID = "RG10345";
    r.guid = "{0B5C2D4E-1111-4A2B-9C3D-5E6F7A8B9C0D}";
    r.calibrationData = {"Pads\tKiruna", "Operator \"J\"", "line\r\nbreak\x01"};
    r.mcaChannels = 512;
    r.stabPar = {0.5f, 2.0f, 0.0f};
    r.lld = 4;
    r.uld = 290;
    r.expiryDate = 45292.5;
    r.nuclideNames = {"K\t40"};
    r.nuclideCodes = {19040};
    r.nuclideCts = {999.5f};
    TEnergySpectrum s{};
    for (int e = 0; e < kEnergyChannels; ++e) s[e] = static_cast<float>(e % 7);
    r.nuclideSpectra = {s};
    r.scalingFactors = {2.5f};
    r.resolution = {0.5f, 1.25f, 0.125f};
    r.detectorType = 2;
    r.stabMin = 0.25f;
    r.stabMax = 3.0f;
    r.toolDiameter = 77;
    return r;
}

}  // namespace velkor::testing

namespace velkor {
// Readable failures: the record as its main JSON form.
inline void PrintTo(const CalibrationRecord& r, std::ostream* os) {
    *os << buildCalibrationRecordJSON(r).substr(0, 600) << " ... typicalCountRate " << r.typicalCountRate
        << " toolDiameter " << r.toolDiameter;
}
}  // namespace velkor
