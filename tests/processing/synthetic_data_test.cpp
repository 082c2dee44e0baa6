// The synthetic data generator: the concentration CSV reader, the choice of columns and standard
// spectra, the drawn spectra against their expected means, and the files it writes.

#include "processing/synthetic_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/number_text.h"
#include "base/support/callback_progress.h"
#include "base/support/error_text.h"
#include "base/support/temp_folder.h"
#include "core/support/calibration_fixture.h"
#include "core/spectra/nuclides.h"

namespace velkor {
namespace {

using testing_support::expectedElements;
using testing_support::loadKutCalibration;

// The header line mixes a comma and a blank as separators, while the quoted comma stays inside its
// name. SpectrumNo is put in front and counts rows from 0, so the file's first column is table
// column 1. The blank line at the end makes no row, and an empty text still gives a table with the
// SpectrumNo column.
TEST(ConcentrationCSV, ReadsRowsUnderSpectrumNo) {
    const auto t = concentrationTableFromText("40K_ppm,\"238U, ppm\" 232Th\r\n1.5,2,3e1\n-0.5, 0 ,7\n\n", "c.csv");
    ASSERT_EQ(t->getHeaders(), (TStringList{"SpectrumNo", "40K_ppm", "238U, ppm", "232Th"}));
    ASSERT_EQ(t->rows(), 2);
    EXPECT_EQ(t->value(0, 1), 1);
    EXPECT_EQ(t->value(1, 0), 1.5);
    EXPECT_EQ(t->value(3, 0), 30);
    EXPECT_EQ(t->value(1, 1), -0.5);
    EXPECT_EQ(t->value(2, 1), 0);
    EXPECT_EQ(concentrationTableFromText("", "e.csv")->getHeaders(), TStringList{"SpectrumNo"});
}

TEST(ConcentrationCSV, RefusesBadLinesNamingFileAndLine) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"a,b\n1,2\n1,2,3\n", "c.csv: Column count mismatch at line 3"},
        {"a,b\n1\n", "c.csv: Column count mismatch at line 2"},
        {"a,b\n1,2\n3,1;5\n", "c.csv: line 3, column 2: '1;5' is not a number"},
        {"a,b\n1,2\n3,1,5\n", "c.csv: Column count mismatch at line 3"},  // a comma decimal splits the field
    };
    for (const Case& c : cases)
        EXPECT_EQ(test::errorText([&] { concentrationTableFromText(c.text, "c.csv"); }), c.error) << c.text;
}

// A column is found by mass number followed by symbol, in either case: "40k_ppm" and "232TH"
// match, "Th232" does not. The indices count SpectrumNo as 0, which puts "40k_ppm" at 2. Bare K, U
// and Th are not enough.
TEST(ConcentrationCSV, FindsColumnsByTheNuclideInTheirNames) {
    const auto t = concentrationTableFromText("K40,40k_ppm,\"238U (ppm)\",Th232,232TH\n1,2,3,4,5\n", "c.csv");
    const TKUTColumns c = findKUTColumns(*t);
    EXPECT_EQ(c.K, 2);  // "K40" is not a potassium column
    EXPECT_EQ(c.U, 3);
    EXPECT_EQ(c.Th, 5);
    EXPECT_FALSE(findKUTColumns(*concentrationTableFromText("K,U,Th\n", "c.csv")).complete());
}

// Chi-square of observed against expected counts over the elements, elements with an expected
// count below 5 pooled into one bin; dof gets the number of bins less one.
double chiSquare(const std::vector<double>& observed, const std::vector<double>& expected, int& dof) {
    double chi2 = 0, pooledO = 0, pooledE = 0;
    int bins = 0;
    for (std::size_t e = 0; e < observed.size(); ++e) {
        if (expected[e] < 5) {
            pooledO += observed[e];
            pooledE += expected[e];
            continue;
        }
        chi2 += std::pow(observed[e] - expected[e], 2) / expected[e];
        ++bins;
    }
    // Pooling keeps tiny expected counts from dominating the sum. Expected 2, 2, 2 with observed
    // 3, 1, 4 become one bin of 6 against 8, adding 4 / 6 = 0.67. A pool that is still below 5 is
    // left out altogether and counts as no bin.
    if (pooledE >= 5) {
        chi2 += std::pow(pooledO - pooledE, 2) / pooledE;
        ++bins;
    }
    // One degree of freedom is lost because the total count is fixed rather than drawn.
    dof = bins - 1;
    return chi2;
}

