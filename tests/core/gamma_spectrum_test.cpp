/*
 * Checks a single spectrum, namely its binary record, sums, count rates and texts, and then the
 * functions that expand, rebin and smooth channel arrays. Most spectra come from spectrumOf, which
 * sizes a spectrum to its channels before filling it. The record tests start from the fixed bytes
 * in kRecord, patch the version, flag or channel count, and require a failed read to leave its
 * target as it was. The array functions are compared with values worked out by hand, and rebinning
 * also with a separate calculation from cumulative counts.
 */
#include "core/spectra/gamma_spectrum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "base/error.h"

using namespace velkor;

namespace {

// Takes the size from the channels, so setData receives a source of exactly the spectrum's own
// length and nothing is cut or padded.
TGammaSpectrum spectrumOf(const TMCASpectrum& channels, float liveTime = 0, TDateTime t = 0, float a1 = 0,
                          bool valid = false) {
    TGammaSpectrum s = TGammaSpectrum::CreateSized(static_cast<int>(channels.size()));
    s.setData(t, liveTime, channels, a1, valid);
    return s;
}

// One record of 3 channels: 2024-01-01 12:00, live time 10.5, A1 -1, valid, channels 1.5, -2, 3.
const std::vector<std::uint8_t> kRecord = {
    0x2D, 0x05, 0x00, 0x00,                          // version 1325
    0x00, 0x00, 0x00, 0x00, 0x90, 0x1D, 0xE6, 0x40,  // 45292.5
    0x00, 0x00, 0x28, 0x41,                          // 10.5
    0x00, 0x00, 0x80, 0xBF,                          // -1
    0x01,                                            // valid
    0x03, 0x00, 0x00, 0x00,                          // 3 channels
    0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x40, 0x40,
};

}  // namespace

TEST(GammaSpectrumRecord, WritesThePinnedLayout) {
    const TGammaSpectrum s = spectrumOf({1.5f, -2.0f, 3.0f}, 10.5f, 45292.5, -1.0f, true);
    ByteWriter w;
    s.serializeToStream(w);
    EXPECT_EQ(w.data(), kRecord);
    // The announced size must match what is written, 25 header bytes + 3 * 4 = 37, because the
    // block tests work out record offsets from it.
    EXPECT_EQ(s.recordBytes(), kRecord.size());
}

TEST(GammaSpectrumRecord, ReadsThePinnedLayoutAndAnyNonZeroFlagAsTrue) {
    std::vector<std::uint8_t> bytes = kRecord;
    // The flag follows the version, time stamp, live time and A1: 4 + 8 + 4 + 4 = 20.
    bytes[20] = 0x7F;
    ByteReader r(bytes);
    // Reading takes the length from the record, so 700 channels shrink to 3. The copying methods
    // tested further down keep the target's length instead.
    TGammaSpectrum s = TGammaSpectrum::CreateSized(700);
    s.serializeFromStream(r);
    EXPECT_EQ(r.position(), bytes.size());
    EXPECT_DOUBLE_EQ(s.TimeStamp, 45292.5);
    EXPECT_FLOAT_EQ(s._liveTime, 10.5f);
    EXPECT_FLOAT_EQ(s.A1, -1.0f);
    EXPECT_TRUE(s._stabValid);
    EXPECT_EQ(s.MCASpectrum(), (TMCASpectrum{1.5f, -2.0f, 3.0f}));

    bytes[20] = 0x00;
    ByteReader r0(bytes);
    // Reuses the spectrum whose flag is now true, so the zero byte has to overwrite it.
    s.serializeFromStream(r0);
    EXPECT_FALSE(s._stabValid);
}

