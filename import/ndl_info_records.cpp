#include "import/ndl_info_records.h"

#include <fmt/format.h>

#include <cmath>

#include "base/text_codec.h"

namespace velkor {

namespace {

// A new record at averageTime with the identity of the record nearer to it (theOther when both
// are equally near), copied by copyFrom(nearer, target).
template <class Record, class Copy>
std::unique_ptr<TNDL_Base> nearerRecordCopy(const Record& self, const TNDL_Base& theOther, double averageTime,
                                            Copy copyFrom) {
    self.requireSameClass(theOther);
    const double own = std::fabs(averageTime - self.timeStamp());
    const double other = std::fabs(averageTime - theOther.timeStamp());
    const Record& nearer = own < other ? self : static_cast<const Record&>(theOther);
    auto target = std::make_unique<Record>();
    target->setTimeStamp(averageTime);
    copyFrom(nearer, *target);
    return target;
}

}  // namespace

void NdlRecordText::set(std::string_view utf8) {
    bytes_ = utf8ToCp1252(utf8);
    if (bytes_.size() > 255) bytes_.resize(255);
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

TNDL_satInfo::TNDL_satInfo() : TNDL_Base(Identity{kClassId, 1, "SAT", "Satellite info data"}) { finishConstruction(); }

std::unique_ptr<TNDL_Base> TNDL_satInfo::clone() const { return std::make_unique<TNDL_satInfo>(*this); }

void TNDL_satInfo::loadFromBase(TNDL_Base& source) {
    TNDL_Base::loadFromBase(source);
    requireObjectVersion(1, "SatInfo");
    ByteReader& b = source.dataBlock();
    for (TSatInfo& s : satInfo) {
        s.prnNumber = b.readI32();
        s.elevation = b.readI32();
        s.azimuth = b.readI32();
        s.snr = b.readI32();
    }
    refreshLists();
}

void TNDL_satInfo::serializeToStream(ByteWriter& w) {
    TNDL_Base::serializeToStream(w);
    for (const TSatInfo& s : satInfo)
        for (std::int32_t v : {s.prnNumber, s.elevation, s.azimuth, s.snr}) w.writeI32(v);
}

void TNDL_satInfo::average(const TNDL_Base&, double, TNDL_Base&) const {}

std::unique_ptr<TNDL_Base> TNDL_satInfo::getAverageRecord(const TNDL_Base& theOther, double) const {
    requireSameClass(theOther);
    return clone();
}

void TNDL_satInfo::calculateDataSize() { setDataSize(static_cast<std::uint32_t>(kEntries * 16)); }

// ---- TNDL_marker ----

TNDL_marker::TNDL_marker() : TNDL_Base(Identity{kClassId, 1, "MAR", "Marker"}) { finishConstruction(); }

std::unique_ptr<TNDL_Base> TNDL_marker::clone() const { return std::make_unique<TNDL_marker>(*this); }

void TNDL_marker::loadFromBase(TNDL_Base& source) {
    TNDL_Base::loadFromBase(source);
    requireObjectVersion(1, "Marker");
    ByteReader& b = source.dataBlock();
    number = b.readU16();
    remark_.read(b);
    refreshLists();
}

void TNDL_marker::serializeToStream(ByteWriter& w) {
    calculateDataSize();
    TNDL_Base::serializeToStream(w);
    w.writeU16(number);
    remark_.write(w);
}

void TNDL_marker::setRemark(std::string_view utf8) {
    remark_.set(utf8);
    calculateDataSize();
}

std::unique_ptr<TNDL_Base> TNDL_marker::getAverageRecord(const TNDL_Base& theOther, double averageTime) const {
    return nearerRecordCopy(*this, theOther, averageTime, [](const TNDL_marker& nearer, TNDL_marker& target) {
        target.number = nearer.number;
        target.setRemark(nearer.remark());
        target.refreshLists();
    });
}

void TNDL_marker::calculateDataSize() { setDataSize(3u + remark_.length()); }
void TNDL_marker::fillListData(TNDL_ListDataArray& out) const { out.push_back(number); }
void TNDL_marker::fillListDesc(TStringList& out) const { out.push_back("Number"); }
void TNDL_marker::fillListFormatted(TStringList& out) const { out.push_back(formatGeneral(number)); }

// ---- TNDL_sensorInfo ----

TNDL_sensorInfo::TNDL_sensorInfo() : TNDL_Base(Identity{kClassId, 1, "SINF", "Sensor info"}) { finishConstruction(); }

std::unique_ptr<TNDL_Base> TNDL_sensorInfo::clone() const { return std::make_unique<TNDL_sensorInfo>(*this); }

void TNDL_sensorInfo::loadFromBase(TNDL_Base& source) {
    TNDL_Base::loadFromBase(source);
    requireObjectVersion(1, "sensor info");
    ByteReader& b = source.dataBlock();
    serialNumber = b.readU32();
    firmwareVersion = b.readU32();
    hardwareVersion = b.readU32();
    extraInfo_.read(b);
    refreshLists();
}

void TNDL_sensorInfo::serializeToStream(ByteWriter& w) {
    calculateDataSize();
    TNDL_Base::serializeToStream(w);
    for (std::uint32_t v : {serialNumber, firmwareVersion, hardwareVersion}) w.writeU32(v);
    extraInfo_.write(w);
}

void TNDL_sensorInfo::setExtraInfo(std::string_view utf8) {
    extraInfo_.set(utf8);
    calculateDataSize();
}

std::unique_ptr<TNDL_Base> TNDL_sensorInfo::getAverageRecord(const TNDL_Base& theOther, double averageTime) const {
    return nearerRecordCopy(*this, theOther, averageTime, [](const TNDL_sensorInfo& nearer, TNDL_sensorInfo& target) {
        target.serialNumber = nearer.serialNumber;
        target.firmwareVersion = nearer.firmwareVersion;
        target.hardwareVersion = nearer.hardwareVersion;
        target.setExtraInfo(nearer.extraInfo());
        target.refreshLists();
    });
}

void TNDL_sensorInfo::calculateDataSize() { setDataSize(13u + extraInfo_.length()); }
void TNDL_sensorInfo::fillListData(TNDL_ListDataArray& out) const {
    out.insert(out.end(), {double(serialNumber), double(firmwareVersion), double(hardwareVersion)});
}
void TNDL_sensorInfo::fillListDesc(TStringList& out) const {
    out.insert(out.end(), {"SerialNo", "Firmware", "HW_Version"});
}
void TNDL_sensorInfo::fillListUnits(TStringList& out) const { out.insert(out.end(), {"", "", ""}); }
void TNDL_sensorInfo::fillListFormatted(TStringList& out) const {
    for (std::uint32_t v : {serialNumber, firmwareVersion, hardwareVersion}) out.push_back(fmt::format("{}", v));
}

// ---- TNDL_tickCount ----

TNDL_tickCount::TNDL_tickCount() : TNDL_Base(Identity{kClassId, 1, "TICK", "Processor tick count data"}) {
    finishConstruction();
}

std::unique_ptr<TNDL_Base> TNDL_tickCount::clone() const { return std::make_unique<TNDL_tickCount>(*this); }

void TNDL_tickCount::loadFromBase(TNDL_Base& source) {
    TNDL_Base::loadFromBase(source);
    requireObjectVersion(1, "tickCOunt");
    tickCount = source.dataBlock().readI32();
    refreshLists();
}

void TNDL_tickCount::serializeToStream(ByteWriter& w) {
    TNDL_Base::serializeToStream(w);
    w.writeI32(tickCount);
}

std::unique_ptr<TNDL_Base> TNDL_tickCount::getAverageRecord(const TNDL_Base& theOther, double averageTime) const {
    requireSameClass(theOther);
    const auto& o = static_cast<const TNDL_tickCount&>(theOther);
    auto target = std::make_unique<TNDL_tickCount>();
    target->setTimeStamp(averageTime);
    const std::int64_t ticks = interpolateInteger(averageWeight(*this, theOther, averageTime), tickCount, o.tickCount);
    target->tickCount = ticks >= INT32_MIN && ticks <= INT32_MAX ? static_cast<std::int32_t>(ticks) : tickCount;
    target->refreshLists();
    return target;
}

void TNDL_tickCount::calculateDataSize() { setDataSize(4); }
void TNDL_tickCount::fillListData(TNDL_ListDataArray& out) const { out.push_back(tickCount); }
void TNDL_tickCount::fillListDesc(TStringList& out) const { out.push_back("Tick_count"); }
void TNDL_tickCount::fillListFormatted(TStringList& out) const { out.push_back(fmt::format("{}", tickCount)); }

// ---- TNDL_GPRTraceBase ----

TNDL_GPRTraceBase::TNDL_GPRTraceBase() : TNDL_GPRTraceBase(Identity{kClassId, 1, "GPR", "GPR Trace"}, 256) {
    finishConstruction();
}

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
    b.requireCount(n, sizeof(std::int16_t), "Radar trace sample");
    trace.resize(n);
    b.readBytes(trace.data(), 2u * n);
    refreshLists();
}

void TNDL_GPRTraceBase::serializeToStream(ByteWriter& w) {
    if (trace.size() > UINT16_MAX)
        throw Error(fmt::format("A radar trace of {} samples cannot be written: the stream holds at most {}",
                                trace.size(), UINT16_MAX));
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
    t.trace = trace;
    if (o.trace.size() != trace.size()) return;
    const double w = averageWeight(*this, theOther, averageTime);
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const std::int64_t v = interpolateInteger(w, trace[i], o.trace[i]);
        t.trace[i] = v >= INT16_MIN && v <= INT16_MAX ? static_cast<std::int16_t>(v) : trace[i];
    }
}

