#pragma once
// TNDL_Base: the root of the NDL record classes and, at the same time, the carrier of any record
// read from an NDL version-2 record stream. serializeFromStream reads one record's header and
// raw data block without knowing its kind; a typed record of the matching class (chosen by the
// class GUID) is then filled from that carrier by loadFromBase. A record of a class nobody
// knows stays a carrier and is written back byte for byte.
//
// Every record presents its values as four parallel lists (descriptions, units, values and
// formatted values). Descriptions and units are fixed per class, made for the first record of
// the class and shared by the others;
// the value list is refreshed on every load; the formatted texts are made when first asked for
// after a change, so that reading a stream formats nothing nobody looks at.
//
// Records are not shared between threads; a carrier and the typed records loaded from it
// belong to one thread.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_stream.h"
#include "base/string_list.h"
#include "import/ndl_guid.h"

namespace velkor {

using TNDL_ListDataArray = std::vector<double>;

class TNDL_Base {
public:
    static constexpr TGUID kClassId = TGUID::fromString("676F98C5-692C-423D-BCC9-759F054A0A8D");
    static constexpr std::uint16_t kStreamVersion = 2;
    static constexpr std::uint16_t kBaseVersionWritten = 3;
    static constexpr std::size_t kHeaderBytes = 35;  // of a written record

    TNDL_Base();
    virtual ~TNDL_Base() = default;
    TNDL_Base& operator=(const TNDL_Base&) = delete;

    // A copy of the record with its class, data block and lists.
    virtual std::unique_ptr<TNDL_Base> clone() const;

    // ---- the record's slots, in the order every class keeps ----
    // 0: copies the header fields of a carrier and rewinds its data block; subclasses then read
    // their fields from the carrier's block, parents first.
    virtual void loadFromBase(TNDL_Base& source);
    // 1: the header; a carrier (a record of the base class) then writes its raw data block.
    virtual void serializeToStream(ByteWriter& w);
    // 2: sets Target's time stamp to averageTime; subclasses interpolate their fields.
    virtual void average(const TNDL_Base& theOther, double averageTime, TNDL_Base& Target) const;
    // 3: a new record for averageTime between this record and theOther, owned by the caller.
    // The base class (and every class without a rule of its own) gives a new, empty base record.
    virtual std::unique_ptr<TNDL_Base> getAverageRecord(const TNDL_Base& theOther, double averageTime) const;
    // 4: the number of data bytes this record writes after its header.
    virtual void calculateDataSize();
    // 5-8: append this class's entries to the list, after its parent's.
    virtual void fillListData(TNDL_ListDataArray& out) const;
    virtual void fillListDesc(TStringList& out) const;
    virtual void fillListUnits(TStringList& out) const;
    virtual void fillListFormatted(TStringList& out) const;

    // Reads one record at the stream's position into the header fields and the data block
    // (never into a subclass's fields), leaving the stream at the next record. A refused record
    // leaves this record as it was.
    void serializeFromStream(ByteReader& r);

    bool isEqualClass(const TGUID& classID) const { return classId_ == classID; }

    const TGUID& classId() const { return classId_; }
    std::uint8_t ObjectVersion() const { return ObjectVersion_; }
    void setObjectVersion(std::uint8_t v) { ObjectVersion_ = v; }
    double timeStamp() const { return timeStamp_; }
    void setTimeStamp(double t) { timeStamp_ = t; }
    std::uint16_t deviceID() const { return deviceID_; }
    void setDeviceID(std::uint16_t id) { deviceID_ = id; }
    std::uint32_t dataSize() const { return dataSize_; }
    const std::string& objDescriptor() const { return objDescriptor_; }
    const std::string& Mnemonic() const { return Mnemonic_; }
    void setMnemonic(std::string m) { Mnemonic_ = std::move(m); }
    double dummyValue() const { return dummyValue_; }
    void setDummyValue(double v) { dummyValue_ = v; }

