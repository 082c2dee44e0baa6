// The fit drivers of the spectrum viewer on noise-free survey records: recovery against scipy's
// non-negative least squares, sums against independent double sums, the growing range against
// fresh sums of each length, tagged ranges, the display fit, residuals and the fit log.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/file_io.h"
#include "base/string_list.h"
#include "processing/spectrum_fitter.h"
#include "tests/base/support/temp_folder.h"
#include "tests/processing/support/fitter_project.h"

namespace velkor {
namespace {

using test::makeMixtureProject;
using test::recordAmounts;
using test::recordLiveTime;

// Columns of the project grid before the appended fit results (concentrations first).
constexpr std::size_t kGridCols = 2;

// The concentrations of a result row (K, U, Th), behind the grid columns.
std::vector<double> rowConcentrations(const TNPA_Row& row, const TGSF& gsf) {
    std::vector<double> c;
    for (int k = 0; k < gsf.gammaTools().getNoOfSS(); ++k) c.push_back(row.at(kGridCols + k));
    return c;
}

// One fit handed to the reference: the spectrum as the fitter used it, with the live time that
// turns counts into coefficients per second.
struct NnlsProblem {
    float liveTime;
    TEnergySpectrum measured;
};

// scipy.optimize.nnls over the calibration's analysis window, coefficients per second.
std::vector<std::vector<double>> scipyNnls(const TGammaTools& tools, const std::vector<NnlsProblem>& problems) {
    const test::TempFolder folder;
    const std::string in = folder.file("problems.txt"), out = folder.file("results.txt");
    {
        // The stream lives in its own block so that it is flushed and closed before the script
        // opens the file.
        std::ofstream f(in);
        // Nine significant digits carry a float through text without loss, so both solvers work on
        // the same numbers.
        f.precision(9);
        // The file starts with the number of standards, the window limits and the number of
        // problems, then holds the standards on one line and each problem on its own line, live
        // time first. The script reads this order, so change both together.
        f << tools.getNoOfSS() << ' ' << tools.FAnalysisWindow.LLD << ' ' << tools.FAnalysisWindow.ULD << ' '
          << problems.size() << '\n';
        for (int k = 0; k < tools.getNoOfSS(); ++k)
            for (float v : tools.getSS(k)) f << v << ' ';
        for (const auto& p : problems) {
            f << '\n' << p.liveTime;
            for (float v : p.measured) f << ' ' << v;
        }
    }
    const std::string command =
        "/usr/bin/python3 '" VELKOR_SOURCE_DIR "/tests/tools/nnls_oracle.py' '" + in + "' '" + out + "'";
    std::vector<std::vector<double>> results;
    // A failed run returns an empty list; the caller's size check turns that into a test failure
    // instead of indexing into missing results.
    if (std::system(command.c_str()) != 0) return results;
    std::ifstream f(out);
    for (std::string line; std::getline(f, line);) {
        std::istringstream words(line);
        std::vector<double> x;
        for (double v; words >> v;) x.push_back(v);
        results.push_back(x);
    }
    return results;
}

TEST(FitDrivers, NonNegativeFitsOfRecordsAndSumsRecoverTheMixturesAsScipyDoes) {
    auto gsf = makeMixtureProject(12);
    SpectrumFitter fitter;
    fitter.setProject(gsf.get());
    struct Case {
        int index, count;
    };
    // Three single records, two ranges inside the project, and one that runs past its end: 10 + 9
    // is cut to records 10 and 11.
    const std::vector<Case> cases = {{0, 1}, {3, 1}, {4, 1}, {2, 5}, {8, 4}, {10, 9}};
    std::vector<NnlsProblem> problems;
    std::vector<std::vector<double>> fitted;
    for (const Case& c : cases) {
        const TNPA_Row row = fitter.averageAndFit(c.index, c.count, false, true, fmNNLS);
        ASSERT_FALSE(row.empty());
        const TFitresults& r = gsf->getFitresults();
        // The project keeps one set of fit results, which the next fit overwrites, so the live
        // time and spectrum are copied before the loop goes on.
        problems.push_back({r.Livetime, r.Energyspectrum});
        fitted.push_back(rowConcentrations(row, *gsf));
    }
    const auto expected = scipyNnls(gsf->gammaTools(), problems);
    ASSERT_EQ(expected.size(), cases.size()) << "the reference needs /usr/bin/python3 with numpy and scipy";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("range " + std::to_string(cases[i].index) + "+" + std::to_string(cases[i].count));
        // Repeats the fitter's cut at the last record, so the truth covers the same records:
        // min(9, 12 - 10) = 2 for the last case.
        const int count = std::min(cases[i].count, 12 - cases[i].index);
        // The live-time-weighted mean of the records' amounts is what the noise-free sum holds.
        std::vector<double> truth(3, 0.0);
        double live = 0;
        for (int r = cases[i].index; r < cases[i].index + count; ++r) {
            for (int k = 0; k < 3; ++k) truth[k] += recordAmounts(r)[k] * recordLiveTime(r);
            live += recordLiveTime(r);
        }
        for (int k = 0; k < 3; ++k) {
            // The tolerance is relative above 1 and absolute below it, so a nuclide with an amount
            // near zero does not demand an impossible relative match. The comparison with the
            // known mixture is ten times looser than the one with scipy.
            EXPECT_NEAR(fitted[i][k], expected[i][k], 1e-4 * std::max(1.0, expected[i][k])) << "nuclide " << k;
            EXPECT_NEAR(fitted[i][k], truth[k] / live, 1e-3 * std::max(1.0, truth[k] / live)) << "nuclide " << k;
        }
    }
}

TEST(FitDrivers, ASummedRangeFitsTheChannelSumsOfItsRecordsWithTheSummedLiveTime) {
    auto gsf = makeMixtureProject(10);
    SpectrumFitter fitter;
    fitter.setProject(gsf.get());
    fitter.averageAndFit(3, 4, false, true, fmChiSquared);
    const TFitresults& r = gsf->getFitresults();
    double live = 0;
    for (int i = 3; i < 7; ++i) live += gsf->spectrum(i)._liveTime;
    EXPECT_FLOAT_EQ(r.Livetime, static_cast<float>(live));
    EXPECT_FLOAT_EQ(r.Energyspectrum[0], static_cast<float>(live));  // one stabilisation of the sum
    // Element 0 holds the live time, not counts, so the comparison with the channel sums starts
    // behind the header elements.
    for (int e = 2; e < kEnergyChannels; ++e) {
        double sum = 0;
        for (int i = 3; i < 7; ++i) sum += gsf->spectrum(i).MCASpectrum()[static_cast<std::size_t>(e)];
        ASSERT_NEAR(r.Energyspectrum[e], sum, 1e-4 * std::max(1.0, sum)) << "element " << e;
    }
    // A count running past the end is cut to the last record.
    const TNPA_Row cut = fitter.averageAndFit(8, 50, false, true, fmChiSquared);
    EXPECT_FLOAT_EQ(gsf->getFitresults().Livetime, gsf->spectrum(8)._liveTime + gsf->spectrum(9)._liveTime);
    EXPECT_DOUBLE_EQ(cut[0], 8.0);  // the first column comes from the first row
    // Column 1 is averaged over the two records left after the cut: (58 + 59) / 2 = 58.5. Had the
    // count of 50 been used as divisor, this would fail.
    EXPECT_DOUBLE_EQ(cut[1], 58.5);
}

TEST(FitDrivers, ResultRowsAreTheRangeAverageOrItsMiddleRowFollowedByTheResults) {
    auto gsf = makeMixtureProject(10);
    SpectrumFitter fitter;
    fitter.setProject(gsf.get());
    const std::size_t width = kGridCols + gsf->gammaTools().getFitresultHeaders().size();
    const TNPA_Row averaged = fitter.averageAndFit(2, 4, false, true, fmDefault);
    ASSERT_EQ(averaged.size(), width);
    // Column 1 of record r is 50 + r in this project, so records 2 to 5 average to 53.5, a value
    // no single row has.
    EXPECT_DOUBLE_EQ(averaged[1], (52.0 + 53 + 54 + 55) / 4);
    const TNPA_Row middle = fitter.averageAndFit(2, 4, false, false, fmDefault);
    EXPECT_DOUBLE_EQ(middle[0], 4.0);  // row 2 + 4 div 2
    const TNPA_Row one = fitter.Fit(7, false, fmDefault);
    EXPECT_DOUBLE_EQ(one[1], 57.0);
    const TSingleArray values = gsf->gammaTools().getFitresultsAsValues(gsf->getFitresults(), false, false, false);
    // The row holds doubles while the results are floats, so the row value is narrowed before
    // comparing.
    for (std::size_t j = 0; j < values.size(); ++j) EXPECT_FLOAT_EQ(static_cast<float>(one[kGridCols + j]), values[j]);
    // Index 10 is one past the last of ten records. A start index outside the project throws,
    // unlike a count that is too large, which is cut.
    EXPECT_THROW(fitter.Fit(10, false, fmDefault), Error);
    EXPECT_THROW(fitter.averageAndFit(-1, 2, false, true, fmDefault), Error);
}

TEST(FitDrivers, ARangeHoldingATaggedRecordGivesNoResultAndLeavesTheFitAlone) {
    auto gsf = makeMixtureProject(10);
    gsf->Tag(5, 1);
    SpectrumFitter fitter;
    fitter.setProject(gsf.get());
    // An untagged record is fitted first, without drawing, to give the refused fits below a known
    // live time that they must not change.
    fitter.Fit(0, false, fmDefault);
    const float before = gsf->getFitresults().Livetime;
    EXPECT_TRUE(fitter.Fit(5, true, fmDefault).empty());
    // The tagged record is the last of 3 to 5 here and the first of 5 to 6 in the next call, so
    // both ends of a range are checked.
    EXPECT_TRUE(fitter.averageAndFit(3, 3, true, true, fmDefault).empty());
    EXPECT_TRUE(fitter.traditionalFit(5, 2, true, false).empty());
    EXPECT_FLOAT_EQ(gsf->getFitresults().Livetime, before);
    EXPECT_EQ(fitter.fittedProvenance().kind, FitKind::None);  // nothing was drawn
    // Records 6 to 8 and 2 to 4 lie directly on either side of the tagged record 5; a check
    // reaching one record too far would refuse one of them.
    EXPECT_FALSE(fitter.averageAndFit(6, 3, false, true, fmDefault).empty());
    EXPECT_FALSE(fitter.averageAndFit(2, 3, false, true, fmDefault).empty());
}

// ---- the growing range ----

TEST(ConditionalFit, EachStepFitsExactlyWhatAFreshSumOfThatLengthGives) {
    auto gsf = makeMixtureProject(40);
    SpectrumFitter fitter;
    fitter.setProject(gsf.get());
    // A limit on K of half the uncertainty one record gives, so that the range grows for several
    // records; the other limits are not tested.
    fitter.Fit(5, false, fmChiSquared);
    const TFitresults& single = gsf->getFitresults();
    // The quantity tested is the uncertainty divided by the concentration, with the divisor held
    // at 1 or more so that a tiny concentration cannot blow it up. A limit of zero or below
    // switches the test off for that nuclide.
    const std::vector<float> limits = {0.5f * single.sConc[0] / std::max(std::fabs(single.Conc[0]), 1.0f), 0.0f, -1.0f};
    int next = 0;
    // next returns the index behind the range, so next - 5 is the number of records used and a
    // caller can start its following range there.
    const TNPA_Row grown = fitter.conditionalFit(5, next, limits, false, true, fmChiSquared);
    const int n = next - 5;
    ASSERT_GT(n, 2) << "the limit should need a few records";
    // Stopping before record 40 shows that the limit ended the range, not the end of the project.
    ASSERT_LT(next, 40);
    // Copied by value, because the fresh fit below refills the project's results and a reference
    // would compare them with themselves.
    const TFitresults grownResults = gsf->getFitresults();
    const TNPA_Row fresh = fitter.averageAndFit(5, n, false, true, fmChiSquared);
    ASSERT_EQ(grown.size(), fresh.size());
    // Exact equality is intended: growing a range record by record must give the same sums as
    // adding it up afresh, with no rounding drift.
    for (std::size_t j = 0; j < fresh.size(); ++j) EXPECT_EQ(grown[j], fresh[j]) << "column " << j;
    EXPECT_EQ(grownResults.Energyspectrum, gsf->getFitresults().Energyspectrum);
    // The range is the first that meets the limit: one record fewer does not.
    fitter.averageAndFit(5, n - 1, false, true, fmChiSquared);
    const TFitresults& shorter = gsf->getFitresults();
    EXPECT_GT(shorter.sConc[0] / std::max(std::fabs(shorter.Conc[0]), 1.0f), limits[0]);
}

TEST(ConditionalFit, LimitsThatAreZeroMetNeverOrCutByATagEndTheRangeAsExpected) {
    auto gsf = makeMixtureProject(12);
    SpectrumFitter fitter;
    fitter.setProject(gsf.get());
    int next = -1;
    const std::vector<float> none = {0.0f, 0.0f, 0.0f};
    // With every limit at zero nothing is left to meet, so the range ends after its first record
    // and next is 4 + 1.
    EXPECT_FALSE(fitter.conditionalFit(4, next, none, false, false, fmDefault).empty());
    EXPECT_EQ(next, 5);
    const std::vector<float> impossible = {1e-9f, 1e-9f, 1e-9f};
    const TNPA_Row toEnd = fitter.conditionalFit(4, next, impossible, false, false, fmDefault);
    // A limit that is never met still gives a result once the records run out; next then equals
    // the record count, which ends a caller's loop.
    EXPECT_EQ(next, 12);
    EXPECT_DOUBLE_EQ(toEnd[0], 4 + 8 / 2);  // the middle row of 4 .. 11
    EXPECT_FALSE(fitter.conditionalFit(11, next, impossible, false, false, fmDefault).empty());
    EXPECT_EQ(next, 12);
    gsf->Tag(7, 1);
    // The range grows from 4 until it meets the tagged record 7 and is dropped as a whole. next
    // still moves on to 8, so a caller's loop neither stalls nor meets the tag again.
    EXPECT_TRUE(fitter.conditionalFit(4, next, impossible, false, false, fmDefault).empty());
    EXPECT_EQ(next, 8);  // behind the tagged record
}

// ---- the active spectrum and its display ----

TEST(ActiveSpectrum, TheDisplayAddsRecordsStabilisedWithTheirOwnGain) {
    // 512 channels at different gains per record: a single stabilisation of the channel sum would
    // smear the peaks, the display's per-record stabilisation must not.
    auto gsf = makeMixtureProject(6, 512, 0.6);
    for (int r = 0; r < 6; ++r) {
        // The gains run from 0.55 to 0.65, and each record is told its own true gain below, so
        // stabilising it alone puts its peaks in the right place.
        const double gain = 0.55 + 0.02 * r;
        gsf->spectrum(r).MCASpectrum() = test::mcaAtGain(recordAmounts(r), recordLiveTime(r), gain, 512);
        gsf->spectrum(r).setStabilization(static_cast<float>(gain), true);
    }
    SpectrumFitter fitter;
    fitter.setProject(gsf.get());
    std::vector<SpectrumPlot> plots;
    fitter.setPlotHandler([&](const SpectrumPlot& p) { plots.push_back(p); });
    fitter.setActiveSpectrum(1, 4);
    ASSERT_EQ(plots.size(), 1u);
    // Shifted marks a sum of separately stabilised records; a single stabilisation of the channel
    // sum is marked Summed, as for the one record further down.
    EXPECT_EQ(fitter.fittedProvenance(), (FitProvenance{1, 4, FitKind::Shifted}));
    const TFitresults& r = gsf->getFitresults();
    TEnergySpectrum expected = gsf->gammaTools().Stabilize(gsf->spectrum(1), 1.0f);
    double live = gsf->spectrum(1)._liveTime;
    for (int i = 2; i < 5; ++i) {
        const TEnergySpectrum part = gsf->gammaTools().Stabilize(gsf->spectrum(i), 1.0f);
        // Elements 0 and 1 are left out of the addition, because they stay as the first record has
        // them; the summed live time is found in Livetime instead.
        for (int e = 2; e < kEnergyChannels; ++e) expected[e] += part[e];
        live += gsf->spectrum(i)._liveTime;
    }
    EXPECT_FLOAT_EQ(r.Energyspectrum[0], gsf->spectrum(1)._liveTime);  // the first record's header
    EXPECT_FLOAT_EQ(r.Energyspectrum[1], expected[1]);
    for (int e = 2; e < kEnergyChannels; ++e) ASSERT_FLOAT_EQ(r.Energyspectrum[e], expected[e]) << e;
    EXPECT_FLOAT_EQ(r.Livetime, static_cast<float>(live));
    EXPECT_FLOAT_EQ(r.A1, gsf->spectrum(1).A1);
    // The active spectrum is the channel sum with the first record's header.
    const TGammaSpectrum* active = fitter.activeSpectrum();
    ASSERT_NE(active, nullptr);
    EXPECT_FLOAT_EQ(active->_liveTime, static_cast<float>(live));
    EXPECT_FLOAT_EQ(active->A1, gsf->spectrum(1).A1);
    // Count 0 (a record of the output table) and count 1 show the one record.
    fitter.setActiveSpectrum(3, 0);
    EXPECT_FLOAT_EQ(gsf->getFitresults().Livetime, gsf->spectrum(3)._liveTime);
    // The count of 0 is recorded as 1, so the provenance compares equal to that of an ordinary
    // single record.
    EXPECT_EQ(fitter.fittedProvenance(), (FitProvenance{3, 1, FitKind::Summed}));
}

TEST(ActiveSpectrum, PlotCurvesFollowTheFitTheBackgroundAndTheWindow) {
    auto gsf = makeMixtureProject(4);
    TEnergySpectrum bg{};
    // The background rises by 0.001 per element, so a curve read one element off does not pass the
    // tight comparison below.
    for (int e = 0; e < kEnergyChannels; ++e) bg[e] = 0.5f + 0.001f * e;
    gsf->setBGSpectrum(bg);
    SpectrumFitter fitter;
    fitter.setProject(gsf.get());
    fitter.setActiveSpectrum(0, 2);
    const SpectrumPlot& p = fitter.lastPlot();
    const TFitresults& r = gsf->getFitresults();
    ASSERT_TRUE(p.hasBackground);
    const double L = r.Livetime;
    const TAnalysisWindow w = gsf->gammaTools().FAnalysisWindow;
    // The limits themselves lie outside: inside begins at LLD + 1 and ends at ULD - 1.
    EXPECT_FALSE(p.inside[w.LLD]);
    EXPECT_FALSE(p.inside[w.ULD]);
    EXPECT_TRUE(p.inside[w.LLD + 1]);
    EXPECT_TRUE(p.inside[w.ULD - 1]);
    for (int e : {10, 146, 261}) {
        // The background and the fitted spectrum are rates per second, while the plot shows
        // counts, hence the factor L on both.
        EXPECT_NEAR(p.background[e], L * bg[e], 1e-9);
        EXPECT_NEAR(p.data[e], r.Energyspectrum[e] + L * bg[e], 1e-6);
        EXPECT_NEAR(p.fit[e], L * fitter.fittedSpectrum()[e] + L * bg[e], 1e-6);
        // The nuclide curves carry no background, so their sum is compared with the fit before the
        // background is added.
        double shares = 0;
        for (const auto& c : p.nuclides) shares += c[e];
        EXPECT_NEAR(shares, L * fitter.fittedSpectrum()[e], 1e-3 * std::max(1.0, shares));
    }
    // The data curve adds back the background the fit took off: the record sums again.
    for (int e : {50, 146, 200}) {
        // Raw channel e is compared directly with element e, which relies on this project's
        // records already lying on the energy grid.
        const double counts = gsf->spectrum(0).MCASpectrum()[e] + gsf->spectrum(1).MCASpectrum()[e];
        EXPECT_NEAR(p.data[e], counts, 1e-3 * counts);
    }
    EXPECT_EQ(p.nuclideNames, (TStringList{"K40", "U238", "Th232"}));
    EXPECT_EQ(p.resultNames.front(), "Fitresult");
    EXPECT_EQ(p.resultValues.front(), "Value");
    EXPECT_EQ(p.resultNames.size(), p.resultValues.size());
    EXPECT_FLOAT_EQ(p.rms, r.rmsq);
}

TEST(ActiveSpectrum, TheResidualIsAlwaysTakenAgainstTheFitOfTheActiveSum) {
    auto gsf = makeMixtureProject(8);
    SpectrumFitter fitter;
    fitter.setProject(gsf.get());
    // Without an active spectrum the call returns all zeros and does not throw.
    EXPECT_EQ(fitter.getResidualSpectrumAsBG(0, 299, false, 1.0f), TEnergySpectrum{});  // nothing active
    fitter.setActiveSpectrum(2, 3);  // the display fit of a range: not the active sum's own fit
    fitter.Fit(7, true, fmDefault);  // and then a plot of another record altogether
    const TEnergySpectrum residual = fitter.getResidualSpectrumAsBG(0, 299, false, 2.0f);
    // Neither earlier fit belongs to the active channel sum, so the residual call has to fit
    // records 2 to 4 again first; otherwise it would subtract record 7's fit.
    EXPECT_EQ(fitter.fittedProvenance(), (FitProvenance{2, 3, FitKind::Summed}));
    const TEnergySpectrum stabilised = gsf->gammaTools().Stabilize(*fitter.activeSpectrum(), 1.0f);
    const float L = fitter.activeSpectrum()->_liveTime;
    const TEnergySpectrum& fitted = fitter.fittedSpectrum();
    // The fitted spectrum is per second and is scaled to counts by L before the subtraction; the
    // factor 2 is applied to the difference.
    for (int e = 0; e < kEnergyChannels; ++e) ASSERT_FLOAT_EQ(residual[e], (stabilised[e] - fitted[e] * L) * 2.0f) << e;
    // Noise-free records leave almost nothing inside the window.
    double inside = 0, total = 0;
    for (int e = 10; e < 270; ++e) {
        inside += std::fabs(residual[e]);
        total += stabilised[e];
    }
    // The residual still carries the factor 2, so 2 % of the counts here means that the real
    // misfit stays below 1 %.
    EXPECT_LT(inside, 0.02 * total);
    const TEnergySpectrum part = fitter.getResidualSpectrumAsBG(100, 120, true, 1.0f);
    EXPECT_EQ(part[99], 0.0f);
    EXPECT_EQ(part[121], 0.0f);
    // The true flag divides by the live time. This call has factor 1, so the earlier factor 2 must
    // also be taken out before comparing.
    EXPECT_FLOAT_EQ(part[110], residual[110] / 2.0f / L);
    const TEnergySpectrum asBG = fitter.getActiveSpectrumAsBG(true);
    // Element 0 is the live time, so dividing by L leaves 1: the spectrum now describes one
    // second.
    EXPECT_FLOAT_EQ(asBG[0], 1.0f);
    EXPECT_FLOAT_EQ(asBG[150], stabilised[150] / L);
}

// ---- the fit log ----

TEST(FitLog, SevenLinesPerPlotAppendedToTheFileOfTheProjectTheyCameFrom) {
    const test::TempFolder folder;
    auto first = makeMixtureProject(4);
    auto second = makeMixtureProject(4);
    first->SaveAs(folder.file("first.gsf"));
    second->SaveAs(folder.file("second.gsf"));
    const std::string firstLog = folder.file("first.fitresults.csv");
    // An existing line in the log shows that the fitter appends instead of replacing the file.
    writeFileAtomic(firstLog, std::string("earlier line\r\n"));
    {
        // The inner block ends the fitter's life while both projects still exist; its destruction
        // is what writes the second project's lines.
        SpectrumFitter fitter;
        fitter.setLogFitResults(true);
        fitter.setProject(first.get());
        fitter.setActiveSpectrum(0, 1);
        fitter.Fit(2, false, fmDefault);  // not drawn: not logged
        fitter.Fit(3, true, fmDefault);
        // Two of the three fits are drawn, and each adds seven lines: 2 * 7 = 14.
        ASSERT_EQ(fitter.fitLogLines().size(), 14u);
        const TStringList& lines = fitter.fitLogLines();
        EXPECT_EQ(lines[0].rfind("Created at: ", 0), 0u);
        const TStringList input = commaTextToList(lines[1]);
        // A label and 300 elements make 301 fields; element 0, the live time, therefore stands
        // directly behind the label.
        ASSERT_EQ(input.size(), 301u);
        EXPECT_EQ(lines[1].rfind("\"Energy spectrum\",", 0), 0u);
        EXPECT_EQ(input[1], "1.000");  // the live time of record 0
        const TStringList fitted = commaTextToList(lines[2]);
        ASSERT_EQ(fitted.size(), 301u);
        EXPECT_EQ(fitted[0], "Fit result");
        EXPECT_EQ(commaTextToList(lines[3]).front(), "Fitresult");
        EXPECT_EQ(commaTextToList(lines[4]).front(), "Value");
        EXPECT_EQ(lines[5], "A1,Chi2,Delta,rms");
        EXPECT_EQ(commaTextToList(lines[6]).size(), 4u);
        EXPECT_EQ(commaTextToList(lines[6])[0], "1.000");
        // Changing the project writes out and clears the gathered lines, so they cannot end up in
        // the next project's file.
        fitter.setProject(second.get());  // the first project's lines go to its file
        EXPECT_TRUE(fitter.fitLogLines().empty());
        const std::string text = readTextFile(firstLog);
        EXPECT_EQ(text.rfind("earlier line\r\n", 0), 0u);
        // The earlier line and the 14 gathered ones make 15.
        EXPECT_EQ(textToList(text).size(), 15u);
        fitter.setActiveSpectrum(1, 1);
    }
    // The window's end writes the second project's lines to its own file.
    EXPECT_EQ(textToList(readTextFile(folder.file("second.fitresults.csv"))).size(), 7u);
    // Still 15: the second project's plot added nothing here, and the first project's lines were
    // not written twice.
    EXPECT_EQ(textToList(readTextFile(firstLog)).size(), 15u);
}

TEST(FitLog, NothingIsGatheredWhileLoggingIsOff) {
    auto gsf = makeMixtureProject(3);
    SpectrumFitter fitter;
    fitter.setProject(gsf.get());
    fitter.setActiveSpectrum(0, 3);
    // Logging is never switched on in this test, so this also fixes off as the default, even
    // though the fit was drawn.
    EXPECT_TRUE(fitter.fitLogLines().empty());
    EXPECT_EQ(SpectrumFitter::fitLogFileName(*gsf), "");
}

}  // namespace
}  // namespace velkor
