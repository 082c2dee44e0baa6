// Test labels: threads
#include "core/spectra/gamma_spectra.h"
#include "base/environment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/file_io.h"
#include "tests/base/support/temp_folder.h"

using namespace velkor;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Two channels, one spectrum: t 45292.5, live time 10.5, A1 -1, valid, channels 0.25 and 10.5.
const Bytes kRecordBytes = {
    0x2D, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90, 0x1D, 0xE6, 0x40, 0x00, 0x00, 0x28, 0x41, 0x00,
    0x00, 0x80, 0xBF, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x28, 0x41,
};
// Comes after the four-byte version. In versions 1258 to 1260 that puts the channel count at byte
// 4, the spectrum count at byte 8 and the first record at byte 12, the offsets the patching tests
// below rely on.
const Bytes kBlockHeader = {0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};  // 2 channels, 1 spectrum

// Joins the parts in the order given, so a test can spell out a version inline and reuse the
// fixture's header and record unchanged.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The count is asserted, not just expected, because Spectrum(0) on an empty list would throw
// instead of reporting the mismatch. 0.25 and 10.5 have exact float values, so the channels can be
// compared for equality.
void expectTheFixtureSpectrum(const TGammaSpectra& list) {
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.MCAchannels, 2);
    const TGammaSpectrum& s = list.Spectrum(0);
    EXPECT_DOUBLE_EQ(s.TimeStamp, 45292.5);
    EXPECT_FLOAT_EQ(s._liveTime, 10.5f);
    EXPECT_FLOAT_EQ(s.A1, -1.0f);
    EXPECT_TRUE(s._stabValid);
    EXPECT_EQ(s.MCASpectrum(), (TMCASpectrum{0.25f, 10.5f}));
}

// Spectrum i holds channel values i+1, i+2, ...; live time i+1; time stamp 100+i; A1 0.1·i.
void fill(TGammaSpectra& list, int channels, int count) {
    list.InitSpectra(channels, count);
    for (int i = 0; i < count; ++i) {
        TMCASpectrum ch(static_cast<std::size_t>(channels));
        for (int c = 0; c < channels; ++c) ch[static_cast<std::size_t>(c)] = static_cast<float>(i + 1 + c);
        // Odd rows are valid and even ones are not, so a flag taken from a neighbouring row shows.
        // In a list that was empty before, InitSpectra has just given the row this channel count,
        // so ch fits without being cut or padded.
        list.Spectrum(i).setData(100.0 + i, static_cast<float>(i + 1), ch, 0.1f * static_cast<float>(i), i % 2 == 1);
    }
}

Bytes write(const TGammaSpectra& list, CoreProfile profile) {
    ByteWriter w;
    list.serializeToStream(w, profile);
    return w.take();
}

