// A SEG-2 file: its descriptor blocks and the traces' strings and samples. A file that reads has
// one trace per pointer, float samples only for the float format and no more strings than its
// string blocks have bytes.

#include "fuzz/support/fuzz_driver.h"
#include "import/seg2_file.h"

namespace velkor::fuzz {
namespace {

void writeEntry(ByteWriter& w, std::string_view text) {
    w.writeU16(static_cast<std::uint16_t>(text.size() + 3));
    w.writeBytes(text.data(), text.size());
    w.writeU8(0);
}

// A file of `traces` float traces of two samples each, with a string in every block.
Seed seg2Seed(std::string name, std::uint16_t traces) {
    const std::uint16_t pointerBlock = static_cast<std::uint16_t>(4 * traces + 4);
    constexpr std::uint32_t fileStrings = 9 + 2, traceBlock = 32 + 7 + 2, traceSize = traceBlock + 8;
    ByteWriter w;
    w.writeU16(0x3A55);
    w.writeU16(1);
    w.writeU16(pointerBlock);
    w.writeU16(traces);
    for (int i = 0; i < 24; ++i) w.writeU8(0);
    for (std::uint32_t i = 0; i < traces; ++i) w.writeU32(32 + pointerBlock + fileStrings + i * traceSize);
    w.writeU32(0);
    writeEntry(w, "NOTE A");
    w.writeU16(0);
    for (std::uint16_t i = 0; i < traces; ++i) {
        w.writeU16(0x4422);
        w.writeI16(static_cast<std::int16_t>(traceBlock));
        w.writeU32(8);
        for (int b = 8; b < 32; ++b) w.writeU8(b == 12 ? kSeg2FloatFormat : 0);
        writeEntry(w, "CH 1");
        w.writeU16(0);
        w.writeF32(1.5f);
        w.writeF32(-2.0f);
    }
    return seedOf(std::move(name), w);
}

}  // namespace

void fuzzOne(std::span<const std::uint8_t> data) {
    ByteReader in(data);
    const Seg2File file = readSeg2(in, "fuzz.sg2", silentProgress(), CancelToken::none());
    check(data.size() >= 8 && file.traces.size() == static_cast<std::size_t>(data[6] | data[7] << 8),
          "not one trace per pointer");
    std::size_t strings = file.fileStrings.size();
    for (const Seg2Trace& trace : file.traces) {
        check(trace.samples.size() == (trace.formatCode == kSeg2FloatFormat ? trace.dataSize / 4 : 0),
              "samples not the data block's floats");
        strings += trace.strings.size();
    }
    check(strings <= data.size(), "more strings than bytes");
}

std::vector<Seed> seeds() { return {seg2Seed("no_traces", 0), seg2Seed("traces_3", 3)}; }

}  // namespace velkor::fuzz
