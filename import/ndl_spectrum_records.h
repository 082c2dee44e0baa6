#pragma once
// The spectrum records of the NDL stream: the generic gamma-ray spectrum and the three
// spectrometer kinds that NDL files carry (underwater Ordane, airborne SkyTEM, the maker's own).

#include <vector>

#include "import/ndl_record.h"

namespace velkor {

using TRawSpectrum = std::vector<float>;

class TNDL_spectrumBase : public TNDL_Base {
public:
    static constexpr TGUID kClassId = TGUID::fromString("23D6EE4F-35FF-42D2-B376-B8417DB90CCA");
    // A data block of exactly this size is the older fixed layout of 512 whole-number channels.
    static constexpr std::size_t kOldBlockBytes = 2184;

    TNDL_spectrumBase();
    std::unique_ptr<TNDL_Base> clone() const override;

    void loadFromBase(TNDL_Base& source) override;
    void serializeToStream(ByteWriter& w) override;
    void average(const TNDL_Base& theOther, double averageTime, TNDL_Base& Target) const override;
    std::unique_ptr<TNDL_Base> getAverageRecord(const TNDL_Base& theOther, double averageTime) const override;
    void calculateDataSize() override;
    void fillListData(TNDL_ListDataArray& out) const override;
    void fillListDesc(TStringList& out) const override;
    void fillListUnits(TStringList& out) const override;
    void fillListFormatted(TStringList& out) const override;

    // Sums all channels (each step in double precision, rounded to Single) into totalCounts.
    float getTotalCounts() const;
    // totalCounts per second of live time; 0 when the live time is not above 0.
    float getCountRate() const;
    // Counts in a channel after the first and a live time above 0.
    bool isValid() const;
    void fillWithDummyData(double wallclock, float realTime, float liveTime, float cosmics, TRawSpectrum spectrum);
    // Times, cosmics, total and every channel to 0; the channel count stays.
    void empty();

    double wallClock = 0;
    float realTime = 0;
    float liveTime = 0;
    float cosmics = 0;
    TRawSpectrum spectrum;

    int resolution() const { return static_cast<int>(spectrum.size()); }
    void setResolution(int channels) { spectrum.resize(channels > 0 ? static_cast<std::size_t>(channels) : 0); }
    // The channel total of the last load or change; after the older fixed block its stored total.
    float totalCounts() const { return totalCounts_; }

protected:
    explicit TNDL_spectrumBase(const Identity& id) : TNDL_Base(id) {}
    std::uint32_t spectrumDataSize() const { return static_cast<std::uint32_t>(24 + 4 * spectrum.size()); }

private:
    void readOldBlock(ByteReader& block);
    mutable float totalCounts_ = 0;
};

class TNDL_spectrumOrdane : public TNDL_spectrumBase {
public:
    static constexpr TGUID kClassId = TGUID::fromString("456CABB1-9FDC-43A1-BC98-2CEF1DD11DDA");
    TNDL_spectrumOrdane();
    std::unique_ptr<TNDL_Base> clone() const override;

    void loadFromBase(TNDL_Base& source) override;
    void serializeToStream(ByteWriter& w) override;
    void average(const TNDL_Base& theOther, double averageTime, TNDL_Base& Target) const override;
    std::unique_ptr<TNDL_Base> getAverageRecord(const TNDL_Base& theOther, double averageTime) const override;
    void calculateDataSize() override;
    void fillListData(TNDL_ListDataArray& out) const override;
    void fillListDesc(TStringList& out) const override;
    void fillListFormatted(TStringList& out) const override;

    // The spectrum test, a sensor voltage above 10 and a temperature above 100.
    bool isValid() const;

    float voltage = 0, depth = 0, sound = 0, tension = 0, cableLength = 0, temperature = 0;
};

class TNDL_spectrumSkytem : public TNDL_spectrumBase {
public:
    static constexpr TGUID kClassId = TGUID::fromString("44905E0A-294E-404D-AF77-B887E7DBBA5D");
    TNDL_spectrumSkytem();
    std::unique_ptr<TNDL_Base> clone() const override;

    void loadFromBase(TNDL_Base& source) override;
    void serializeToStream(ByteWriter& w) override;
    void average(const TNDL_Base& theOther, double averageTime, TNDL_Base& Target) const override;
    std::unique_ptr<TNDL_Base> getAverageRecord(const TNDL_Base& theOther, double averageTime) const override;
    void calculateDataSize() override;
    void fillListData(TNDL_ListDataArray& out) const override;
    void fillListDesc(TStringList& out) const override;
    void fillListFormatted(TStringList& out) const override;

    double fID = 0;
    std::int32_t line = 0;
    double flight = 0, dateTime = 0;
    std::int32_t date = 0;
    double time = 0;
    float angleX = 0, angleY = 0, height = 0, dTM = 0;
    double lon = 0, lat = 0, e = 0, n = 0;
    float alt = 0, gdSpeed = 0, baroV = 0, baromBar = 0, tempV = 0, tempC = 0, tempExtV = 0, tempExtC = 0;
};

class TNDL_spectrumNorrik : public TNDL_spectrumBase {
public:
    static constexpr TGUID kClassId = TGUID::fromString("3B321F35-CF37-41D0-AEE5-57B12684D8E6");
    TNDL_spectrumNorrik();
    std::unique_ptr<TNDL_Base> clone() const override;
    std::unique_ptr<TNDL_Base> getAverageRecord(const TNDL_Base& theOther, double averageTime) const override;
};

}  // namespace velkor
