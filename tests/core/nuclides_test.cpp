/*
 * Pins the lookup tables and the spectrum re-binning of the nuclides module. The table tests walk
 * lists of inputs, near misses among them, and compare names, unit factors and diameters for
 * equality; where a CoreProfile matters, the same input is asked under several profiles.
 * Re-binning is checked against a slow reference that builds the whole fine grid, against the sum
 * of the counts, and at its argument limits. In both spectrum types channel 0 holds the live time
 * instead of counts, so the tests treat it apart.
 */
#include "core/spectra/nuclides.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "base/error.h"

using namespace velkor;

TEST(NuclideCode2name, EachDeliverableKnowsItsOwnCodes) {
    struct Case {
        int code;
        const char* name;
        // Whether the profile names the code; Main names each listed nuclide. The two columns
        // differ only for 4007, which Nasvd knows and Parser does not.
        bool parser, nasvd;
    };
    // 222-Rn is listed under 88222, so 86222 must stay unknown, and a negative code is not folded
    // onto its positive twin.
    const Case cases[] = {
        {4007, "7-Be", false, true},       {19040, "40-K", true, true},
        {27060, "60-Co", true, true},      {53131, "131-I", false, false},
        {55134, "134-Cs", false, false},   {55137, "137-Cs", true, true},
        {82212, "212-Pb", false, false},   {82214, "214-Pb", false, false},
        {83214, "214-Bi", false, false},   {88222, "222-Rn", true, true},
        {90232, "232-Th", true, true},     {92238, "238-U", true, true},
        {99001, "Cosmics", true, true},    {99002, "CosmicsOuter", true, true},
        {99003, "222-Rn609", true, true},  {86222, "unknown code", false, false},
        {0, "unknown code", false, false}, {-19040, "unknown code", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nuclideCode2name(c.code), c.name) << c.code;
        EXPECT_EQ(nuclideCode2name(c.code, CoreProfile::Main), c.name) << c.code;
        EXPECT_EQ(nuclideCode2name(c.code, CoreProfile::Parser), c.parser ? c.name : "unknown code") << c.code;
        EXPECT_EQ(nuclideCode2name(c.code, CoreProfile::Nasvd), c.nasvd ? c.name : "unknown code") << c.code;
    }
}

TEST(ConcentrationUnits, StoredFactorsBothWays) {
    struct Case {
        int code;
        bool oxide;
        float bq2ppm, ppm2bq;
    };
    // Rows come in pairs per element, without and with the oxide flag. The last three codes have
    // no factor of their own and give 1 in both directions, so a conversion leaves their values as
    // they are.
    const Case cases[] = {
        {19040, false, 0.003164557f, 316.0f},
        {19040, true, 0.003816794f, 262.0f},
        {90232, false, 0.24390244f, 4.1f},
        {90232, true, 0.28169015f, 3.55f},
        {92238, false, 0.08130081f, 12.3f},
        {92238, true, 0.09615385f, 10.4f},
        {55137, true, 1.0f, 1.0f},
        {88222, false, 1.0f, 1.0f},
        {99001, true, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Bq2PPM(c.code, c.oxide), c.bq2ppm) << c.code << c.oxide;
        EXPECT_EQ(PPM2Bq(c.code, c.oxide), c.ppm2bq) << c.code << c.oxide;
        // Each factor is rounded on its own, so the product only comes near 1: 0.003164557 * 316
        // is 1.000000012 before float rounding.
        EXPECT_NEAR(Bq2PPM(c.code, c.oxide) * PPM2Bq(c.code, c.oxide), 1.0f, 2e-6f) << c.code << c.oxide;
    }
}

TEST(GetToolDiameter, ExactCaseSensitiveIds) {
    // An id matches only as a whole: "GRS 1156" and "GRS_1156" are both known, but "RG_9735" is
    // not taken for "RG9735", and a space at either end gives -1.
    const std::pair<const char*, int> cases[] = {
        {"GRS 1156", 60},     {"GRS_1156", 60},        {"RG9735", 60},
        {"RG_9735", -1},      {"GRS 1306", 60},        {"9212", 42},
        {"Terratec1128", 42}, {"terratec1128", -1},    {"645StabOn", 42},
        {"RG10345", 89},      {"QL40-SGR-081101", 40}, {"082805", 40},
        {"135205", 40},       {"QL40-SGR-162001", 40}, {"qL40-SGR-162001", -1},
        {" GRS_1156", -1},    {"GRS_1156 ", -1},       {"", -1},
        {"SBC164", -1},
    };
    for (const auto& [id, mm] : cases) EXPECT_EQ(getToolDiameter(id), mm) << "'" << id << "'";
}

