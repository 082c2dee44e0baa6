// SEG-2 files read from fixtures laid out with Python's struct (tests/tools/seg2_fixtures.py):
// the strings of the file and its traces, the float samples, and files whose blocks do not fit.

#include "import/seg2_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include <fmt/format.h>

#include "base/error.h"
#include "base/file_io.h"

using namespace velkor;

namespace {

std::string fixture(const std::string& name) { return std::string(VELKOR_TEST_DATA_DIR) + "/seg2/" + name; }

// Reads the bytes from memory and gives back the text of the Error. The name "cut.sg2" passed here
// is the one the expected messages quote. Only Error is caught, so an exception of an unrelated
// type fails the calling test instead of passing for a refusal.
std::string refusalOf(const std::vector<std::uint8_t>& bytes) {
    ByteReader in(bytes);
    try {
        readSeg2(in, "cut.sg2", silentProgress(), CancelToken::none());
    } catch (const Error& e) {
        return e.what();
    }
    // Empty means the bytes were accepted, so a comparison with an expected refusal fails on it.
    return "";
}

TEST(Seg2Strings, EntriesAreReadUpToTheTerminatorOrTheBlocksEnd) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> block;
        TStringList expected;
    };
    // An entry opens with a two-byte little-endian length that counts itself, the text and the
    // terminator: 5 is 2 + "AB" + 1. Lengths 2 and 3 therefore leave no text but still yield a
    // line, while 0 ends the list. In the fourth case the second entry claims 9 bytes where 5 are
    // left, so it is dropped and "AB" before it stays.
    const std::vector<Case> cases = {
        {"text without its terminator byte", {5, 0, 'A', 'B', 0}, {"AB"}},
        {"length 3 and shorter give empty lines", {3, 0, 0, 2, 0, 6, 0, 'X', 'Y', 'Z', 0}, {"", "", "XYZ"}},
        {"length 0 ends the list", {5, 0, 'A', 'B', 0, 0, 0, 5, 0, 'C', 'D', 0}, {"AB"}},
        {"an entry past the block ends the list", {5, 0, 'A', 'B', 0, 9, 0, 'C', 'D', 0}, {"AB"}},
        {"a lone length byte at the end", {5, 0, 'A', 'B', 0, 7}, {"AB"}},
        {"padding after the terminator is not text", {8, 0, 'A', 0, 0, 0, 0, 0}, {"A"}},
        {"Windows-1252 characters", {6, 0, '2', 0xB0, 'C', 0}, {"2\u00b0C"}},
        {"an empty block", {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseSeg2Strings(c.block), c.expected) << c.what;
}

TEST(Seg2File, StringsAndSamplesOfEachTrace) {
    RecordingProgress progress;
    const Seg2File file = readSeg2File(fixture("three_traces.sg2"), progress, CancelToken::none());
    EXPECT_EQ(file.fileStrings, (TStringList{"ACQUISITION_DATE 16/DEC/2026", "", "NOTE line 7"}));
    ASSERT_EQ(file.traces.size(), 3u);
    EXPECT_EQ(file.traces[0].strings, (TStringList{"CHANNEL_NUMBER 1", "DELAY 0.0"}));
    EXPECT_EQ(file.traces[0].samples, (std::vector<float>{1.5f, -2.25f, 3.0f}));
    // A trace in another sample format is not an error: its format code and data size are kept.
    EXPECT_EQ(file.traces[1].formatCode, 2);
    EXPECT_EQ(file.traces[1].dataSize, 8u);
    EXPECT_TRUE(file.traces[1].samples.empty());  // not floats: left as they are
    EXPECT_EQ(file.traces[2].strings, (TStringList{"NOTE 21\u00b0C"}));
    EXPECT_EQ(file.traces[2].samples, (std::vector<float>{0.125f}));
    // The empty second string stays as a blank line within its section. Sections are also parted
    // by a blank line, and the last one has no line end after it.
    EXPECT_EQ(seg2DescriptorText(file),
              "File strings:\nACQUISITION_DATE 16/DEC/2026\n\nNOTE line 7\n\n"
              "Trace 1 strings:\nCHANNEL_NUMBER 1\nDELAY 0.0\n\n"
              "Trace 2 strings:\nCHANNEL_NUMBER 2\n\n"
              "Trace 3 strings:\nNOTE 21\u00b0C");
    EXPECT_DOUBLE_EQ(progress.fractions().back(), 1.0);
    EXPECT_TRUE(progress.isDone());
}

TEST(Seg2File, AFileWithoutTracesHasNoStringsToShow) {
    const Seg2File file = readSeg2File(fixture("no_traces.sg2"), silentProgress(), CancelToken::none());
    EXPECT_TRUE(file.fileStrings.empty());
    EXPECT_TRUE(file.traces.empty());
    // With no traces a note takes the place of the trace sections.
    EXPECT_EQ(seg2DescriptorText(file), "File strings:\n(the file has no traces)");
}

TEST(Seg2File, EveryCutCopyIsRefusedWithTheFilesName) {
    const std::vector<std::uint8_t> whole = readWholeFile(fixture("three_traces.sg2"));
    // Starts at zero bytes and stops one short of the whole file, so the cuts fall in the
    // descriptor, the pointers and the traces alike.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        const std::string refusal = refusalOf({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)});
        // rfind with position 0 can match only at the start, so this checks the prefix; the reason
        // after it varies with the cut.
        ASSERT_EQ(refusal.rfind("Cannot read SEG-2 file \"cut.sg2\": ", 0), 0u) << size << " bytes: " << refusal;
    }
    EXPECT_EQ(refusalOf(std::vector<std::uint8_t>(whole.begin(), whole.begin() + 20)),
              "Cannot read SEG-2 file \"cut.sg2\": it is shorter than the 32-byte file descriptor");
    // The 32-byte descriptor and the 16-byte pointer sub-block end at 48, so a cut at 40 falls
    // inside the pointers.
    EXPECT_EQ(refusalOf(std::vector<std::uint8_t>(whole.begin(), whole.begin() + 40)),
              "Cannot read SEG-2 file \"cut.sg2\": its trace pointer sub-block ends at byte 48, past the end of the "
              "file (40 bytes)");
}

