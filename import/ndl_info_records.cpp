/*
 * Fills, streams and synchronises NDL records that hold text, identities, counts or radar samples.
 * Text is kept both as UTF-8 and as the Windows-1252 bytes that go to the stream, and setting it
 * through a record updates the data size at once. Radar traces vary in length, so they stream
 * their own samples after the base part and work out their own size. Synchronising goes through
 * getAverageRecord, which here copies one record or, for traces of equal length, interpolates.
 */
#include "import/ndl_info_records.h"

#include <fmt/format.h>

#include <cmath>

#include "base/text_codec.h"

namespace velkor {

void NdlRecordText::set(std::string_view utf8) {
    bytes_ = utf8ToCp1252(utf8);
    // The stream gives the length a single byte, so a text of 300 characters keeps its first 255.
    // Cutting the Windows-1252 bytes cannot split a character, as cutting UTF-8 could.
    if (bytes_.size() > 255) bytes_.resize(255);
    // Decoded again from the cut bytes, so text() shows what write() stores and not the longer
    // input.
    utf8_ = cp1252ToUtf8(bytes_);
}

void NdlRecordText::read(ByteReader& r) {
    const auto bytes = r.readSpan(r.readU8());
    bytes_.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    utf8_ = cp1252ToUtf8(bytes_);
}

void NdlRecordText::write(ByteWriter& w) const {
    w.writeU8(length());
    w.writeBytes(bytes_.data(), bytes_.size());
}

// ---- TNDL_satInfo ----

void TSatInfo::read(ByteReader& r) {
    prnNumber = r.readI32();
    elevation = r.readI32();
    azimuth = r.readI32();
    snr = r.readI32();
}

void TSatInfo::write(ByteWriter& w) const {
    for (std::int32_t v : {prnNumber, elevation, azimuth, snr}) w.writeI32(v);
}

TNDL_satInfo::TNDL_satInfo() : Table(Identity{kClassId, 1, "SAT", "Satellite info data"}) { finishConstruction(); }

void TNDL_satInfo::average(const TNDL_Base&, double, TNDL_Base&) const {}

std::unique_ptr<TNDL_Base> TNDL_satInfo::getAverageRecord(const TNDL_Base& theOther, double) const {
    requireSameClass(theOther);
    return clone();
}

// ---- TNDL_marker ----

TNDL_marker::TNDL_marker() : Table(Identity{kClassId, 1, "MAR", "Marker"}) { finishConstruction(); }

void TNDL_marker::setRemark(std::string_view utf8) {
    remark_.set(utf8);
    calculateDataSize();
}

std::unique_ptr<TNDL_Base> TNDL_marker::getAverageRecord(const TNDL_Base& theOther, double averageTime) const {
    return nearerRecordCopy(theOther, averageTime);
}

// ---- TNDL_sensorInfo ----

TNDL_sensorInfo::TNDL_sensorInfo() : Table(Identity{kClassId, 1, "SINF", "Sensor info"}) { finishConstruction(); }

void TNDL_sensorInfo::setExtraInfo(std::string_view utf8) {
    extraInfo_.set(utf8);
    calculateDataSize();
}

std::unique_ptr<TNDL_Base> TNDL_sensorInfo::getAverageRecord(const TNDL_Base& theOther, double averageTime) const {
    return nearerRecordCopy(theOther, averageTime);
}

// ---- TNDL_tickCount ----

TNDL_tickCount::TNDL_tickCount() : Table(Identity{kClassId, 1, "TICK", "Processor tick count data"}) {
    finishConstruction();
}

// ---- TNDL_GPRTraceBase ----

TNDL_GPRTraceBase::TNDL_GPRTraceBase() : TNDL_GPRTraceBase(Identity{kClassId, 1, "GPR", "GPR Trace"}, 256) {
    finishConstruction();
}

// Leaves finishConstruction to the public constructor of the class being built. The preset is only
// a starting length, as loadFromBase resizes the trace.
TNDL_GPRTraceBase::TNDL_GPRTraceBase(const Identity& id, int presetLength) : TNDL_Base(id) {
    setTraceLength(presetLength);
}

std::unique_ptr<TNDL_Base> TNDL_GPRTraceBase::clone() const { return std::make_unique<TNDL_GPRTraceBase>(*this); }

void TNDL_GPRTraceBase::loadFromBase(TNDL_Base& source) {
    TNDL_Base::loadFromBase(source);
    ByteReader& b = source.dataBlock();
    timeRange = b.readU16();
    const std::uint16_t n = b.readU16();
    if (n == 0)
        throw Error(fmt::format("Loading invalidly formatted GPRTraceBase object (version{}.", ObjectVersion()));
    // Must come before the resize and the copy, which both rely on the count read from the data.
    b.requireCount(n, sizeof(std::int16_t), "Radar trace sample");
    trace.resize(n);
    b.readBytes(trace.data(), 2u * n);
    refreshLists();
}

void TNDL_GPRTraceBase::serializeToStream(ByteWriter& w) {
    // Refused before a byte is written; the 16-bit cast below would turn 65536 samples into a
    // count of 0.
    if (trace.size() > UINT16_MAX)
        throw Error(fmt::format("A radar trace of {} samples cannot be written: the stream holds at most {}",
                                trace.size(), UINT16_MAX));
    // trace is public and may have been resized since the size was last set.
    calculateDataSize();
    TNDL_Base::serializeToStream(w);
    w.writeU16(timeRange);
    w.writeU16(static_cast<std::uint16_t>(trace.size()));
    w.writeBytes(trace.data(), 2 * trace.size());
}

void TNDL_GPRTraceBase::average(const TNDL_Base& theOther, double averageTime, TNDL_Base& Target) const {
    TNDL_Base::average(theOther, averageTime, Target);
    const auto& o = static_cast<const TNDL_GPRTraceBase&>(theOther);
    auto& t = static_cast<TNDL_GPRTraceBase&>(Target);
    t.timeRange = timeRange;
    // The copy stays the result when the lengths differ, as samples then have no counterparts.
    t.trace = trace;
    if (o.trace.size() != trace.size()) return;
    const double w = averageWeight(*this, theOther, averageTime);
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const std::int64_t v = interpolateInteger(w, trace[i], o.trace[i]);
        // A result outside -32768..32767 would not survive the cast, so this record's own sample
        // stands in.
        t.trace[i] = v >= INT16_MIN && v <= INT16_MAX ? static_cast<std::int16_t>(v) : trace[i];
    }
}

std::unique_ptr<TNDL_Base> TNDL_GPRTraceBase::getAverageRecord(const TNDL_Base& theOther, double averageTime) const {
    requireSameClass(theOther);
    if (static_cast<const TNDL_GPRTraceBase&>(theOther).trace.size() != trace.size()) return clone();
    return checkedAverageRecord(*this, theOther, averageTime);
}

// Two 16-bit fields plus two bytes a sample: 256 samples give 4 + 512 = 516 bytes.
void TNDL_GPRTraceBase::calculateDataSize() { setDataSize(traceDataSize()); }

// An empty trace counts as invalid too.
bool TNDL_GPRTraceBase::isValid() const {
    for (std::int16_t s : trace)
        if (s != 0) return true;
    return false;
}

// ---- TNDL_GPRTraceZonde ----

TNDL_GPRTraceZonde::TNDL_GPRTraceZonde() : Table(Identity{kClassId, 1, "ZGPR", "Trace from ZONDe GPR"}, 480) {
    finishConstruction();
}

}  // namespace velkor
