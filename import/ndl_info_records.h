#pragma once
// The NDL records that are not interpolated in time: satellites in view, operator markers,
// sensor identities, processor tick counts and ground-penetrating-radar traces. Synchronising
// one of them between two neighbours takes the nearer record's identity (markers, sensor
// information), interpolates whole numbers (tick counts, traces of equal length) or keeps the
// later record (satellites).

#include <array>
#include <string>
#include <vector>

#include "import/ndl_record_table.h"

namespace velkor {

struct TSatInfo {
    std::int32_t prnNumber = 0;
    std::int32_t elevation = 0;
    std::int32_t azimuth = 0;
    std::int32_t snr = 0;
    friend bool operator==(const TSatInfo&, const TSatInfo&) = default;
    void read(ByteReader& r);
    void write(ByteWriter& w) const;
};

class TNDL_satInfo : public NdlTableRecord<TNDL_satInfo, TNDL_Base> {
public:
    static constexpr TGUID kClassId = TGUID::fromString("8DDB0FFF-FEFF-443D-B161-24C6074D0894");
    static constexpr std::size_t kEntries = 24;
    TNDL_satInfo();
    // Nothing: satellites are not interpolated.
    void average(const TNDL_Base& theOther, double averageTime, TNDL_Base& Target) const override;
    // A copy of this record, unchanged (its own time stamp).
    std::unique_ptr<TNDL_Base> getAverageRecord(const TNDL_Base& theOther, double averageTime) const override;

    const TSatInfo& getSatInfo(std::size_t index) const { return satInfo.at(index); }
    void setSatInfo(std::size_t index, const TSatInfo& entry) { satInfo.at(index) = entry; }

    std::array<TSatInfo, kEntries> satInfo{};

    using R = TNDL_satInfo;
    static constexpr int kHighestVersion = 1;
    static constexpr const char* kClassWord = "SatInfo";
    using Fields = NdlFields<NdlField<&R::satInfo, NdlAverage::Leave>>;
    static constexpr std::array<NdlColumn<R>, 0> kColumns{};
};

// The 8-bit text of the marker and sensor-information records: UTF-8 inside, Windows-1252 in
// the stream after its length byte, at most 255 characters.
class NdlRecordText {
public:
    const std::string& text() const { return utf8_; }
    std::uint8_t length() const { return static_cast<std::uint8_t>(bytes_.size()); }
    std::uint32_t streamBytes() const { return 1u + length(); }
    // Cut to the first 255 characters.
    void set(std::string_view utf8);
    void read(ByteReader& r);
    void write(ByteWriter& w) const;

private:
    std::string utf8_, bytes_;
};

class TNDL_marker : public NdlTableRecord<TNDL_marker, TNDL_Base> {
public:
    static constexpr TGUID kClassId = TGUID::fromString("7B70F55F-E9E4-4C1E-A80D-D8AEEFBFB620");
    TNDL_marker();
    // A marker with the number and remark of the record nearer to averageTime.
    std::unique_ptr<TNDL_Base> getAverageRecord(const TNDL_Base& theOther, double averageTime) const override;

    const std::string& remark() const { return remark_.text(); }
    std::uint8_t remarkLength() const { return remark_.length(); }
    // Cut to the first 255 characters; the data size follows.
    void setRemark(std::string_view utf8);

    std::uint16_t number = 0;

private:
    NdlRecordText remark_;

public:
    using R = TNDL_marker;
    static constexpr int kHighestVersion = 1;
    static constexpr const char* kClassWord = "Marker";
    // Synchronised as a copy of the nearer record (getAverageRecord).
    using Fields = NdlFields<NdlField<&R::number, NdlAverage::Leave>, NdlField<&R::remark_, NdlAverage::Leave>>;
    static constexpr std::array kColumns = {NdlColumnsOf<R>::of<&R::number>("Number", nullptr)};
};

class TNDL_sensorInfo : public NdlTableRecord<TNDL_sensorInfo, TNDL_Base> {
public:
    static constexpr TGUID kClassId = TGUID::fromString("3B9C6BE4-4321-4B0A-812B-014C4A356455");
    TNDL_sensorInfo();
    // A record with the identity of the record nearer to averageTime.
    std::unique_ptr<TNDL_Base> getAverageRecord(const TNDL_Base& theOther, double averageTime) const override;

