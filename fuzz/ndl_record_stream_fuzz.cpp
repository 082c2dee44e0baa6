// The NDL version-2 record stream, record by record into one carrier and a typed record of each
// known class. A refused record leaves the carrier as it was; every record read takes what its
// header says; what was read writes out to a stream that reads back to the same bytes.

#include "base/error.h"
#include "fuzz/support/fuzz_driver.h"
#include "import/ndl_info_records.h"
#include "import/ndl_position_records.h"
#include "import/ndl_record_classes.h"
#include "import/ndl_record_stream.h"
#include "import/ndl_sensor_records.h"
#include "import/ndl_spectrum_records.h"

namespace velkor::fuzz {
namespace {

std::vector<std::uint8_t> carrierBytes(TNDL_Base& carrier) {
    ByteWriter w;
    carrier.serializeToStream(w);
    return w.take();
}

// Reads the stream and writes each record as its class writes it.
std::vector<std::uint8_t> readAndWrite(std::span<const std::uint8_t> data) {
    ByteWriter out;
    NdlRecordStream stream(data, "fuzz.ndl");
    TNDL_Base carrier;
    for (;;) {
        const std::size_t before = stream.position();
        const auto previous = carrierBytes(carrier);
        bool more = false;
        try {
            more = stream.next(carrier);
        } catch (const Error&) {
            check(carrierBytes(carrier) == previous, "a refused record changed the carrier");
            throw;
        }
        if (!more) break;
        check(stream.position() - before >= TNDL_Base::kHeaderBytes + carrier.dataSize(),
              "a record took fewer bytes than its header and data");
        std::unique_ptr<TNDL_Base> typed = createNdlRecord(carrier.classId());
        if (!typed || carrier.isEqualClass(TNDL_Base::kClassId)) {
            carrier.serializeToStream(out);
            continue;
        }
        loadRecord(*typed, carrier, "fuzz.ndl");
        check(typed->listData().size() == typed->listDesc().size(), "values and descriptions differ in number");
        check(typed->listFormatted().size() == typed->listDesc().size(), "texts and descriptions differ in number");
        const std::size_t at = out.size();
        typed->serializeToStream(out);
        check(out.size() - at == TNDL_Base::kHeaderBytes + typed->dataSize(), "a record wrote other than its size");
    }
    return out.take();
}

}  // namespace

void fuzzOne(std::span<const std::uint8_t> data) {
    const auto written = readAndWrite(data);
    check(readAndWrite(written) == written, "a written NDL stream did not read back to the same bytes");
}

std::vector<Seed> seeds() {
    std::vector<Seed> out;
    ByteWriter all;
    for (const NdlRecordClass& c : ndlRecordClasses()) {
        auto r = c.create();
        r->setTimeStamp(45000.5);
        if (auto* s = dynamic_cast<TNDL_spectrumBase*>(r.get())) s->fillWithDummyData(45000.5, 1, 1, 2, {0, 3, 1});
        if (auto* m = dynamic_cast<TNDL_marker*>(r.get())) m->setRemark("marker");
        if (auto* i = dynamic_cast<TNDL_sensorInfo*>(r.get())) i->setExtraInfo("info");
        ByteWriter one;
        r->serializeToStream(one);
        all.writeBytes(one.data());
        out.push_back(seedOf(c.name, one));
    }
    out.push_back(seedOf("all_classes", all));
    // A base-version-2 header with a wide device id and skipped bytes, and an old 2184-byte spectrum.
    ByteWriter v2;
    v2.writeU16(2);
    v2.writeU16(2);
    TNDL_tickCount::kClassId.write(v2);
    v2.writeU8(1);
    v2.writeF64(45000.0);
    v2.writeU32(0x0001ABCD);
    v2.writeU8(3);
    v2.writeBytes("abc", 3);
    v2.writeU32(4);
    v2.writeI32(17);
    out.push_back(seedOf("base_version2", v2));
    ByteWriter old;
    old.writeU16(2);
    old.writeU16(3);
    TNDL_spectrumNorrik::kClassId.write(old);
    old.writeU8(1);
    old.writeF64(45000.0);
    old.writeU16(1);
    old.writeU32(TNDL_spectrumBase::kOldBlockBytes);
    old.writeBytes(std::vector<std::uint8_t>(TNDL_spectrumBase::kOldBlockBytes, 1));
    out.push_back(seedOf("old_spectrum_block", old));
    return out;
}

}  // namespace velkor::fuzz
