// Quality figures of a spectrum: the totals and log-line of process, the peak fit on Gaussian
// peaks of known width, the cases where no peak can be fitted, and the two quality checks.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/number_text.h"
#include "base/numerics.h"
#include "processing/spectral_properties.h"
#include "tests/processing/support/fitter_project.h"

namespace velkor {
namespace {

// Checks the figures of a spectrum and the peak fit on spectra made of Gaussian peaks over a
// falling exponential, whose centres and widths are therefore known. The totals, the peak fit and
// its refusals are tested directly on plain vectors. Then come the two checks built on the peak
// fit: the resolution report for a record, which needs enough counts, and the search for every
// peak in a raw spectrum. This helper computes each element in double and narrows it to float at
// the end, and a negative height makes a valley.
std::vector<float> gaussians(std::size_t n, std::initializer_list<std::pair<double, double>> peaks, double sigma,
                             double continuum = 0) {
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        double v = continuum * std::exp(-0.004 * static_cast<double>(i));
        for (const auto& [centre, height] : peaks) v += height * std::exp(-0.5 * std::pow((i - centre) / sigma, 2));
        s[i] = static_cast<float>(v);
    }
    return s;
}

TEST(SpectralProperties, ProcessGivesTotalsAndTheLineThroughTheLogarithms) {
    std::vector<float> s(10);
    // In logarithms this is a straight line with slope -0.5 and intercept ln 100. The last element
    // is 100 exp(-4.5), about 1.1, so apart from the altered one all stay above one count.
    for (int k = 0; k < 10; ++k) s[k] = static_cast<float>(100.0 * std::exp(-0.5 * k));
    s[3] = 0.5f;  // below one count: counted, but not on the line
    TSpectralProperties p;
    p.process(s);
    double total = 0, weighted = 0;
    for (int k = 0; k < 10; ++k) {
        total += s[k];
        weighted += s[k] * k;
    }
    EXPECT_NEAR(p.totalCounts, total, 1e-9);
    EXPECT_DOUBLE_EQ(p.absMax, 100.0);
    // The weighted sum is divided by the number of elements, 10, and not by the total counts, so
    // averageX is no centre of mass.
    EXPECT_NEAR(p.averageX, weighted / 10, 1e-6 * weighted);
    EXPECT_NEAR(p.averageY, total / 10, 1e-9);
    EXPECT_NEAR(p.slope, -0.5, 1e-6);
    EXPECT_NEAR(p.Y0, std::log(100.0), 1e-5);
    const TStringList text = p.propertiesAsText();
    ASSERT_EQ(text.size(), 6u);
    EXPECT_EQ(text[1], "Absolute maximum: 100");
    EXPECT_EQ(text[5], "Slope: -0.50000");
}

TEST(SpectralProperties, ProcessWithoutAnyCountedElementLeavesAFlatLine) {
    TSpectralProperties p;
    // Every element is below one count, so the line has no point at all. Slope and intercept must
    // then be 0 and not the NaN of a division by zero.
    p.process(std::vector<float>(20, 0.25f));
    EXPECT_DOUBLE_EQ(p.slope, 0);
    EXPECT_DOUBLE_EQ(p.Y0, 0);
    EXPECT_DOUBLE_EQ(p.absMax, 0.25);
    p.process(std::vector<float>{-3.0f, -1.0f});
    EXPECT_DOUBLE_EQ(p.absMax, 0);  // never below 0
}

TEST(SpectralProperties, AGaussianPeakOnItsChannelGivesNoDeviationAndItsHalfWidth) {
    // sigma 3: full width at half maximum 2 sqrt(2 ln 2) 3 = 7.0645 elements.
    const auto s = gaussians(300, {{261, 5000}}, 3.0);
    TSpectralProperties p;
    double pos = 0, res = 0;
    // The position and the resolution come back through the two references; the returned lines are
    // the report text.
    const TStringList lines = p.getPeakPosAndRes(s, 261, pos, res, 7.0f);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NEAR(pos, 261.0, 1e-6);
    EXPECT_NEAR(res, 2 * std::sqrt(2 * std::log(2.0)) * 3, 1e-4);
    EXPECT_EQ(lines[0], "Spectrum quality check for peak in channel 261");
    EXPECT_EQ(lines[1], "Actual position (channel): 261.00");
    EXPECT_EQ(lines[2], "Position deviation (%): 0.00");
    EXPECT_EQ(lines[3], "Peak width in (%): " + floatToStrF(res * 100 / 261, 2) + " (which in channels equals): 7");
    // The background line through six samples left of the left half-width and seven from the right
    // one; its intercept against the peak's logarithm ln 5000.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    // Thirteen samples: 248 to 253 on the left and 268 to 274 on the right, placed around 261 - 7
    // and 261 + 7. Counts below one are raised to one, so the logarithm of an empty tail is 0.
    for (int j = -6; j <= 6; ++j) {
        const double y = std::log(std::max(1.0f, s[(j < 0 ? 254 : 268) + j]));
        sx += j;
        sy += y;
        sxx += j * j;
        sxy += j * y;
    }
    // The least-squares intercept. The offsets -6 to 6 add up to 0, so sx vanishes and this comes
    // down to sy / 13.
    const double intercept = (sy - (13 * sxy - sx * sy) / (13 * sxx - sx * sx) * sx) / 13;
    const double c = std::log(5000.0);
    EXPECT_EQ(lines[4], "Peak to background ratio (%): " + floatToStrF(std::fabs((c - intercept) * 100 / c), 2));
    // A shifted peak is found where it is, for every expected resolution.
    const auto shifted = gaussians(300, {{172.6, 8000}}, 3.5, 200);
    for (float R : {3.0f, 7.0f, 12.0f}) {
        // The channel asked for is 1.4 away from the true centre and there is a continuum below,
        // so the fit has to move to the peak instead of echoing its input.
        p.getPeakPosAndRes(shifted, 174, pos, res, R);
        EXPECT_NEAR(pos, 172.6, 0.15) << "resolution " << R;
    }
}

TEST(SpectralProperties, NoPeakIsReportedWhereNoneCanBeFitted) {
    const auto flat = std::vector<float>(300, 50.0f);
    const auto valley = gaussians(300, {{150, -40}}, 4.0, 100);
    // There is a real peak at 297, yet both ends are refused: channels 2 and 297 leave no room for
    // the window around them.
    const auto nearEnd = gaussians(300, {{297, 5000}}, 3.0);
    const auto farAway = gaussians(300, {{100, 5000}}, 1.0);  // vertex far outside the window at 120
    struct Case {
        const char* name;
        const std::vector<float>* s;
        int channel;
    } cases[] = {{"flat", &flat, 150},
                 {"valley", &valley, 150},
                 {"first channels", &nearEnd, 2},
                 {"last channels", &nearEnd, 297},
                 {"outside the window", &farAway, 120}};
    TSpectralProperties p;
    for (const Case& c : cases) {
        // Both start at -1 to show that a failed fit still writes them: the channel asked for as
        // position and 0 as width.
        double pos = -1, res = -1;
        const TStringList lines = p.getPeakPosAndRes(*c.s, c.channel, pos, res, 7.0f);
        ASSERT_EQ(lines.size(), 2u) << c.name;
        EXPECT_EQ(lines[1], "No peak found at channel " + std::to_string(c.channel)) << c.name;
        EXPECT_EQ(pos, c.channel) << c.name;
        EXPECT_EQ(res, 0) << c.name;
    }
}

TEST(PeakResolutionCheck, ReportsTheThreeLinesOnceTheSumHoldsEnoughCounts) {
    auto gsf = test::makeMixtureProject(1);
    TGammaSpectrum& record = gsf->spectrum(0);
    // Peaks at elements 261, 174 and 146 stand for the 2610, 1740 and 1460 keV lines of the
    // report, at ten keV per element.
    record.MCASpectrum() = gaussians(300, {{261, 1200}, {174, 900}, {146, 2700}}, 3.0, 150);
    record._liveTime = 1e6f;  // a long live time is no count
    TSpectralProperties p;
    // Repeats the preparation of the report: stabilise, clear the first two elements, smooth over
    // 15. The total has to be taken after these steps to agree with the report's third line.
    TEnergySpectrum energy = gsf->gammaTools().Stabilize(record, 1.0f);
    energy[0] = energy[1] = 0;
    p.process(savitzkyGolaySmooth(energy, 15));
    // A precondition of the test: at or below the limit there would be no peak lines to look at.
    ASSERT_GT(p.totalCounts, 30000);
    const TPeakResolutionReport report = peakResolutionReport(gsf->gammaTools(), record, 7.0f);
    ASSERT_TRUE(report.enoughCounts);
    const TStringList& l = report.lines;
    // Four header lines, three peaks of one title and five result lines each, and two blank lines
    // between the peaks make 24.
    ASSERT_EQ(l.size(), 4u + 3 * 6 + 2);
    EXPECT_EQ(l[0], "Spectral resolution and linearity check");
    EXPECT_EQ(l[1], "Detector ID: RG10345");
    EXPECT_EQ(l[2], "Total counts in spectrum " + std::to_string(roundHalfEven(p.totalCounts)));
    EXPECT_EQ(l[3], std::string(39, '_'));
    EXPECT_EQ(l[4], "2610 keV (232Th)");
    EXPECT_EQ(l[5], "Spectrum quality check for peak in channel 261");
    EXPECT_EQ(l[10], "");
    EXPECT_EQ(l[11], "1740 keV (214Bi)");
    EXPECT_EQ(l[18], "1460 keV (40K)");
    EXPECT_EQ(l[19], "Spectrum quality check for peak in channel 146");
    EXPECT_EQ(l[21], "Position deviation (%): 0.00");

    // Scaled down below 30000 counts the check asks for more spectra and reports no peak.
    for (float& v : record.MCASpectrum()) v *= static_cast<float>(29000.0 / p.totalCounts);
    // The same record now holds about 29000 counts by the report's own measure. Only the first
    // three header lines remain, without the rule and the peaks.
    const TPeakResolutionReport few = peakResolutionReport(gsf->gammaTools(), record, 7.0f);
    EXPECT_FALSE(few.enoughCounts);
    EXPECT_EQ(few.lines.size(), 3u);
}

TEST(EstimateStabFunction, FindsEveryPeakFromTheHighestChannelDown) {
    const auto raw = gaussians(1024, {{180, 20000}, {420, 9000}, {870, 4000}}, 5.0);
    const std::vector<std::string> entries = estimateStabFunction(raw);
    ASSERT_EQ(entries.size(), 3u);
    // The order is part of the contract: the search starts at the highest channel.
    const double expected[] = {870, 420, 180};
    for (std::size_t i = 0; i < 3; ++i) {
        const TStringList lines = textToList(entries[i]);
        ASSERT_EQ(lines.size(), 5u) << entries[i];
        // The second line of an entry reads "Actual position (channel): ", so the number begins
        // two characters after the colon is found.
        const double pos = strToFloat(lines[1].substr(lines[1].find(": ") + 2));
        EXPECT_NEAR(pos, expected[i], 0.5) << entries[i];
    }
    EXPECT_TRUE(estimateStabFunction(std::vector<float>(512, 10.0f)).empty());
    // Four channels are fewer than a peak window needs. The answer is an empty list and no error.
    EXPECT_TRUE(estimateStabFunction(std::vector<float>(4, 10.0f)).empty());
}

}  // namespace
}  // namespace velkor