// Reads into a fresh list and turns the outcome into text; "no error" marks a read that was
// accepted. An exception that is not an Error passes through and fails the test.
std::string readError(const Bytes& bytes, CoreProfile profile = CoreProfile::Main) {
    TGammaSpectra list;
    ByteReader r(bytes);
    try {
        list.serializeFromStream(r, profile);
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

// Stops at differing counts, since the loop would otherwise index past the end of the shorter
// list. Floats are compared exactly: a round trip copies their bits and has no reason to round.
void expectSameSpectra(const TGammaSpectra& a, const TGammaSpectra& b) {
    ASSERT_EQ(a.count(), b.count());
    EXPECT_EQ(a.MCAchannels, b.MCAchannels);
    for (int i = 0; i < a.count(); ++i) {
        EXPECT_EQ(a.Spectrum(i).TimeStamp, b.Spectrum(i).TimeStamp) << i;
        EXPECT_EQ(a.Spectrum(i)._liveTime, b.Spectrum(i)._liveTime) << i;
        EXPECT_EQ(a.Spectrum(i).A1, b.Spectrum(i).A1) << i;
        EXPECT_EQ(a.Spectrum(i)._stabValid, b.Spectrum(i)._stabValid) << i;
        EXPECT_EQ(a.Spectrum(i).MCASpectrum(), b.Spectrum(i).MCASpectrum()) << i;
    }
}

}  // namespace

// The profile changes just the version number: 0x04EB is 1259 for Main and 0x04EA is 1258 for
// Parser and Nasvd. The counts and the record after it must be identical bytes.
TEST(SpectraBlock, EachBuildWritesItsVersionOverTheSameLayout) {
    TGammaSpectra list;
    list.InitSpectra(2, 1);
    list.Spectrum(0).setData(45292.5, 10.5f, std::vector<float>{0.25f, 10.5f}, -1.0f, true);
    EXPECT_EQ(write(list, CoreProfile::Main), concat({{0xEB, 0x04, 0x00, 0x00}, kBlockHeader, kRecordBytes}));
    for (CoreProfile p : {CoreProfile::Parser, CoreProfile::Nasvd})
        EXPECT_EQ(write(list, p), concat({{0xEA, 0x04, 0x00, 0x00}, kBlockHeader, kRecordBytes}));

    // A list without spectra still writes a whole header of 12 bytes: the version, then zero
    // channels and zero spectra.
    TGammaSpectra empty;
    EXPECT_EQ(write(empty, CoreProfile::Main), (Bytes{0xEB, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Versions 1257 and 1000 carry a length-prefixed text and a four-byte number between the version
// and the counts. The reader must step over both by the text's own length, whichever profile it
// runs under.
TEST(SpectraBlock, EveryKnownVersionReadsInEveryBuild) {
    const Bytes skipped = {0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c', 0x2A, 0x00, 0x00, 0x00};  // text "abc", value 42
    // With a text of length zero the number follows the length at once, so the skipped part is 8
    // bytes here against 11 for "abc".
    const Bytes emptyText = {0x00, 0x00, 0x00, 0x00, 0x2A, 0x00, 0x00, 0x00};
    const std::vector<Bytes> blocks = {
        concat({{0xEB, 0x04, 0x00, 0x00}, kBlockHeader, kRecordBytes}),             // 1259
        concat({{0xEA, 0x04, 0x00, 0x00}, kBlockHeader, kRecordBytes}),             // 1258: same layout
        concat({{0xE9, 0x04, 0x00, 0x00}, skipped, kBlockHeader, kRecordBytes}),    // 1257
        concat({{0xE8, 0x03, 0x00, 0x00}, emptyText, kBlockHeader, kRecordBytes}),  // 1000
    };
    for (CoreProfile p : {CoreProfile::Main, CoreProfile::Parser, CoreProfile::Nasvd}) {
        for (const Bytes& b : blocks) {
            TGammaSpectra list;
            // The list starts larger than the block in both directions, so channels or spectra
            // left from before would show in the fixture check.
            list.InitSpectra(512, 3);
            ByteReader r(b);
            list.serializeFromStream(r, p);
            // Shows that the skipped fields were consumed exactly; a wrong skip would also shift
            // the counts that follow.
            EXPECT_TRUE(r.atEnd());
            expectTheFixtureSpectrum(list);
        }
    }
}

// Version 1260 keeps the known layout here, so Parser and Nasvd can read it by that layout, while
// Main stops at the version number with a message for the user.
TEST(SpectraBlock, NewerBlocksAreRefusedOnlyByTheMainProgram) {
    const Bytes newer = concat({{0xEC, 0x04, 0x00, 0x00}, kBlockHeader, kRecordBytes});  // 1260
    EXPECT_EQ(readError(newer), newerVersionMessage());
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the message begins with this text.
    EXPECT_EQ(readError(newer).rfind(
                  "The file you are trying to load has been created with a newer version of VELKOR\r\n", 0),
              0u);
    for (CoreProfile p : {CoreProfile::Parser, CoreProfile::Nasvd}) {
        TGammaSpectra list;
        ByteReader r(newer);
        list.serializeFromStream(r, p);
        expectTheFixtureSpectrum(list);
    }
}

TEST(SpectraBlock, RoundTripInEveryBuild) {
    TGammaSpectra list;
    fill(list, 5, 4);
    // The new spectrum takes the list's 5 channels, so the block holds five records of equal size,
    // the last one all zero.
    list.AddSpectrum();  // a zero spectrum among the others
    for (CoreProfile writer : {CoreProfile::Main, CoreProfile::Parser, CoreProfile::Nasvd}) {
        const Bytes bytes = write(list, writer);
        for (CoreProfile reader : {CoreProfile::Main, CoreProfile::Parser, CoreProfile::Nasvd}) {
            TGammaSpectra back;
            ByteReader r(bytes);
            back.serializeFromStream(r, reader);
            EXPECT_TRUE(r.atEnd());
            expectSameSpectra(list, back);
            // Writing again with the writer's profile, not the reader's, must restore the version
            // too, so the whole block can be compared byte for byte.
            EXPECT_EQ(write(back, writer), bytes);
        }
    }
}

// Cuts a block at each length short of the whole and checks two things: which message the cut
// gives, and that a list already holding data keeps it. A reader therefore must not touch the list
// until the block has been read completely.
TEST(SpectraBlock, TruncationAtEveryOffsetFailsWithTheRightTextAndChangesNothing) {
    TGammaSpectra source;
    fill(source, 3, 2);
    const Bytes bytes = write(source, CoreProfile::Main);
    // A record header is 25 bytes, so three channels make 37 and the block is 12 + 2 * 37 = 86
    // bytes long.
    const std::size_t record = TGammaSpectrum::kRecordHeaderBytes + 3 * sizeof(float);
    ASSERT_EQ(bytes.size(), 12 + 2 * record);
    for (std::size_t len = 0; len < bytes.size(); ++len) {
        TGammaSpectra list;
        // Deliberately unlike the source, with 3 spectra of 7 channels against 2 of 3, so that a
        // partly applied read cannot go unnoticed.
        fill(list, 7, 3);
        ByteReader r(bytes.data(), len);
        // Stays empty if nothing is thrown, which fails whichever of the three checks below
        // applies.
        std::string text;
        try {
            list.serializeFromStream(r);
        } catch (const StreamError& e) {
            text = e.what();
        }
        // The message depends on where the cut falls: in the version, in the two counts, or in the
        // records. In the records it names the spectra not completely read: integer division gives
        // 2 for lengths 12 to 48 and 1 for lengths 49 to 85.
        if (len < 4) EXPECT_EQ(text, "cannot read objectversion in Unit_GammaSpectra") << len;
        else if (len < 12) EXPECT_NE(text.find("end of stream"), std::string::npos) << len << ": " << text;
        else
            EXPECT_EQ(text, "Amount of spectra in this GSF differs from the rowcount: " +
                                std::to_string(2 - (len - 12) / record))
                << len;
        EXPECT_EQ(list.count(), 3) << len;
        EXPECT_EQ(list.MCAchannels, 7) << len;
        EXPECT_EQ(list.Spectrum(2).MCASpectrum(), (TMCASpectrum{3, 4, 5, 6, 7, 8, 9})) << len;
    }
}

TEST(SpectraBlock, ABlockEndingEarlyNamesTheMissingSpectra) {
    TGammaSpectra ten;
    fill(ten, 4, 10);
    Bytes bytes = write(ten, CoreProfile::Main);
    // A record of 4 channels has 25 + 16 = 41 bytes, so 12 + 8 * 41 = 340 bytes remain: eight
    // whole records under a header that still announces ten.
    bytes.resize(12 + 8 * ten.Spectrum(0).recordBytes());
    EXPECT_EQ(readError(bytes), "Amount of spectra in this GSF differs from the rowcount: 2");
}

TEST(SpectraBlock, CorruptCountsAndRecordsAreRefused) {
    TGammaSpectra two;
    fill(two, 3, 2);
    const Bytes good = write(two, CoreProfile::Main);
    // The first record has 37 bytes, so the second starts at byte 49. Within a record the version
    // is at offset 0 and the channel count at offset 21.
    const std::size_t secondRecord = 12 + two.Spectrum(0).recordBytes();
    // Returns a damaged copy and leaves good as it is, so each check below sees a single fault.
    auto patched = [&](std::size_t at, std::int32_t v) {
        Bytes b = good;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    // A channel count beyond the bytes left is the stream ending inside the record.
    EXPECT_EQ(readError(patched(secondRecord + 21, 1000000)),
              "Amount of spectra in this GSF differs from the rowcount: 1");
    // Byte 8 holds the spectrum count. Both records present are read before the stream ends, which
    // leaves 2147483647 - 2 = 2147483645 missing.
    EXPECT_EQ(readError(patched(8, 0x7FFFFFFF)), "Amount of spectra in this GSF differs from the rowcount: 2147483645");
    // A newer or impossible record fails the block and the cause follows the block's text.
    const std::string newer = readError(patched(secondRecord, 1326));
    EXPECT_EQ(newer,
              "Unknown error reading spectra1\r\n"
              "Error in TGammaspectrum.SerializeFromStream - NCF file object newer than code");
    EXPECT_EQ(readError(patched(12 + 21, -1)).rfind("Unknown error reading spectra2\r\n", 0), 0u);
    // A negative channel count or spectrum count in the block header must be refused; the wording
    // is left open.
    EXPECT_NE(readError(patched(4, -3)), "no error");
    EXPECT_NE(readError(patched(8, -1)), "no error");
}

namespace {

// Bytes in memory as a source. Over one that copies on one thread only the block is read a record
// at a time; `failingFrom` makes every copyPieces that reaches that byte fail, as a read that
// fails once and then succeeds.
class MemorySource final : public ByteSource {
public:
    // Keeps a reference to the bytes, so the vector must outlive the source. The default of
    // SIZE_MAX for failingFrom lies beyond what a read can reach, so no read fails.
    MemorySource(const Bytes& bytes, bool concurrent, std::size_t failingFrom = SIZE_MAX)
        : bytes_(bytes), concurrent_(concurrent), failingFrom_(failingFrom) {}
    std::size_t size() const override { return bytes_.size(); }
    // Hands out a pointer into the vector without checking the length asked for; the caller has to
    // stay within size().
    const std::uint8_t* view(std::size_t pos, std::size_t) override { return bytes_.data() + pos; }
    void copy(std::size_t pos, void* dest, std::size_t n) override { std::memcpy(dest, bytes_.data() + pos, n); }
    bool copiesConcurrently() const override { return concurrent_; }
    // Adds up the pieces to find where the read ends. A read that ends exactly at failingFrom_
    // still succeeds; one byte more fails. view and copy ignore the limit, so the same bytes can
    // still be had through them.
    void copyPieces(std::size_t pos, std::span<const std::span<std::uint8_t>> pieces) override {
        std::size_t n = 0;
        for (const auto& p : pieces) n += p.size();
        if (pos + n > failingFrom_) throw FileError("the read failed");
        ByteSource::copyPieces(pos, pieces);
    }

private:
    const Bytes& bytes_;
    bool concurrent_;
    std::size_t failingFrom_;
};

// The outcome of reading the block: the spectra written back, or the error's text.
std::string outcome(ByteSource& source) {
    TGammaSpectra list;
    ByteReader r(source);
    try {
        list.serializeFromStream(r);
    } catch (const Error& e) {
        return std::string("error: ") + e.what();
    }
    // Gives an early stop a text of its own; otherwise a read that leaves bytes over could look
    // the same as a complete one.
    if (!r.atEnd()) return "stopped at byte " + std::to_string(r.position());
    const Bytes back = write(list, CoreProfile::Main);
    return std::string(back.begin(), back.end());
}

}  // namespace

// Blocks of well over a thousand records are read many records at a time on the pool: the records
// that differ from the first, a damaged one, the block's end and failed reads all give what the
// record-by-record read gives.
TEST(SpectraBlock, ALargeBlockReadsAsRecordByRecord) {
    constexpr int kCount = 1300;
    struct Case {
        const char* name;
        int shorterAt;          // this spectrum has 5 channels instead of 8 (-1: none)
        std::size_t damagedAt;  // a record whose version is patched to one newer than known (SIZE_MAX: none)
        std::size_t cutAt;      // the stream ends after this many records' bytes (SIZE_MAX: whole)
        std::size_t failAt;     // a concurrent read reaching this record's start fails once (SIZE_MAX: none)
    };
    // The case names take 256 records as a block. So 256 is the first record of the second block,
    // 768 = 3 * 256 is a boundary, and 1290 lies in the last, partly filled block, which starts at
    // 1280 = 5 * 256.
    const Case cases[] = {
        {"uniform", -1, SIZE_MAX, SIZE_MAX, SIZE_MAX},
        {"shorter in a block", 700, SIZE_MAX, SIZE_MAX, SIZE_MAX},
        {"shorter first of a block", 256, SIZE_MAX, SIZE_MAX, SIZE_MAX},
        {"shorter last", kCount - 1, SIZE_MAX, SIZE_MAX, SIZE_MAX},
        {"damaged in a block", -1, 600, SIZE_MAX, SIZE_MAX},
        {"damaged in the last block", -1, 1290, SIZE_MAX, SIZE_MAX},
        {"ends inside a record", -1, SIZE_MAX, 1000, SIZE_MAX},
        {"ends after a block", -1, SIZE_MAX, 768, SIZE_MAX},
        {"a read fails", -1, SIZE_MAX, SIZE_MAX, 900},
        {"a read fails after a shorter one", 300, SIZE_MAX, SIZE_MAX, 900},
    };
    for (const Case& c : cases) {
        TGammaSpectra list;
        fill(list, 8, kCount);
        // Three channels fewer make this record 12 bytes shorter, so the records behind it no
        // longer sit at a multiple of the first one's size.
        if (c.shorterAt >= 0) list.Spectrum(c.shorterAt).MCASpectrum().resize(5);
        Bytes bytes = write(list, CoreProfile::Main);
        const std::size_t record = list.Spectrum(0).recordBytes();
        // A record of 8 channels has 57 bytes. Records behind the shorter one start 12 bytes
        // earlier: record 900 is at 12 + 900 * 57 = 51312, or at 51300 when record 300 is the
        // short one.
        const auto recordStart = [&](std::size_t i) {
            return 12 + i * record - (c.shorterAt >= 0 && i > static_cast<std::size_t>(c.shorterAt) ? 12 : 0);
        };
        if (c.damagedAt != SIZE_MAX) {
            const std::int32_t newer = TGammaSpectrum::kObjectVersion + 1;
            std::memcpy(bytes.data() + recordStart(c.damagedAt), &newer, 4);
        }
        // The block header keeps announcing 1300 spectra. For 1000 the extra 30 bytes end the
        // stream 5 bytes into that record's channels, behind its 25-byte header; for 768 it ends
        // exactly between two records.
        if (c.cutAt != SIZE_MAX) bytes.resize(recordStart(c.cutAt) + (c.cutAt == 1000 ? 30 : 0));
        const std::size_t failAt = c.failAt == SIZE_MAX ? SIZE_MAX : recordStart(c.failAt);

        // Read without concurrency, and without the failing offset, this gives the outcome that
        // the other ways of reading must match, errors included.
        MemorySource oneByOne(bytes, false);
        const std::string expected = outcome(oneByOne);
        // An undamaged, uniform block must also come back as the very bytes that went in;
        // otherwise all ways of reading could agree on the same wrong result.
        if (c.shorterAt < 0 && c.damagedAt == SIZE_MAX && c.cutAt == SIZE_MAX) {
            EXPECT_EQ(expected, std::string(bytes.begin(), bytes.end())) << c.name;
        }
        MemorySource inBlocks(bytes, true, failAt);
        EXPECT_EQ(outcome(inBlocks), expected) << c.name;
        // Reads straight from the vector. outcome takes a ByteSource, so its steps are repeated
        // here, with the same "error: " prefix to make the texts comparable.
        ByteReader inMemory(bytes);
        TGammaSpectra fromMemory;
        try {
            fromMemory.serializeFromStream(inMemory);
            const Bytes back = write(fromMemory, CoreProfile::Main);
            EXPECT_EQ(std::string(back.begin(), back.end()), expected) << c.name;
        } catch (const Error& e) {
            EXPECT_EQ(std::string("error: ") + e.what(), expected) << c.name;
        }
        test::TempFolder folder;
        const std::string path =
            folder.write("block", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        // Declared after the folder and so destroyed before it, which ends the use of the file
        // first.
        FileByteSource file(path);
        EXPECT_EQ(outcome(file), expected) << c.name;
    }
}

// Records whose channel count no stream could hold are refused in a large block as they are one at
// a time, also where size_t has 32 bits and such a record's size wraps to the header's alone.
TEST(SpectraBlock, AChannelCountBeyondTheStreamIsRefusedInABlockToo) {
    constexpr int kCount = 600;
    TGammaSpectra list;
    // With no channels each record is its 25-byte header alone, the very size to which the patched
    // count would wrap.
    fill(list, 0, kCount);
    Bytes bytes = write(list, CoreProfile::Main);
    const std::size_t record = list.Spectrum(0).recordBytes();
    // 0x40000000 channels of 4 bytes are 2^32 bytes, which is 0 in 32 bits. A size check done in
    // that width would take the record for one of 25 bytes that fits.
    const std::int32_t channels = 0x40000000;
    for (std::size_t i = 0; i < kCount; ++i) std::memcpy(bytes.data() + 12 + i * record + 21, &channels, 4);
    MemorySource oneByOne(bytes, false);
    const std::string expected = outcome(oneByOne);
    // Makes sure that the reference outcome is a refusal; two reads that both accepted the block
    // would otherwise agree and pass.
    EXPECT_EQ(expected.rfind("error: ", 0), 0u) << expected;
    MemorySource inBlocks(bytes, true);
    EXPECT_EQ(outcome(inBlocks), expected);
}

// Existing spectra keep their address and their own length when the list grows or its channel
// count changes. MCAchannels therefore applies to spectra made from then on, and a list may hold
// mixed lengths.
TEST(GammaSpectra, InitAndAddKeepTheSpectraAlreadyThere) {
    TGammaSpectra list;
    fill(list, 4, 2);
    const TGammaSpectrum* first = &list.Spectrum(0);
    // Adds just the third spectrum, with 8 channels; the first two stay at 4.
    list.InitSpectra(8, 3);
    EXPECT_EQ(list.MCAchannels, 8);
    EXPECT_EQ(&list.Spectrum(0), first);
    EXPECT_EQ(list.Spectrum(1).getLength(), 4);
    EXPECT_EQ(list.Spectrum(2).getLength(), 8);
    list.AddSpectra(2);
    list.AddSpectrum();
    EXPECT_EQ(list.count(), 6);
    EXPECT_EQ(list.Spectrum(5).MCASpectrum(), TMCASpectrum(8, 0.0f));
    // A smaller count drops spectra from the end, so the first one survives at the same address.
    list.InitSpectra(8, 1);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(&list.Spectrum(0), first);
    EXPECT_THROW(list.Spectrum(1), std::out_of_range);
    EXPECT_THROW(list.Spectrum(-1), std::out_of_range);
}

TEST(GammaSpectra, NewSpectraTakeTheListsChannelCount) {
    TGammaSpectra list;
    fill(list, 3, 1);
    // Set directly, the field leaves the stored spectrum at 3 channels. The copy is fitted to the
    // new count: padded with zeros at 5, cut to the first two at 2.
    list.MCAchannels = 5;
    auto longer = list.createNewGammaSpectrumObject(&list.Spectrum(0));
    EXPECT_EQ(longer->MCASpectrum(), (TMCASpectrum{1, 2, 3, 0, 0}));
    EXPECT_EQ(longer->TimeStamp, 100.0);
    EXPECT_EQ(longer->_liveTime, 1);
    list.MCAchannels = 2;
    EXPECT_EQ(list.createNewGammaSpectrumObject(&list.Spectrum(0))->MCASpectrum(), (TMCASpectrum{1, 2}));
    EXPECT_EQ(list.createNewGammaSpectrumObject()->MCASpectrum(), (TMCASpectrum{0, 0}));
}

// The result is a separate object. Its time stamp, A1 and flag come from the first row, while live
// time and channels are summed: rows 5 to 7 give 6 + 7 + 8 = 21 seconds and the same 21 in channel
// 0.
TEST(GammaSpectra, CopySpectrumSumsFromTheGivenRow) {
    TGammaSpectra list;
    fill(list, 3, 10);
    auto one = list.copySpectrum(5, 1);
    EXPECT_EQ(one->MCASpectrum(), list.Spectrum(5).MCASpectrum());
    EXPECT_EQ(one->_liveTime, list.Spectrum(5)._liveTime);
    EXPECT_NE(one.get(), &list.Spectrum(5));

    auto three = list.copySpectrum(5, 3);
    EXPECT_EQ(three->TimeStamp, 105.0);
    EXPECT_FLOAT_EQ(three->A1, 0.5f);
    EXPECT_TRUE(three->_stabValid);
    EXPECT_EQ(three->_liveTime, 6 + 7 + 8);
    EXPECT_EQ(three->MCASpectrum(), (TMCASpectrum{21, 24, 27}));
    EXPECT_EQ(list.Spectrum(5).MCASpectrum(), (TMCASpectrum{6, 7, 8}));  // sources untouched

    // Rows 8 to 10 would need eleven spectra. A range that runs past the end is refused rather
    // than summed as far as it goes.
    EXPECT_THROW(list.copySpectrum(8, 3), std::out_of_range);
    EXPECT_THROW(list.copySpectrum(10, 1), std::out_of_range);
}

// Rows are added from the index on until both minima are met or the list ends, and at least one
// row is taken. The index is passed by reference and ends one past the last row summed, ready for
// the next call.
TEST(GammaSpectra, SummingToMinimaAdvancesTheIndex) {
    TGammaSpectra list;
    fill(list, 2, 6);  // counts 3, 5, 7, 9, 11, 13 over both channels; live times 1..6
    struct Case {
        int start;
        float minTC, minLT;
        int end;
        float lt;
    };
    for (const Case& c : {Case{0, 0, 0, 1, 1},         // one spectrum
                          Case{0, 15, 0, 3, 6},        // 3 + 5 + 7 reaches 15
                          Case{0, 0, 10, 4, 10},       // 1 + 2 + 3 + 4 seconds
                          Case{2, 1e9f, 0, 6, 18},     // never reached: to the end
                          Case{5, 100, 100, 6, 6}}) {  // the last one alone
        int index = c.start;
        auto sum = list.getSpectrumSummedTC(index, c.minTC, 0, 1, c.minLT);
        EXPECT_EQ(index, c.end) << c.start << " " << c.minTC << " " << c.minLT;
        EXPECT_EQ(sum->_liveTime, c.lt) << c.start << " " << c.minTC << " " << c.minLT;
        EXPECT_EQ(sum->TimeStamp, 100.0 + c.start);
    }
    // The window decides: channel 1 alone holds 2, 3, 4 ...
    int index = 0;
    // Channel 1 gives 2 + 3 = 5 after two rows, so reaching the minimum exactly is enough.
    list.getSpectrumSummedTC(index, 5, 1, 1, 0);
    EXPECT_EQ(index, 2);
    // Six is the count, which is where the index stands after the last sum. A loop over the list
    // has to stop there, because another call throws.
    index = 6;
    EXPECT_THROW(list.getSpectrumSummedTC(index, 0, 0, 1, 0), std::out_of_range);
}

TEST(GammaSpectra, RemoveSpectraMovesTheLaterOnesUp) {
    TGammaSpectra list;
    fill(list, 2, 10);
    const TGammaSpectrum* fifth = &list.Spectrum(5);
    list.removeSpectra(2, 3);
    EXPECT_EQ(list.count(), 7);
    EXPECT_EQ(&list.Spectrum(2), fifth);
    EXPECT_EQ(list.Spectrum(1).TimeStamp, 101.0);
    EXPECT_EQ(list.Spectrum(6).TimeStamp, 109.0);
    // Removing nothing at the very end is allowed, whereas rows 5 to 7 of a list of 7 are refused
    // before anything is removed.
    list.removeSpectra(7, 0);
    EXPECT_THROW(list.removeSpectra(5, 3), std::out_of_range);
    EXPECT_EQ(list.count(), 7);
}

TEST(GammaSpectra, InsertSpectrumPutsAZeroSpectrumInPlace) {
    TGammaSpectra list;
    fill(list, 3, 4);
    const TGammaSpectrum* second = &list.Spectrum(1);
    struct Case {
        int index;
        std::vector<double> timeStamps;  // 0: the new spectrum
    };
    const Case cases[] = {
        {1, {100, 0, 101, 102, 103}}, {0, {0, 100, 0, 101, 102, 103}}, {6, {0, 100, 0, 101, 102, 103, 0}}};
    // The cases build on one another in the same list: 4 spectra become 5, 6 and then 7. Index 6
    // equals the count at that point, so the last insertion appends.
    for (const auto& c : cases) {
        TGammaSpectrum& added = list.insertSpectrum(c.index);
        EXPECT_EQ(&added, &list.Spectrum(c.index));
        EXPECT_EQ(added.MCASpectrum(), TMCASpectrum(3, 0.0f));
        std::vector<double> stamps;
        for (int i = 0; i < list.count(); ++i) stamps.push_back(list.Spectrum(i).TimeStamp);
        EXPECT_EQ(stamps, c.timeStamps) << c.index;
    }
    // The pointer's spectrum began in row 1; the insertions at 1 and 0 each moved it down by one,
    // and the one at the end did not.
    EXPECT_EQ(&list.Spectrum(3), second) << "the spectra move, they are not copied";
    for (int bad : {-1, 8}) EXPECT_THROW(list.insertSpectrum(bad), std::out_of_range) << bad;
    EXPECT_EQ(list.count(), 7);
}

TEST(GammaSpectra, SetSpectraTakesTheArrayOverWhole) {
    TGammaSpectra list;
    fill(list, 3, 4);
    TSpectra spectra;
    for (int i = 0; i < 2; ++i) spectra.push_back(std::make_unique<TGammaSpectrum>(TGammaSpectrum::CreateSized(5)));
    const TGammaSpectrum* first = spectra[0].get();
    list.setSpectra(std::move(spectra));
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(&list.Spectrum(0), first);
    // The channel count is taken from the new spectra, replacing the 3 set by fill, and
    // AddSpectrum below already uses it.
    EXPECT_EQ(list.MCAchannels, 5);
    list.AddSpectrum();
    EXPECT_EQ(list.Spectrum(2).getLength(), 5);

    // An empty entry changes nothing; an empty array keeps the channel count.
    TSpectra holed;
    holed.push_back(std::make_unique<TGammaSpectrum>(TGammaSpectrum::CreateSized(7)));
    holed.emplace_back();
    // The first entry is usable and has 7 channels, so the entries must all be checked before the
    // list or its channel count changes.
    EXPECT_THROW(list.setSpectra(std::move(holed)), Error);
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.MCAchannels, 5);
    EXPECT_EQ(&list.Spectrum(0), first);
    list.setSpectra({});
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.MCAchannels, 5);
}
