#include "core/calibration/stabilization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <numeric>
#include <random>
#include <span>
#include <vector>

#include "base/error.h"

namespace velkor {
namespace {

// The channel-by-channel walk that shares each channel out over the elements it overlaps, kept
// here as an independent statement of the stabilisation: double arithmetic, Single storage, the
// first element advanced to the one holding a0, and the overflow rest of a short MCA range
// computed so the counts add up.
TEnergySpectrum walkReference(const std::vector<float>& h, float a0, float A1, float a2) {
    const int c = static_cast<int>(h.size());
    std::array<float, 300> el{};
    const auto boundary = [&](int n) {
        const float t = static_cast<float>(static_cast<double>(n) * a2 + A1);
        return static_cast<float>(static_cast<double>(t) * n + a0);
    };
    int i = 0;
    int j = static_cast<int>(std::floor(std::max(a0, 0.0f)));
    double lo = a0;
    float hi = static_cast<float>((static_cast<double>(a2) + A1) + a0);
    float w = static_cast<float>(static_cast<double>(a2) + A1);
    double e = j + 1;
    for (;;) {
        if (e > hi) {
            el[j] = static_cast<float>(el[j] + h[i] * (hi - lo) / w);
            if (++i >= c - 1) break;  // the channels are used up
            lo = hi;
            hi = boundary(i + 1);
            w = static_cast<float>(hi - lo);
        } else {
            el[j] = static_cast<float>(el[j] + h[i] * (e - lo) / w);
            if (++j >= 299) {  // the elements are used up
                double overflow = h[i] * (hi - 299.0) / w;
                for (int k = i + 1; k < c; ++k) overflow += h[k];
                el[299] = static_cast<float>(overflow);
                return el;
            }
            lo = e;
            e = j + 1;
        }
    }
    const float p = el[j - 1];
    double r = h[c - 1] + static_cast<double>(el[j]) - p;
    el[j] = p;
    for (int k = j + 1; k <= 298; ++k) {
        el[k] = p;
        r -= p;
    }
    el[299] = static_cast<float>(r);
    return el;
}

std::vector<float> randomCounts(int channels, unsigned seed, double scale) {
    std::mt19937 rng(seed);
    std::vector<float> h(static_cast<std::size_t>(channels));
    for (int n = 0; n < channels; ++n) {
        const double lambda = scale * (std::exp(-n / 150.0) + 0.02);
        h[static_cast<std::size_t>(n)] = static_cast<float>(std::poisson_distribution<int>(lambda)(rng));
    }
    return h;
}

TEnergySpectrum stabilized(const std::vector<float>& h, StabilizationGeometry g, bool portable = false) {
    StabilizationWorkspace ws;
    ws.usePortableKernel(portable);
    ws.loadChannels(h, static_cast<int>(h.size()));
    TEnergySpectrum out{};
    ws.stabilize(g, out);
    return out;
}

double sum(const TEnergySpectrum& s, int from = 0, int to = 299) {
    double total = 0;
    for (int e = from; e <= to; ++e) total += s[e];
    return total;
}

struct GeometryCase {
    int channels;
    StabilizationGeometry g;
};

// Case A (the range reaches past 2990 keV) and case B (it ends below), quadratic terms of both
// signs, an offset below 0 and one above element 1, gains below and above one element per channel.
const GeometryCase kGeometries[] = {
    {1024, {0.1f, 0.3f, 1e-6f}},   {1024, {-0.4f, 0.31f, 0.0f}}, {512, {0.0f, 0.6f, 0.0f}},
    {512, {0.25f, 0.58f, -2e-5f}}, {512, {2.3f, 0.5f, 0.0f}},    {512, {0.0f, 0.45f, 3e-4f}},
    {256, {0.0f, 1.17f, 0.0f}},    {256, {0.7f, 2.9f, -1e-3f}},  {512, {0.0f, 0.3f, 0.0f}},
    {1024, {0.0f, 0.2f, 5e-6f}},
};

TEST(StabilizationTest, AgreesWithTheChannelWalkOverGeometries) {
    for (const auto& [channels, g] : kGeometries) {
        for (unsigned seed : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << "C " << channels << " a0 " << g.a0 << " A1 " << g.A1 << " a2 " << g.a2);
            const auto h = randomCounts(channels, seed, 200.0);
            const TEnergySpectrum want = walkReference(h, g.a0, g.A1, g.a2);
            for (bool portable : {false, true}) {
                const TEnergySpectrum got = stabilized(h, g, portable);
                for (int e = 2; e < 300; ++e) {
                    ASSERT_NEAR(got[e], want[e], 1e-3 + 2e-5 * std::fabs(want[e])) << "element " << e;
                }
            }
        }
    }
}

TEST(StabilizationTest, ConservesCountsOfFlatAndPeakedSpectra) {
    for (const auto& [channels, g] : kGeometries) {
        SCOPED_TRACE(testing::Message() << "C " << channels << " A1 " << g.A1 << " a2 " << g.a2);
        std::vector<float> flat(static_cast<std::size_t>(channels), 1.0f);
        std::vector<float> peaked(static_cast<std::size_t>(channels), 0.0f);
        for (int n = 0; n < channels; ++n) {
            peaked[static_cast<std::size_t>(n)] =
                static_cast<float>(3.0 + 5000.0 * std::exp(-0.5 * std::pow((n - channels * 0.4) / 3.0, 2)));
        }
        for (const auto* h : {&flat, &peaked}) {
            const double total = std::accumulate(h->begin(), h->end(), 0.0);
            EXPECT_NEAR(sum(stabilized(*h, g)), total, 1e-6 * total);
        }
    }
}

TEST(StabilizationTest, UnitGainCopiesChannelsAndOverflowsTheRest) {
    std::vector<float> h(512);
    std::iota(h.begin(), h.end(), 1.0f);
    const TEnergySpectrum out = stabilized(h, {0.0f, 1.0f, 0.0f});
    for (int k = 2; k <= 298; ++k) EXPECT_FLOAT_EQ(out[k], h[k]) << k;
    EXPECT_FLOAT_EQ(out[299], std::accumulate(h.begin() + 299, h.end(), 0.0f));
}

TEST(StabilizationTest, HalfGainPairsChannelsAndFillsAboveTheRangeSoCountsAddUp) {
    std::vector<float> h(512, 1.0f);
    const TEnergySpectrum out = stabilized(h, {0.0f, 0.5f, 0.0f});
    for (int k = 2; k <= 254; ++k) EXPECT_FLOAT_EQ(out[k], 2.0f) << k;
    // The range ends at 255.5: the elements above repeat the last complete one and element 299
    // holds the remainder (negative here), so all 508 counts above 20 keV are still there.
    for (int k = 255; k <= 298; ++k) EXPECT_FLOAT_EQ(out[k], 2.0f) << k;
    EXPECT_FLOAT_EQ(out[299], 1.0f + 1.0f - 2.0f * 44);
    EXPECT_NEAR(sum(out, 2), 508.0, 1e-4);
}

TEST(StabilizationTest, PutsAPhotopeakAtItsEnergy) {
    // A 1461 keV line (element 146.1) in spectra of different gains and quadratic terms: the
    // centroid of the stabilised peak lies at the line's energy.
    const double energy = 146.1;
    for (const auto& [channels, g] : kGeometries) {
        if (g.a0 + g.A1 * (channels - 1) + g.a2 * (channels - 1.0) * (channels - 1) < 160) continue;
        SCOPED_TRACE(testing::Message() << "C " << channels << " A1 " << g.A1 << " a2 " << g.a2);
        std::vector<float> h(static_cast<std::size_t>(channels));
        for (int n = 0; n < channels; ++n) {
            // Counts of channel n = integral of a Gaussian of sigma 3 elements over the channel.
            const double lo = g.a0 + n * (g.A1 + g.a2 * n), hi = g.a0 + (n + 1) * (g.A1 + g.a2 * (n + 1));
            const auto cdf = [&](double x) { return 0.5 * std::erfc(-(x - energy) / (3.0 * std::sqrt(2.0))); };
            h[static_cast<std::size_t>(n)] = static_cast<float>(1e5 * (cdf(hi) - cdf(lo)));
        }
        const TEnergySpectrum out = stabilized(h, g);
        double weight = 0, moment = 0;
        for (int e = 120; e < 175; ++e) {
            weight += out[e];
            moment += out[e] * (e + 0.5);
        }
        EXPECT_NEAR(moment / weight, energy, 0.02);
    }
}

TEST(StabilizationTest, RepeatedGainsOfOneLoadedSpectrumMatchFreshLoads) {
    const auto h = randomCounts(1024, 9, 80.0);
    StabilizationWorkspace ws;
    ws.loadChannels(h, 1024);
    for (float gain : {0.3f, 0.29f, 0.3123f, 0.5f}) {
        TEnergySpectrum reused{};
        ws.stabilize({0.1f, gain, 1e-6f}, reused);
        EXPECT_EQ(reused, stabilized(h, {0.1f, gain, 1e-6f})) << gain;
    }
}

// One workspace taking spectrum after spectrum, the geometry, channel count or kernel now kept
// and now changed, gives what a fresh workspace gives each time.
TEST(StabilizationTest, SpectraInTurnMatchFreshWorkspacesWhateverTheyShare) {
    struct Step {
        int channels;
        unsigned seed;
        StabilizationGeometry g;
        bool portable;
    };
    const StabilizationGeometry a{0.1f, 0.3f, 1e-6f}, b{0.1f, 0.3001f, 1e-6f}, c{-0.2f, 0.3f, 0.0f};
    const Step steps[] = {{1024, 1, a, false}, {1024, 2, a, false}, {1024, 3, b, false}, {1024, 4, a, false},
                          {512, 5, a, false},  {512, 6, c, false},  {1024, 7, c, true},  {1024, 8, c, false}};
    StabilizationWorkspace ws;
    for (const Step& step : steps) {
        const auto h = randomCounts(step.channels, step.seed, 60.0);
        ws.usePortableKernel(step.portable);
        ws.loadChannels(h, step.channels);
        TEnergySpectrum out{};
        ws.stabilize(step.g, out);
        EXPECT_EQ(out, stabilized(h, step.g, step.portable)) << step.seed;
    }
}

// The bytes of the energy spectra the gain search works with, as this code has always made them:
// every geometry of the table and a fine sweep of gains around a survey's (the trials of one
// search), by both kernels, folded into one FNV-1a value. A change of the order of any operation
// shows here even where the results stay close.
TEST(StabilizationTest, EnergySpectraKeepTheirBytes) {
    std::uint64_t hash = 14695981039346656037ull;
    const auto fold = [&](const TEnergySpectrum& s) {
        for (float v : s) {
            const auto bits = std::bit_cast<std::uint32_t>(v);
            for (int k = 0; k < 4; ++k) hash = (hash ^ ((bits >> (8 * k)) & 0xffu)) * 1099511628211ull;
        }
    };
    // Counts from integer arithmetic only, so that the bytes do not rest on a library's rounding:
    // a falling continuum with a photopeak and noise from a linear congruential sequence.
    const auto counts = [](int channels, std::uint32_t seed, std::uint32_t scale) {
        std::vector<float> h(static_cast<std::size_t>(channels));
        std::uint32_t x = seed;
        for (int n = 0; n < channels; ++n) {
            x = x * 1664525u + 1013904223u;
            const auto level = static_cast<std::uint32_t>(scale * 300 / (n + 30) + (n % 97 == 40 ? 4 * scale : 0));
            h[static_cast<std::size_t>(n)] = static_cast<float>(level + (x >> 24) % (level / 8 + 1));
        }
        return h;
    };
    std::vector<std::pair<std::vector<float>, StabilizationGeometry>> cases;
    for (const auto& [channels, g] : kGeometries) cases.emplace_back(counts(channels, 3, 150), g);
    const auto survey = counts(512, 4, 900);
    for (int k = 0; k <= 400; k += 7)
        cases.emplace_back(survey, StabilizationGeometry{0.0f, 0.58f + 0.0001f * k, 0.0f});
    for (int k = 0; k <= 20; ++k) cases.emplace_back(survey, StabilizationGeometry{0.1f, 0.5f + 0.01f * k, 2e-5f});
    for (bool portable : {false, true}) {
        for (const auto& [h, g] : cases) fold(stabilized(h, g, portable));
    }
    EXPECT_EQ(hash, 2196094141938313305u);
}

TEST(StabilizationTest, MissingChannelsCountAsZero) {
    std::vector<float> h(300, 2.0f);
    StabilizationWorkspace ws;
    ws.loadChannels(h, 512);
    TEnergySpectrum out{};
    ws.stabilize({0.0f, 1.0f, 0.0f}, out);
    EXPECT_FLOAT_EQ(out[298], 2.0f);
    EXPECT_FLOAT_EQ(out[299], 2.0f);  // channel 299 only; 300 .. 511 are zero
}

// Fewer channels than the four quarters of the running sums (none at all: a workspace sized
// before its first spectrum), with either kernel.
TEST(StabilizationTest, AFewOrNoLoadedChannelsCountTheRestAsZero) {
    const std::vector<float> few = {7.0f, 3.0f, 5.0f};
    for (const bool portable : {false, true}) {
        for (std::size_t given = 0; given <= few.size(); ++given) {
            SCOPED_TRACE(testing::Message() << given << " channels, portable " << portable);
            std::vector<float> padded(512, 0.0f);
            std::copy_n(few.begin(), given, padded.begin());
            StabilizationWorkspace ws;
            ws.usePortableKernel(portable);
            ws.loadChannels(std::span<const float>(few).first(given), 512);
            TEnergySpectrum out{};
            ws.stabilize({0.0f, 1.0f, 0.0f}, out);
            EXPECT_EQ(out, stabilized(padded, {0.0f, 1.0f, 0.0f}, portable));
            EXPECT_EQ(sum(out), std::accumulate(few.begin(), few.begin() + static_cast<std::ptrdiff_t>(given), 0.0));
        }
    }
}

TEST(StabilizationTest, RefusesGeometriesWithoutAnEnergyScale) {
    const std::vector<float> h(512, 1.0f);
    const StabilizationGeometry refused[] = {
        {0.0f, -1.0f, 0.0f},   // not stabilised yet (imports mark spectra with gain -1)
        {0.0f, 0.5f, -5e-4f},  // boundaries fall again inside the MCA range
        {0.0f, 0.001f, 0.0f},  // the range ends below element 1
        {0.0f, NAN, 0.0f},
    };
    for (const auto& g : refused) {
        SCOPED_TRACE(testing::Message() << "A1 " << g.A1 << " a2 " << g.a2);
        EXPECT_THROW(stabilized(h, g), Error);
    }
    StabilizationWorkspace ws;
    EXPECT_THROW(ws.loadChannels(h, 1), Error);
}

TEST(StabilizationTest, FitHeaderAndBackground) {
    TEnergySpectrum s{};
    s.fill(10.0f);
    setFitHeader(s, 60.0f, 1.0f, 512);
    EXPECT_FLOAT_EQ(s[0], 60.0f);
    EXPECT_FLOAT_EQ(s[1], 300.0f / 512.0f);
    TEnergySpectrum background{};
    background.fill(0.1f);
    background[0] = 0.0f;
    background[1] = 0.0f;
    subtractBackground(s, 60.0f, background);
    EXPECT_FLOAT_EQ(s[0], 60.0f);  // a background without live time and scaler leaves both
    EXPECT_FLOAT_EQ(s[1], 300.0f / 512.0f);
    EXPECT_FLOAT_EQ(s[100], 4.0f);
    background[0] = 1.0f;  // a stabilised rate spectrum has live time 1
    subtractBackground(s, 60.0f, background);
    EXPECT_FLOAT_EQ(s[0], 0.0f);
}

}  // namespace
}  // namespace velkor
