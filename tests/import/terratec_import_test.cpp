// Terratec AGRS text files: the header's names, the hexadecimal spectrum field, the files taken
// in the order of their dates, bad lines counted, and the inputs that give no project.
// Test labels: threads

#include "import/terratec_import.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <random>
#include <set>

#include "base/error.h"
#include "base/file_io.h"
#include "core/project/gsf_project.h"
#include "core/project/import_stabilization.h"
#include "core/spectra/gamma_spectrum.h"
#include "tests/base/support/file_dates.h"
#include "tests/base/support/temp_folder.h"
#include "tests/core/support/survey_project.h"
#include "tests/import/support/peak_memory.h"

using namespace velkor;

namespace {

const std::string kData = std::string(VELKOR_TEST_DATA_DIR) + "/terratec/";

std::string fileText(const std::string& path) {
    const auto bytes = readWholeFile(path);
    return {bytes.begin(), bytes.end()};
}

// 124 unread characters, the 256 channel groups and the cosmic group.
std::string spectrumField(const std::string& channelGroup, const std::string& cosmicGroup = "0000") {
    // A whole field has 124 + 256 * 4 + 4 = 1152 characters, which is why a cut to 1151 takes the
    // last digit of the cosmic group.
    std::string field(124, 'x');
    for (int i = 0; i < kTerratecChannels; ++i) field += channelGroup;
    return field + cosmicGroup;
}

TEST(TerratecSpectrum, GroupsAreWordsLowByteFirst) {
    struct Case {
        std::string field;
        bool read;
        float channel, cosmics;
    };
    // The low byte stands first: "3412" is 0x1234 = 4660 and "0001" is 0x0100 = 256. Blanks and
    // tabs around the field are accepted, a blank inside a group is not.
    const Case cases[] = {
        {spectrumField("0100", "3412"), true, 1.0f, 4660.0f},
        {spectrumField("0001"), true, 256.0f, 0.0f},
        {spectrumField("FFff"), true, 65535.0f, 0.0f},  // both letter cases
        {"  " + spectrumField("0a00", "0B00") + "\t", true, 10.0f, 11.0f},
        {spectrumField("0100").substr(0, 1151), false, 0, 0},  // cut short
        {spectrumField("01g0"), false, 0, 0},
        {spectrumField("0100", "00 1"), false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        // Shows the last four unread characters and the first two groups; the length check keeps
        // substr within short fields, the empty one included.
        SCOPED_TRACE(c.field.size() > 132 ? c.field.substr(120, 12) : c.field);
        TerratecChannels channels{};
        float cosmics = -1;
        ASSERT_EQ(decodeTerratecSpectrum(c.field, channels, cosmics), c.read);
        if (!c.read) continue;
        EXPECT_EQ(channels[0], c.channel);
        EXPECT_EQ(channels[255], c.channel);
        EXPECT_EQ(cosmics, c.cosmics);
    }
}

// The groups of random fields against the format's rule, read here digit by digit: every group
// of every position, both letter cases, and a field with one byte that is no hexadecimal digit at
// any place of its groups, of every kind of byte.
TEST(TerratecSpectrum, EveryGroupDecodedAndEveryStrayByteRefused) {
    // Gives -1 for a byte that is no digit. The cast to unsigned char is needed because tolower is
    // undefined for negative values, which bytes above 127 can be as plain char.
    const auto digitValue = [](char c) {
        const std::string_view digits = "0123456789abcdef";
        const std::size_t d = digits.find(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        return d == std::string_view::npos ? -1 : static_cast<int>(d);
    };
    std::mt19937 random(61);
    const std::string hex = "0123456789abcdefABCDEF";
    for (int n = 0; n < 200; ++n) {
        std::string field(124, 'x');
        // 4 * 257 digits, so the cosmic group is drawn like the channels.
        for (int g = 0; g < 4 * (kTerratecChannels + 1); ++g) field += hex[random() % hex.size()];
        const bool stray = n % 2 == 1;
        if (stray) {
            char c;
            // Drawn again while the byte is a hexadecimal digit, which would leave the field
            // readable, or a blank or control byte.
            do c = static_cast<char>(random() % 256);
            while (digitValue(c) >= 0 || static_cast<unsigned char>(c) <= ' ');
            // The place is counted from 124, because a byte changed among the unread characters
            // would not make the field unreadable.
            field[124 + random() % (4 * (kTerratecChannels + 1))] = c;
        }
        TerratecChannels channels{};
        float cosmics = -1;
        ASSERT_EQ(decodeTerratecSpectrum(field, channels, cosmics), !stray) << field.substr(124);
        if (stray) continue;
        // Runs one past the last channel: index 256 is the cosmic group, compared with cosmics
        // instead of a channel.
        for (int i = 0; i <= kTerratecChannels; ++i) {
            const char* g = field.data() + 124 + 4 * i;
            // For "3412" this is 0x12 * 256 + 0x34 = 4608 + 52 = 4660. A float holds every 16-bit
            // word exactly, so the comparison below needs no tolerance.
            const int word =
                (digitValue(g[2]) * 16 + digitValue(g[3])) * 256 + digitValue(g[0]) * 16 + digitValue(g[1]);
            EXPECT_EQ(i < kTerratecChannels ? channels[static_cast<std::size_t>(i)] : cosmics, static_cast<float>(word))
                << "group " << i << " \"" << std::string(g, 4) << "\"";
        }
    }
}

// Repeated separators give no empty names, a comma separates as well, and quotes keep a blank
// inside a name.
TEST(TerratecHeader, NamesSeparatedByUnderscoresOrBlanks) {
    const std::pair<std::string, TStringList> cases[] = {
        {"Fid_Height_Slive_Stime_Spectrum", {"Fid", "Height", "Slive", "Stime", "Spectrum"}},
        {"Fid Height  Slive Stime Spectrum", {"Fid", "Height", "Slive", "Stime", "Spectrum"}},
        {"Fid__Slive,Stime_Counts", {"Fid", "Slive", "Stime", "Counts"}},
        {"\"Fid nr\"_Slive_Spectrum", {"Fid nr", "Slive", "Spectrum"}},
        {"", {}},
    };
    for (const auto& [line, names] : cases) EXPECT_EQ(terratecHeaderNames(line), names) << line;
}

// Gives each test its own folder with a saved calibration, which import() passes on by path. The
// warnings are a member, so a test reads them after the import, and they are not cleared between
// two imports of one test.
class TerratecImport : public ::testing::Test {
protected:
    void SetUp() override {
        ncf = tmp.file("GRS_detector.ncf");
        test::makeSurveyCalibration()->SaveAs(ncf);
    }
    // The date is set after the write, since writing would make it the present moment. Only the
    // day differs between files, so it alone decides their order.
    std::string dated(const std::string& name, const std::string& text, int day) {
        const std::string path = tmp.write(name, text);
        test::setFileModifiedLocal(path, 2024, 6, day, 12, 0);
        return path;
    }
    std::unique_ptr<TGSF> import(const std::vector<std::string>& files) {
        return importTerratec(files, ncf, warnings, silentProgress(), CancelToken::none());
    }

    test::TempFolder tmp;
    std::string ncf;
    ImportWarnings warnings;
};

TEST_F(TerratecImport, OlderFileFirstAndBadLinesCounted) {
    // The file given first gets the later date, so keeping the order of the arguments would fail
    // the test.
    const std::string a = dated("flight_a.txt", fileText(kData + "flight_a.txt"), 2);
    const std::string b = dated("flight_b.txt", fileText(kData + "flight_b.txt"), 1);
    EXPECT_EQ(terratecImportOrder({a, b}), (std::vector<std::string>{b, a}));

    const auto gsf = import({a, b});
    // The project's own number stands before the file's columns and Cosmics and Stab after them;
    // the column indexes below follow this order: 1 is the fiducial, 2 the height, 5 the cosmics.
    EXPECT_EQ(gsf->getHeaders(),
              (TStringList{"Spectrum no", "Fiducial", "Height", "Slive", "Stime", "Cosmics", "Stab"}));
    ASSERT_EQ(gsf->rows(), 12);  // b's ten records, then the two good ones of a
    for (int r = 0; r < 12; ++r) EXPECT_EQ(gsf->value(0, r), r);
    // Fiducials 100 to 109 come from flight_b and the 1 after them from flight_a, which shows the
    // files joined by date, while column 0 counts on across both.
    EXPECT_EQ(gsf->value(1, 0), 100);
    EXPECT_EQ(gsf->value(1, 9), 109);
    EXPECT_EQ(gsf->value(1, 10), 1);
    EXPECT_DOUBLE_EQ(gsf->value(2, 10), 120.5);
    EXPECT_EQ(gsf->value(2, 11), -1.0);  // "abc"
    EXPECT_EQ(gsf->value(5, 10), 4660);
    EXPECT_FLOAT_EQ(gsf->spectrum(10)._liveTime, 0.98f);
    EXPECT_DOUBLE_EQ(gsf->spectrum(10).TimeStamp, 0.5);  // Stime 43200 s
    const TMCASpectrum& s = gsf->spectrum(10).MCASpectrum();
    // The 256 channels are spread over 512: file channels 1 to 3 show up halved at twice their
    // index, so "ab00" = 171 gives 85.5 at 6, while channel 0 keeps its full count at 0.
    ASSERT_EQ(s.size(), 512u);
    EXPECT_FLOAT_EQ(s[0], 1.0f);    // channel 0 of "0100"
    EXPECT_FLOAT_EQ(s[2], 128.0f);  // half of channel 1, "0001" = 256
    EXPECT_FLOAT_EQ(s[4], 127.5f);  // half of "FF00"
    EXPECT_FLOAT_EQ(s[6], 85.5f);   // half of "ab00"
    EXPECT_TRUE(gsf->IsValid(10));
    EXPECT_FALSE(gsf->IsValid(11));
    // A record with an unreadable value keeps its row and is reported under its file; lines that
    // give no row are only counted, over both files together.
    EXPECT_EQ(warnings.summary(),
              "flight_a.txt: 1 record with values that are not numbers (read as -1) marked invalid\r\n"
              "3 bad input lines skipped");
    EXPECT_GE(gsf->projectLog().locateEventText("Created GSF from Terratec files. Calibration data from GRS_detector"),
              0);
    // The project is named after the oldest file, not the first one passed in.
    EXPECT_EQ(gsf->fileName(), tmp.file("flight_b.gsf"));
}

// The records' channels in the rows as expand256to512 spreads them, bit for bit, whether a line is
// read in one pass or cut into its fields (blanks before, between and after the fields, a tab,
// extreme words).
TEST_F(TerratecImport, RowsHoldTheChannelsSpreadOver512) {
    std::mt19937 random(7);
    std::string text = "Fid_Slive_Stime_Spectrum\r\n";
    std::vector<TerratecChannels> expected;
    const std::string layouts[] = {"{} 1.0 43200 {}\r\n", "  {}\t1.0   43200 {}  \r\n", "{} 1.0 43200 {}\t\n"};
    for (int r = 0; r < 30; ++r) {
        std::string field(124, 'x');
        TerratecChannels channels{};
        for (int i = 0; i <= kTerratecChannels; ++i) {
            // Row 0 holds the largest word in every group and row 1 only zeros; the other rows are
            // random.
            const unsigned word = r == 0 ? 0xFFFFu : r == 1 ? 0u : static_cast<unsigned>(random() % 65536);
            // The low byte is written in lower case and the high byte in upper case, so 0xABCD
            // becomes "cdAB" and both letter cases pass through the import.
            field += fmt::format("{:02x}{:02X}", word & 0xFF, word >> 8);
            if (i < kTerratecChannels) channels[static_cast<std::size_t>(i)] = static_cast<float>(word);
        }
        text += fmt::format(fmt::runtime(layouts[r % 3]), r + 1, field);
        expected.push_back(channels);
    }
    const auto gsf = import({tmp.write("spread.txt", text)});
    ASSERT_EQ(gsf->rows(), 30);
    EXPECT_EQ(warnings.summary(), "");
    for (int r = 0; r < 30; ++r) {
        TMCASpectrum spread;
        expand256to512(expected[static_cast<std::size_t>(r)], spread);
        const TMCASpectrum& row = gsf->spectrum(r).MCASpectrum();
        ASSERT_EQ(row.size(), spread.size());
        // Comparing bytes is stricter than comparing floats, which would take 0 and -0 as equal.
        // The size check above must come first, as it bounds what memcmp reads.
        EXPECT_EQ(std::memcmp(row.data(), spread.data(), spread.size() * sizeof(float)), 0) << "row " << r;
        EXPECT_EQ(gsf->value(0, r), r);
        EXPECT_EQ(gsf->value(1, r), r + 1);
    }
}

// A survey of several blocks of lines with a drifting gain, lines that give no record and a record
// marked invalid among them: the rows re-stabilised while the next are read get the gains,
// verdicts and tags a re-stabilisation of the imported rows gives them.
TEST_F(TerratecImport, RowsRestabilisedWhileReadingAsAfterTheLastRow) {
    constexpr int kRecords = 3000;
    const std::vector<double> mixture = {40.0, 25.0, 30.0};
    std::string text = "Fid_Slive_Stime_Spectrum\r\n";
    for (int r = 0; r < kRecords; ++r) {
        // Five such lines, before records 5, 705, 1405, 2105 and 2805. They take no row, so row r
        // still belongs to record r.
        if (r % 700 == 5) text += "not a record\r\n";
        // The gain climbs from 1.1 to about 1.7 with a wave of 0.02 on top, so groups of rows far
        // apart need different gains.
        const TMCASpectrum counts = test::mcaAtGain(mixture, 1.0, 1.1 + 0.0002 * r + 0.02 * std::sin(r / 90.0), 256);
        std::string field(124, 'x');
        for (int i = 0; i <= kTerratecChannels; ++i) {
            // Counts must stay below 65536: the format sets only a least width, so a larger word
            // would give more than four digits and shift the groups after it.
            const auto word = i < kTerratecChannels ? static_cast<unsigned>(std::lround(counts[i])) : 0u;
            field += fmt::format("{:02x}{:02x}", word & 0xFF, word >> 8);
        }
        text += fmt::format("{} {} {} {}\r\n", r + 1, r == 1234 ? "abc" : "1.0", 43200 + r, field);
    }
    const auto gsf = import({tmp.write("drift.txt", text)});
    ASSERT_EQ(gsf->rows(), kRecords);
    EXPECT_FALSE(gsf->IsValid(1234));

    // The copy goes through the stream so that the second stabilisation works on a project of its
    // own and leaves the imported gains to compare with.
    ByteWriter bytes;
    gsf->serializeToStream(bytes);
    TGSF again;
    ByteReader in(bytes.data());
    again.serializeFromStream(in);
    // Uses the import's own limits; with others the gains could differ for reasons that have
    // nothing to do with reading and stabilising at once.
    again.RedoStabilization(kImportStabCounts, kImportStabLLD, kImportStabChi2, kImportMinElapsedLifetime, false,
                            silentProgress(), CancelToken::none(), 1);
    std::set<float> gains;
    for (int r = 0; r < kRecords; ++r) {
        const TGammaSpectrum &made = gsf->spectrum(r), &redone = again.spectrum(r);
        // Compared as bits, so the slightest rounding difference counts and a NaN would equal the
        // same NaN.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(made.A1), std::bit_cast<std::uint32_t>(redone.A1)) << "row " << r;
        ASSERT_EQ(made._stabValid, redone._stabValid) << "row " << r;
        ASSERT_EQ(gsf->GetReason(r), again.GetReason(r)) << "row " << r;
        gains.insert(made.A1);
    }
    // Without this the comparison could pass on rows that all share one gain.
    EXPECT_GT(gains.size(), 20u);  // many groups, of gains of their own
}

// The first record uses decimal points and stays valid, so the comma alone accounts for the second
// one's verdict. The warning adds a hint about commas that the "abc" value of the flight files
// does not bring.
TEST_F(TerratecImport, DecimalCommasAreToldAndTheirRecordsMarkedInvalid) {
    const std::string file = tmp.write("comma.txt", "Fid_Slive_Stime_Spectrum\n1 1.0 43200 " + spectrumField("0100") +
                                                        "\n2 0,98 43201,5 " + spectrumField("0100") + "\n");
    const auto gsf = import({file});
    ASSERT_EQ(gsf->rows(), 2);
    EXPECT_TRUE(gsf->IsValid(0));
    EXPECT_FALSE(gsf->IsValid(1));
    EXPECT_EQ(gsf->value(2, 1), -1.0);  // what the format gives a value that is not a number
    EXPECT_FLOAT_EQ(gsf->spectrum(1)._liveTime, -1.0f);
    EXPECT_EQ(warnings.summary(),
              "comma.txt: 1 record with values that are not numbers (read as -1) marked invalid; values with a "
              "decimal comma are not read");
}

TEST_F(TerratecImport, LinesThatGiveNoRecordCostNoMemory) {
    std::string text = "Fid_Slive_Stime_Spectrum\n";
    text.append(300000, '\n');
    text += "1 1.0 43200 " + spectrumField("0100") + "\n";
    const std::string file = tmp.write("blank.txt", text);
    // Made after the text is built and written, so only what the import adds to the peak is
    // measured.
    const test::PeakMemory memory;
    const auto gsf = import({file});
    // The limit is 100 MiB. A 512-channel spectrum of floats takes 2048 bytes, so keeping one for
    // each of the 300,000 blank lines would need about 614 MB.
    EXPECT_LT(memory.growth(), std::size_t{100} << 20);
    EXPECT_EQ(gsf->rows(), 1);
    EXPECT_EQ(warnings.summary(), "300000 bad input lines skipped");
}

TEST_F(TerratecImport, InputsThatGiveNoProjectAreRefusedNamingTheFile) {
    // A complete record for four columns. Put behind "1 2 " in the last case it makes six fields,
    // which no longer fit the header.
    const std::string good = "1 1.0 100 " + spectrumField("0100");
    const std::pair<std::string, std::string> cases[] = {
        {"", "is empty"},
        {"Fid_Height_Stime_Spectrum\n" + good + "\n", "has no \"Slive\" column"},
        {"Fid_Slive_Height_Spectrum\n" + good + "\n", "has no \"Stime\" column"},
        {"Fid_Slive_Stime_Spectrum\r\n", "hold no record"},
        {"Fid_Slive_Stime_Spectrum\n1 2 " + good + "\n", "hold no record"},
    };
    for (const auto& [text, problem] : cases) {
        SCOPED_TRACE(problem);
        const std::string file = tmp.write("bad.txt", text);
        try {
            import({file});
            // Reached only when nothing was thrown; it records the failure without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "imported";
        } catch (const Error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(problem), std::string::npos) << what;
            // The message about missing records speaks of the files together, so a path is
            // expected only for the other problems.
            if (problem != "hold no record") {
                EXPECT_NE(what.find(file), std::string::npos) << what;
            }
        }
    }
    // An empty list and a file that does not exist must also end in an Error, not in an empty
    // project.
    EXPECT_THROW(import({}), Error);
    EXPECT_THROW(import({tmp.file("missing.txt")}), Error);
}

}  // namespace