// Shared steps of the generator tests: a concentration table is written as CSV text and read by
// the real reader, then handed to a fresh generator. Tests that need a calibration load it into
// their own TGammaTools, so changes to it do not reach the next test.
class Generation : public ::testing::Test {
protected:
    // rows rows of the same concentrations (K, U, Th) in columns 1 to 3.
    std::unique_ptr<TNPA> table(int rows, double k, double u, double th) const {
        // The names carry mass numbers because generate() looks the columns up with
        // findKUTColumns.
        std::string text = "40K,238U,232Th\n";
        for (int r = 0; r < rows; ++r) text += floatToStr(k) + "," + floatToStr(u) + "," + floatToStr(th) + "\n";
        return concentrationTableFromText(text, "c.csv");
    }
    // Each call constructs a new generator, so calls that leave the seed at 7 start from the same
    // random state and can be compared count by count.
    TSyntheticData generate(TGammaTools& tools, const TNPA& t, TSyntheticDataSettings s = {}, std::uint64_t seed = 7) {
        return SyntheticDataGenerator(s, seed).run(tools, t, findKUTColumns(t), false, false, silentProgress(),
                                                   CancelToken::none());
    }
    // Sum over the project's rows of channels 0 .. 299.
    static std::vector<double> summed(const TGSF& gsf) {
        // Only the first kEnergyChannels channels are read; the spectra are longer, but the
        // generator leaves the rest at 0.
        std::vector<double> sum(kEnergyChannels, 0.0);
        for (int r = 0; r < gsf.rows(); ++r)
            for (int e = 0; e < kEnergyChannels; ++e) sum[e] += gsf.spectrum(r).MCASpectrum()[e];
        return sum;
    }
};

TEST_F(Generation, SpectraFollowTheirExpectedMeansWhateverTheOrderOfTheStandardSpectra) {
    const TSingleArray conc = {40.0f, 12.0f, 25.0f};  // K, U, Th
    const int rows = 60;
    const float liveTime = 2.0f;
    // The table keeps its K, U, Th columns in both passes and only the order in the calibration
    // changes. A generator that paired columns with standard spectra by position would fail the
    // second pass.
    for (bool reordered : {false, true}) {
        TGammaTools tools;
        loadKutCalibration(tools);
        TSingleArray byIndex = conc;
        if (reordered) {  // thorium first, then potassium and uranium
            const auto spectra = testing_support::kutSpectra();
            tools.SetNCFdata("R", {}, 512, {0, 1, 0}, {15, 285}, 45000.0, {"Th", "K", "U"},
                             {kNuclideTh232, kNuclideK40, kNuclideU238}, {1, 1, 1},
                             {spectra[2], spectra[0], spectra[1]}, {1.0f, 2.0f, 0.5f}, {2.1f, 0.85f, 0.0f}, 0, 1500.0f,
                             -1, {0.3f, 3.0f});
            // expectedElements takes amounts in the calibration's order, so thorium's 25 comes
            // first here, followed by 40 and 12.
            byIndex = {conc[2], conc[0], conc[1]};
        }
        TSyntheticDataSettings s;
        s.liveTime = liveTime;
        const TSyntheticData d = generate(tools, *table(rows, conc[0], conc[1], conc[2]), s);
        const TEnergySpectrum mean = expectedElements(tools, byIndex, liveTime);
        const double perRow = std::accumulate(mean.begin(), mean.end(), 0.0);
        std::vector<double> expected(kEnergyChannels);
        for (int e = 0; e < kEnergyChannels; ++e) expected[e] = mean[e] * rows;
        for (int r = 0; r < rows; ++r) {
            const auto& ch = d.gsf->spectrum(r).MCASpectrum();
            // The total of a row is the expected total rounded to a whole number, not a random
            // one; chance only decides which elements the counts fall in.
            ASSERT_EQ(std::accumulate(ch.begin(), ch.begin() + kEnergyChannels, 0.0), std::nearbyint(perRow)) << r;
        }
        int dof = 0;
        const double chi2 = chiSquare(summed(*d.gsf), expected, dof);
        // Guards the limits below, which rest on chi-square being close to a normal distribution,
        // and shows that most elements were not pooled.
        ASSERT_GT(dof, 200);
        // The 0.1 % point of chi-square is below dof + 3.1 sqrt(2 dof) for these degrees of freedom.
        EXPECT_LT(chi2, dof + 3.1 * std::sqrt(2.0 * dof)) << "reordered " << reordered;
        // The lower limit catches counts that follow the means too closely, such as rounded means
        // instead of draws. For 250 degrees of freedom the accepted range is about 181 to 319.
        EXPECT_GT(chi2, dof - 3.1 * std::sqrt(2.0 * dof)) << "reordered " << reordered;
    }
}