std::unique_ptr<TNDL_Base> TNDL_GPRTraceBase::getAverageRecord(const TNDL_Base& theOther, double averageTime) const {
    requireSameClass(theOther);
    if (static_cast<const TNDL_GPRTraceBase&>(theOther).trace.size() != trace.size()) return clone();
    return checkedAverageRecord(*this, theOther, averageTime);
}

void TNDL_GPRTraceBase::calculateDataSize() { setDataSize(traceDataSize()); }

bool TNDL_GPRTraceBase::isValid() const {
    for (std::int16_t s : trace)
        if (s != 0) return true;
    return false;
}

// ---- TNDL_GPRTraceZonde ----

TNDL_GPRTraceZonde::TNDL_GPRTraceZonde()
    : TNDL_GPRTraceBase(Identity{kClassId, 1, "ZGPR", "Trace from ZONDe GPR"}, 480) {
    finishConstruction();
}

std::unique_ptr<TNDL_Base> TNDL_GPRTraceZonde::clone() const { return std::make_unique<TNDL_GPRTraceZonde>(*this); }

void TNDL_GPRTraceZonde::loadFromBase(TNDL_Base& source) {
    TNDL_GPRTraceBase::loadFromBase(source);
    requireObjectVersion(1, "GPRTraceZonde");
    wheelPosition = source.dataBlock().readI32();
    refreshLists();
}