    // The raw data of a record read by serializeFromStream, and a reader over it whose position
    // the typed loads share.
    const std::vector<std::uint8_t>& dataBlockBytes() const { return dataBlock_; }
    ByteReader& dataBlock() { return block_; }

    const TStringList& listDesc() const { return *listDesc_; }
    const TStringList& listUnits() const { return *listUnits_; }
    const TNDL_ListDataArray& listData() const { return listData_; }
    const TStringList& listFormatted() const;

    // One dummyValue per description, one "NAN" text per description.
    void initListData();

protected:
    // What the constructor of each class sets before finishing the record.
    struct Identity {
        TGUID classId;
        std::uint8_t objectVersion;
        const char* mnemonic;
        const char* descriptor;
    };
    explicit TNDL_Base(const Identity& id);
    TNDL_Base(const TNDL_Base& other);

    // Run by the constructor of every concrete class as its last step: data size, descriptions,
    // units and the dummy values, as the record's own (most derived) class gives them.
    void finishConstruction();
    // Refreshes the value list after a load or a change of fields; the texts follow when asked.
    void refreshLists();
    void setDataSize(std::uint32_t n) { dataSize_ = n; }

    // Writes the 35-byte header with the current data size.
    void writeHeader(ByteWriter& w) const;
    // Refuses a load of a record newer than the class knows.
    void requireObjectVersion(int highest, std::string_view classWord) const;

public:
    // The unequal-classes refusal of the averaging classes that check.
    void requireSameClass(const TNDL_Base& theOther) const;

private:
    TGUID classId_;
    std::uint8_t ObjectVersion_;
    double timeStamp_ = -1.0;
    std::uint16_t deviceID_ = 0;
    std::uint32_t dataSize_ = 0;
    std::vector<std::uint8_t> dataBlock_;
    ByteReader block_;
    std::string objDescriptor_;
    std::string Mnemonic_;
    // Fixed per class: made once per class and thread, and shared by its records.
    std::shared_ptr<const TStringList> listDesc_;
    std::shared_ptr<const TStringList> listUnits_;
    TNDL_ListDataArray listData_;
    mutable TStringList listFormatted_;
    mutable bool formattedStale_ = false;
    double dummyValue_ = std::numeric_limits<double>::quiet_NaN();
};

// The interpolation weight between a record and theOther at averageTime: 0.5 for equal time
// stamps, never clamped (a time outside the two extrapolates).
double averageWeight(const TNDL_Base& self, const TNDL_Base& theOther, double averageTime);
// w * own + (1 - w) * other in double precision, stored at the field's width: a Single is
// rounded to single precision, a whole number to the nearest (halves to even).
inline double interpolate(double w, double own, double other) { return w * own + (1.0 - w) * other; }
inline float interpolateSingle(double w, float own, float other) {
    return static_cast<float>(interpolate(w, own, other));
}
// Whole numbers out of range or not finite stay at the own value.
std::int64_t interpolateInteger(double w, std::int64_t own, std::int64_t other);
// Rounds halves to even; a value that no 64-bit integer holds is returned unchanged.
double roundToWhole(double v);

// getAverageRecord of the classes that check: a new record of the class filled by its average.
template <class Record>
std::unique_ptr<TNDL_Base> checkedAverageRecord(const Record& self, const TNDL_Base& theOther, double averageTime) {
    self.requireSameClass(theOther);
    auto target = std::make_unique<Record>();
    self.average(theOther, averageTime, *target);
    return target;
}

// The order of records by time stamp: a strict weak order over all doubles, time stamps that
// are no number last (and equivalent to each other), so that a stable sort keeps their order.
inline bool ndlTimeBefore(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

// The texts of the list values: the pattern's decimals, point as separator ("0.000" -> 3).
std::string formatFixed(double v, int decimals);
// The general number text: the shortest form with at most 15 significant digits.
std::string formatGeneral(double v);

}  // namespace velkor
