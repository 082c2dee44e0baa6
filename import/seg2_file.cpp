/*
 * Turns a SEG-2 stream into string lists and float samples in two passes. The first pass reads the
 * pointer table and each trace descriptor and refuses the file unless the blocks fit and lie
 * apart. Only then does the second pass read strings and samples, relying on those bounds without
 * checking them again. The string parser works on a bare byte span and is used for the file's
 * block and the traces' blocks alike. The reader's position is shared by all steps, so code that
 * reads fields seeks first.
 */
#include "import/seg2_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <numeric>

#include "base/error.h"
#include "base/file_io.h"
#include "base/text_codec.h"
#include "import/import_memory.h"

namespace velkor {
namespace {

// Being 64-bit, this widens the sums it enters, so a 32-bit trace offset plus 32 cannot wrap.
constexpr std::uint64_t kDescriptorSize = 32;

// Because this never returns, functions that end in a refusal need no return value there.
[[noreturn]] void refuse(const std::string& fileName, const std::string& problem) {
    throw Error(fmt::format("Cannot read SEG-2 file \"{}\": {}", fileName, problem));
}

// Where a trace's blocks lie, once they are known to fit in the file.
struct TraceBlocks {
    // Counted from the start of the file.
    std::uint64_t offset = 0;
    // Includes the 32 descriptor bytes, so the data block starts at offset + blockSize. It stays 0
    // until the size has been found to be at least 32.
    std::uint64_t blockSize = 0;
    std::uint32_t dataSize = 0;
    std::uint8_t formatCode = 0;
};

// The order after None must match kFaultTexts: a fault's value less 1 is the index of its text, so
// Outside (1) takes text 0.
enum class TraceFault { None, Outside, ShortBlock, PastEnd };

constexpr std::array<const char*, 3> kFaultTexts = {
    "the trace descriptor lies outside the file's trace area",
    "the trace descriptor block is shorter than 32 bytes",
    "the trace's string or data block reaches past the end of the file",
};

struct Layout {
    std::uint64_t traceArea = 0;  // first byte after the trace pointer sub-block
    std::vector<std::uint32_t> pointers;
};

Layout readLayout(ByteReader& in, const std::string& fileName) {
    const std::uint64_t size = in.size();
    if (size < kDescriptorSize) refuse(fileName, "it is shorter than the 32-byte file descriptor");
    in.seek(4);
    const std::uint16_t pointerBlock = in.readU16();
    const std::uint16_t traces = in.readU16();
    // The count is multiplied as unsigned int, so it cannot overflow. As the sub-block is at most
    // 65535 bytes, at most 16383 traces pass.
    if (pointerBlock < 4u * traces)
        refuse(fileName, fmt::format("its trace pointer sub-block of {} bytes cannot hold {} trace pointers",
                                     pointerBlock, traces));
    Layout layout;
    layout.traceArea = kDescriptorSize + pointerBlock;
    // Checked before the pointers are read: the table then lies inside the file, since it is no
    // longer than the sub-block.
    if (layout.traceArea > size)
        refuse(fileName, fmt::format("its trace pointer sub-block ends at byte {}, past the end of the file ({} bytes)",
                                     layout.traceArea, size));
    in.seek(kDescriptorSize);
    layout.pointers.resize(traces);
    for (std::uint32_t& p : layout.pointers) p = in.readU32();
    return layout;
}

TraceFault locateTrace(ByteReader& in, const Layout& layout, std::uint32_t offset, TraceBlocks& blocks) {
    const std::uint64_t size = in.size();
    // An offset equal to traceArea is accepted, which is a file without room for file strings.
    if (offset < layout.traceArea || offset + kDescriptorSize > size) return TraceFault::Outside;
    in.seek(offset + 2);
    const std::int16_t blockSize = in.readI16();
    // The data size at byte 4 follows directly on the block size just read at byte 2, so no seek
    // is needed between them.
    blocks = {offset, 0, in.readU32(), 0};
    in.seek(offset + 12);
    blocks.formatCode = in.readU8();
    // Compared as signed, so a negative block size is refused here too, before the conversion to
    // unsigned.
    if (blockSize < static_cast<std::int64_t>(kDescriptorSize)) return TraceFault::ShortBlock;
    blocks.blockSize = static_cast<std::uint64_t>(blockSize);
    if (offset + blocks.blockSize + blocks.dataSize > size) return TraceFault::PastEnd;
    return TraceFault::None;
}

// "2, 5-9, 12": trace numbers (ascending) with runs as ranges.
std::string numberRanges(const std::vector<std::size_t>& numbers) {
    std::string out;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        if (!out.empty()) out += ", ";
        out += j == i ? fmt::format("{}", numbers[i]) : fmt::format("{}-{}", numbers[i], numbers[j]);
        i = j + 1;
    }
    return out;
}

// The blocks when no two traces share a byte, else a refusal naming the traces that lie on an
// earlier one: traces that lie apart in the file read no more than the file holds.
std::vector<TraceBlocks> sharedTracesRefused(std::vector<TraceBlocks> blocks, std::uint64_t fileSize,
                                             const std::string& fileName) {
    std::vector<std::size_t> order(blocks.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorting indices leaves the blocks in pointer order. Being stable, the sort keeps equal
    // offsets in pointer order, so the higher-numbered trace is the one reported.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return blocks[a].offset < blocks[b].offset; });
    std::vector<std::size_t> shared;
    std::uint64_t end = 0;
    for (std::size_t i : order) {
        const TraceBlocks& b = blocks[i];
        if (b.offset < end) shared.push_back(i + 1);
        // The furthest end so far, not the previous trace's end. With blocks at 100-500, 200-250
        // and 300-350, the third is still caught against 500. A trace starting exactly at the end
        // shares nothing.
        end = std::max(end, b.offset + b.blockSize + b.dataSize);
    }
    if (shared.empty()) return blocks;
    // The traces were collected in file order, but numberRanges needs ascending numbers to find
    // its runs.
    std::sort(shared.begin(), shared.end());
    refuse(fileName, fmt::format("{} of its {} traces share bytes with another trace (the file has {} bytes):\n{} {}: "
                                 "the trace's blocks overlap those of another trace",
                                 shared.size(), blocks.size(), fileSize, shared.size() == 1 ? "trace" : "traces",
                                 numberRanges(shared)));
}

// Every trace's blocks, or one refusal naming all the traces that do not fit or that share bytes.
std::vector<TraceBlocks> locateTraces(ByteReader& in, const Layout& layout, const std::string& fileName) {
    std::vector<TraceBlocks> blocks(layout.pointers.size());
    std::array<std::vector<std::size_t>, kFaultTexts.size()> faulty;
    std::size_t faults = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const TraceFault fault = locateTrace(in, layout, layout.pointers[i], blocks[i]);
        if (fault == TraceFault::None) continue;
        faulty[static_cast<std::size_t>(fault) - 1].push_back(i + 1);
        ++faults;
    }
    // Overlaps are looked for only when every trace fits, as a faulty trace's blocks may be only
    // partly filled in.
    if (faults == 0) return sharedTracesRefused(blocks, in.size(), fileName);
    std::string text =
        fmt::format("{} of its {} traces do not fit in the file ({} bytes):", faults, blocks.size(), in.size());
    for (std::size_t k = 0; k < faulty.size(); ++k)
        if (!faulty[k].empty())
            text += fmt::format("\n{} {}: {}", faulty[k].size() == 1 ? "trace" : "traces", numberRanges(faulty[k]),
                                kFaultTexts[k]);
    refuse(fileName, text);
}

Seg2Trace readTrace(ByteReader& in, const TraceBlocks& blocks) {
    Seg2Trace trace;
    trace.formatCode = blocks.formatCode;
    trace.dataSize = blocks.dataSize;
    // The length cannot drop below zero, because locateTrace refused blocks shorter than 32 bytes.
    trace.strings = parseSeg2Strings(in.peek(blocks.offset + kDescriptorSize, blocks.blockSize - kDescriptorSize));
    if (trace.formatCode == kSeg2FloatFormat) {
        // Whole floats only: a data size of 10 gives 2 samples and leaves 2 bytes unread. In other
        // formats the samples stay empty while code and size are kept.
        trace.samples.resize(blocks.dataSize / sizeof(float));
        in.seek(blocks.offset + blocks.blockSize);
        in.readFloats(trace.samples);
    }
    return trace;
}

void appendSection(std::string& out, const std::string& heading, const TStringList& lines) {
    if (!out.empty()) out += "\n\n";
    out += heading;
    for (const std::string& line : lines) out += "\n" + line;
}

}  // namespace