// Only the version number is patched: older records share the layout, and 1325 is the newest
// accepted.
TEST(GammaSpectrumRecord, OlderVersionsReadAndANewerOneIsRefused) {
    for (std::int32_t version : {1, 1200, 1324, 1325}) {
        std::vector<std::uint8_t> bytes = kRecord;
        std::memcpy(bytes.data(), &version, 4);
        ByteReader r(bytes);
        TGammaSpectrum s;
        s.serializeFromStream(r);
        EXPECT_EQ(s.getLength(), 3) << version;
    }
    std::vector<std::uint8_t> bytes = kRecord;
    bytes[0] = 0x2E;  // 1326
    ByteReader r(bytes);
    TGammaSpectrum s = spectrumOf({7, 8}, 2);
    try {
        s.serializeFromStream(r);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Error in TGammaspectrum.SerializeFromStream - NCF file object newer than code");
    }
    EXPECT_EQ(s.MCASpectrum(), (TMCASpectrum{7, 8}));
}

// Tries each length short of the 37 bytes. The target must keep its old values even when the
// header was complete and just the channels are cut, so fields may be assigned only after the
// whole record has been read.
TEST(GammaSpectrumRecord, TruncationAtEveryOffsetFailsAndLeavesTheSpectrumAlone) {
    for (std::size_t len = 0; len < kRecord.size(); ++len) {
        ByteReader r(kRecord.data(), len);
        TGammaSpectrum s = spectrumOf({7, 8}, 2, 1.0, 0.5f, true);
        try {
            s.serializeFromStream(r);
            FAIL() << len;
        } catch (const StreamError& e) {
            // Only a cut inside the version has a fixed message; for later cuts the StreamError
            // type is enough.
            if (len < 4) {
                EXPECT_STREQ(e.what(), "cannot read objectversion in Unit_GammaSpectrum");
            }
        }
        EXPECT_EQ(s.MCASpectrum(), (TMCASpectrum{7, 8})) << len;
        EXPECT_FLOAT_EQ(s._liveTime, 2) << len;
        EXPECT_TRUE(s._stabValid) << len;
    }
}

TEST(GammaSpectrumRecord, ImpossibleChannelCountsAreRefused) {
    // Four is the closest miss: the 12 bytes left hold three channels, and a fourth would need 16.
    // The count is at byte 21, behind the flag.
    for (std::int32_t n : {-1, 4, 0x7FFFFFFF}) {
        std::vector<std::uint8_t> bytes = kRecord;
        std::memcpy(bytes.data() + 21, &n, 4);
        ByteReader r(bytes);
        TGammaSpectrum s;
        EXPECT_THROW(s.serializeFromStream(r), Error) << n;
        EXPECT_EQ(s.getLength(), 0);
    }
}

TEST(GammaSpectrumRecord, RoundTripKeepsEveryField) {
    // Zero gives a record that is all header. The flag is true for the even lengths and false for
    // length 1, so both values make the trip.
    for (int n : {0, 1, 512, 1024}) {
        TMCASpectrum ch(static_cast<std::size_t>(n));
        std::iota(ch.begin(), ch.end(), -3.25f);
        const TGammaSpectrum s = spectrumOf(ch, 0.1f, 45000.123456789, 0.987f, n % 2 == 0);
        ByteWriter w;
        s.serializeToStream(w);
        ByteReader r(w.data());
        TGammaSpectrum back;
        back.serializeFromStream(r);
        EXPECT_TRUE(r.atEnd());
        EXPECT_EQ(back.TimeStamp, s.TimeStamp);
        EXPECT_EQ(back._liveTime, s._liveTime);
        EXPECT_EQ(back.A1, s.A1);
        EXPECT_EQ(back._stabValid, s._stabValid);
        EXPECT_EQ(back.MCASpectrum(), s.MCASpectrum());
    }
}

TEST(GammaSpectrum, CreateSizedIsAllZero) {
    const TGammaSpectrum s = TGammaSpectrum::CreateSized(4);
    EXPECT_EQ(s.MCASpectrum(), TMCASpectrum(4, 0.0f));
    EXPECT_EQ(s.TimeStamp, 0);
    EXPECT_EQ(s._liveTime, 0);
    EXPECT_EQ(s.A1, 0);
    EXPECT_FALSE(s._stabValid);
    EXPECT_EQ(TGammaSpectrum().getLength(), 0);
}

