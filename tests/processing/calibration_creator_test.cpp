// The calibration creator: histogram sheets read from openpyxl workbooks, the broadening, a
// calibration built, fitted, saved and exported and read back by the core, and the spectrum import.

#include "processing/calibration_creator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include "base/error.h"
#include "base/support/error_text.h"
#include "base/support/temp_folder.h"
#include "core/calibration/ncf_version1.h"
#include "processing/support/workbook_fixture.h"

namespace velkor {
namespace {

// The histograms fixture: "Set A" holds K40, U238 and Th232 (column D has no name, column E does);
// element k of nuclide c is (k * (c + 1)) mod 17 with element 10 left empty. "Bad" has text in A50.
float fixtureValue(int c, int k) { return k == 10 ? 0.0f : static_cast<float>((k * (c + 1)) % 17); }

// Gives each test a fresh folder and a creator with the workbook open but no sheet read. A test
// reads a sheet itself, turns the columns into a form with formFor and passes that to the creator.
class CreatorTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so no test runs without its workbook.
        ASSERT_TRUE(test::writeWorkbookFixture("histograms", dir.file("histograms.xlsx"))) << "needs python3-openpyxl";
        ASSERT_EQ(creator.openWorkbook(dir.file("histograms.xlsx")), (std::vector<std::string>{"Set A", "Bad"}));
    }

    // Selects every column with scaling 1 and stores the column's index as the last member. An
    // empty list gives a form without nuclides.
    TCreatorForm formFor(const std::vector<THistogramColumn>& columns) {
        TCreatorForm form;
        form.edits.detectorID = "RS-701";
        form.edits.a1 = 0.7;
        // Only c1 is set, which is why the tests broaden their expected spectra with 0, 0.06 and
        // 0.
        form.edits.c1 = 0.06;
        form.edits.expiryDate = 47000;
        form.edits.mcaChannels = 512;
        form.edits.metadata = {"TOOL TYPE=airborne", "NOTES="};
        for (std::size_t i = 0; i < columns.size(); ++i) {
            form.nuclides.push_back(
                {columns[i].name, columns[i].code, columns[i].counts, true, 1.0f, static_cast<int>(i)});
        }
        return form;
    }

    // Declared before the creator, so the folder is destroyed after it.
    test::TempFolder dir;
    TCalibrationCreator creator;
};

TEST_F(CreatorTest, ReadsTheColumnsUpToTheFirstEmptyName) {
    const auto& columns = creator.readSheet(0);
    ASSERT_EQ(columns.size(), 3u);
    const char* names[] = {"K40", "U238", "Th232"};
    // A code is the atomic number times 1000 plus the mass number: 19 * 1000 + 40 = 19040 for K40.
    const std::int32_t codes[] = {19040, 92238, 90232};
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(columns[c].name, names[c]);
        EXPECT_EQ(columns[c].code, codes[c]);
        float sum = 0;
        for (int k = 0; k < 300; ++k) {
            // The values are whole numbers from 0 to 16, exact in a float, so they can be compared
            // for equality. The empty cell at element 10 must read as 0.
            EXPECT_EQ(columns[c].values[k], fixtureValue(c, k));
            sum += fixtureValue(c, k);
        }
        EXPECT_FLOAT_EQ(columns[c].counts, sum);
    }
}

TEST_F(CreatorTest, BadCellNamesSheetAndCellAndKeepsTheHistogramsRead) {
    // A good sheet is read first, so that the failed read has histograms it could lose.
    creator.readSheet(0);
    const std::string error = test::errorText([&] { creator.readSheet(1); });
    EXPECT_NE(error.find("\"Bad\""), std::string::npos) << error;
    EXPECT_NE(error.find("A50"), std::string::npos) << error;
    // Fatal, because the next line indexes the first histogram.
    ASSERT_EQ(creator.noOfSpectra(), 3);
    EXPECT_EQ(creator.histograms()[0].name, "K40");
}

