/*
 * Moves a calibration's values between TGammaTools and the plain record the editor works on, and
 * writes calibrations out. calibrationEdits takes the snapshot and applyCalibrationEdits puts it
 * back field by field; the two must cover the same fields, or a changed value is lost on the way.
 * The save and export functions write the object they are given, so edits have to be applied first
 * to reach the file.
 */
#include "processing/calibration_editing.h"

#include "base/file_io.h"
#include "core/calibration/calibration_report.h"

namespace velkor {

TCalibrationEdits calibrationEdits(const TGammaTools& tools) {
    TCalibrationEdits e;
    e.detectorID = tools.FDetectorID;
    e.mcaChannels = tools.getMCAchannels();
    e.detectorType = tools.FDetectorType;
    e.typicalCountRate = tools.FTypicalCountRate;
    e.expiryDate = tools.FExpiryDate;
    e.a0 = tools.getStabPar(0);
    e.a1 = tools.getStabPar(1);
    e.a2 = tools.getStabPar(2);
    // The window is held in elements of 10 keV, so a bound of 30 shows as 300 keV.
    e.lldKeV = tools.FAnalysisWindow.LLD * 10;
    e.uldKeV = tools.FAnalysisWindow.ULD * 10;
    e.c0 = tools.FResolution[0];
    e.c1 = tools.FResolution[1];
    e.c2 = tools.FResolution[2];
    e.minA1 = tools.FStabInterval.Min;
    e.maxA1 = tools.FStabInterval.Max;
    e.metadata = tools.FCalibrationData;
    return e;
}

void applyCalibrationEdits(TGammaTools& tools, const TCalibrationEdits& e) {
    tools.setStabPar(0, static_cast<float>(e.a0));
    tools.setStabPar(1, static_cast<float>(e.a1));
    tools.setStabPar(2, static_cast<float>(e.a2));
    // Integer division drops the last digit: 305 keV is stored as 30 and reads back as 300 keV.
    tools.setAnalysisWindow({e.lldKeV / 10, e.uldKeV / 10});
    tools.FResolution = {static_cast<float>(e.c0), static_cast<float>(e.c1), static_cast<float>(e.c2)};
    tools.FDetectorID = e.detectorID;
    tools.setMCAchannels(e.mcaChannels);
    tools.FTypicalCountRate = static_cast<float>(e.typicalCountRate);
    tools.FExpiryDate = e.expiryDate;
    tools.setCalibrationData(e.metadata);
    tools.FStabInterval = {static_cast<float>(e.minA1), static_cast<float>(e.maxA1)};
    tools.FDetectorType = e.detectorType;
}

void saveCalibrationWithReport(TGammaTools& tools, const std::string& fileName) {
    tools.SaveAs(fileName);
    SaveAsText(tools, changeFileExt(fileName, ".asc"), true, 1.0f);
}

void writeVersion1Export(TNCF& ncf, const std::string& fileName, bool withSpectrumFiles) {
    ncf.WriteToFile(fileName);
    if (!withSpectrumFiles) return;
    const std::string folder = extractFilePath(fileName);
    // A bare file name has no folder part; "./" then puts the text files in the current directory.
    writeVersion1SpectrumFiles(ncf, folder.empty() ? "./" : folder);
}

std::string savedAsMessage(const std::string& fileName) {
    return "Done exporting NCF data and report file.\r\nData stored in: " + extractFilePath(fileName);
}

std::string version1ExportedMessage(const std::string& fileName) {
    return "Done exporting data to Version 1 NCF.\r\nStored in: " + fileName;
}

}  // namespace velkor