// Rows of equal concentrations must still differ from each other, while two runs with one seed
// must agree in every row.
TEST_F(Generation, EachRowDrawsItsOwnCountsAndASeedRepeatsThem) {
    TGammaTools tools;
    loadKutCalibration(tools);
    const auto t = table(3, 10, 5, 5);
    const TSyntheticData a = generate(tools, *t), b = generate(tools, *t);
    EXPECT_NE(a.gsf->spectrum(0).MCASpectrum(), a.gsf->spectrum(1).MCASpectrum());
    for (int r = 0; r < 3; ++r) EXPECT_EQ(a.gsf->spectrum(r).MCASpectrum(), b.gsf->spectrum(r).MCASpectrum());
    // A negative concentration draws as 0: the same counts as a table holding 0 there.
    const TSyntheticData neg = generate(tools, *table(3, -0.5, 5, 5)), zero = generate(tools, *table(3, 0, 5, 5));
    // Comparing all three rows also shows that the negative value does not shift the random
    // numbers used for later rows.
    for (int r = 0; r < 3; ++r) EXPECT_EQ(neg.gsf->spectrum(r).MCASpectrum(), zero.gsf->spectrum(r).MCASpectrum());
}

TEST_F(Generation, ProjectHoldsTheTableAndStabilisedSpectra) {
    TGammaTools tools;
    loadKutCalibration(tools);
    const TSyntheticData d = generate(tools, *table(4, 10, 5, 5));
    const TGSF& gsf = *d.gsf;
    EXPECT_EQ(gsf.getHeaders(), (TStringList{"SpectrumNo", "40K", "238U", "232Th"}));
    ASSERT_EQ(gsf.rows(), 4);
    EXPECT_EQ(gsf.value(0, 3), 3);
    EXPECT_EQ(gsf.value(1, 2), 10);
    // Offset 0, gain 1 and no quadratic term make channel and element the same, which lets the
    // other tests read channels as elements.
    EXPECT_EQ(gsf.gammaTools().getStabPar(0), 0.0f);
    EXPECT_EQ(gsf.gammaTools().getStabPar(1), 1.0f);
    EXPECT_EQ(gsf.gammaTools().getStabPar(2), 0.0f);
    const TGammaSpectrum& s = gsf.spectrum(2);
    EXPECT_EQ(s.MCASpectrum().size(), 512u);
    EXPECT_EQ(s.A1, 1.0f);
    EXPECT_TRUE(s._stabValid);
    EXPECT_EQ(s._liveTime, 1.0f);
    // The elements end at 299, so the remaining channels of the 512 have nothing to receive.
    for (std::size_t c = 300; c < 512; ++c) ASSERT_EQ(s.MCASpectrum()[c], 0.0f);
    EXPECT_EQ(gsf.getOutput().getHeaders(), gsf.getheadersIncludingFitResults());
}