TEST_F(CreatorTest, BuildsFitsSavesAndReloads) {
    TCreatorForm form = formFor(creator.readSheet(0));
    // Leaving out the middle nuclide separates the two numberings: Th232 stays column 2 of the
    // sheet but becomes nuclide 1 of the calibration.
    form.nuclides[1].selected = false;
    form.nuclides[2].scaling = 2.0f;
    form.overallScaling = 3.0;
    TGammaSpectrum spectrum = TGammaSpectrum::CreateSized(512);
    for (int i = 0; i < 512; ++i) spectrum._histogram[i] = 50.0f + (i % 23);
    spectrum._liveTime = 100;
    // The creator gets the address and update writes the form's a1 into this spectrum, so it has
    // to stay alive while the creator uses it.
    creator.setCalSpectrum(&spectrum);

    const auto fit = creator.update(form);
    ASSERT_TRUE(fit);
    EXPECT_TRUE(fit->fitted) << fit->hint;
    EXPECT_FLOAT_EQ(spectrum.A1, 0.7f);
    EXPECT_EQ(fit->nuclides.size(), 2u);
    EXPECT_EQ(fit->nuclideNames, (TStringList{"K40", "Th232"}));
    EXPECT_EQ(fit->values.size(), fit->headers.size());
    EXPECT_EQ(fit->resolutionCaption, "Res @662keV: 11.3");  // as the chart title gives at 660 keV

    const std::string file = dir.file("RS-701.ncf");
    creator.save(form, file);
    EXPECT_TRUE(std::filesystem::exists(dir.file("RS-701.asc")));
    const auto back = TGammaTools::CreateFromFile(file);
    EXPECT_EQ(back->FDetectorID, "RS-701");
    EXPECT_EQ(back->FNuclideNames, (TStringList{"K40", "Th232"}));
    EXPECT_EQ(back->FNuclideCodes, (TIntArray{19040, 90232}));
    EXPECT_FLOAT_EQ(back->getScalingFactor(1), 2.0f);
    EXPECT_EQ(back->FCalibrationData, form.edits.metadata);
    // The expected spectrum is rebuilt from the sheet's histogram. The overall factor 3 goes into
    // the spectrum itself, while the nuclide's own factor 2 is kept apart as its scaling factor
    // and does not appear here.
    TEnergySpectrum expected = broadenHistogram(creator.histograms()[2].values, 0, 0.06f, 0);
    applyOverallScaling(expected, 3.0f);
    for (int k = 0; k < 300; ++k) EXPECT_FLOAT_EQ(back->FNuclideSpectra[1][k], expected[k]) << k;
}

// Walks through what update can lack. Without a sheet there is no result at all; without a
// spectrum or without nuclides there is a result that is marked as not fitted.
TEST_F(CreatorTest, UpdateWithoutSheetSpectrumOrNuclides) {
    TCreatorForm form = formFor({});
    EXPECT_FALSE(creator.update(form));  // no sheet read yet
    form = formFor(creator.readSheet(0));
    const auto noSpectrum = creator.update(form);
    ASSERT_TRUE(noSpectrum);
    EXPECT_FALSE(noSpectrum->fitted);
    EXPECT_FALSE(noSpectrum->hint.empty());
    TGammaSpectrum spectrum = TGammaSpectrum::CreateSized(512);
    creator.setCalSpectrum(&spectrum);
    for (auto& n : form.nuclides) n.selected = false;
    const auto none = creator.update(form);
    EXPECT_FALSE(none->fitted);
    // The calibration still exists but holds no spectra, so the three from the previous update are
    // gone.
    EXPECT_EQ(creator.tools()->getNoOfSS(), 0);
}

TEST_F(CreatorTest, Version1ExportKeepsTheStoredCounts) {
    TCreatorForm form = formFor(creator.readSheet(0));
    // Differs from the sum of the column, so the exported count can only have come from the form.
    form.nuclides[0].counts = 1234.5f;
    form.nuclides[0].scaling = 4.0f;
    const std::string file = dir.file("v1.ncf");
    creator.exportVersion1(form, file);
    TNCF ncf;
    ncf.ReadFromFile(file);
    ASSERT_EQ(ncf.NoSS(), 3);
    EXPECT_EQ(ncf.ID, "RS-701");
    EXPECT_FLOAT_EQ(ncf.TheSS[0]->mTC, 1234.5f);
    EXPECT_EQ(ncf.TheSS[0]->Z_A, 19040);
    const TGammaTools& tools = *creator.tools();
    // The export divides each spectrum by its nuclide's scaling, here 4, while the creator's
    // calibration keeps the undivided one.
    for (int k = 0; k < 300; ++k) EXPECT_FLOAT_EQ(ncf.TheSS[0]->Spec[k], tools.FNuclideSpectra[0][k] / 4.0f) << k;
    int files = 0;
    for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 2);  // the workbook and the version-1 file: no per-nuclide texts
}

TEST_F(CreatorTest, ZeroScalingIsRefused) {
    TCreatorForm form = formFor(creator.readSheet(0));
    // The version-1 export divides by this factor, so 0 has no usable result. The error names the
    // nuclide.
    form.nuclides[1].scaling = 0;
    EXPECT_NE(test::errorText([&] { creator.build(form); }).find("U238"), std::string::npos);
}