// The target's length stays fixed. Setting from a shorter source zeroes the remaining channels,
// whereas adding one leaves them alone: {5, 1, 1} plus {1} gives {6, 1, 1}.
TEST(GammaSpectrum, ChannelCopiesKeepTheLengthWhateverTheSource) {
    TGammaSpectrum s = spectrumOf({1, 2, 3});
    s.setSpectrum(std::vector<float>{9, 8, 7, 6, 5});
    EXPECT_EQ(s.MCASpectrum(), (TMCASpectrum{9, 8, 7}));
    s.setSpectrum(std::vector<float>{4});
    EXPECT_EQ(s.MCASpectrum(), (TMCASpectrum{4, 0, 0}));

    s.addSpectrum(std::vector<float>{1, 1, 1, 1});
    EXPECT_EQ(s.MCASpectrum(), (TMCASpectrum{5, 1, 1}));
    s.addSpectrum(std::vector<float>{1});
    EXPECT_EQ(s.MCASpectrum(), (TMCASpectrum{6, 1, 1}));

    TGammaSpectrum copy = spectrumOf({0, 0});
    copy.copyFrom(spectrumOf({1, 2, 3}, 5, 3.5, 0.8f, true));
    EXPECT_EQ(copy.MCASpectrum(), (TMCASpectrum{1, 2}));
    EXPECT_EQ(copy.TimeStamp, 3.5);
    EXPECT_EQ(copy._liveTime, 5);
    EXPECT_EQ(copy.A1, 0.8f);
    EXPECT_TRUE(copy._stabValid);
    // The shorter source zeroes channel 1, which still held 2 from the previous copy.
    copy.copyFrom(spectrumOf({4}));
    EXPECT_EQ(copy.MCASpectrum(), (TMCASpectrum{4, 0}));
}

// add keeps the target's time stamp, A1 and flag and sums the rest; addData, in contrast, replaces
// the time stamp with the one given.
TEST(GammaSpectrum, AddingSumsLiveTimeAndChannelsAndKeepsTheHeader) {
    TGammaSpectrum s = spectrumOf({1, 2}, 3, 10.0, 0.9f, true);
    s.add(spectrumOf({10, 20, 30}, 4, 20.0, 0.1f, false));
    EXPECT_EQ(s.MCASpectrum(), (TMCASpectrum{11, 22}));
    EXPECT_EQ(s._liveTime, 7);
    EXPECT_EQ(s.TimeStamp, 10.0);
    EXPECT_EQ(s.A1, 0.9f);
    EXPECT_TRUE(s._stabValid);

    s.addData(30.0, 1, std::vector<float>{1, 1});
    EXPECT_EQ(s.TimeStamp, 30.0);
    EXPECT_EQ(s._liveTime, 8);
    EXPECT_EQ(s.MCASpectrum(), (TMCASpectrum{12, 23}));
}

TEST(GammaSpectrum, ClearKeepsA1) {
    TGammaSpectrum s = spectrumOf({1, 2}, 3, 10.0, 0.9f, true);
    s.clear();
    EXPECT_EQ(s.MCASpectrum(), (TMCASpectrum{0, 0}));
    EXPECT_EQ(s.TimeStamp, 0);
    EXPECT_EQ(s._liveTime, 0);
    EXPECT_FALSE(s._stabValid);
    EXPECT_EQ(s.A1, 0.9f);
    // clear has just reset the flag, so it is set again to give clearData something to reset. A1
    // survives both methods.
    s.setStabilization(1.1f, true);
    s.clearData();
    EXPECT_EQ(s.A1, 1.1f);
    EXPECT_FALSE(s._stabValid);
}

// Channels are divided by the live time, which then becomes 1, so normalizing again would change
// nothing. With a live time of zero the spectrum is left as it is, which avoids dividing by zero.
TEST(GammaSpectrum, NormalizeGivesCountsPerSecond) {
    TGammaSpectrum s = spectrumOf({4, 4, 3}, 2);
    s.normalize();
    EXPECT_EQ(s.MCASpectrum(), (TMCASpectrum{2, 2, 1.5f}));
    EXPECT_EQ(s._liveTime, 1);

    TGammaSpectrum dead = spectrumOf({4, 5}, 0);
    dead.normalize();
    EXPECT_EQ(dead.MCASpectrum(), (TMCASpectrum{4, 5}));
    EXPECT_EQ(dead._liveTime, 0);
}