TEST_F(Generation, RefusesMissingColumnsAndCalibrationsWithoutKUTh) {
    TGammaTools tools;
    loadKutCalibration(tools);
    const auto t = concentrationTableFromText("K,U,Th\n1,2,3\n", "c.csv");
    EXPECT_EQ(test::errorText([&] { generate(tools, *t); }),
              "No proper K, U, or Th column found - check your input data");
    // Index 2 is thorium in the loaded calibration. Recoding it leaves the table's columns
    // complete, so the error has to come from the search among the standard spectra.
    tools.setNuclideCode(2, kNuclideCs137);
    EXPECT_EQ(test::errorText([&] { generate(tools, *table(1, 1, 1, 1)); }),
              "The calibration has no standard spectrum of " + nuclideCode2name(kNuclideTh232));
}

TEST_F(Generation, WritesTheProjectAndItsCsvBesideIt) {
    test::TempFolder dir;
    TGammaTools tools;
    loadKutCalibration(tools);
    TSyntheticDataSettings s;
    s.liveTime = 2.0f;
    // Affects the CSV lines only; the project keeps the counts as drawn, which the comparison at
    // the end of the lines relies on.
    s.normalizeOnLiveTime = true;
    s.csvChannels = 2048;  // more than the spectrum holds: the CSV ends with element 299
    TSyntheticData d = generate(tools, *table(2, 10, 5, 5), s);
    std::vector<std::string> stages;
    test::CallbackProgress progress({}, [&](const std::string& text) { stages.push_back(text); });
    saveSyntheticData(d, dir.file("synthetic.gsf"), progress, CancelToken::none());
    EXPECT_EQ(stages, std::vector<std::string>{"Saving " + dir.file("synthetic.gsf")});
    // The bytes of the project's own save and of the lines.
    d.gsf->SaveAs(dir.file("direct.gsf"));
    // Comparing inside EXPECT_TRUE keeps a failure from printing both files in full.
    EXPECT_TRUE(dir.read("synthetic.gsf") == dir.read("direct.gsf"));
    EXPECT_TRUE(dir.read("synthetic.csv") == listToText(d.csvLines));

    TGSF back;
    back.LoadFromFile(dir.file("synthetic.gsf"));
    ASSERT_EQ(back.rows(), 2);
    const TStringList lines = textToList(readTextFile(dir.file("synthetic.csv")));
    ASSERT_EQ(lines.size(), 3u);
    // The header names just the first two channels and then "etc...", so it has 8 fields where a
    // data line has 305.
    EXPECT_EQ(lines[0], "SpectrumNo,40K,238U,232Th,livetime,#0,#1,etc...");
    const TStringList fields = commaTextToList(lines[1]);
    // Four table columns, the live time and 300 elements, although 2048 channels were asked for.
    ASSERT_EQ(fields.size(), 4u + 1u + 300u);
    EXPECT_EQ((TStringList{fields[0], fields[1], fields[2], fields[3], fields[4]}),
              (TStringList{"0", "10", "5", "5", "2.00"}));
    for (int e = 0; e < 300; ++e)  // normalised on the live time: half the project's counts
        ASSERT_EQ(fields[5 + e], floatToStrF(back.spectrum(0).MCASpectrum()[e] / 2.0, 2)) << e;

    // With the CSV switched off the same call writes the project alone.
    s.saveAsCSV = false;
    TSyntheticData noCsv = generate(tools, *table(1, 1, 1, 1), s);
    saveSyntheticData(noCsv, dir.file("plain.gsf"), silentProgress(), CancelToken::none());
    EXPECT_TRUE(fileExists(dir.file("plain.gsf")));
    EXPECT_FALSE(fileExists(dir.file("plain.csv")));
}

