// A GRE logging file: its whole records, each record's values and its spectrum on 512 channels
// both ways. A read keeps exactly the whole records of the kind the first header names, and every
// spectrum has its live time in channel 0, above 0.

#include <cmath>

#include "fuzz/support/fuzz_driver.h"
#include "import/gre_object.h"

namespace velkor::fuzz {
namespace {

// Writes one record in the layout that mode selects. The fields up to the two single bytes after
// totalCount take 32 bytes, with mode at offset 23. Mode 1 adds 4 zero bytes, 250 channels and a
// closing 4 bytes, 540 in all; another mode adds 16 zero bytes, 500 channels and the same closing,
// 1052 in all.
void writeRecord(ByteWriter& w, std::uint8_t mode, std::uint16_t timeSlot, std::int32_t totalCount) {
    const bool is256 = mode == 1;
    w.writeI32(1500);
    w.writeI16(120);
    w.writeI32(3600000);
    for (int i = 0; i < 4; ++i) w.writeU16(0);
    w.writeU16(42);
    for (std::uint8_t b : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}, mode}) w.writeU8(b);
    w.writeU16(timeSlot);
    w.writeI32(totalCount);
    w.writeU8(21);
    w.writeU8(0);
    for (int i = 0; i < (is256 ? 4 : 16); ++i) w.writeU8(0);
    for (int c = 0; c < (is256 ? 250 : 500); ++c) w.writeU16(static_cast<std::uint16_t>(c % 9));
    w.writeU32(0);
}

}  // namespace

void fuzzOne(std::span<const std::uint8_t> data) {
    ByteReader in(data);
    TGRE_Object gre;
    gre.readRecords(in, "fuzz.gre");
    const std::size_t recordSize = gre.is256() ? TGRE_Object::kRecordSize256 : TGRE_Object::kRecordSize512;
    // The division drops a partial record at the end: data of two and a half records must give a
    // count of 2.
    check(gre.recordCount() == static_cast<int>(data.size() / recordSize), "not every whole record was read");
    check(gre.is256() == (data[TGRE_Object::kHeaderSize - 1] == 1), "the kind is not the first header's");
    TGRE_Object::Spectrum spectrum{};
    for (int r = 0; r < gre.recordCount(); ++r) {
        for (bool oneToOne : {false, true}) {
            float t = 0;
            TDateTime timeOfDay = 0;
            gre.getRecordSpectrum(r, spectrum, t, timeOfDay, oneToOne);
            // t starts at 0 for each call, so a call that leaves it unset fails here; a NaN fails
            // too, as it compares false.
            check(t > 0 && spectrum[0] == t, "channel 0 is not the live time");
            check(std::isfinite(timeOfDay), "the time of day is not a number");
            for (float v : spectrum) check(v >= 0 && std::isfinite(v), "a channel is negative or not a number");
        }
        check(std::isfinite(gre.correctedLiveTime(r, 1.0f, TGRE_Object::kDeadTimePerCount)), "live time not finite");
    }
}

std::vector<Seed> seeds() {
    std::vector<Seed> out;
    for (std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{1}}) {
        ByteWriter w;
        writeRecord(w, mode, 1000, 5000);
        // The second record has time slot 0 and a far larger total count than the first, so the
        // live-time code starts from two unlike cases in each kind.
        writeRecord(w, mode, 0, 200000);
        out.push_back(seedOf(mode == 1 ? "probe256" : "probe512", w));
    }
    return out;
}

}  // namespace velkor::fuzz