TEST(GammaSpectrum, TotalCountsClampTheRangeAndNeverGoNegative) {
    TMCASpectrum ch(512, 1.0f);
    ch[0] = 100;
    const TGammaSpectrum s = spectrumOf(ch);
    struct Case {
        int lld, uld;
        float tc;
    };
    // Both limits are inclusive and are clamped to 0..511, so the first case sums 100 + 511 = 611.
    // A reversed range, or one wholly past the last channel, gives 0.
    for (const Case& c : {Case{-5, 100000, 611}, Case{0, 0, 100}, Case{1, 10, 10}, Case{511, 600, 1}, Case{10, 9, 0},
                          Case{600, 700, 0}}) {
        EXPECT_EQ(s.getTC(c.lld, c.uld), c.tc) << c.lld << ".." << c.uld;
    }
    // The sum of -5 and 2 is -3 and is raised to 0. Negative channels do count; ignoring them
    // would give 2.
    EXPECT_EQ(spectrumOf({-5, 2}).getTC(0, 1), 0);
    EXPECT_EQ(TGammaSpectrum().getTC(0, 10), 0);
    // Single accumulation: the two small counts vanish against 2^24.
    EXPECT_EQ(spectrumOf({16777216.0f, 1, 1}).getTC(0, 2), 16777216.0f);
}

TEST(GammaSpectrum, LastChannelContent) {
    EXPECT_EQ(spectrumOf({1, 2, 7}).getLastChannelContent(), 7);
    EXPECT_EQ(TGammaSpectrum().getLastChannelContent(), 0);
}

// The date is a day count whose fraction is the time of day, so .5 is noon. A true flag is written
// as -1, and a channel of 2.5 becomes 3, not the even neighbour 2.
TEST(GammaSpectrum, Texts) {
    const TGammaSpectrum s = spectrumOf({2.5f, 0.4f}, 10.5f, 45292.5, -1.0f, true);
    const TStringList expected = {
        "Timestamp: \t2024-01-01 12:00:00",
        "Livetime: \t10.50",
        "Stabilization: \t-1.000",
        "StabValid: \t-1",
        "Histogram channels:",
        "0\t3",
        "1\t0",
    };
    EXPECT_EQ(s.getDataAsStrings(), expected);
    EXPECT_EQ(spectrumOf({1}, 0, 0, 0, false).getDataAsStrings()[3], "StabValid: \t0");

    EXPECT_EQ(spectrumOf({1, 2.5f}).getSpectrumAsCSV(), "1.00,2.50");
    // -0.125 is an exact tie and rounds away from zero. 1234.005 as a float lies slightly above
    // the tie and so rounds up.
    EXPECT_EQ(spectrumOf({-0.125f, 1234.005f}).getSpectrumAsCSV(), "-0.13,1234.01");
    EXPECT_EQ(TGammaSpectrum().getSpectrumAsCSV(), "");
}