TEST(DetectorTypeName, NamesPerDeliverable) {
    const char* main[] = {"Unknown", "NaI", "CsI", "BGO", "Unknown", "Unknown", "Unknown"};
    const char* nasvd[] = {"Unknown", "NaI", "CsI", "BGO", "CeBr3", "EJ200", "Unknown"};
    // Types run one past both ends of the named range, hence the shift by one: type -1 reads
    // element 0. CeBr3 and EJ200 (4 and 5) have names under Nasvd alone.
    for (int type = -1; type <= 5; ++type) {
        EXPECT_EQ(detectorTypeName(type), main[type + 1]) << type;
        EXPECT_EQ(detectorTypeName(type, CoreProfile::Parser), main[type + 1]) << type;
        EXPECT_EQ(detectorTypeName(type, CoreProfile::Nasvd), nasvd[type + 1]) << type;
    }
}

namespace {

// The re-binning as its definition reads: the whole fine grid of Single cells, summed per channel.
TMCASpectrum rebinByFineGrid(const TEnergySpectrum& s, int n, int m) {
    // n * m cells divide evenly both ways: source channel i fills n cells with s[i] / n each, and
    // output channel c collects m cells. With n = 512 and m = 300, output 1 takes cells 300 to
    // 599, so 212 cells of source 0 and 88 of source 1.
    std::vector<float> cells(static_cast<std::size_t>(n) * m);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) cells[static_cast<std::size_t>(j + i * n)] = s[i] / static_cast<float>(n);
    TMCASpectrum out(n);
    for (int c = 0; c < n; ++c) {
        double sum = 0;
        for (int k = 0; k < m; ++k) sum += cells[static_cast<std::size_t>(c * m + k)];
        out[c] = static_cast<float>(sum);
    }
    // The live time is carried over unscaled and replaces the counts summed for channel 0.
    out[0] = s[0];
    return out;
}

}  // namespace

TEST(RebinEnergySpectrum, FlatSpectrumInto512Channels) {
    TEnergySpectrum s{};
    s.fill(1.0f);
    s[0] = 123.5f;  // live time
    s[1] = 0.0f;
    const TMCASpectrum out = rebinEnergySpectrum(s, 512, 300);
    ASSERT_EQ(out.size(), 512u);
    EXPECT_EQ(out[0], 123.5f);
    // Source channels 0 and 1 fill cells 0 to 1023, and output 3 (cells 900 to 1199) still touches
    // them. From output 4 on, each sums 300 cells of 1/512, which is exactly 0.5859375 in binary,
    // so equality holds.
    for (int c = 4; c < 512; ++c) EXPECT_EQ(out[c], 0.5859375f) << c;
}

TEST(RebinEnergySpectrum, MatchesTheFineGridAndKeepsTheCounts) {
    // A fixed seed gives the same spectrum on every run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> counts(0.0f, 5000.0f);
    TEnergySpectrum s{};
    for (auto& v : s) v = std::floor(counts(rng));
    // The pairs cover more, fewer and equally many output channels, a single one, and sources cut
    // to their first 150 or 17 channels.
    for (const auto& [n, m] : std::vector<std::pair<int, int>>{
             {512, 300}, {256, 300}, {300, 300}, {1024, 300}, {7, 300}, {1, 300}, {512, 150}, {33, 17}}) {
        const TMCASpectrum got = rebinEnergySpectrum(s, n, m);
        const TMCASpectrum want = rebinByFineGrid(s, n, m);
        ASSERT_EQ(got.size(), want.size());
        for (int c = 0; c < n; ++c)
            EXPECT_NEAR(got[c], want[c], 1e-6f * std::max(1.0f, want[c])) << n << "/" << m << " c" << c;

        // With channel 0's share put back in place of the live time, every count is there.
        double channel0 = 0;
        // Output 0 spans cells 0 to m - 1, and source i adds its overlap with them. For n = 256
        // and m = 300 that is 256 cells of source 0 and 300 - 256 = 44 of source 1; source 2
        // starts at 512 and ends the loop.
        for (int i = 0; i < m && i * n < m; ++i)
            channel0 += (std::min(m, (i + 1) * n) - i * n) * static_cast<double>(s[i] / static_cast<float>(n));
        const double total = std::accumulate(s.begin(), s.begin() + m, 0.0);
        EXPECT_NEAR(std::accumulate(got.begin() + 1, got.end(), channel0), total, 1e-6 * total) << n << "/" << m;
    }
}

TEST(RebinEnergySpectrum, RefusesImpossibleCounts) {
    const TEnergySpectrum s{};
    EXPECT_THROW(rebinEnergySpectrum(s, 0, 300), Error);
    EXPECT_THROW(rebinEnergySpectrum(s, -5, 300), Error);
    // 300 source channels are accepted above; 301 is one too many.
    EXPECT_THROW(rebinEnergySpectrum(s, 512, 301), Error);
    EXPECT_THROW(rebinEnergySpectrum(s, 512, -1), Error);
    TEnergySpectrum lt{};
    lt[0] = 60;
    lt[5] = 10;
    // Zero source channels is a valid request: the live time still arrives, and the 10 counts in
    // channel 5 are left out.
    const TMCASpectrum none = rebinEnergySpectrum(lt, 4, 0);
    EXPECT_EQ(none, (TMCASpectrum{60, 0, 0, 0}));
}
