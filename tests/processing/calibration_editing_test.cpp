// The calibration editor's values applied to a calibration, the save with its report and the
// version-1 export, each read back with the core's readers.

#include "processing/calibration_editing.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/file_io.h"
#include "base/number_text.h"
#include "base/support/error_text.h"
#include "base/support/temp_folder.h"
#include "core/support/calibration_fixture.h"

namespace velkor {
namespace {

using testing_support::loadKutCalibration;

// Takes the values out of a calibration, changes them, applies them, saves and reads the file
// back. The edits hold the window in keV, the calibration holds it in elements of 10 keV.
TEST(CalibrationEditing, EditedValuesSurviveSaveAndReload) {
    test::TempFolder dir;
    TGammaTools tools;
    loadKutCalibration(tools);
    TCalibrationEdits e = calibrationEdits(tools);
    EXPECT_EQ(e.lldKeV, 150);
    EXPECT_EQ(e.uldKeV, 2850);
    EXPECT_EQ(e.metadata, (TStringList{"Operator=test", "Site=pad 3"}));

    e.detectorID = "RS-705 new";
    e.a0 = -1.25;
    e.a1 = 0.612;
    e.a2 = 2e-6;
    // The division drops the remainder: 305 becomes element 30, so this limit would read back as
    // 300 keV. 2990 becomes 299, the last element.
    e.lldKeV = 305;  // keV div 10
    e.uldKeV = 2990;
    e.c0 = 0.1;
    e.c1 = 0.05;
    e.c2 = 0.002;
    e.minA1 = 0.4;
    e.maxA1 = 2.5;
    e.mcaChannels = 1024;
    e.detectorType = 2;
    e.typicalCountRate = 1234.5;
    e.expiryDate = 46000.5;
    e.metadata = {"edited", "line 2"};
    applyCalibrationEdits(tools, e);
    // The window includes both ends: 29 lies just outside, 30 and 299 are the first and last
    // elements in use.
    EXPECT_FALSE(tools.fitEngine().getAnalysisChannels(29));  // the fit engine takes the window too
    EXPECT_TRUE(tools.fitEngine().getAnalysisChannels(30));
    EXPECT_TRUE(tools.fitEngine().getAnalysisChannels(299));

    const std::string file = dir.file("edited.ncf");
    // Writes the report next to the calibration under the same name with .asc, and makes the new
    // path the calibration's file name.
    saveCalibrationWithReport(tools, file);
    EXPECT_TRUE(fileExists(dir.file("edited.asc")));
    EXPECT_EQ(tools.fileName(), file);
    const auto back = TGammaTools::CreateFromFile(file);
    const TCalibrationEdits r = calibrationEdits(*back);
    EXPECT_EQ(r.detectorID, "RS-705 new");
    // Compared with float precision, because a value such as 0.612 changes slightly when it is
    // stored as a float. The expiry date is compared as a double.
    EXPECT_FLOAT_EQ(r.a0, -1.25f);
    EXPECT_FLOAT_EQ(r.a1, 0.612f);
    EXPECT_FLOAT_EQ(r.a2, 2e-6f);
    EXPECT_EQ(back->FAnalysisWindow, (TAnalysisWindow{30, 299}));
    EXPECT_FLOAT_EQ(r.c1, 0.05f);
    EXPECT_EQ(back->FStabInterval, (TSTabInterval{0.4f, 2.5f}));
    EXPECT_EQ(r.mcaChannels, 1024);
    EXPECT_EQ(r.detectorType, 2);
    EXPECT_FLOAT_EQ(r.typicalCountRate, 1234.5f);
    EXPECT_DOUBLE_EQ(r.expiryDate, 46000.5);
    EXPECT_EQ(r.metadata, (TStringList{"edited", "line 2"}));
    EXPECT_EQ(back->getNoOfSS(), 3);
}

TEST(CalibrationEditing, Version1ExportHoldsSpectraDividedByTheirScaling) {
    test::TempFolder dir;
    TGammaTools tools;
    loadKutCalibration(tools, 512, {2.0f, 2.0f, 2.0f});
    tools.setNuclideName(1, "../Uranium");  // from the file: must not leave the folder
    auto ncf = version1FromCalibration(tools);
    const std::string file = dir.file("v1.ncf");
    // The last argument asks for a text file per nuclide beside the version-1 file.
    writeVersion1Export(*ncf, file, true);

    TNCF back;
    back.ReadFromFile(file);
    ASSERT_EQ(back.NoSS(), 3);
    EXPECT_EQ(back.version, kNcfVersion1ObjectVersion);
    EXPECT_EQ(back.LLD, 15);
    EXPECT_EQ(back.ULD, 285);
    const TEnergySpectrum k = tools.getSS(0);
    // The first, a middle and the last element, each divided by the scaling of 2 given to the
    // fixture.
    for (int e : {0, 146, 299}) EXPECT_FLOAT_EQ(back.TheSS[0]->Spec[e], k[e] / 2.0f) << e;
    const TStringList lines = textToList(readTextFile(dir.file("Potassium.txt")));
    ASSERT_EQ(lines.size(), 300u);
    // The text file has one line per element, so the line index is the element number.
    EXPECT_EQ(lines[146], floatToStrF(k[146] / 2.0f, 9));
    // The slash in the name is replaced by an underscore, which keeps the file in the export
    // folder.
    EXPECT_TRUE(fileExists(dir.file(".._Uranium.txt")));
    // The version-1 file and three nuclide texts.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4);
}

TEST(CalibrationEditing, FailedVersion1WriteStopsBeforeTheTextFiles) {
    test::TempFolder dir;
    TGammaTools tools;
    loadKutCalibration(tools);
    auto ncf = version1FromCalibration(tools);
    // The parent folder does not exist, so the version-1 write fails first. The count of 0 shows
    // that the folder was not created and no text file was written.
    const std::string file = dir.file("missing folder/v1.ncf");
    EXPECT_NE(test::errorText([&] { writeVersion1Export(*ncf, file, true); }), test::kNoError);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

// A save leaves two files in one folder, so its message gives the folder with the closing slash;
// the export message gives the full path.
TEST(CalibrationEditing, MessagesNameTheFolderOrTheFile) {
    EXPECT_EQ(savedAsMessage("/data/cal/x.ncf"),
              "Done exporting NCF data and report file.\r\nData stored in: /data/cal/");
    EXPECT_EQ(version1ExportedMessage("/data/cal/x.ncf"),
              "Done exporting data to Version 1 NCF.\r\nStored in: /data/cal/x.ncf");
}

}  // namespace
}  // namespace velkor