// From channel 1 on, input k gives half its counts to output 2k and a quarter to each neighbour,
// so an odd output holds a quarter of two adjacent inputs.
TEST(Expand256to512, SpreadsEachChannelOverTwo) {
    std::vector<float> v(256);
    std::iota(v.begin(), v.end(), 1.0f);  // channel i holds i + 1
    // Starts too long and filled with 99, so the result must be cut to 512 and each entry
    // overwritten.
    TMCASpectrum out(600, 99.0f);
    expand256to512(v, out);
    ASSERT_EQ(out.size(), 512u);
    EXPECT_EQ(out[0], 1);       // kept whole
    EXPECT_EQ(out[1], 0.5f);    // a constant, not the neighbours' quarter shares
    EXPECT_EQ(out[2], 1.0f);    // half of 2
    EXPECT_EQ(out[3], 1.25f);   // quarters of 2 and 3
    EXPECT_EQ(out[19], 5.25f);  // quarters of 10 and 11
    EXPECT_EQ(out[20], 5.5f);   // half of input channel 10
    EXPECT_EQ(out[509], 127.75f);
    EXPECT_EQ(out[510], 128.0f);
    EXPECT_EQ(out[511], 0.0f);
    // Counts move except a quarter of input channels 1 and 255 (plus the constant 0.5).
    const double in = std::accumulate(v.begin(), v.end(), 0.0);
    const double total = std::accumulate(out.begin(), out.end(), 0.0);
    // Input 1 loses the quarter meant for output 1, which holds the constant, and input 255 the
    // one for output 511. That is 0.25 * (2 + 256) = 64.5, so 32896 becomes 32832 with the 0.5
    // added.
    EXPECT_DOUBLE_EQ(total, in - 0.25 * (v[1] + v[255]) + 0.5);
}

TEST(Expand256to512, ShortInputCountsAsZero) {
    TMCASpectrum out;
    expand256to512(std::vector<float>{4, 8}, out);
    ASSERT_EQ(out.size(), 512u);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[2], 4);
    EXPECT_EQ(out[3], 2);
    EXPECT_EQ(std::accumulate(out.begin() + 4, out.end(), 0.0f), 0.0f);
}

// Target channel e covers the source from e * n / m to (e + 1) * n / m, for n source and m target
// channels, and takes a proportional share of a channel cut by a boundary. For {2, 4, 8} into 2,
// the first gets 2 + 4 / 2 = 4 and the second 2 + 8 = 10.
TEST(RebinSpectrum, HandComputedCases) {
    struct Case {
        std::vector<float> source;
        std::size_t targetLength;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {{1, 2, 3, 4}, 2, {3, 7}},   // pairs
        {{2, 6}, 4, {1, 1, 3, 3}},   // halves
        {{2, 4, 8}, 2, {4, 10}},     // 0..1.5 and 1.5..3
        {{3, 6}, 3, {2, 3, 4}},      // thirds across a boundary
        {{5, 7, 9}, 3, {5, 7, 9}},   // same length
        {{1, 2, 3, 4, 5}, 1, {15}},  // everything into one
        {{}, 3, {0, 0, 0}},          // nothing to spread
    };
    for (const Case& c : cases) {
        // The target's length decides the binning and must not change. The -1 shows channels left
        // unwritten, also when the source is empty.
        TMCASpectrum target(c.targetLength, -1.0f);
        rebinSpectrum(c.source, target);
        ASSERT_EQ(target.size(), c.expected.size());
        for (std::size_t e = 0; e < target.size(); ++e)
            EXPECT_NEAR(target[e], c.expected[e], 1e-5) << c.source.size() << "->" << c.targetLength << " @" << e;
    }
}

TEST(RebinSpectrum, PairsAndHalvesAtSurveySizes) {
    std::vector<float> s512(512);
    std::iota(s512.begin(), s512.end(), 0.0f);
    TMCASpectrum t256(256);
    rebinSpectrum(s512, t256);
    // Exact comparison works because the sums are small whole numbers and their halves fit a
    // float: target 3 gets 6 + 7 = 13, which then splits into 6.5 twice.
    for (std::size_t e = 0; e < 256; ++e) EXPECT_EQ(t256[e], s512[2 * e] + s512[2 * e + 1]);

    TMCASpectrum t512(512);
    rebinSpectrum(t256, t512);
    for (std::size_t e = 0; e < 512; ++e) EXPECT_EQ(t512[e], 0.5f * t256[e / 2]);
}