// The names in the folder: a stopped or failed save leaves no temporary file behind.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // A directory iterator gives names in no fixed order, so they are sorted before lists are
    // compared.
    std::ranges::sort(names);
    return names;
}

// Project and CSV belong together, so a save has to replace both or neither. Each case puts known
// old content in place, makes the save fail, then compares the content and the folder's list of
// names.
TEST_F(Generation, AStoppedOrFailedSaveLeavesTheProjectAndItsCsvAsTheyWere) {
    test::TempFolder dir;
    TGammaTools tools;
    loadKutCalibration(tools);
    TSyntheticData d = generate(tools, *table(50, 1, 2, 8));
    const std::string gsf = dir.write("synthetic.gsf", "previous project");
    dir.write("synthetic.csv", "previous lines");
    const auto names = namesIn(dir.path());

    CancelToken cancel;
    // The first progress report sets the token, so the stop arrives while the save is already
    // under way and not before it starts.
    test::CallbackProgress stopAtFirst([&](double) { cancel.cancel(); });
    EXPECT_THROW(saveSyntheticData(d, gsf, stopAtFirst, cancel), Cancelled);
    EXPECT_TRUE(dir.read("synthetic.gsf") == "previous project");
    EXPECT_TRUE(dir.read("synthetic.csv") == "previous lines");
    EXPECT_EQ(namesIn(dir.path()), names);

    // The CSV file cannot take its name (a folder has it): the project is not replaced either.
    std::filesystem::create_directory(dir.file("survey.csv"));
    const std::string survey = dir.write("survey.gsf", "previous survey");
    const auto surveyNames = namesIn(dir.path());
    const std::string error =
        test::errorText([&] { saveSyntheticData(d, survey, silentProgress(), CancelToken::none()); });
    // The error has to name the CSV path, since that is the file that failed and not the project
    // the caller passed.
    EXPECT_NE(error.find(dir.file("survey.csv")), std::string::npos) << error;
    EXPECT_TRUE(dir.read("survey.gsf") == "previous survey");
    EXPECT_EQ(namesIn(dir.path()), surveyNames);

    // The same data is saved again after the stopped and the failed attempt, which shows that
    // neither used it up or changed it.
    saveSyntheticData(d, gsf, silentProgress(), CancelToken::none());
    EXPECT_TRUE(dir.read("synthetic.csv") == listToText(d.csvLines));
    TGSF back;
    back.LoadFromFile(gsf);
    EXPECT_EQ(back.rows(), 50);
}

TEST(Broadening, EnteredResolutionSpreadsALineToItsWidth) {
    TGammaTools tools;
    loadKutCalibration(tools);
    EXPECT_FALSE(needsEnteredResolution(tools));
    // A calibration whose three resolution terms are all 0 is the case in which a width has to be
    // entered by hand.
    tools.FResolution = {0, 0, 0};
    EXPECT_TRUE(needsEnteredResolution(tools));
    TEnergySpectrum line{};
    line[66] = 1000;  // 660 keV
    for (int i = 0; i < 3; ++i) tools.SetSS(i, line);
    broadenStandardSpectra(tools, 7.0);
    const TEnergySpectrum b = tools.getSS(0);
    // Broadening moves counts to neighbouring elements but keeps the area, here to within 0.5 of
    // 1000.
    EXPECT_NEAR(std::accumulate(b.begin(), b.end(), 0.0), 1000.0, 0.5);
    EXPECT_GT(b[66], b[64]);
    EXPECT_GT(b[64], b[60]);
    // Half maximum 2.5 elements either side of the line (7 % in the system's width convention)
    EXPECT_GT(b[68], b[66] / 2);
    // With the half maximum at 66 + 2.5 = 68.5, element 68 must lie above half the peak and 69
    // below it, which pins the width from both sides.
    EXPECT_LT(b[69], b[66] / 2);
}

}  // namespace
}  // namespace velkor