TEST(Seg2File, AllTracesThatDoNotFitAreNamedInOneMessage) {
    const std::string path = fixture("bad_traces.sg2");
    try {
        readSeg2File(path, silentProgress(), CancelToken::none());
        ADD_FAILURE() << "a file with bad traces was read";
    } catch (const Error& e) {
        // The reader goes on past the first bad trace and groups the numbers by reason: 2 and 4
        // share a line, 3 and 5 have their own, which makes the 4 of 5.
        EXPECT_EQ(std::string(e.what()),
                  "Cannot read SEG-2 file \"" + path +
                      "\": 4 of its 5 traces do not fit in the file (189 bytes):\n"
                      "traces 2, 4: the trace descriptor lies outside the file's trace area\n"
                      "trace 3: the trace descriptor block is shorter than 32 bytes\n"
                      "trace 5: the trace's string or data block reaches past the end of the file");
    }
}

TEST(Seg2File, PointersThatCannotFitOrPointBackAreRefused) {
    std::vector<std::uint8_t> bytes = readWholeFile(fixture("three_traces.sg2"));
    std::vector<std::uint8_t> tooMany = bytes;
    // Byte 6 is the low byte of the trace count. Five pointers of 4 bytes need 20 bytes. The
    // change goes into a copy because the second case below needs the count intact.
    tooMany[6] = 5;  // five pointers in a 16-byte sub-block
    EXPECT_EQ(
        refusalOf(tooMany),
        "Cannot read SEG-2 file \"cut.sg2\": its trace pointer sub-block of 16 bytes cannot hold 5 trace pointers");
    const std::uint32_t intoHeader = 8;
    // The pointers start at byte 32, so byte 36 holds the second one. Offset 8 lies within the
    // file's own descriptor, where no trace can be.
    std::memcpy(bytes.data() + 36, &intoHeader, 4);
    EXPECT_NE(refusalOf(bytes).find("trace 2: the trace descriptor lies outside"), std::string::npos);
}