void TNDL_GPRTraceZonde::serializeToStream(ByteWriter& w) {
    TNDL_GPRTraceBase::serializeToStream(w);
    w.writeI32(wheelPosition);
}

void TNDL_GPRTraceZonde::average(const TNDL_Base& theOther, double averageTime, TNDL_Base& Target) const {
    TNDL_GPRTraceBase::average(theOther, averageTime, Target);
    const auto& o = static_cast<const TNDL_GPRTraceZonde&>(theOther);
    auto& t = static_cast<TNDL_GPRTraceZonde&>(Target);
    const std::int64_t v =
        interpolateInteger(averageWeight(*this, theOther, averageTime), wheelPosition, o.wheelPosition);
    t.wheelPosition = v >= INT32_MIN && v <= INT32_MAX ? static_cast<std::int32_t>(v) : wheelPosition;
    t.refreshLists();
}

std::unique_ptr<TNDL_Base> TNDL_GPRTraceZonde::getAverageRecord(const TNDL_Base& theOther, double averageTime) const {
    return checkedAverageRecord(*this, theOther, averageTime);
}

void TNDL_GPRTraceZonde::calculateDataSize() {
    TNDL_GPRTraceBase::calculateDataSize();
    setDataSize(traceDataSize() + 4);
}

void TNDL_GPRTraceZonde::fillListData(TNDL_ListDataArray& out) const { out.push_back(wheelPosition); }
void TNDL_GPRTraceZonde::fillListDesc(TStringList& out) const { out.push_back("Wheel position"); }
void TNDL_GPRTraceZonde::fillListFormatted(TStringList& out) const { out.push_back(formatFixed(wheelPosition, 3)); }

}  // namespace velkor