TEST(RebinSpectrum, MatchesTheOverlapOfTheCumulativeCountsAndConservesThem) {
    // Independent form: target[e] = C(hi) - C(lo), C the piecewise-linear cumulative counts.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> counts(0.0f, 1000.0f);
    for (auto [nIn, nOut] : {std::pair{1024, 300},
                             {300, 1024},
                             {512, 1023},
                             {1023, 512},
                             {7, 1000},
                             {1000, 7},
                             {1024, 512},
                             {2048, 512},
                             {1536, 512}}) {
        std::vector<float> s(static_cast<std::size_t>(nIn));
        for (float& x : s) x = counts(rng);
        std::vector<double> cum(s.size() + 1, 0.0);
        for (std::size_t k = 0; k < s.size(); ++k) cum[k + 1] = cum[k] + s[k];
        auto C = [&](double x) {
            // At the upper end x equals the channel count, so k is held at the last channel and
            // the fraction becomes 1, which gives the full total; unclamped, s[k] would be read
            // past the end. For {2, 4, 8}, C(1.5) = 2 + 0.5 * 4 = 4.
            const auto k = std::min(static_cast<std::size_t>(x), s.size() - 1);
            return cum[k] + (x - static_cast<double>(k)) * s[k];
        };
        TMCASpectrum t(static_cast<std::size_t>(nOut));
        rebinSpectrum(s, t);
        double total = 0;
        for (int e = 0; e < nOut; ++e) {
            // Rounded to float before use. The upper bound of one target channel comes from the
            // same expression as the lower bound of the next, so the expected shares leave no gap
            // or overlap.
            const double lo = static_cast<float>(double(nIn) * e / nOut);
            const double hi = static_cast<float>(double(nIn) * (e + 1) / nOut);
            EXPECT_NEAR(t[static_cast<std::size_t>(e)], C(hi) - C(lo), 1e-3 * (1 + C(hi) - C(lo)))
                << nIn << "->" << nOut << " @" << e;
            total += t[static_cast<std::size_t>(e)];
        }
        EXPECT_NEAR(total, cum.back(), 1e-5 * cum.back()) << nIn << "->" << nOut;
    }
}

TEST(SmoothEnergySpectrum, TriangularWeightsCutAtTheEnds) {
    TEnergySpectrum in{};
    // Neighbouring values differ widely, running 0, 4, 8, 1, 5, so a shifted or lopsided window
    // changes the result.
    for (int i = 0; i < kEnergyChannels; ++i) in[static_cast<std::size_t>(i)] = static_cast<float>((i * 37) % 11);

    const TEnergySpectrum w3 = smoothEnergySpectrum(in, 3);
    for (std::size_t i = 1; i < 299; ++i) EXPECT_FLOAT_EQ(w3[i], (in[i - 1] + 2 * in[i] + in[i + 1]) / 4) << i;
    // At the ends the weights outside the array are dropped and the sum is divided by those that
    // remain, here 2 + 1 = 3 instead of 4.
    EXPECT_FLOAT_EQ(w3[0], (2 * in[0] + in[1]) / 3);
    EXPECT_FLOAT_EQ(w3[299], (in[298] + 2 * in[299]) / 3);

    // Width 4 and 5 both reach two elements each side: weights 1 2 3 2 1, cut to 3 2 1 at the start.
    for (int width : {4, 5}) {
        const TEnergySpectrum w = smoothEnergySpectrum(in, width);
        EXPECT_FLOAT_EQ(w[10], (in[8] + 2 * in[9] + 3 * in[10] + 2 * in[11] + in[12]) / 9);
        EXPECT_FLOAT_EQ(w[0], (3 * in[0] + 2 * in[1] + in[2]) / 6);
        EXPECT_FLOAT_EQ(w[1], (2 * in[0] + 3 * in[1] + 2 * in[2] + in[3]) / 8);
    }

    // Widths of 1 or less reach no neighbour and return the input unchanged, without rounding.
    for (int width : {-4, 0, 1}) EXPECT_EQ(smoothEnergySpectrum(in, width), in) << width;

    TEnergySpectrum flat;
    flat.fill(3.0f);
    // The window is wider than the array, so each element is cut on both sides. Dividing by the
    // weights actually used keeps a flat spectrum flat.
    for (float v : smoothEnergySpectrum(flat, 1000)) EXPECT_FLOAT_EQ(v, 3.0f);
}
