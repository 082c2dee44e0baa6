/*
 * Reads records from an NDL stream, writes them back and gives typed records their shared
 * behaviour. serializeFromStream fills a carrier with header and raw bytes; loadFromBase then
 * hands the header to a typed record and rewinds the carrier's block for the field reads.
 * Constructors end in finishConstruction, which attaches the description and unit lists of the
 * class and sizes the value lists to match. After a change of fields, refreshLists renews the
 * values and marks the texts stale, and listFormatted rebuilds them on demand. The helpers at the
 * end supply weights and rounding for averaging.
 */
#include "import/ndl_record.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <typeinfo>

#include "base/error.h"
#include "base/file_io.h"
#include "base/number_text.h"

namespace velkor {

namespace {

std::string programFileName() {
    char buf[PATH_MAX + 1];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink adds no terminator, so the text is built from the returned length; on failure a
    // fixed name serves the error message.
    if (n <= 0) return "Velkor";
    return extractFileName(std::string(buf, static_cast<std::size_t>(n)));
}

// The lists of a record before its class has made its own.
const std::shared_ptr<const TStringList>& noEntries() {
    // Never null, so listDesc() and listUnits() can dereference without a check.
    static const auto none = std::make_shared<const TStringList>();
    return none;
}

}  // namespace

// Sixteen bytes in all, written field by field; read must keep the same order.
void TGUID::write(ByteWriter& w) const {
    w.writeU32(Data1);
    w.writeU16(Data2);
    w.writeU16(Data3);
    w.writeBytes(Data4.data(), Data4.size());
}

TGUID TGUID::read(ByteReader& r) {
    TGUID g;
    g.Data1 = r.readU32();
    g.Data2 = r.readU16();
    g.Data3 = r.readU16();
    r.readBytes(g.Data4.data(), g.Data4.size());
    return g;
}

std::string TGUID::toString() const {
    return fmt::format("{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}", Data1, Data2, Data3,
                       Data4[0], Data4[1], Data4[2], Data4[3], Data4[4], Data4[5], Data4[6], Data4[7]);
}

TNDL_Base::TNDL_Base() : TNDL_Base(Identity{kClassId, 0, "Base", "Base object - unknown data"}) {
    finishConstruction();
}

TNDL_Base::TNDL_Base(const Identity& id)
    : classId_(id.classId),
      ObjectVersion_(id.objectVersion),
      objDescriptor_(id.descriptor),
      Mnemonic_(id.mnemonic),
      listDesc_(noEntries()),
      listUnits_(noEntries()) {}

// block_ is built over this copy's own dataBlock_, not copied from the other record, so reading
// one does not move the other's position. This relies on dataBlock_ being declared before block_.
TNDL_Base::TNDL_Base(const TNDL_Base& other)
    : classId_(other.classId_),
      ObjectVersion_(other.ObjectVersion_),
      timeStamp_(other.timeStamp_),
      deviceID_(other.deviceID_),
      dataSize_(other.dataSize_),
      dataBlock_(other.dataBlock_),
      block_(dataBlock_),
      objDescriptor_(other.objDescriptor_),
      Mnemonic_(other.Mnemonic_),
      listDesc_(other.listDesc_),
      listUnits_(other.listUnits_),
      listData_(other.listData_),
      listFormatted_(other.listFormatted_),
      formattedStale_(other.formattedStale_),
      dummyValue_(other.dummyValue_) {}

std::unique_ptr<TNDL_Base> TNDL_Base::clone() const { return std::unique_ptr<TNDL_Base>(new TNDL_Base(*this)); }

void TNDL_Base::finishConstruction() {
    calculateDataSize();
    // The lists of the class being constructed (the constructor of each class in the chain
    // finishes as its own class), made once per thread.
    struct ClassLists {
        const std::type_info* type;
        std::shared_ptr<const TStringList> desc, units;
    };
    // One cache per thread needs no lock. The search is linear over the classes constructed so
    // far.
    thread_local std::vector<ClassLists> made;
    const std::type_info& type = typeid(*this);
    auto known = std::find_if(made.begin(), made.end(), [&](const ClassLists& c) { return *c.type == type; });
    if (known == made.end()) {
        auto desc = std::make_shared<TStringList>();
        fillListDesc(*desc);
        auto units = std::make_shared<TStringList>();
        fillListUnits(*units);
        made.push_back({&type, std::move(desc), std::move(units)});
        // push_back may move the elements, so the iterator is taken afresh.
        known = made.end() - 1;
    }
    listDesc_ = known->desc;
    listUnits_ = known->units;
    // Has to follow the assignment of listDesc_, whose size it uses.
    initListData();
}

void TNDL_Base::initListData() {
    listData_.assign(listDesc_->size(), dummyValue_);
    listFormatted_.assign(listDesc_->size(), "NAN");
    // Cleared so that listFormatted() returns the "NAN" placeholders instead of formatting fields
    // that were never loaded.
    formattedStale_ = false;
}

void TNDL_Base::refreshLists() {
    listData_.clear();
    fillListData(listData_);
    formattedStale_ = true;
}

const TStringList& TNDL_Base::listFormatted() const {
    if (formattedStale_) {
        listFormatted_.clear();
        fillListFormatted(listFormatted_);
        formattedStale_ = false;
    }
    return listFormatted_;
}

// Header values are collected in locals and checked before a member changes. The reader itself has
// already moved when a record is refused.
void TNDL_Base::serializeFromStream(ByteReader& r) {
    const std::uint16_t streamVersion = r.readU16();
    if (streamVersion != kStreamVersion)
        throw Error(
            fmt::format("Reading invalidly formatted NDL stream. Stream version {}, stream.position = {}, "
                        "stream.size = {}",
                        streamVersion, r.position(), r.size()));
    const std::uint16_t baseVersion = r.readU16();
    if (baseVersion < 2) throw Error("This NDL version 2 stream has base object version 1 and is unreadable");
    if (baseVersion > 3)
        throw Error(
            fmt::format("This NDL file is new and cannot be handled by {}\r\nPlease contact Norrik Sensing "
                        "for an upgrade.",
                        programFileName()));
    const TGUID id = TGUID::read(r);
    const std::uint8_t version = r.readU8();
    const double time = r.readF64();
    std::uint16_t device = 0;
    if (baseVersion == 3) {
        device = r.readU16();
    } else {
        // Base version 2 stores the device in 32 bits, of which the low 16 are kept (0x00010005
        // gives 5), followed by a length byte and that many bytes, which are skipped.
        device = static_cast<std::uint16_t>(r.readU32() & 0xFFFFu);
        r.skip(r.readU8());
    }
    const std::uint32_t size = r.readU32();
    // Checked before the block is read, so a size from the stream cannot lead past its end.
    if (size > r.remaining())
        throw Error(
            fmt::format("Reading invalidly formatted NDL stream. A record of {} data bytes at "
                        "stream.position = {}, stream.size = {}",
                        size, r.position(), r.size()));
    const auto data = r.readSpan(size);
    classId_ = id;
    ObjectVersion_ = version;
    timeStamp_ = time;
    deviceID_ = device;
    dataSize_ = size;
    dataBlock_.assign(data.begin(), data.end());
    // The reader is made anew because assign may have moved the bytes.
    block_ = ByteReader(dataBlock_);
}

// The caller must have dataSize_ up to date. The fields add up to 2 + 2 + 16 + 1 + 8 + 2 + 4 = 35
// bytes.
void TNDL_Base::writeHeader(ByteWriter& w) const {
    w.writeU16(kStreamVersion);
    w.writeU16(kBaseVersionWritten);
    classId_.write(w);
    w.writeU8(ObjectVersion_);
    w.writeF64(timeStamp_);
    w.writeU16(deviceID_);
    w.writeU32(dataSize_);
}

void TNDL_Base::loadFromBase(TNDL_Base& source) {
    classId_ = source.classId_;
    ObjectVersion_ = source.ObjectVersion_;
    timeStamp_ = source.timeStamp_;
    deviceID_ = source.deviceID_;
    dataSize_ = source.dataSize_;
    // Rewinding lets the same carrier be loaded more than once.
    source.block_.seek(0);
}

void TNDL_Base::serializeToStream(ByteWriter& w) {
    // A carrier writes the data it read. A typed record writes its own fields after the header,
    // whose size is what its class writes, not what the block it was read from held.
    const bool carrier = typeid(*this) == typeid(TNDL_Base);
    // Skipped for a carrier, since the base calculateDataSize would set its size to 0 while the
    // raw block still follows.
    if (!carrier) calculateDataSize();
    writeHeader(w);
    if (carrier) w.writeBytes(dataBlock_.data(), dataBlock_.size());
}

void TNDL_Base::average(const TNDL_Base&, double averageTime, TNDL_Base& Target) const {
    Target.timeStamp_ = averageTime;
}

// Ignores both arguments: the result keeps the initial time stamp of -1.
std::unique_ptr<TNDL_Base> TNDL_Base::getAverageRecord(const TNDL_Base&, double) const {
    return std::make_unique<TNDL_Base>();
}

void TNDL_Base::calculateDataSize() { dataSize_ = 0; }
void TNDL_Base::fillListData(TNDL_ListDataArray&) const {}
void TNDL_Base::fillListDesc(TStringList&) const {}
void TNDL_Base::fillListUnits(TStringList&) const {}
void TNDL_Base::fillListFormatted(TStringList&) const {}

void TNDL_Base::requireObjectVersion(int highest, std::string_view classWord) const {
    // The highest version itself passes: with 2 as the limit, 2 loads and 3 is refused.
    if (ObjectVersion_ > highest)
        throw Error(fmt::format("Loading invalidly formatted {} object (version{}.", classWord, ObjectVersion_));
}

void TNDL_Base::requireSameClass(const TNDL_Base& theOther) const {
    if (!isEqualClass(theOther.classId_))
        throw Error(fmt::format("NDL classes unequal in GetAverageRecord\r\nTrying to match {} to {}",
                                theOther.objDescriptor_, objDescriptor_));
}

// The result is this record's share. With own time 10, other time 20 and averageTime 12.5 it is
// -7.5 / -10 = 0.75; at averageTime 5 it is 1.5. Equal stamps return before the division by zero.
double averageWeight(const TNDL_Base& self, const TNDL_Base& theOther, double averageTime) {
    const double span = self.timeStamp() - theOther.timeStamp();
    if (self.timeStamp() == theOther.timeStamp()) return 0.5;
    return (averageTime - theOther.timeStamp()) / span;
}

double roundToWhole(double v) {
    // The limit lies just under 2^63, so the conversion to a 64-bit integer cannot overflow; NaN
    // also returns here.
    if (!(std::fabs(v) < 9.2e18)) return v;
    return static_cast<double>(roundHalfEven(v));
}

// With w 0.5, 2 and 3 give 2.5 and so 2, while 3 and 4 give 3.5 and so 4. Values beyond 2^53 may
// lose low digits in the double.
std::int64_t interpolateInteger(double w, std::int64_t own, std::int64_t other) {
    const double v = interpolate(w, static_cast<double>(own), static_cast<double>(other));
    if (!(std::fabs(v) < 9.2e18)) return own;
    return roundHalfEven(v);
}

std::string formatFixed(double v, int decimals) { return floatToStrF(v, decimals); }

std::string formatGeneral(double v) { return floatToStr(v); }

}  // namespace velkor