TStringList parseSeg2Strings(std::span<const std::uint8_t> block) {
    TStringList out;
    std::size_t pos = 0;
    while (pos + 2 <= block.size()) {
        const std::size_t n = static_cast<std::size_t>(block[pos]) | static_cast<std::size_t>(block[pos + 1]) << 8;
        // The zero test also keeps the loop advancing. Comparing with the bytes left, rather than
        // adding n to pos, avoids any overflow.
        if (n == 0 || n > block.size() - pos) break;
        if (n < 4) {
            out.emplace_back();
        } else {
            // For "HELLO" n is 8: two length bytes, five of text and the terminator, so the span
            // covers 8 - 3 = 5 bytes.
            const auto text = block.subspan(pos + 2, n - 3);
            const auto end = std::find(text.begin(), text.end(), std::uint8_t{0});
            out.push_back(cp1252ToUtf8(
                {reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(end - text.begin())}));
        }
        pos += n;
    }
    return out;
}

Seg2File readSeg2(ByteReader& in, const std::string& fileName, ProgressSink& progress, const CancelToken& cancel) {
    const Layout layout = readLayout(in, fileName);
    const std::vector<TraceBlocks> blocks = locateTraces(in, layout, fileName);
    Seg2File file;
    // The file strings end at the trace of the first pointer. Its offset was checked to be no less
    // than traceArea, so the length cannot wrap.
    if (!blocks.empty())
        file.fileStrings = parseSeg2Strings(in.peek(layout.traceArea, blocks.front().offset - layout.traceArea));
    progress.start("Reading the traces");
    file.traces.reserve(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // Checked once per trace, so a cancel takes effect between traces and the partly filled
        // result is dropped.
        cancel.throwIfCancelled();
        file.traces.push_back(readTrace(in, blocks[i]));
        progress.setFraction(static_cast<double>(i + 1) / static_cast<double>(blocks.size()));
    }
    progress.done();
    return file;
}

// The try covers the whole body, so a failure to open the file passes through the same handler as
// a failure to read it.
Seg2File readSeg2File(const std::string& path, ProgressSink& progress, const CancelToken& cancel) try {
    FileByteSource source(path);
    ByteReader in(source);
    return readSeg2(in, path, progress, cancel);
} catch (...) {
    rethrowNamingFiles({path});
}

std::string seg2DescriptorText(const Seg2File& file) {
    std::string out;
    appendSection(out, "File strings:", file.fileStrings);
    if (file.traces.empty()) out += "\n(the file has no traces)";
    for (std::size_t i = 0; i < file.traces.size(); ++i)
        appendSection(out, fmt::format("Trace {} strings:", i + 1), file.traces[i].strings);
    return out;
}

}  // namespace velkor
