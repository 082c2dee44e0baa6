#pragma once
// Editing one calibration: the values the calibration editor shows, applying them to the
// calibration, the save with its text report, and the version-1 export with its per-nuclide text
// files (the calibration-file creator exports the same way).

#include <string>

#include "base/date_time.h"
#include "base/string_list.h"
#include "core/calibration/gamma_tools.h"
#include "core/calibration/ncf_version1.h"

namespace velkor {

// The editor's values in the units of its controls: the analysis window in keV (elements x 10).
struct TCalibrationEdits {
    std::string detectorID;
    int mcaChannels = 512;
    int detectorType = 0;  // 0 NaI, 1 CsI, 2 BGO, 3 Unknown
    double typicalCountRate = 0;
    TDateTime expiryDate = 0;
    double a0 = 0, a1 = 1, a2 = 0;
    int lldKeV = 300, uldKeV = 2900;
    double c0 = 0, c1 = 0, c2 = 0;
    double minA1 = 0.5, maxA1 = 2.0;
    TStringList metadata;
};

TCalibrationEdits calibrationEdits(const TGammaTools& tools);
// In the editor's order: stabilisation, analysis window (keV div 10, also to the fit engine),
// resolution, detector data, metadata, allowed a1 range, detector type.
void applyCalibrationEdits(TGammaTools& tools, const TCalibrationEdits& edits);

// Writes the calibration under fileName and its text report (spectra included, overall scaling
// 1.0) beside it with the extension ".asc".
void saveCalibrationWithReport(TGammaTools& tools, const std::string& fileName);

// Writes the version-1 file and then, when withSpectrumFiles, one "<nuclide name>.txt" per standard
// spectrum into the same folder (see writeVersion1SpectrumFiles). A version-1 file that cannot be
// written raises its error before any text file is written.
void writeVersion1Export(TNCF& ncf, const std::string& fileName, bool withSpectrumFiles);

// The closing messages of the editor's writes.
std::string savedAsMessage(const std::string& fileName);
std::string version1ExportedMessage(const std::string& fileName);

}  // namespace velkor
