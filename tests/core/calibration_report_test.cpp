/*
 * Checks the readable forms of a calibration: the short listing, the text report with its optional
 * spectrum files, and the matrix of stripping ratios. smallCalibration gives a record whose fields
 * a test may change, and calibrationOf turns a record into the object the report functions take.
 * Files go to a temporary folder, whose content is then read back and counted. The expected report
 * is spelled out in full, so a changed label, tab, number of decimals or line end shows here.
 */
#include "core/calibration/calibration_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/calibration/calibration_json.h"
#include "base/date_time.h"
#include "base/error.h"
#include "core/calibration/gamma_tools.h"
#include "base/number_text.h"
#include "base/support/temp_folder.h"

using namespace velkor;

namespace {

CalibrationRecord smallCalibration() {
    CalibrationRecord r;
    r.detectorID = "RG10345";
    r.guid = "{0A1B2C3D-0000-4000-8000-00C04FC964FF}";
    r.calibrationData = {"pads 2024", "op"};
    r.mcaChannels = 1024;
    // Chosen for the rounding in the report: 1.0199999 appears as 1.020 with three decimals, while
    // 1.5e-6 needs the six decimals of parameter a2 to appear at all, as 0.000002.
    r.stabPar = {0.5f, 1.0199999f, 1.5e-6f};
    r.lld = 3;
    r.uld = 280;
    r.expiryDate = encodeDateTime(2025, 6, 30, 14, 5, 9);
    r.nuclideNames = {"K40", "U238", "Th232"};
    r.nuclideCodes = {19040, 92238, 90232};
    r.nuclideCts = {1234.5678f, 0.5f, 100.0f};
    for (int k = 0; k < 3; ++k) {
        TEnergySpectrum s{};
        // Eighths are exact in binary, so these values can be compared exactly after a trip
        // through text: channel 1 of the first spectrum is 101 / 8 = 12.625.
        for (int e = 0; e < kEnergyChannels; ++e) s[e] = static_cast<float>((k + 1) * 100 + e) / 8.0f;
        r.nuclideSpectra.push_back(s);
    }
    r.scalingFactors = {1.5f, 0.25f, 2.0f};
    r.resolution = {0.5f, 1.25f, -0.001f};
    r.detectorType = 0;
    r.typicalCountRate = 950.0f;
    r.stabMin = 0.3f;
    r.stabMax = 3.0f;
    r.toolDiameter = 89;
    return r;
}

std::unique_ptr<TGammaTools> calibrationOf(const CalibrationRecord& r) {
    auto c = std::make_unique<TGammaTools>();
    applyCalibrationRecord(*c, r);
    return c;
}

std::size_t filesIn(const std::string& folder) {
    // A default-constructed directory iterator marks the end, so the distance is the number of
    // entries, subfolders included.
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

}  // namespace

TEST(CalibrationReport, Listing) {
    EXPECT_EQ(getNCFinfoAsStrings(*calibrationOf(smallCalibration())),
              (TStringList{"NCF file information", "Detector ID = RG10345", "Calibration data: ", "pads 2024", "op",
                           "Number of standard spectra = 3", "Nuclide1 = K40", "Nuclide2 = U238", "Nuclide3 = Th232"}));
    // A record without metadata or nuclides still gets the heading for the metadata and a count of
    // 0.
    CalibrationRecord bare;
    bare.detectorID = "X";
    EXPECT_EQ(getNCFinfoAsStrings(*calibrationOf(bare)),
              (TStringList{"NCF file information", "Detector ID = X",
                           "Calibration data: ", "Number of standard spectra = 0"}));

    velkor::test::TempFolder dir;
    auto c = calibrationOf(smallCalibration());
    c->SaveAs(dir.file("probe.ncf"));
    // The listing taken from the saved file must equal that of the object in memory.
    EXPECT_EQ(getNCFfileInfo(dir.file("probe.ncf")), getNCFinfoAsStrings(*c));
    EXPECT_THROW(getNCFfileInfo(dir.file("missing.ncf")), Error);
}

TEST(CalibrationReport, TextReportAsLaidOut) {
    velkor::test::TempFolder dir;
    const std::string file = dir.file("probe.asc");
    SaveAsText(*calibrationOf(smallCalibration()), file, false, 1.0f);
    // The window limits are channels of 10 keV, so 3 and 280 appear as 30 and 2800. The metadata
    // entry with a space is quoted. Codes, counts and scaling factors end in a comma, but the
    // nuclide names do not; programs that read the report may depend on such details.
    const std::string expected =
        "Norrik Calibration File - ASCII export of calibration data\r\n"
        "NCF object version: \t1006 , Extended objectversion: \t2020\r\n"
        "NCF GUID: \t{0A1B2C3D-0000-4000-8000-00C04FC964FF}\r\n"
        "Detector ID: \tRG10345\r\n"
        "PHI applied to scale spectra: \t1.000\r\n"
        "Calibration metadata: \t\"pads 2024\",op\r\n"
        "MCA channels in original data: \t1024\r\n"
        "Stabilization parameter a0: \t0.500\r\n"
        "Stabilization parameter a1: \t1.020\r\n"
        "Stabilization parameter a2: \t0.000002\r\n"
        "Analysis window LLD (keV): \t30\r\n"
        "Analysis window ULD (keV): \t2800\r\n"
        "Expiry date: \t2025-06-30 14:05:09\r\n"
        "Allowed geometries: \t All\r\n"
        "Nuclides included: \tK40,U238,Th232\r\n"
        "Nuclide codes: \t19040,92238,90232,\r\n"
        "Nuclide counts: \t1234.568,0.500,100.000,\r\n"
        "Nuclide scaling factors: \t1.500,0.250,2.000,\r\n"
        "Resolution parameter c0: \t0.50000\r\n"
        "Resolution parameter c1: \t1.25000\r\n"
        "Resolution parameter c2: \t-0.00100\r\n"
        "Detector Type: \tNaI\r\n"
        "Tool diameter (mm): \t89.0\r\n"
        "Stabilization interval a1 minimum: \t0.30\r\n"
        "Stabilization interval a1 maximum: \t3.00\r\n"
        "Background concentrations (unused therefore unsaved)\r\n";
    EXPECT_EQ(dir.read("probe.asc"), expected);
    EXPECT_EQ(filesIn(dir.path()), 1u) << "no spectrum files unless asked";

    // At exactly midnight the expiry date has no time; an unknown detector type has no name.
    CalibrationRecord midnight = smallCalibration();
    midnight.expiryDate = encodeDate(2025, 7, 1);
    midnight.detectorType = -1;
    // The indexes below count report lines from 0, so a line added near the top of the report
    // shifts them.
    const TStringList lines = calibrationReportLines(*calibrationOf(midnight), 0.5f);
    EXPECT_EQ(lines[4], "PHI applied to scale spectra: \t0.500");
    EXPECT_EQ(lines[12], "Expiry date: \t2025-07-01");
    EXPECT_EQ(lines[21], "Detector Type: \tUnknown");
}

TEST(CalibrationReport, SpectrumFilesBesideTheReport) {
    velkor::test::TempFolder dir;
    CalibrationRecord r = smallCalibration();
    r.nuclideNames[2] = "../Th/232";  // a name from the file must not leave the folder
    // With the third argument true, each of the three nuclides gets a file beside the report,
    // which makes four in all. The separators in the third name must not lead to another folder,
    // or the count would come out lower.
    SaveAsText(*calibrationOf(r), dir.file("probe.asc"), true, 1.0f);
    EXPECT_EQ(filesIn(dir.path()), 4u);
    // A spectrum file is named after the report without its extension, an underscore and the
    // nuclide. It holds one value per line, channel 0 first.
    const std::string k40 = dir.read("probe_K40.asc");
    const TStringList values = textToList(k40);
    ASSERT_EQ(values.size(), 300u);
    EXPECT_TRUE(k40.ends_with("\r\n"));
    for (int e = 0; e < kEnergyChannels; ++e) ASSERT_EQ(strToFloat(values[e]), r.nuclideSpectra[0][e]) << e;
    EXPECT_EQ(values[1], "12.625");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.insert(entry.path().filename());
    EXPECT_EQ(names.count("probe_U238.asc"), 1u);
    EXPECT_EQ(names.size(), 4u);

    EXPECT_THROW(SaveAsText(*calibrationOf(r), dir.file("no/such/folder/x.asc"), false, 1.0f), Error);
}

TEST(CalibrationReport, FileBaseName) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/data/survey/line12.ndl", "line12"},
        {"line12.ndl", "line12"},
        {"/a/b.c", ""},
        {"abcd", ""},
        {"/x/abcde", "a"},
        {"", ""},
    };
    for (const auto& [path, base] : cases) EXPECT_EQ(getFileBaseName(path), base) << path;
}

