// Background spectrum text files: the leading-number grammar, refusals and round trips.

#include "processing/background_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/error.h"

namespace velkor {
namespace {

std::string tempPath(const std::string& name) {
    // The process id keeps test processes running at the same time from sharing a file.
    return (std::filesystem::temp_directory_path() / ("bgfile_" + std::to_string(::getpid()) + "_" + name)).string();
}

// Binary mode keeps line ends as given. The temporary stream closes at the end of the statement,
// so the text is on disk before it is read back.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Leading blanks and a sign are accepted, and reading stops at the first character that cannot
// continue the number. An exponent counts only with digits after it, so "7e+" gives 7. A line
// without a number gives 0 instead of an error.
TEST(BackgroundFile, LeadingNumberOfALine) {
    const struct {
        const char* line;
        double value;
    } cases[] = {
        {"12.5 keV", 12.5}, {"", 0.0},    {"   -3", -3.0}, {"+4.25", 4.25}, {"1.5e2x", 150.0}, {"2E-3", 0.002},
        {"7e", 7.0},        {"7e+", 7.0}, {".5", 0.5},     {"5.", 5.0},     {"abc", 0.0},      {"-", 0.0},
        {".", 0.0},         {"1,5", 1.0}, {"\t8", 8.0},    {"0x10", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_DOUBLE_EQ(leadingNumber(c.line), c.value);
    }
}

TEST(BackgroundFile, ReadsThreeHundredLinesAndIgnoresTheRest) {
    std::string text;
    for (int k = 0; k < 305; ++k) text += (k == 3 ? std::string() : std::to_string(k) + ".5 cps") + "\r\n";
    const std::string path = tempPath("read.txt");
    writeText(path, text);
    const TEnergySpectrum s = readTXTspectrum(path);
    EXPECT_FLOAT_EQ(s[0], 0.5f);
    EXPECT_FLOAT_EQ(s[3], 0.0f);  // empty line
    EXPECT_FLOAT_EQ(s[299], 299.5f);
    std::filesystem::remove(path);
}

TEST(BackgroundFile, RefusesShortOrMissingFiles) {
    std::string text;
    // One line short of the 300 needed.
    for (int k = 0; k < 299; ++k) text += "1\n";
    const std::string shortFile = tempPath("short.txt");
    writeText(shortFile, text);
    for (const std::string& path : {shortFile, tempPath("missing.txt")}) {
        try {
            readTXTspectrum(path);
            ADD_FAILURE() << path;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(kInvalidSpectrumFile), std::string::npos);
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
        }
    }
    std::filesystem::remove(shortFile);
}

TEST(BackgroundFile, WriteReadRoundTripIsExact) {
    TEnergySpectrum s{};
    // Thirds, sevenths and the like have no short decimal form, and some values are negative: k =
    // 7 gives 0.1 - 0.2 = -0.1.
    for (int k = 0; k < kEnergyChannels; ++k) s[k] = 1.0f / static_cast<float>(k + 3) - (k % 7 == 0 ? 0.2f : 0.0f);
    s[5] = 1e-30f;
    s[6] = 3.4e38f;
    const std::string path = tempPath("round.csv");
    writeTXTspectrum(path, s);
    // Exact equality needs enough digits in the file; nine significant ones identify any float.
    EXPECT_EQ(readTXTspectrum(path), s);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace velkor