TEST(CalibrationCreator, BroadeningKeepsTheCounts) {
    TEnergySpectrum h{};
    // All counts sit in one element, so the output shows the peak shape directly: the sum stays
    // 1000, the maximum stays at 66, and elements 60 and 72, both six away, are equal.
    h[66] = 1000;
    const TEnergySpectrum out = broadenHistogram(h, 0, 0.06f, 0);
    float sum = 0;
    for (float v : out) sum += v;
    EXPECT_NEAR(sum, 1000, 1e-4);
    EXPECT_EQ(std::max_element(out.begin(), out.end()) - out.begin(), 66);
    EXPECT_NEAR(out[60], out[72], 1e-4);
    // With all three width coefficients 0 the result is all zeros, not a copy of the input.
    const TEnergySpectrum flat = broadenHistogram(h, 0, 0, 0);
    EXPECT_TRUE(std::all_of(flat.begin(), flat.end(), [](float v) { return v == 0; }));
}

TEST(CalibrationCreator, ResolutionTitle) {
    EXPECT_EQ(resolutionTitle(660, 0, 0.06, 0), " At 660keV, the peak resolution is 11.3 %");
}

std::string spcText(const std::string& liveTimeLine, int lines = 1053, const std::string& badChannel = "") {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        if (i == 5) text += liveTimeLine;
        else if (i >= 29) text += (i == 40 && !badChannel.empty()) ? badChannel : std::to_string(i - 29);
        else text += "header " + std::to_string(i);
        text += "\r\n";
    }
    return text;
}

TEST(CalibrationCreator, ImportsSpcFiles) {
    test::TempFolder dir;
    TCalibrationCreator creator;
    TGammaSpectrum spectrum = TGammaSpectrum::CreateSized(1024);
    spectrum._histogram[600] = 9;
    creator.setCalSpectrum(&spectrum);
    EXPECT_TRUE(creator.importSpectrum(dir.write("cal.spc", spcText("LiveTime=123456.5"))));
    // The file's live time is divided by 1000: 123456.5 becomes 123.4565.
    EXPECT_FLOAT_EQ(spectrum._liveTime, 123.4565f);
    EXPECT_GT(spectrum.TimeStamp, 0);
    EXPECT_EQ(spectrum._histogram[0], 0 + 1);
    // The 1024 file channels are added in pairs to give 512, so the last one holds channels 1022
    // and 1023. Channels from 512 on are not touched, as the 9 at 600 shows.
    EXPECT_EQ(spectrum._histogram[511], 1022 + 1023);
    EXPECT_EQ(spectrum._histogram[600], 9);
    spectrum._liveTime = 0;
    // With the extension in capitals the import returns false and leaves the live time at 0.
    EXPECT_FALSE(creator.importSpectrum(dir.write("cal.SPC", spcText("LiveTime=1"))));
    EXPECT_EQ(spectrum._liveTime, 0);
}

TEST(CalibrationCreator, BadSpcFilesChangeNothing) {
    test::TempFolder dir;
    struct Case {
        std::string text, message;
    };
    // In turn: one line short of 1053, no equals sign, a live time that is no number, and a
    // channel that is no whole number.
    const Case cases[] = {
        {spcText("LiveTime=1000", 1052), "too short"},
        {spcText("LiveTime 1000"), "line 6"},
        {spcText("LiveTime=fast"), "line 6"},
        {spcText("LiveTime=1000", 1053, "12.5"), "line 41"},
    };
    TCalibrationCreator creator;
    TGammaSpectrum spectrum = TGammaSpectrum::CreateSized(512);
    // No case could produce 7, since 1000 in the file would give 1, so an unchanged 7 shows that
    // nothing was stored.
    spectrum._liveTime = 7;
    creator.setCalSpectrum(&spectrum);
    for (const Case& c : cases) {
        const std::string error = test::errorText([&] { creator.importSpectrum(dir.write("bad.spc", c.text)); });
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_NE(error.find("bad.spc"), std::string::npos) << error;
        EXPECT_EQ(spectrum._liveTime, 7);
        EXPECT_EQ(spectrum._histogram[0], 0);
    }
    // The 512 summed channels do not fit into 256, so the import must fail.
    TGammaSpectrum small = TGammaSpectrum::CreateSized(256);
    creator.setCalSpectrum(&small);
    EXPECT_NE(test::errorText([&] { creator.importSpectrum(dir.write("ok.spc", spcText("L=1"))); }), test::kNoError);
}

}  // namespace
}  // namespace velkor
