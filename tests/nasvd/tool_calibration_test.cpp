// What the NASVD tool's build of the calibration adds: loading from record text with a validity
// state, the refused scaling factors, its window fit, and the extra lines of its text report.

#include <gtest/gtest.h>

#include <cctype>
#include <limits>

#include "core/calibration/calibration_json.h"
#include "core/calibration/calibration_report.h"
#include "base/file_io.h"
#include "base/number_text.h"
#include "base/date_time.h"
#include "core/spectra/gamma_spectrum.h"
#include "core/calibration/gamma_tools.h"
#include "tests/core/support/sample_calibration.h"
#include "tests/core/support/survey_project.h"
#include "tests/base/support/temp_folder.h"

namespace velkor {
namespace {

// The record text with the value of one integer member removed (`"Key":,`).
std::string withEmptyNumber(std::string json, const std::string& key) {
    // The quotes and the colon are part of the marker, so a longer key that merely ends in this
    // one does not match. Only digits and minus signs are cut after it: `"Key":12,` becomes
    // `"Key":,`.
    const std::string marker = "\"" + key + "\":";
    const std::size_t at = json.find(marker);
    EXPECT_NE(at, std::string::npos) << key;
    std::size_t end = at + marker.size();
    while (end < json.size() && (std::isdigit(static_cast<unsigned char>(json[end])) || json[end] == '-')) ++end;
    json.erase(at + marker.size(), end - at - marker.size());
    return json;
}

// The record as its text carries it: the text has no member for the typical count rate.
CalibrationRecord asInText(CalibrationRecord record) {
    record.typicalCountRate = 0;
    return record;
}

// Each form of the text must end in the same state: valid, equal to the expected record, and with
// a fit engine for the sample's three nuclides.
TEST(ToolCalibration, LoadFromStringTakesEveryFormOfTheRecord) {
    const std::string json = buildCalibrationRecordJSON(testing::sampleCalibration());
    const CalibrationRecord record = asInText(testing::sampleCalibration());
    CalibrationRecord repaired = record;
    // The emptied number is read as 0, so this expectation differs from the plain record in that
    // one member.
    repaired.mcaChannels = 0;
    struct Case {
        const char* name;
        std::string text;
        CalibrationRecord expected;
    };
    const Case cases[] = {
        {"bare object", json, record},
        {"one-element array", "[" + json + "]", record},
        {"enciphered", encipherCalibrationText(json), record},
        // The repair applies to the deciphered text (plain text that is not JSON is taken as cipher text).
        {"enciphered empty number", encipherCalibrationText(withEmptyNumber(json, "FMCAChannels")), repaired},
    };
    for (const Case& c : cases) {
        // A new object for each case, so a load that did nothing could not pass on the state of
        // the case before.
        TGammaTools tools(CoreProfile::Nasvd);
        tools.LoadFromString(c.text);
        EXPECT_TRUE(tools.isValid()) << c.name;
        EXPECT_EQ(tools.FObjversion, 2020) << c.name;
        EXPECT_EQ(calibrationRecordOf(tools), c.expected) << c.name;
        // Asserted rather than expected, because the next line uses the engine.
        ASSERT_TRUE(tools.hasFitEngine()) << c.name;
        EXPECT_EQ(tools.fitEngine().nuclideCount(), 3) << c.name;
    }
}

// The object starts with a two-nuclide calibration and the texts derive from a three-nuclide one,
// so the record and the nuclide count show which of them is in force after a refused load.
TEST(ToolCalibration, LoadFromStringWithoutACalibrationChangesNothingButValidity) {
    const CalibrationRecord first = testing::sampleCalibration(2);
    const std::string json = buildCalibrationRecordJSON(testing::sampleCalibration(3));
    const std::string notACalibration[] = {
        "",
        "no calibration at all",
        // Only the first empty number is repaired; the second leaves the text unreadable.
        encipherCalibrationText(withEmptyNumber(withEmptyNumber(json, "FMCAChannels"), "FDetectorType")),
        // JSON, but not a record: a value of the wrong kind, arrays of different lengths.
        R"({"FMCAChannels": "many"})",
        R"({"FNuclideNames": ["K40"], "FNuclideCodes": [19040, 90232]})",
    };
    for (const std::string& text : notACalibration) {
        TGammaTools tools(CoreProfile::Nasvd);
        applyCalibrationRecord(tools, first);
        EXPECT_TRUE(tools.isValid());
        // A refused text is reported through isValid() alone, not by an exception. The message is
        // cut to 60 characters because the enciphered case is long.
        EXPECT_NO_THROW(tools.LoadFromString(text)) << text.substr(0, 60);
        EXPECT_FALSE(tools.isValid()) << text.substr(0, 60);
        EXPECT_EQ(calibrationRecordOf(tools), first) << text.substr(0, 60);
        EXPECT_EQ(tools.fitEngine().nuclideCount(), 2);
        // A later text that holds a calibration makes it valid again.
        tools.LoadFromString(json);
        EXPECT_TRUE(tools.isValid());
        // Compared through asInText because this record came from text, while the one above was
        // applied directly and keeps its count rate.
        EXPECT_EQ(calibrationRecordOf(tools), asInText(testing::sampleCalibration(3)));
    }
}

TEST(ToolCalibration, ScalingFactorsAboveZeroOnlyInTheToolsBuild) {
    struct Case {
        CoreProfile profile;
        float value;
        bool accepted;
    };
    // The tool's build refuses zero of either sign, negatives and NaN, which a plain test for
    // "value <= 0" would let through. The smallest positive float is accepted, so the limit is
    // exactly zero with no tolerance. The two other profiles take the zero and the negative value
    // unchanged.
    const Case cases[] = {
        {CoreProfile::Nasvd, 0.0f, false},
        {CoreProfile::Nasvd, -0.0f, false},
        {CoreProfile::Nasvd, -2.5f, false},
        {CoreProfile::Nasvd, std::numeric_limits<float>::quiet_NaN(), false},
        {CoreProfile::Nasvd, std::numeric_limits<float>::denorm_min(), true},
        {CoreProfile::Nasvd, 2.5f, true},
        {CoreProfile::Main, 0.0f, true},
        {CoreProfile::Parser, -1.0f, true},
    };
    for (const Case& c : cases) {
        TGammaTools tools(c.profile);
        applyCalibrationRecord(tools, testing::sampleCalibration());
        // Read before the attempt, to show below that a refused value leaves the old factor in
        // place.
        const float before = tools.getScalingFactor(1);
        if (c.accepted) {
            tools.setScalingFactor(1, c.value);
            EXPECT_EQ(tools.getScalingFactor(1), c.value) << c.value;
        } else {
            // Caught by hand instead of with EXPECT_THROW because the message text is checked too.
            try {
                tools.setScalingFactor(1, c.value);
                ADD_FAILURE() << c.value << " accepted";
            } catch (const Error& e) {
                EXPECT_STREQ(e.what(), "Invalid scaling factor.");
            }
            EXPECT_EQ(tools.getScalingFactor(1), before);
        }
    }
}

// Compares the fit methods with the result of naming the mode explicitly: WAFit depends on the
// build, realWAFit does not.
TEST(ToolCalibration, WindowFitOfEachBuild) {
    // A spectrum that no combination of the standards matches exactly, so the two window solves differ.
    TEnergySpectrum spectrum{};
    const std::vector<TEnergySpectrum> standards = test::surveyStandardSpectra();
    // The standards are mixed 2 : 1 : 3, then a sawtooth of 0 to 3 counts (0.5 * (e % 7)) is added
    // to spoil the exact match. Elements 0 and 1 are left out because they are set on their own
    // below.
    for (int e = 2; e < kEnergyChannels; ++e)
        spectrum[e] =
            static_cast<float>(60 * (2 * standards[0][e] + standards[1][e] + 3 * standards[2][e]) + 0.5 * (e % 7));
    spectrum[0] = 60.0f;
    spectrum[1] = 300.0f / 512.0f;
    // The member pointer lets one setup serve both methods. Each call builds its own calibration,
    // so no fit sees what an earlier one left behind.
    auto concentrations = [&](CoreProfile profile,
                              int (TGammaTools::*fit)(const TEnergySpectrum&, float, TFitresults&)) {
        auto tools = test::makeSurveyCalibration(profile);
        const int windows[3][2] = {{137, 156}, {166, 186}, {241, 281}};
        for (int w = 0; w < 3; ++w) tools->setWAWindow(w, windows[w][0], windows[w][1]);
        TFitresults results(3);
        EXPECT_EQ(((*tools).*fit)(spectrum, 60.0f, results), 0);
        return std::vector<float>(results.Conc.begin(), results.Conc.end());
    };
    // Gives the reference values: the same windows and spectrum, but through fit() with the mode
    // passed in, in the main build.
    auto byMode = [&](TFitMode mode) {
        auto tools = test::makeSurveyCalibration(CoreProfile::Main);
        const int windows[3][2] = {{137, 156}, {166, 186}, {241, 281}};
        for (int w = 0; w < 3; ++w) tools->setWAWindow(w, windows[w][0], windows[w][1]);
        TFitresults results(3);
        EXPECT_TRUE(tools->fit(spectrum, 60.0f, mode, results));
        return std::vector<float>(results.Conc.begin(), results.Conc.end());
    };
    const std::vector<float> windowsSolve = byMode(fmWindows), realWindows = byMode(fmRealWindows);
    // Guards the checks below: if both modes gave the same numbers, they could not tell which
    // solve a method used.
    ASSERT_NE(windowsSolve, realWindows);
    // The vectors are compared exactly, so a method has to reach the same floats as the reference,
    // not just close ones.
    EXPECT_EQ(concentrations(CoreProfile::Nasvd, &TGammaTools::WAFit), windowsSolve);
    EXPECT_EQ(concentrations(CoreProfile::Nasvd, &TGammaTools::realWAFit), realWindows);
    EXPECT_EQ(concentrations(CoreProfile::Main, &TGammaTools::WAFit), realWindows);
    EXPECT_EQ(concentrations(CoreProfile::Main, &TGammaTools::realWAFit), realWindows);
}

TEST(ToolCalibration, TextReportOfTheToolsBuild) {
    test::TempFolder folder;
    TGammaTools tools(CoreProfile::Nasvd);
    applyCalibrationRecord(tools, testing::sampleCalibration());
    // These fields are set on the tool's object only; the main object keeps the plain sample, so
    // its report is the baseline.
    tools.FNorrikSerialNo = "N-17";
    tools.FMCASerialNo = "MCA 4";
    tools.FCrystalSerialNo = "X9";
    tools.FCalVoltage = 812;
    tools.FTypicalCountRate = 1234.7f;
    const TStringList extra = {"Background K40: 1.5", "Background Th232: 0.25"};
    TGammaTools mainTools(CoreProfile::Main);
    applyCalibrationRecord(mainTools, testing::sampleCalibration());
    const TStringList main = calibrationReportLines(mainTools, 1.0f);
    const TStringList tool = calibrationReportLines(tools, 1.0f, extra);

    // Every line of the main report, in its order, with the tool's lines after their anchors.
    auto after = [&](const std::string& anchorStart) {
        // Returns what follows the first line that starts with the anchor. Stopping one short of
        // the end means a match has at least one line after it; without a match the list is empty.
        for (std::size_t i = 0; i + 1 < tool.size(); ++i)
            if (tool[i].starts_with(anchorStart))
                return TStringList(tool.begin() + static_cast<std::ptrdiff_t>(i) + 1, tool.end());
        return TStringList{};
    };
    // The 7 are the original filename, the four detector lines, the resolution at 662 keV and the
    // typical count rate.
    ASSERT_EQ(tool.size(), main.size() + 7 + extra.size());
    EXPECT_EQ(after("NCF GUID: \t").front(), "Original filename: \t");
    const TStringList detector = after("Detector ID: \t");
    EXPECT_EQ(TStringList(detector.begin(), detector.begin() + 4),
              (TStringList{"Norrik s/n: \tN-17", "MCA s/n: \tMCA 4", "CrystalID ID: \tX9",
                           "High voltage used for calibration: \t812"}));
    // c0 0.5, c1 1.25, c2 0.001 at 662 keV.
    EXPECT_EQ(after("Resolution parameter c2: \t").front(),
              "Resolution at 662 keV: \t" + floatToStrF(tools.getResolutionAsPercent(662.0f), 1));
    // The rate is written as a whole number, so 1234.7 appears as 1235.
    EXPECT_EQ(after("Tool diameter (mm): \t").front(), "Typical count rate \t1235");
    EXPECT_EQ(TStringList(tool.end() - 2, tool.end()), extra);
    // Keeps the tool's lines that also occur in the main report. Equality with the whole main
    // report then proves that none is missing, repeated or out of order.
    TStringList withoutToolLines;
    for (const std::string& line : tool)
        if (std::find(main.begin(), main.end(), line) != main.end()) withoutToolLines.push_back(line);
    EXPECT_EQ(withoutToolLines, main);

    // The main program's build writes only the caller's lines in addition.
    TStringList expected = calibrationReportLines(mainTools, 1.0f);
    expected.insert(expected.end(), extra.begin(), extra.end());
    EXPECT_EQ(calibrationReportLines(mainTools, 1.0f, extra), expected);

    const std::string file = folder.file("detector.asc");
    // The saved file must hold the same lines as the list built in memory, and a second file for
    // U238 must appear beside it.
    SaveAsText(tools, file, true, 1.0f, extra);
    EXPECT_EQ(textToList(readTextFile(file)), tool);
    EXPECT_TRUE(fileExists(folder.file("detector_U238.asc")));
}

// Three values go into a spectrum of 512 channels: they fill the front, and the fourth channel is
// checked to be zero.
TEST(ToolCalibration, SpectrumFromValues) {
    // The clock is read before and after the creation, so the time stamp can be checked as a range
    // instead of an exact value.
    const TDateTime before = nowLocal();
    const std::vector<float> values = {3.0f, 4.0f, 5.0f};
    const TGammaSpectrum s = TGammaSpectrum::create(values, 12.5f);
    ASSERT_EQ(s.getLength(), 512);
    EXPECT_EQ(std::vector<float>(s._histogram.begin(), s._histogram.begin() + 4),
              (std::vector<float>{3.0f, 4.0f, 5.0f, 0.0f}));
    EXPECT_EQ(s._liveTime, 12.5f);
    // No gain was passed in, so A1 holds -1 and the spectrum does not count as stabilised.
    EXPECT_EQ(s.A1, -1.0f);
    EXPECT_FALSE(s._stabValid);
    EXPECT_GE(s.TimeStamp, before);
    EXPECT_LE(s.TimeStamp, nowLocal());
}

}  // namespace
}  // namespace velkor
