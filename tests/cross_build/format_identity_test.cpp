// The files this build of the parser engine writes are byte for byte those the 64-bit build
// writes for the same survey folder: no size of long, size_t or time_t and no alignment leaks
// into a stream. Both builds' writer programs read one generated folder.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/support/temp_folder.h"
#include "parser/support/export_fixture.h"

namespace velkor {
namespace {

using test::ownProgram;
using test::runTool;
using test::TempFolder;

// The NGP header carries the time of writing; everything after it must match.
std::string withoutWriteTime(const std::string& ngp) {
    const std::string key = "\"date\":";
    const auto at = ngp.find(key);
    if (at == std::string::npos) return ngp;
    const auto end = ngp.find(',', at);
    return ngp.substr(0, at + key.size()) + "<time>" + ngp.substr(end);
}

std::string bytesOf(const std::string& path) {
    const std::vector<std::uint8_t> bytes = readWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

std::size_t firstDifference(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

TEST(FormatIdentity, AllFourFormatsMatchThe64BitBuild) {
    ASSERT_TRUE(fileExists(VELKOR_REFERENCE_WRITER))
        << "The 64-bit build's writer " << VELKOR_REFERENCE_WRITER << " is missing: build the full build first.";
    TempFolder work;
    const std::string folder = work.file("survey"), own = work.file("own"), reference = work.file("reference");
    const auto generated = runTool(ownProgram(VELKOR_OWN_WRITER) + " generate '" + folder + "'");
    ASSERT_EQ(generated.status, 0) << generated.output;
    const std::string ownWriter = ownProgram(VELKOR_OWN_WRITER),
                      referenceWriter = std::string("'") + VELKOR_REFERENCE_WRITER + "'";
    for (const auto& [writer, out] : {std::pair{ownWriter, own}, std::pair{referenceWriter, reference}}) {
        const auto r = runTool(writer + " export '" + folder + "' '" + out + "'");
        ASSERT_EQ(r.status, 0) << writer << ": " << r.output;
    }
    for (const std::string name : {"out.csv", "out.gsf", "out.ngp", "out.gpx"}) {
        SCOPED_TRACE(name);
        std::string mine = bytesOf(own + "/" + name), theirs = bytesOf(reference + "/" + name);
        if (name == "out.ngp") mine = withoutWriteTime(mine), theirs = withoutWriteTime(theirs);
        EXPECT_GT(theirs.size(), 1000u);
        EXPECT_EQ(mine.size(), theirs.size());
        EXPECT_TRUE(mine == theirs) << "first difference at byte " << firstDifference(mine, theirs);
    }
}

}  // namespace
}  // namespace velkor