TEST(CalibrationReport, StrippingRatios) {
    // Three spectra, each flat over its own window, with a share in the others' windows.
    CalibrationRecord r = smallCalibration();
    const int windows[3][2] = {{10, 19}, {20, 29}, {30, 39}};
    const float share[3][3] = {{1.0f, 0.5f, 0.25f}, {0.0f, 2.0f, 0.5f}, {0.0f, 0.0f, 4.0f}};
    for (int p = 0; p < 3; ++p) {
        r.nuclideSpectra[p].fill(0);
        for (int w = 0; w < 3; ++w)
            for (int e = windows[w][0]; e <= windows[w][1]; ++e) r.nuclideSpectra[p][e] = share[p][w];
    }
    auto c = calibrationOf(r);
    for (int w = 0; w < 3; ++w) c->setWAWindow(w, windows[w][0], windows[w][1]);
    const TStringList text = getStrippingData(*c);
    // S[w][p] = sum of spectrum p over window w; off-diagonal S[r][c] / S[c][c]; diagonal / SF.
    double s[3][3];
    for (int w = 0; w < 3; ++w)
        for (int p = 0; p < 3; ++p) s[w][p] = 0;
    // The upper channel of a window is left out of the sum, so each window counts 9 channels. That
    // gives s[0][0] = 9, s[1][0] = 4.5 and s[1][1] = 18.
    for (int w = 0; w < 3; ++w)
        for (int p = 0; p < 3; ++p)
            for (int e = windows[w][0]; e < windows[w][1]; ++e) s[w][p] += r.nuclideSpectra[p][e];
    ASSERT_EQ(text.size(), 10u);
    EXPECT_EQ(text[0], "The matrix given back is:");
    EXPECT_EQ(text[1], "_____________________");
    EXPECT_EQ(text[2], "| SK | Gamma | Beta |");
    EXPECT_EQ(text[3], "| g  | SU    | Alpha|");
    EXPECT_EQ(text[4], "| b  | a     | STh  |");
    EXPECT_EQ(text[5], "____________________");
    EXPECT_EQ(text[9], "Matrix copied to clipboard.");
    // With those sums row 1 starts with 4.5 / 9 = 0.5, and its diagonal is 18 / 0.25 = 72. An
    // off-diagonal value is divided by the diagonal of its column, not of its row, which the
    // unequal shares would reveal.
    for (int row = 0; row < 3; ++row) {
        std::string line;
        for (int col = 0; col < 3; ++col)
            line +=
                floatToStrE(row == col ? s[row][row] / r.scalingFactors[row] : s[row][col] / s[col][col], 3, 2) + ",";
        EXPECT_EQ(text[6 + row], line);
    }
}