    const std::string& extraInfo() const { return extraInfo_.text(); }
    std::uint8_t extraInfoLength() const { return extraInfo_.length(); }
    // Cut to the first 255 characters; the data size follows.
    void setExtraInfo(std::string_view utf8);

    std::uint32_t serialNumber = 0, firmwareVersion = 0, hardwareVersion = 0;

private:
    NdlRecordText extraInfo_;

public:
    using R = TNDL_sensorInfo;
    static constexpr int kHighestVersion = 1;
    static constexpr const char* kClassWord = "sensor info";
    // Synchronised as a copy of the nearer record (getAverageRecord).
    using Fields =
        NdlFields<NdlField<&R::serialNumber, NdlAverage::Leave>, NdlField<&R::firmwareVersion, NdlAverage::Leave>,
                  NdlField<&R::hardwareVersion, NdlAverage::Leave>, NdlField<&R::extraInfo_, NdlAverage::Leave>>;
    using C = NdlColumnsOf<R>;
    static constexpr std::array kColumns = {
        C::of<&R::serialNumber>("SerialNo", "", kNdlWhole),
        C::of<&R::firmwareVersion>("Firmware", "", kNdlWhole),
        C::of<&R::hardwareVersion>("HW_Version", "", kNdlWhole),
    };
};

class TNDL_tickCount : public NdlTableRecord<TNDL_tickCount, TNDL_Base> {
public:
    static constexpr TGUID kClassId = TGUID::fromString("DCA8B9E7-4093-43E9-BD04-BDBD7244B7ED");
    TNDL_tickCount();

    std::int32_t tickCount = 0;

    using R = TNDL_tickCount;
    static constexpr int kHighestVersion = 1;
    static constexpr const char* kClassWord = "tickCOunt";
    // The tick count interpolated to the average time and rounded.
    using Fields = NdlFields<NdlField<&R::tickCount>>;
    static constexpr std::array kColumns = {NdlColumnsOf<R>::of<&R::tickCount>("Tick_count", nullptr, kNdlWhole)};
};

using TSmallIntArray = std::vector<std::int16_t>;

class TNDL_GPRTraceBase : public TNDL_Base {
public:
    static constexpr TGUID kClassId = TGUID::fromString("4290547E-5D43-456C-9A1F-7B4F261DCDB9");
    TNDL_GPRTraceBase();
    std::unique_ptr<TNDL_Base> clone() const override;
    void loadFromBase(TNDL_Base& source) override;
    void serializeToStream(ByteWriter& w) override;
    void average(const TNDL_Base& theOther, double averageTime, TNDL_Base& Target) const override;
    // Traces of equal length interpolated sample by sample (rounded); otherwise this trace.
    std::unique_ptr<TNDL_Base> getAverageRecord(const TNDL_Base& theOther, double averageTime) const override;
    void calculateDataSize() override;

    // A sample that is not 0.
    bool isValid() const;
    int traceLength() const { return static_cast<int>(trace.size()); }
    void setTraceLength(int n) { trace.resize(n > 0 ? static_cast<std::size_t>(n) : 0); }

    std::uint16_t timeRange = 0;
    TSmallIntArray trace;

protected:
    TNDL_GPRTraceBase(const Identity& id, int presetLength);
    std::uint32_t traceDataSize() const { return static_cast<std::uint32_t>(4 + 2 * trace.size()); }
};

class TNDL_GPRTraceZonde : public NdlTableRecord<TNDL_GPRTraceZonde, TNDL_GPRTraceBase> {
public:
    static constexpr TGUID kClassId = TGUID::fromString("E4F580BA-381D-49FC-AACE-EFE96789B89F");
    TNDL_GPRTraceZonde();

    std::int32_t wheelPosition = 0;

    using R = TNDL_GPRTraceZonde;
    static constexpr int kHighestVersion = 1;
    static constexpr const char* kClassWord = "GPRTraceZonde";
    using Fields = NdlFields<NdlField<&R::wheelPosition>>;
    static constexpr std::array kColumns = {
        NdlColumnsOf<R>::of<&R::wheelPosition>("Wheel position", nullptr, ndlFixed(3))};
};

}  // namespace velkor
