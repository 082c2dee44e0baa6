// One test for every import format with a writer: a file made by the format's writer reads and
// writes back to the same bytes, and the file cut at any offset either still ends on a whole
// record (and then reads as those records) or is refused with an error that names the file.
// A format joins by adding its row to kFormats.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "import/ndl_info_records.h"
#include "import/ndl_position_records.h"
#include "import/ndl_record_classes.h"
#include "import/ndl_record_stream.h"
#include "import/ndl_spectrum_records.h"

namespace velkor {
namespace {

struct FormatSample {
    std::vector<std::uint8_t> bytes;
    // Lengths at which a cut file is still complete (after each whole record), ascending.
    std::vector<std::size_t> completeLengths;
};

struct FormatInfo {
    const char* name;
    const char* fileName;
    std::function<FormatSample()> sample;
    // Reads the bytes as the format's reader does and writes what it read with its writer.
    std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t>, const std::string&)> readAndWrite;
};

// ---- NDL version-2 record stream: one record of every class and one of a class nobody knows ----

std::vector<std::unique_ptr<TNDL_Base>> ndlSampleRecords() {
    std::vector<std::unique_ptr<TNDL_Base>> records;
    double t = 45000.0;
    for (const NdlRecordClass& c : ndlRecordClasses()) {
        auto r = c.create();
        r->setTimeStamp(t += 0.25);
        r->setDeviceID(static_cast<std::uint16_t>(records.size()));
        if (auto* s = dynamic_cast<TNDL_spectrumBase*>(r.get())) s->fillWithDummyData(t, 1, 0.9f, 3, {0, 4, 2, 1});
        if (auto* g = dynamic_cast<TNDL_positionGPS*>(r.get())) g->lat = 52.5;
        if (auto* m = dynamic_cast<TNDL_marker*>(r.get())) m->setRemark("m\u00E9");
        if (auto* i = dynamic_cast<TNDL_sensorInfo*>(r.get())) i->setExtraInfo("serial");
        if (auto* g = dynamic_cast<TNDL_GPRTraceBase*>(r.get())) g->setTraceLength(5);
        records.push_back(std::move(r));
    }
    ByteWriter unknown;
    unknown.writeU16(2);
    unknown.writeU16(3);
    TGUID::fromString("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0").write(unknown);
    unknown.writeU8(4);
    unknown.writeF64(t + 1);
    unknown.writeU16(9);
    unknown.writeU32(3);
    unknown.writeBytes("xyz", 3);
    auto carrier = std::make_unique<TNDL_Base>();
    ByteReader r(unknown.data());
    carrier->serializeFromStream(r);
    records.push_back(std::move(carrier));
    return records;
}

FormatSample ndlSample() {
    FormatSample s;
    ByteWriter w;
    for (const auto& r : ndlSampleRecords()) {
        r->serializeToStream(w);
        s.completeLengths.push_back(w.size());
    }
    s.bytes = w.take();
    return s;
}

std::vector<std::uint8_t> ndlReadAndWrite(std::span<const std::uint8_t> bytes, const std::string& fileName) {
    ByteWriter w;
    writeNdlRecords(readNdlRecords(bytes, fileName), w);
    return w.take();
}

const FormatInfo kFormats[] = {
    {"NDL version-2 record stream", "sample.ndl", ndlSample, ndlReadAndWrite},
};

class FormatRoundTrip : public testing::TestWithParam<FormatInfo> {};

TEST_P(FormatRoundTrip, WrittenFileReadsAndWritesBackUnchanged) {
    const FormatInfo& f = GetParam();
    const FormatSample s = f.sample();
    ASSERT_FALSE(s.bytes.empty());
    EXPECT_EQ(f.readAndWrite(s.bytes, f.fileName), s.bytes);
}

TEST_P(FormatRoundTrip, FileCutAtAnyOffsetIsReadToItsLastWholeRecordOrRefused) {
    const FormatInfo& f = GetParam();
    const FormatSample s = f.sample();
    for (std::size_t cut = 0; cut < s.bytes.size(); ++cut) {
        const std::span<const std::uint8_t> prefix(s.bytes.data(), cut);
        const bool complete = cut == 0 || std::binary_search(s.completeLengths.begin(), s.completeLengths.end(), cut);
        try {
            const auto back = f.readAndWrite(prefix, f.fileName);
            EXPECT_TRUE(complete) << "a file cut at " << cut << " was accepted";
            EXPECT_EQ(back, std::vector<std::uint8_t>(prefix.begin(), prefix.end())) << "cut at " << cut;
        } catch (const Error& e) {
            EXPECT_FALSE(complete) << "a complete file of " << cut << " bytes was refused: " << e.what();
            EXPECT_NE(std::string(e.what()).find(f.fileName), std::string::npos) << e.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatRoundTrip, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<FormatInfo>& row) {
                             std::string name;
                             for (const char* p = row.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

}  // namespace
}  // namespace velkor