// A file whose pointers give these trace offsets, with one trace of `floats` samples at the
// first offset and a second, short one right after it.
std::vector<std::uint8_t> filePointingAt(const std::vector<std::uint32_t>& offsets, std::uint32_t floats) {
    // The size is stored in 16 bits, so 16383 pointers (65532 bytes) are the most that fit; one
    // more would wrap to 0.
    const auto pointerBlock = static_cast<std::uint16_t>(4 * offsets.size());
    ByteWriter w;
    w.writeU16(0x3a55);
    w.writeU16(1);
    w.writeU16(pointerBlock);
    w.writeU16(static_cast<std::uint16_t>(offsets.size()));
    // Fills the descriptor up to 32 bytes after the four 16-bit fields.
    w.writeBytes(std::vector<std::uint8_t>(24, 0));
    for (std::uint32_t o : offsets) w.writeU32(o);
    // The traces are laid down right after the pointers whatever the offsets say, so callers must
    // work out the real positions themselves: the first is at 32 + 4 * pointers.
    for (std::uint32_t data : {floats * 4, 4u}) {
        w.writeU16(0x4422);
        w.writeI16(32);
        w.writeU32(data);
        w.writeU32(data / 4);
        w.writeU8(kSeg2FloatFormat);
        // The fields before this take 13 bytes; 19 more make the 32 that the descriptor states as
        // its size.
        w.writeBytes(std::vector<std::uint8_t>(19, 0));
        w.writeBytes(std::vector<std::uint8_t>(data, 0));
    }
    return w.take();
}

TEST(Seg2File, TracesThatShareBytesAreRefusedBeforeTheyAreRead) {
    // Every pointer of the largest sub-block to one trace: read trace by trace, the file's
    // 64 KB would become a gigabyte of samples.
    const std::uint32_t first = 32 + 4 * 16383;
    const std::vector<std::uint32_t> same(16383, first);
    const auto bomb = filePointingAt(same, 16000);
    EXPECT_EQ(refusalOf(bomb), fmt::format("Cannot read SEG-2 file \"cut.sg2\": 16382 of its 16383 traces share bytes "
                                           "with another trace (the file has {} bytes):\ntraces 2-16383: the trace's "
                                           "blocks overlap those of another trace",
                                           bomb.size()));

    // A pointer repeated among others, and the two traces as they lie.
    const std::uint32_t start = 32 + 12, second = start + 32 + 400;  // three pointers
    // Here start is 44 and second is 476, and the last trace's 36 bytes end the file at 512. The
    // offsets need not ascend: trace 1 points behind the others and is not blamed. Of the two
    // equal pointers only the later, trace 3, is named.
    EXPECT_EQ(refusalOf(filePointingAt({second, start, start}, 100)),
              "Cannot read SEG-2 file \"cut.sg2\": 1 of its 3 traces share bytes with another trace (the file has 512 "
              "bytes):\ntrace 3: the trace's blocks overlap those of another trace");
    const std::uint32_t two = 32 + 8;
    // The second trace begins at 472, the very byte where the first ends (40 + 32 + 400). Blocks
    // that merely touch do not count as sharing bytes.
    const auto apart = filePointingAt({two, two + 32 + 400}, 100);
    ByteReader in(apart);
    const Seg2File file = readSeg2(in, "apart.sg2", silentProgress(), CancelToken::none());
    ASSERT_EQ(file.traces.size(), 2u);
    EXPECT_EQ(file.traces[0].samples.size(), 100u);
    EXPECT_EQ(file.traces[1].samples.size(), 1u);
}

TEST(Seg2File, ACancelledReadOrAMissingFileGivesNoFile) {
    CancelToken cancel;
    // Cancelled before the read starts, so even a small, valid file must end in Cancelled rather
    // than be returned.
    cancel.cancel();
    EXPECT_THROW(readSeg2File(fixture("three_traces.sg2"), silentProgress(), cancel), Cancelled);
    EXPECT_THROW(readSeg2File(fixture("missing.sg2"), silentProgress(), CancelToken::none()), FileError);
}

}  // namespace
